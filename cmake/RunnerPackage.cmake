# Install rules of the runner as the package `testrun`: the static libraries,
# the public headers (those of runner/public, under include/ so that
# "testrun/..." resolves, and the forwarding "runner/..." beside), the exported targets testrun::runner,
# testrun::runner_main and testrun::platform, the package configuration with
# its version file, the case-discovery module beside it, and pkg-config files
# for builds without CMake.
# Included by the top-level CMakeLists.txt after the library targets.

include(CMakePackageConfigHelpers)

set(_testrun_package_dir "${CMAKE_INSTALL_LIBDIR}/cmake/testrun")

install(TARGETS testrun_runner testrun_runner_main testrun_platform
  EXPORT testrunTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# The public headers only: they include no other header of the runner's.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/runner/public/" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
  FILES_MATCHING PATTERN "*.h")
install(EXPORT testrunTargets NAMESPACE testrun:: DESTINATION "${_testrun_package_dir}")

configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/package/testrunConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/testrunConfig.cmake"
  INSTALL_DESTINATION "${_testrun_package_dir}")
# Until 1.0 a minor version may change what adopters compile against.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/testrunConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMinorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/testrunConfig.cmake"
  "${PROJECT_BINARY_DIR}/testrunConfigVersion.cmake"
  "${CMAKE_CURRENT_LIST_DIR}/RunnerDiscoverCases.cmake"
  "${CMAKE_CURRENT_LIST_DIR}/RunnerAddCases.cmake"
  DESTINATION "${_testrun_package_dir}")

# The .pc files find the prefix from where they lie, so that an install
# moved elsewhere, or made with `cmake --install --prefix`, still reads
# right.
set(_testrun_pkgconfig_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(TESTRUN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _testrun_up "/prefix/${_testrun_pkgconfig_dir}" "/prefix")
  string(REGEX REPLACE "/$" "" _testrun_up "${_testrun_up}")
  set(TESTRUN_PC_PREFIX "\${pcfiledir}/${_testrun_up}")
endif()
# What the static libraries need at link time besides themselves.
set(TESTRUN_PC_SYSTEM_LIBS "")
if(CMAKE_THREAD_LIBS_INIT)
  string(APPEND TESTRUN_PC_SYSTEM_LIBS " ${CMAKE_THREAD_LIBS_INIT}")
endif()
if(WIN32)
  string(APPEND TESTRUN_PC_SYSTEM_LIBS " -lshell32")
endif()
if(RUNNER_HAVE_LIBDW AND CMAKE_DL_LIBS)
  string(APPEND TESTRUN_PC_SYSTEM_LIBS " -l${CMAKE_DL_LIBS}")
endif()
foreach(_testrun_pc IN ITEMS testrun testrun_main)
  configure_file("${CMAKE_CURRENT_LIST_DIR}/package/${_testrun_pc}.pc.in"
    "${PROJECT_BINARY_DIR}/${_testrun_pc}.pc" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/${_testrun_pc}.pc" DESTINATION "${_testrun_pkgconfig_dir}")
endforeach()
