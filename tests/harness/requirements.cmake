# What the test suite needs from the machine that runs it: one declaration each, below. A
# test that cannot run here names its requirement (CORVINADE_CANNOT_RUN_HERE in
# cannot_run_here.h, corvinade_cannot_run_here in verdict.cmake), and the declaration
# decides what its absence is: an install that went wrong (a skip, with the reason, and under
# CI a failure), or, with BY_NATURE_WHERE, what some builds lack whatever is installed (a
# skip, under CI too). A test cannot decide that by itself: the declaration says which
# builds lack it, and the test executor fails a by-nature skip for want of one that the
# build has.
#
#   corvinade_requirement(NAME
#     PROGRAM NAME...    a program on the PATH, then in /usr/sbin and /sbin; a NAME ending
#                        in "-*" takes any version (obj2yaml-16), the highest first, on the
#                        PATH and in LLVM's versioned folders (/usr/lib/llvm-N/bin)
#     PATH PATH          a file or folder
#     WHEN_RUN TEXT      found by the test itself when it runs: what it is
#     PACKAGES NAME...   the Debian packages that provide it (.ci/install-packages installs
#                        each of them: tests/harness/check_packages.cmake checks that)
#     NOTE TEXT          what else provides it, or why nothing can
#     BY_NATURE_WHERE CONDITION)
#                        its absence is by nature, and the builds where CONDITION holds lack
#                        it: an if() condition on the facts that tests/how_tests_run.cmake
#                        decides (run_RUN, run_EMULATOR, run_SANITIZERS, run_CANNOT_RUN...)
#                        and CMake's own (WIN32...), as a bracket argument
#
# Included when the build is configured (harness.cmake, once those facts are decided), which
# writes the table for the tests (requirements.h in the build folder), and by the check
# scripts, which find what they need when they run. For CMake, each declaration sets
#   corvinade_requirement_<name>          what was found, or "" (WHEN_RUN: "")
#   corvinade_requirement_<name>_nature   ON when its absence is by nature
#   corvinade_requirement_<name>_text     "<name> (<how it is found>; Debian: <packages>)"
# and corvinade_requirements lists the names, corvinade_requirement_packages the packages,
# corvinade_lacking what this build lacks by nature.
cmake_policy(VERSION 3.25)
# How a skip's reason begins where the machine lacks its requirement by nature: written by
# cannot_run_here.h and verdict.cmake, read by the test executor (C++ as kByNatureMark).
set(corvinade_by_nature_mark "[by nature:")
set(corvinade_requirements "")
set(corvinade_requirement_packages "")
set(corvinade_lacking "")
set(corvinade_requirements_rows "")

function(corvinade_find_program result names)
  set(found "")
  foreach(name IN LISTS names)
    if(name MATCHES "^(.*)-\\*$")
      # Any version, the highest first.
      set(candidates "")
      string(REPLACE ":" ";" path_dirs "$ENV{PATH}")
      foreach(dir IN LISTS path_dirs)
        file(GLOB in_dir "${dir}/${CMAKE_MATCH_1}-[0-9]*")
        list(APPEND candidates ${in_dir})
      endforeach()
      file(GLOB in_llvm /usr/lib/llvm-*/bin/${CMAKE_MATCH_1})
      list(APPEND candidates ${in_llvm})
      list(SORT candidates COMPARE NATURAL ORDER DESCENDING)
      foreach(candidate IN LISTS candidates)
        if(NOT found AND EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
          set(found "${candidate}")
        endif()
      endforeach()
    elseif(NOT found)
      find_program(program_${name} NAMES ${name} PATHS /usr/sbin /sbin NO_CACHE)
      if(program_${name})
        set(found "${program_${name}}")
      endif()
    endif()
  endforeach()
  set(${result} "${found}" PARENT_SCOPE)
endfunction()

macro(corvinade_requirement name)
  cmake_parse_arguments(requirement "" "PATH;WHEN_RUN;NOTE;BY_NATURE_WHERE" "PROGRAM;PACKAGES"
                        ${ARGN})
  set(corvinade_requirement_${name} "")
  set(requirement_cpp_when_run false)
  if(requirement_PROGRAM)
    corvinade_find_program(corvinade_requirement_${name} "${requirement_PROGRAM}")
    list(JOIN requirement_PROGRAM " " requirement_how)
    set(requirement_how "program ${requirement_how}")
  elseif(requirement_PATH)
    get_filename_component(requirement_path "${requirement_PATH}" ABSOLUTE)
    if(EXISTS "${requirement_path}")
      set(corvinade_requirement_${name} "${requirement_path}")
    endif()
    set(requirement_how "path ${requirement_path}")
  elseif(requirement_WHEN_RUN)
    set(requirement_how "when the test runs: ${requirement_WHEN_RUN}")
    set(requirement_cpp_when_run true)
  else()
    message(FATAL_ERROR "requirement ${name}: PROGRAM, PATH or WHEN_RUN says how it is found")
  endif()
  set(requirement_provider ${requirement_PACKAGES} ${requirement_NOTE})
  if(NOT requirement_provider)
    set(requirement_provider "none")
  endif()
  list(JOIN requirement_provider ", " requirement_provider)
  set(corvinade_requirement_${name}_text "${name} (${requirement_how}; Debian: ${requirement_provider})")
  set(corvinade_requirement_${name}_nature OFF)
  set(requirement_cpp_nature false)
  if(DEFINED requirement_BY_NATURE_WHERE)
    set(corvinade_requirement_${name}_nature ON)
    set(requirement_cpp_nature true)
    cmake_language(EVAL CODE "if(${requirement_BY_NATURE_WHERE})
                                list(APPEND corvinade_lacking ${name})
                              endif()")
  endif()
  list(APPEND corvinade_requirements ${name})
  list(APPEND corvinade_requirement_packages ${requirement_PACKAGES})
  string(APPEND corvinade_requirements_rows
         "    {R\"req(${name})req\", R\"req(${corvinade_requirement_${name}})req\", "
         "R\"req(${corvinade_requirement_${name}_text})req\", ${requirement_cpp_nature}, "
         "${requirement_cpp_when_run}},\n")
endmacro()

corvinade_requirement(obj2yaml PROGRAM obj2yaml obj2yaml-* PACKAGES llvm)
corvinade_requirement(llvm-objdump PROGRAM llvm-objdump llvm-objdump-* PACKAGES llvm)
corvinade_requirement(llvm-readobj PROGRAM llvm-readobj llvm-readobj-* PACKAGES llvm)
corvinade_requirement(lldb PROGRAM lldb lldb-* PACKAGES lldb)
corvinade_requirement(setpriv PROGRAM setpriv PACKAGES util-linux)
corvinade_requirement(prlimit PROGRAM prlimit PACKAGES util-linux)
corvinade_requirement(mkfs.ext4 PROGRAM mkfs.ext4 PACKAGES e2fsprogs)
corvinade_requirement(mount PROGRAM mount PACKAGES mount)
corvinade_requirement(testdata
  WHEN_RUN "the real dumps and executables of the shared folder beside the project (testdata/)"
  NOTE "none: the shared folder, or -DCORVINADE_SHARED_DIR=PATH")
corvinade_requirement(windows-build
  WHEN_RUN "the Windows build that a Linux build makes (mingw-w64, Wine's 64-bit loader and GoogleTest's sources)"
  PACKAGES g++-mingw-w64-x86-64-posix wine64 googletest)
corvinade_requirement(wine WHEN_RUN "Wine for a Windows build's tests" PACKAGES wine wine64)
corvinade_requirement(wineserver
  WHEN_RUN "Wine's server, beside Wine's loader or on the PATH, which a Windows build's tests share"
  PACKAGES wine wine64 BY_NATURE_WHERE [[run_CANNOT_RUN STREQUAL "wineserver"]])
corvinade_requirement(qemu-user WHEN_RUN "qemu-user, for the tests of a build for another Linux machine"
  PACKAGES qemu-user)
corvinade_requirement(wine32 WHEN_RUN "Wine's 32-bit part, for a 32-bit Windows build's tests"
  PACKAGES wine32:i386)
corvinade_requirement(x86-32-kernel
  WHEN_RUN "a kernel that runs 32-bit x86 code, for Wine's 32-bit loader"
  NOTE "none: the kernel refuses it"
  BY_NATURE_WHERE [[run_CANNOT_RUN STREQUAL "x86-32-kernel"]])
corvinade_requirement(root
  WHEN_RUN "root, to mount a file system or to run a program as another user"
  NOTE "none: run the tests as root")
corvinade_requirement(loop-mount
  WHEN_RUN "loop devices and the right to mount, for a small file system to fill"
  PACKAGES mount e2fsprogs)
corvinade_requirement(read-only-attribute
  WHEN_RUN "a read-only attribute that refuses a write (Wine run as root keeps it as a file mode, which root passes)"
  NOTE "none: root runs Windows programs as nobody")
corvinade_requirement(wine-unix-paths
  WHEN_RUN "Wine's wine_get_unix_file_name, to cut a mapped file from outside" PACKAGES wine)
corvinade_requirement(cut-mapped-file
  WHEN_RUN "cutting a mapped file short, which Windows itself refuses (only under Wine can Linux cut it)"
  BY_NATURE_WHERE [[WIN32 AND run_RUN STREQUAL "native"]])
corvinade_requirement(argument-zero
  WHEN_RUN "starting a program without an argument 0, which qemu-user always gives"
  BY_NATURE_WHERE [[run_RUN STREQUAL "qemu"]])
corvinade_requirement(address-space-limit
  WHEN_RUN "an address-space limit, under which AddressSanitizer cannot start"
  BY_NATURE_WHERE [["address" IN_LIST run_SANITIZERS]])
corvinade_requirement(wine-dump-type
  WHEN_RUN "Wine's MiniDumpWriteDump writing the dump type, with a record of each of our modules"
  PACKAGES wine)
corvinade_requirement(lldb-dump
  WHEN_RUN "LLDB writing a minidump of a process, with module records" PACKAGES lldb)

list(REMOVE_DUPLICATES corvinade_requirement_packages)

# Writes the table for C++ to `path`.
function(corvinade_write_requirements_header path)
  file(CONFIGURE OUTPUT ${path} CONTENT
"// Made by tests/harness/requirements.cmake: what the test suite needs from this machine, and what
// was found when the build was configured.
#ifndef CORVINADE_TESTS_HARNESS_REQUIREMENTS_H
#define CORVINADE_TESTS_HARNESS_REQUIREMENTS_H

namespace corvinade::test {

struct Requirement {
  const char* name;
  const char* found;  // the program or path, or \"\" (found when the test runs)
  const char* text;   // its name, how it is found, and the Debian packages
  bool byNature;      // its absence is by the machine's nature: a skip, even under CI
  bool whenRun;       // the test finds it when it runs, and says where it lacks it
};

inline constexpr Requirement kRequirements[] = {
@corvinade_requirements_rows@};

inline constexpr char kByNatureMark[] = \"@corvinade_by_nature_mark@\";

}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_HARNESS_REQUIREMENTS_H
" @ONLY)
endfunction()
