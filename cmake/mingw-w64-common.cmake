# Shared part of the mingw-w64 toolchain files. The "-posix" compilers are the ones whose
# C++ library has std::thread, which GoogleTest and the tests use.
set(CMAKE_SYSTEM_NAME Windows)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${CORVINADE_MINGW_TRIPLET})
set(CMAKE_C_COMPILER ${CORVINADE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CORVINADE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${CORVINADE_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${CORVINADE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program links its C and C++ run-time statically, so that no mingw DLL has to sit
# beside the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The tests run the Windows programs under Wine, through a wrapper that keeps one Wine
# prefix inside the build folder. CORVINADE_WINE is Wine's loader for this build's programs,
# named directly: Wine's 64-bit loader for a 64-bit build (where Debian's wine32 is installed
# too, the plain "wine" command starts the 32-bit loader first, and on a kernel that runs no
# 32-bit code that fails with "Exec format error", even for a 64-bit program), and Wine's
# 32-bit loader for a 32-bit build, which is what the plain "wine" command starts there.
# Another loader can be named at configure time (-DCORVINADE_WINE=PATH).
if(CORVINADE_MINGW_TRIPLET MATCHES "^x86_64")
  find_program(CORVINADE_WINE NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine)
else()
  find_program(CORVINADE_WINE NAMES wine PATHS /usr/lib/wine /usr/lib32/wine NO_DEFAULT_PATH)
endif()
if(CORVINADE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/run-under-wine.sh)
endif()
