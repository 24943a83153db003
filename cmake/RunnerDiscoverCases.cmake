# runner_discover_cases(<target>
#                       [TEST_PREFIX <prefix>]
#                       [EXTRA_ARGS <arg>...]
#                       [PROPERTIES <name> <value>...]
#                       [DISCOVERY_TIMEOUT <seconds>])
#
# Registers one CTest test per case of a test executable built with the
# runner. After each build of <target>, the executable lists its cases
# (`--list` in the JSON format) and every case becomes a test named
# <prefix><case name> that runs `<target> --exact <case name> <EXTRA_ARGS>`.
# Ignored cases are added as disabled tests. PROPERTIES are set on every
# test (LABELS, TIMEOUT, ENVIRONMENT, ...). Listing that fails or takes
# longer than DISCOVERY_TIMEOUT seconds (default 30) fails the build with
# the executable's error output.

set(_runner_add_cases_script "${CMAKE_CURRENT_LIST_DIR}/RunnerAddCases.cmake")

function(runner_discover_cases target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_PREFIX;DISCOVERY_TIMEOUT" "EXTRA_ARGS;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "runner_discover_cases: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 30)
  endif()

  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set(settings_file "${base}_case_discovery.cmake")
  set(cases_file "${base}_cases.cmake")
  set(include_file "${base}_cases_include.cmake")

  # Lists go to the discovery script through a file: a command line would
  # split them at their semicolons.
  file(WRITE "${settings_file}"
    "set(TEST_PREFIX [==[${arg_TEST_PREFIX}]==])\n"
    "set(TEST_EXTRA_ARGS [==[${arg_EXTRA_ARGS}]==])\n"
    "set(TEST_PROPERTIES [==[${arg_PROPERTIES}]==])\n"
    "set(DISCOVERY_TIMEOUT ${arg_DISCOVERY_TIMEOUT})\n"
    # A cross build lists and runs the cases through its emulator (Wine).
    "set(TEST_LAUNCHER [==[${CMAKE_CROSSCOMPILING_EMULATOR}]==])\n")

  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${cases_file}"
    COMMAND "${CMAKE_COMMAND}"
            -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "SETTINGS_FILE=${settings_file}"
            -D "CASES_FILE=${cases_file}"
            -P "${_runner_add_cases_script}"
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
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
