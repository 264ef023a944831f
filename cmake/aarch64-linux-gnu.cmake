# Cross-builds for arm64 Linux with Debian's g++-aarch64-linux-gnu, and runs the programs
# it builds (tests, discovery of tests) under Debian's qemu-user, which emulates an arm64
# process on this machine. Nothing is registered machine-wide: every run names qemu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The target's C library and the libraries built for it.
set(CORVINADE_SYSROOT /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${CORVINADE_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(CORVINADE_QEMU qemu-aarch64)
if(CORVINADE_QEMU)
  # -L: where a dynamically linked arm64 program finds its loader and libraries.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CORVINADE_QEMU} -L ${CORVINADE_SYSROOT})
endif()
