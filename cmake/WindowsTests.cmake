# From a Linux build: cross-build the Windows tool and its tests with mingw-w64 in
# <build>/windows, and make their tests part of this build's test run, under Wine. This is
# the one build of the Windows x86-64 tests; the warnings-as-errors setting reaches it. On a
# machine without mingw-w64, Wine or GoogleTest's sources, corvinade_windows_not_built says
# which is missing, and tests/CMakeLists.txt adds a test that reports it as skipped.
set(CORVINADE_WINDOWS_TESTS AUTO CACHE STRING
    "Cross-build the Windows tool and run its tests under Wine: AUTO (when the tools are here) or OFF")
set_property(CACHE CORVINADE_WINDOWS_TESTS PROPERTY STRINGS AUTO OFF)
# For the tests of this build that use the Windows build: its folder, or why there is none.
set(corvinade_windows_build "")
set(corvinade_windows_not_built "")
set(corvinade_windows_missing "the Windows build is off here (CORVINADE_WINDOWS_TESTS=OFF)")
if(CORVINADE_WINDOWS_TESTS STREQUAL "OFF" OR CMAKE_CROSSCOMPILING)
  return()
endif()

find_program(CORVINADE_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(CORVINADE_HOST_WINE NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine)
set(corvinade_windows_missing "")
if(NOT CORVINADE_MINGW_CXX)
  list(APPEND corvinade_windows_missing "mingw-w64 (g++-mingw-w64-x86-64-posix)")
endif()
if(NOT CORVINADE_HOST_WINE)
  list(APPEND corvinade_windows_missing "Wine's 64-bit loader (wine64)")
endif()
if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
  list(APPEND corvinade_windows_missing "GoogleTest's sources (googletest)")
endif()
if(corvinade_windows_missing)
  list(JOIN corvinade_windows_missing ", " corvinade_windows_missing)
  set(corvinade_windows_missing "the Windows tests need ${corvinade_windows_missing}, not found here")
  set(corvinade_windows_not_built "${corvinade_windows_missing}")
  return()
endif()

include(ExternalProject)
set(corvinade_windows_dir ${CMAKE_BINARY_DIR}/windows)
set(corvinade_windows_build ${corvinade_windows_dir})
ExternalProject_Add(corvinade_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${corvinade_windows_dir}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DCORVINADE_WERROR=${CORVINADE_WERROR}
    -DCORVINADE_SHARED_DIR=${CORVINADE_SHARED_DIR}
    # The executor that its tests run through, made by this build's harness.
    -DCORVINADE_TEST_EXECUTOR=$<TARGET_FILE:corvinade_test_executor>
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)
# The cross-build's tests join this build's test run (tests/CMakeLists.txt). Where they are
# missing (the Windows build failed, was not built yet, or its files were removed), a test
# says so and fails: what was asked for must not vanish from the run.
set(corvinade_windows_tests_missing "The Windows tests are missing: ${corvinade_windows_dir}/CTestTestfile.cmake does not exist. Build the Windows build (cmake --build ${CMAKE_BINARY_DIR}) and run the tests again.")
