# The release's packages for the other platforms that this machine can build: the Windows
# x86-64 .zip (with mingw-w64) and the arm64 .deb (with g++-aarch64-linux-gnu). Each is a
# Release build of its own in a folder of this build, packed there by CPack, and its
# package copied into this build's packages/ folder, beside this build's own .deb. A
# platform whose compiler is missing is left out, with a note.
#
# The 32-bit Windows build is not packaged: its tests run only on machines whose kernel
# runs 32-bit x86 code, so a release cannot count on them.
if(NOT CORVINADE_RELEASE_PACKAGES OR CMAKE_CROSSCOMPILING OR NOT CMAKE_HOST_UNIX)
  return()
endif()
include(ExternalProject)

function(corvinade_release_package name toolchain compiler)
  find_program(corvinade_${name}_compiler ${compiler})
  if(NOT corvinade_${name}_compiler)
    message(STATUS "Release packages: no ${compiler} here, so no ${name} package")
    return()
  endif()
  set(binary_dir ${CMAKE_BINARY_DIR}/release-${name})
  ExternalProject_Add(corvinade_release_${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${binary_dir}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${toolchain}
      -DCMAKE_BUILD_TYPE=Release
      -DCORVINADE_BUILD_TESTS=OFF
      -DCORVINADE_BUILD_BENCHMARKS=OFF
      -DCORVINADE_WERROR=${CORVINADE_WERROR}
      -DCORVINADE_REPRODUCIBLE=${CORVINADE_REPRODUCIBLE}
      -DCORVINADE_SOURCE_DATE_EPOCH=${CORVINADE_SOURCE_DATE_EPOCH}
    INSTALL_COMMAND ${CMAKE_CPACK_COMMAND} --config ${binary_dir}/CPackConfig.cmake
    COMMAND ${CMAKE_COMMAND} -DFROM=${binary_dir}/packages -DTO=${CMAKE_BINARY_DIR}/packages
            -P ${PROJECT_SOURCE_DIR}/cmake/CopyPackages.cmake
    BUILD_ALWAYS ON)
endfunction()

corvinade_release_package(windows-x86_64 mingw-w64-x86_64.cmake x86_64-w64-mingw32-g++-posix)
if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  corvinade_release_package(linux-arm64 aarch64-linux-gnu.cmake aarch64-linux-gnu-g++)
endif()
