# Cross-building for 64-bit Windows from Linux with clang, on mingw-w64's
# headers and libraries and its GCC's standard library (the posix threads
# model), as Debian installs them (clang-19, g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-win-clang -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64-clang.cmake
# Another clang with -DTESTRUN_MINGW_CLANG_VERSION=NN.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TESTRUN_MINGW_CLANG_VERSION 19 CACHE STRING "The version of clang that cross-builds for mingw-w64")
set(CMAKE_CXX_COMPILER clang++-${TESTRUN_MINGW_CLANG_VERSION})
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-mingw32)
# GoogleTest, built from its sources for the portable unit tests, has C too.
set(CMAKE_C_COMPILER clang-${TESTRUN_MINGW_CLANG_VERSION})
set(CMAKE_C_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# mingw-w64's GCC builds its standard library with emulated thread-local
# storage (std::call_once's state lives there): the objects must match,
# whatever CMAKE_CXX_FLAGS a build is configured with.
add_compile_options(-femulated-tls)
# File names in reports with '/', as every other build gives them: clang
# would write the target's '\' into the paths that -fmacro-prefix-map makes
# relative.
add_compile_options(-fno-file-reproducible)

# Self-contained executables, with the threads library that std::thread of
# the posix model needs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -pthread")

find_program(WINE64_PROGRAM wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(WINE64_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${WINE64_PROGRAM}")
endif()
