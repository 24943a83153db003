# runner_discover_cases(<target>
#                       [TEST_PREFIX <prefix>]
#                       [TEST_SUFFIX <suffix>]
#                       [TEST_LIST <variable>]
#                       [WORKING_DIRECTORY <dir>]
#                       [FILTER <expression>]
#                       [KIND_LABELS]
#                       [EXTRA_ARGS <arg>...]
#                       [PROPERTIES <name> <value>...]
#                       [DISCOVERY_TIMEOUT <seconds>]
#                       [XML_OUTPUT_DIR <dir>]
#                       [DISCOVERY_MODE POST_BUILD|PRE_TEST])
#
# Registers one CTest test per case of a test executable built with the
# runner. The executable writes the tests itself (its hidden option
# --testrun-list=ctest-1, see RunnerAddCases.cmake): every case becomes a
# test named <prefix><case name> that runs
# `<target> --exact --testrun-discovered <EXTRA_ARGS> -- <case name>`.
# A test whose case no longer exists fails; an ignored case is a test that
# CTest reports as skipped (status 102, its SKIP_RETURN_CODE), with the
# ignore reason in its output. Each test carries its case's source position
# (DEF_SOURCE_LINE, FILE:LINE) and, for a case with a time limit of its own,
# a TIMEOUT a little above it; its tags are LABELS (added to those of
# PROPERTIES), with KIND_LABELS its kind too (kind:unit, kind:integration,
# ...; asked for, since `ctest -L integration` reads a regular expression
# and would take them beside a project's own label), a serial case is RUN_SERIAL and a case of an
# exclusive group holds the RESOURCE_LOCK of the group's name, so that
# `ctest -j` keeps them apart as the runner does. A name that CTest cannot carry (a ';', a '%',
# a control character, bytes that are not UTF-8) stands in the test's name
# and command in its test-name form, each such byte as %XX; the runner reads
# it back. PROPERTIES are set on every test (LABELS, TIMEOUT, ENVIRONMENT,
# ...), before the case's own. Listing that fails or takes longer than
# DISCOVERY_TIMEOUT seconds (default 30) fails the build (POST_BUILD) or
# adds a failing test <target>_NOT_LISTED (PRE_TEST), with the executable's
# error output.
#
# A target may be discovered by several calls, each with a TEST_PREFIX or
# TEST_SUFFIX of its own; the same pair again is refused when configuring.
#
# TEST_SUFFIX: put after each test name (TEST_PREFIX before it).
# TEST_LIST: the variable that holds the names of the tests, when ctest
# reads them (default <target>_TESTS).
# WORKING_DIRECTORY: where the tests run, and where the cases are listed
# (default: the current binary directory).
# FILTER: only the cases that this selection expression (TESTRUN_FILTER's
# grammar) selects become tests. A TESTRUN_FILTER of the environment counts
# neither while listing nor in the tests.
#
# Defined once the project that holds this file was added
# (add_subdirectory, FetchContent) or found (find_package(testrun)).
#
# XML_OUTPUT_DIR: each test writes its JUnit report file to
# <dir>/<file name>.xml, so that tests run in parallel never share a file.
# The file name is <prefix><case name> with every byte but ASCII letters,
# digits, '.', '_', '-' and UTF-8 beyond ASCII written as %XX ("a::b" gives
# "a%3A%3Ab.xml", "a%b" gives "a%25b.xml"), so that two cases never share a
# file. A relative <dir> is taken from the current binary directory. Each
# test makes the directory when it runs, if it is missing.
#
# DISCOVERY_MODE: POST_BUILD (the default, or the value of the variable
# RUNNER_DISCOVERY_MODE) lists the cases after each build of <target>.
# PRE_TEST lists them when ctest reads its tests, and again only once the
# executable has changed: for cross builds, whose executables may not run
# (or not run yet) where they are built.

# Quotes a value as a bracket argument, whatever it holds.
function(_runner_discover_bracket value out)
  set(equals "==")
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

# Writes what the discovery script (RunnerAddCases.cmake) reads. Lists go to
# it through a file: a command line would split them at their semicolons. A
# cross build lists and runs the cases through its emulator (Wine).
# The later settings are optional arguments: TEST_SUFFIX, TEST_LIST,
# WORKING_DIRECTORY, FILTER, KIND_LABELS.
function(_runner_discover_write_settings file TEST_PREFIX TEST_EXTRA_ARGS TEST_PROPERTIES XML_OUTPUT_DIR
         TEST_LAUNCHER DISCOVERY_TIMEOUT)
  # ARGVn past ARGC is not defined (it may be the caller's): read by count.
  set(index 7)
  foreach(optional IN ITEMS TEST_SUFFIX TEST_LIST WORKING_DIRECTORY FILTER KIND_LABELS)
    set(${optional} "")
    if(ARGC GREATER index)
      set(${optional} "${ARGV${index}}")
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(settings "")
  foreach(setting IN ITEMS TEST_PREFIX TEST_EXTRA_ARGS TEST_PROPERTIES XML_OUTPUT_DIR TEST_LAUNCHER TEST_SUFFIX
                           TEST_LIST WORKING_DIRECTORY FILTER KIND_LABELS)
    _runner_discover_bracket("${${setting}}" quoted)
    string(APPEND settings "set(${setting} ${quoted})\n")
  endforeach()
  file(WRITE "${file}" "${settings}set(DISCOVERY_TIMEOUT ${DISCOVERY_TIMEOUT})\n")
endfunction()

# Run once the directory that called runner_discover_cases has been read:
# CTest drops the tests of a directory where testing is not enabled without a
# word, and enable_testing() may still come after the call.
function(_runner_discover_check_testing target)
  if(NOT CMAKE_TESTING_ENABLED AND NOT (DEFINED BUILD_TESTING AND NOT BUILD_TESTING))
    message(WARNING "runner_discover_cases(${target}): testing is not enabled in ${CMAKE_CURRENT_SOURCE_DIR}, "
      "so ctest finds none of its cases: call enable_testing() (or include(CTest)) in this directory, or in one "
      "above it before its add_subdirectory")
  endif()
endfunction()

function(runner_discover_cases target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "KIND_LABELS"
    "TEST_PREFIX;TEST_SUFFIX;TEST_LIST;WORKING_DIRECTORY;FILTER;DISCOVERY_TIMEOUT;XML_OUTPUT_DIR;DISCOVERY_MODE"
    "EXTRA_ARGS;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "runner_discover_cases: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "runner_discover_cases: there is no target `${target}`: call it after "
      "add_executable(${target} ...), in the same directory")
  endif()
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "EXECUTABLE")
    message(FATAL_ERROR "runner_discover_cases: `${target}` is a target of type ${type}, not an executable: "
      "pass the test executable (add_executable) that links testrun::runner_main or testrun::runner")
  endif()
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _runner_discover_check_testing [==[${target}]==])")
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 30)
  endif()
  if(NOT arg_DISCOVERY_MODE)
    if(RUNNER_DISCOVERY_MODE)
      set(arg_DISCOVERY_MODE "${RUNNER_DISCOVERY_MODE}")
    else()
      set(arg_DISCOVERY_MODE POST_BUILD)
    endif()
  endif()
  if(NOT arg_DISCOVERY_MODE MATCHES "^(POST_BUILD|PRE_TEST)$")
    message(FATAL_ERROR
      "runner_discover_cases: DISCOVERY_MODE is `${arg_DISCOVERY_MODE}`, should be POST_BUILD or PRE_TEST")
  endif()
  set(xml_output_dir "")
  if(arg_XML_OUTPUT_DIR)
    # Each test makes the directory when it runs: a CI job may remove it
    # between configuring and testing.
    get_filename_component(xml_output_dir "${arg_XML_OUTPUT_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  endif()

  if(NOT arg_TEST_LIST)
    set(arg_TEST_LIST "${target}_TESTS")
  endif()
  if(NOT arg_TEST_LIST MATCHES "^[A-Za-z0-9_.+-]+$")
    message(FATAL_ERROR "runner_discover_cases: TEST_LIST is `${arg_TEST_LIST}`, should be a variable's name")
  endif()
  # Empty: CTest's own default, the current binary directory.
  set(working_directory "")
  if(arg_WORKING_DIRECTORY)
    get_filename_component(working_directory "${arg_WORKING_DIRECTORY}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  endif()

  # A target may be discovered more than once, under another TEST_PREFIX or
  # TEST_SUFFIX: each call lists into files of its own. The same prefix and
  # suffix again would register every test twice under one name.
  string(SHA1 call_key "${arg_TEST_PREFIX}\n${arg_TEST_SUFFIX}")
  get_property(calls TARGET ${target} PROPERTY RUNNER_DISCOVER_CALLS)
  if(call_key IN_LIST calls)
    message(FATAL_ERROR "runner_discover_cases(${target}) is called again with the same TEST_PREFIX "
      "(`${arg_TEST_PREFIX}`) and TEST_SUFFIX (`${arg_TEST_SUFFIX}`): its tests would have the names of the first "
      "call's; give each call a TEST_PREFIX or TEST_SUFFIX of its own")
  endif()
  list(LENGTH calls earlier_calls)
  set_property(TARGET ${target} APPEND PROPERTY RUNNER_DISCOVER_CALLS "${call_key}")
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  if(earlier_calls GREATER 0)
    math(EXPR call_number "${earlier_calls} + 1")
    string(APPEND base "[${call_number}]")
  endif()
  set(settings_file "${base}_case_discovery.cmake")
  set(cases_file "${base}_cases.cmake")
  set(include_file "${base}_cases_include.cmake")

  _runner_discover_write_settings("${settings_file}" "${arg_TEST_PREFIX}" "${arg_EXTRA_ARGS}" "${arg_PROPERTIES}"
    "${xml_output_dir}" "${CMAKE_CROSSCOMPILING_EMULATOR}" "${arg_DISCOVERY_TIMEOUT}" "${arg_TEST_SUFFIX}"
    "${arg_TEST_LIST}" "${working_directory}" "${arg_FILTER}" "${arg_KIND_LABELS}")

  # The script lies beside this file, wherever the caller's directory is
  # (a parent project of this one, or a project that found the package).
  set(list_command
    "${CMAKE_COMMAND}"
    -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
    -D "SETTINGS_FILE=${settings_file}"
    -D "CASES_FILE=${cases_file}"
    -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/RunnerAddCases.cmake")

  if(arg_DISCOVERY_MODE STREQUAL "POST_BUILD")
    add_custom_command(TARGET ${target} POST_BUILD
      BYPRODUCTS "${cases_file}"
      COMMAND ${list_command}
      COMMENT "Listing the cases of ${target}"
      VERBATIM)
    # Until the first build there is nothing to include; a test that fails
    # says so instead of a silent empty run.
    file(WRITE "${include_file}"
      "if(EXISTS [==[${cases_file}]==])\n"
      "  include([==[${cases_file}]==])\n"
      "else()\n"
      "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
      "endif()\n")
  else()
    # Read by ctest: lists the cases when the executable (or this
    # function's arguments) changed since the last listing.
    set(quoted_command "")
    foreach(word IN LISTS list_command)
      string(APPEND quoted_command " [==[${word}]==]")
    endforeach()
    string(CONCAT content
      "set(_runner_executable [==[$<TARGET_FILE:${target}>]==])\n"
      "if(NOT EXISTS \"\${_runner_executable}\")\n"
      "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
      "else()\n"
      "  if(\"\${_runner_executable}\" IS_NEWER_THAN [==[${cases_file}]==] OR\n"
      "     [==[${settings_file}]==] IS_NEWER_THAN [==[${cases_file}]==])\n"
      "    execute_process(COMMAND${quoted_command}\n"
      "      RESULT_VARIABLE _runner_status OUTPUT_VARIABLE _runner_output ERROR_VARIABLE _runner_output)\n"
      "    if(NOT _runner_status EQUAL 0)\n"
      "      file(REMOVE [==[${cases_file}]==])\n"
      "      message(WARNING \"\${_runner_output}\")\n"
      "    endif()\n"
      "  endif()\n"
      "  if(EXISTS [==[${cases_file}]==])\n"
      "    include([==[${cases_file}]==])\n"
      "  else()\n"
      "    add_test([==[${target}_NOT_LISTED]==] [==[${target}_NOT_LISTED]==])\n"
      "  endif()\n"
      "endif()\n")
    file(GENERATE OUTPUT "${include_file}" CONTENT "${content}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
