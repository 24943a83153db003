# Builds a suite of three lines with another compiler than the build's,
# links it with the runner that the build made, runs it and lists it, and
# fails unless the check's failure and the case's name stand where they are
# written: the check at line 3, column 25, the name at line 3, columns 14 to
# 21; with NO_COLUMN (a compiler that gives none), at line 3, column 0.
# Run as: cmake -D COMPILER="clang++-14|option|..." -D SOURCE_DIR=DIR
#   -D SOURCE=FILE -D LIBRARIES="lib1|lib2|..." -D WORK=DIR [-D NO_COLUMN=1]
#   -P other_compiler_suite.cmake
cmake_minimum_required(VERSION 3.20)

if(NO_COLUMN)
  set(check_at "3:0")
  set(name_at "\"start_line\": 3, \"start_col\": 0, \"end_line\": 3, \"end_col\": 0")
else()
  set(check_at "3:25")
  set(name_at "\"start_line\": 3, \"start_col\": 14, \"end_line\": 3, \"end_col\": 21")
endif()

string(REPLACE "|" ";" compiler "${COMPILER}")
string(REPLACE "|" ";" libraries "${LIBRARIES}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(program "${WORK}/three_lines_suite")
execute_process(
  COMMAND ${compiler} -std=c++20 -Wall -Wextra -Werror "-fmacro-prefix-map=${SOURCE_DIR}/=" "-I${SOURCE_DIR}/runner/public"
          "${SOURCE}" ${libraries} -pthread -o "${program}"
  RESULT_VARIABLE built OUTPUT_VARIABLE build_output ERROR_VARIABLE build_output)
if(NOT built EQUAL 0)
  file(REMOVE_RECURSE "${WORK}")
  message(FATAL_ERROR "${COMPILER} did not build the suite:\n${build_output}")
endif()
execute_process(COMMAND "${program}" RESULT_VARIABLE ran OUTPUT_VARIABLE run_output ERROR_VARIABLE run_output)
execute_process(COMMAND "${CMAKE_COMMAND}" -E env TESTRUN_EXPERIMENTAL=1 "${program}" --list -X experimental --format json
  RESULT_VARIABLE listed OUTPUT_VARIABLE list_output ERROR_VARIABLE list_output)
file(REMOVE_RECURSE "${WORK}")
if(NOT ran EQUAL 101 OR NOT run_output MATCHES "panicked at tests/example/three_lines_suite\\.cpp:${check_at}:\n")
  message(FATAL_ERROR "the failed check is not reported at ${check_at} (exit ${ran}):\n${run_output}")
endif()
if(NOT listed EQUAL 0 OR NOT list_output MATCHES "\"source_path\": \"tests/example/three_lines_suite\\.cpp\", ${name_at}")
  message(FATAL_ERROR "the case's name is not listed with ${name_at} (exit ${listed}):\n${list_output}")
endif()
message(STATUS "${COMPILER}: the check at ${check_at}, the name with ${name_at}")
