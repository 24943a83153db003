# Run by runner_discover_cases after a build (or by ctest, in PRE_TEST
# mode): asks the executable for its cases as the lines of a CTest file
# (its hidden option --testrun-list=ctest-1) in a file of their own
# (--testrun-list-file), so that whatever the program prints itself stays
# apart, checks that they are whole and puts them in place. The executable writes every line itself, quoting for
# CMake as it goes: a script that took a listing apart line by line would
# spend about a minute on 100,000 cases. DISCOVERY_TIMEOUT covers the whole
# of it.
cmake_minimum_required(VERSION 3.20)
include("${SETTINGS_FILE}")
string(TIMESTAMP started "%s" UTC)

# Quotes a value for the generated file, whatever it holds: the '=' are as
# many as it takes for the value (and a ']' after it) to hold no closing
# bracket.
function(bracket value out)
  set(equals "=")
  while("${value}]" MATCHES "]${equals}]")
    string(APPEND equals "=")
  endwhile()
  # A newline right after the opening bracket is not part of the argument.
  set(lead "")
  if(value MATCHES "^\r?\n")
    set(lead "\n")
  endif()
  set(${out} "[${equals}[${lead}${value}]${equals}]" PARENT_SCOPE)
endfunction()

# Every test runs its case as `EXE --exact --testrun-discovered EXTRA_ARGS
# -- NAME` (through the launcher of a cross build): the name after "--" is
# never read as an option, and a test whose case is gone fails instead of
# running nothing.
set(command "")
foreach(word IN LISTS TEST_LAUNCHER)
  bracket("${word}" quoted)
  string(APPEND command "${quoted} ")
endforeach()
bracket("${TEST_EXECUTABLE}" quoted)
string(APPEND command "${quoted} --exact --testrun-discovered")
foreach(arg IN LISTS TEST_EXTRA_ARGS)
  bracket("${arg}" quoted)
  string(APPEND command " ${quoted}")
endforeach()
string(APPEND command " --")
set(properties "")
# Where the tests run, when the caller said; PROPERTIES may still say
# otherwise.
set(listing_directory "")
if(NOT "${WORKING_DIRECTORY}" STREQUAL "")
  list(PREPEND TEST_PROPERTIES WORKING_DIRECTORY "${WORKING_DIRECTORY}")
  set(listing_directory WORKING_DIRECTORY "${WORKING_DIRECTORY}")
endif()
foreach(property IN LISTS TEST_PROPERTIES)
  bracket("${property}" quoted)
  string(APPEND properties " ${quoted}")
endforeach()
string(STRIP "${properties}" properties)
# The LABELS among them, which the labels of a case add to.
set(labels "")
list(LENGTH TEST_PROPERTIES property_count)
set(index 1)
while(index LESS property_count)
  math(EXPR name_index "${index} - 1")
  list(GET TEST_PROPERTIES ${name_index} name)
  if(name STREQUAL "LABELS")
    list(GET TEST_PROPERTIES ${index} value)
    string(APPEND labels "${value};")
  endif()
  math(EXPR index "${index} + 2")
endwhile()
set(kind_labels "")
if(KIND_LABELS)
  set(kind_labels "--testrun-kind-labels")
endif()

# The program writes the listing straight into a file beside the CTest file
# (CMake would take seconds to hold 30 MB in a variable), which takes its
# place once it is known to be whole. What the program prints on standard
# output is its own (a main that talks before it hands over to the runner).
set(listing_file "${CASES_FILE}.listing")
file(REMOVE "${listing_file}")

# The start of `text` (at most 2000 bytes), or "(nothing)".
function(shown_start text out)
  string(LENGTH "${text}" length)
  if(length EQUAL 0)
    set(${out} "(nothing)" PARENT_SCOPE)
  elseif(length GREATER 2000)
    string(SUBSTRING "${text}" 0 2000 start)
    set(${out} "${start}..." PARENT_SCOPE)
  else()
    set(${out} "${text}" PARENT_SCOPE)
  endif()
endfunction()

# Ends discovery with `message` (one argument), and removes what the
# program listed.
function(refuse message)
  file(REMOVE "${listing_file}")
  message(FATAL_ERROR "runner_discover_cases: ${message}")
endfunction()

# The cases that become tests: those of FILTER, whatever the environment of
# the build says.
if("${FILTER}" STREQUAL "")
  unset(ENV{TESTRUN_FILTER})
else()
  set(ENV{TESTRUN_FILTER} "${FILTER}")
endif()
execute_process(
  COMMAND ${TEST_LAUNCHER} "${TEST_EXECUTABLE}" --testrun-list=ctest-1
          "--testrun-test-prefix=${TEST_PREFIX}"
          "--testrun-test-suffix=${TEST_SUFFIX}"
          "--testrun-test-list=${TEST_LIST}"
          "--testrun-ctest-labels=${labels}"
          ${kind_labels}
          "--testrun-ctest-command=${command}"
          "--testrun-ctest-properties=${properties}"
          "--testrun-xml-output-dir=${XML_OUTPUT_DIR}"
          "--testrun-list-file=${listing_file}"
  OUTPUT_VARIABLE printed
  ERROR_VARIABLE notes
  RESULT_VARIABLE status
  ${listing_directory}
  TIMEOUT ${DISCOVERY_TIMEOUT})
shown_start("${printed}" printed_start)
shown_start("${notes}" notes_start)
set(printed_both "On standard output it printed:\n${printed_start}\nOn standard error:\n${notes_start}")
if(status MATCHES "timeout")
  refuse("listing the cases of ${TEST_EXECUTABLE} took longer than DISCOVERY_TIMEOUT (${DISCOVERY_TIMEOUT} s)\n${notes}")
elseif(NOT status EQUAL 0)
  refuse("listing the cases of ${TEST_EXECUTABLE} failed (${status}).\n${printed_both}")
endif()

if(NOT EXISTS "${listing_file}")
  refuse("${TEST_EXECUTABLE} ended with status 0 and wrote no listing of its cases into ${listing_file} (--testrun-list-file): does its main hand its arguments to runner::test_main?\n${printed_both}")
endif()

# A listing is whole: its first line names its form and its last one counts
# its cases. (A Windows program may end its lines with "\r\n".)
file(SIZE "${listing_file}" size)
set(tail_start 0)
if(size GREATER 64)
  math(EXPR tail_start "${size} - 64")
endif()
file(READ "${listing_file}" head LIMIT 64)
file(READ "${listing_file}" tail OFFSET ${tail_start})
if(NOT head MATCHES "^# testrun-ctest 1\r?\n" OR NOT tail MATCHES "\n# end ([0-9]+)\r?\n$")
  file(READ "${listing_file}" listed LIMIT 2000)
  shown_start("${listed}" listed_start)
  refuse("${TEST_EXECUTABLE} did not list its cases in the form this runner_discover_cases reads (a first line \"# testrun-ctest 1\", a last line \"# end\" and the number of cases); it is cut short, or the program was built with another version of the runner. Its listing starts:\n${listed_start}\n${printed_both}")
endif()
if(CMAKE_MATCH_1 EQUAL 0)
  message(WARNING "runner_discover_cases: ${TEST_EXECUTABLE} lists no cases")
endif()
if(notes)
  message(STATUS "runner_discover_cases: ${notes}")
endif()

string(TIMESTAMP finished "%s" UTC)
math(EXPR elapsed "${finished} - ${started}")
if(elapsed GREATER DISCOVERY_TIMEOUT)
  refuse("discovering the cases of ${TEST_EXECUTABLE} took ${elapsed} s, longer than DISCOVERY_TIMEOUT (${DISCOVERY_TIMEOUT} s)")
endif()
file(RENAME "${listing_file}" "${CASES_FILE}")
