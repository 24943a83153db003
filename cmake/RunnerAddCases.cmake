# Run by runner_discover_cases after a build (or by ctest, in PRE_TEST
# mode): lists the executable's cases and writes the CTest file that adds one
# test per case.
cmake_minimum_required(VERSION 3.20)
include("${SETTINGS_FILE}")

execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env TESTRUN_EXPERIMENTAL=1
          ${TEST_LAUNCHER} "${TEST_EXECUTABLE}" --list -X experimental --format json
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status
  TIMEOUT ${DISCOVERY_TIMEOUT})
if(NOT status EQUAL 0)
  message(FATAL_ERROR
    "runner_discover_cases: listing the cases of ${TEST_EXECUTABLE} failed (${status}):\n${errors}${listing}")
endif()

# Quotes a value for the generated file, whatever it holds.
function(bracket value out)
  set(equals "==")
  while(value MATCHES "]${equals}]")
    string(APPEND equals "=")
  endwhile()
  set(${out} "[${equals}[${value}]${equals}]" PARENT_SCOPE)
endfunction()

set(run_args "")
foreach(arg IN LISTS TEST_EXTRA_ARGS)
  bracket("${arg}" quoted)
  string(APPEND run_args " ${quoted}")
endforeach()
set(properties "")
foreach(property IN LISTS TEST_PROPERTIES)
  bracket("${property}" quoted)
  string(APPEND properties " ${quoted}")
endforeach()

# One event per line; semicolons are list separators to CMake, so they are
# set aside while the text is split into lines.
string(REPLACE ";" "<semicolon>" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
bracket("${TEST_EXECUTABLE}" executable)
if(TEST_LAUNCHER)
  bracket("${TEST_LAUNCHER}" launcher)
  set(executable "${launcher} ${executable}")
endif()
set(content "# Generated from the case list of ${TEST_EXECUTABLE}.\n")
set(count 0)
foreach(line IN LISTS lines)
  string(REPLACE "<semicolon>" ";" line "${line}")
  string(JSON event ERROR_VARIABLE json_error GET "${line}" event)
  if(json_error OR NOT event STREQUAL "discovered")
    continue()
  endif()
  string(JSON name GET "${line}" name)
  bracket("${name}" case_name)
  bracket("${TEST_PREFIX}${name}" test_name)
  string(APPEND content "add_test(${test_name} ${executable} --exact ${case_name}${run_args})\n")
  if(properties)
    string(APPEND content "set_tests_properties(${test_name} PROPERTIES${properties})\n")
  endif()
  if(XML_OUTPUT_DIR)
    string(REGEX REPLACE "[/\\:*?\"<>|;]" "_" file_name "${TEST_PREFIX}${name}")
    bracket("TESTRUN_JUNIT_PATH=set:${XML_OUTPUT_DIR}/${file_name}.xml" modification)
    string(APPEND content "set_tests_properties(${test_name} PROPERTIES ENVIRONMENT_MODIFICATION ${modification})\n")
  endif()
  # The runner runs an ignored case only to report it, with its reason; the
  # summary of a run whose one case was ignored makes the test a skipped one.
  # Every test gets it, since any case may skip itself when it runs.
  # (No semicolon in the expression: it would split it into several.)
  string(APPEND content "set_tests_properties(${test_name} PROPERTIES SKIP_REGULAR_EXPRESSION "
                        "[==[test result: ok\\. 0 passed. 0 failed. 1 ignored. ]==])\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(WARNING "runner_discover_cases: ${TEST_EXECUTABLE} lists no cases")
endif()
file(WRITE "${CASES_FILE}" "${content}")
