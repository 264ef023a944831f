# How this build runs its tests, decided once, when it is configured: tests/CMakeLists.txt
# calls this first, and the harness (tests/harness/harness.cmake) then takes each decision
# from the variables below.
#
#   corvinade_decide_how_tests_run(<out>)
#
# sets, in the caller's scope:
#   <out>_RUN             native: this machine runs the build's programs as they are;
#                         qemu: qemu-user runs them (a build for another Linux machine);
#                         wine: Wine runs them, through the Wine wrapper (a Windows build);
#                         nowhere: none of them can run here
#   <out>_EMULATOR        what starts a program of the build: qemu-user with its options, or
#                         the Wine wrapper; empty where it runs natively
#   <out>_SANITIZERS      the sanitizers that its flags build in (-fsanitize=): address...
#   <out>_CANNOT_RUN      (nowhere) the requirement that it lacks (tests/harness/
#                         requirements.cmake), <out>_CANNOT_RUN_TEST the test that says so,
#                         and <out>_CANNOT_RUN_WHY why
#   <out>_PREFIX          what the names of its tests start with ("windows." or "")
#   <out>_LABEL           the label of its tests ("windows" or "")
#   <out>_GUARD_LABEL     the label of its guard builds' tests ("windows-guard" or "guard")
#   <out>_PATH_PREFIX     what a path of this machine starts with, as the build's programs
#                         see it: "Z:" under Wine, whose drive Z: is the Linux root, or ""
#
# What a build lacks by nature follows from these facts, in each requirement's declaration.
# Where the build's programs cannot run, no step of the build runs one: it makes
# everything, and one test reports what it lacks. The configure step says so once.
# A listing's time (the GoogleTest module's DISCOVERY_TIMEOUT), in seconds: under Wine, the
# Wine wrapper takes its steps' limits from it.
set(corvinade_listing_seconds 120)

function(corvinade_decide_how_tests_run out)
  set(run native)
  set(emulator "")
  set(cannot_run "")
  set(cannot_run_test "")
  set(cannot_run_why "")
  set(prefix "")
  set(label "")
  set(guard_label guard)
  set(path_prefix "")
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    set(prefix "windows.")
    if(CMAKE_HOST_UNIX)
      set(path_prefix "Z:")
    endif()
    set(label windows)
    set(guard_label windows-guard)
    corvinade_decide_wine(run emulator cannot_run cannot_run_test cannot_run_why)
  elseif(CMAKE_CROSSCOMPILING)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
      set(run qemu)
      set(emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
    else()
      # Its toolchain file names qemu-user where it is installed.
      set(run nowhere)
      set(cannot_run qemu-user)
      set(cannot_run_test NoQemu)
      set(cannot_run_why
          "qemu-${CMAKE_SYSTEM_PROCESSOR} is not installed, so the ${CMAKE_SYSTEM_PROCESSOR} tests have not run")
    endif()
  endif()
  string(REGEX MATCHALL "-fsanitize=[^ ]*" sanitizers "${CMAKE_CXX_FLAGS}")
  string(REPLACE "-fsanitize=" "" sanitizers "${sanitizers}")
  string(REPLACE "," ";" sanitizers "${sanitizers}")
  if(run STREQUAL "nowhere")
    message(STATUS "Not run here, for want of ${cannot_run}: ${cannot_run_why}")
  endif()
  foreach(fact RUN EMULATOR SANITIZERS CANNOT_RUN CANNOT_RUN_TEST CANNOT_RUN_WHY PREFIX LABEL
               GUARD_LABEL PATH_PREFIX)
    string(TOLOWER ${fact} name)
    set(${out}_${fact} "${${name}}" PARENT_SCOPE)
  endforeach()
endfunction()

function(corvinade_decide_wine run_var emulator_var cannot_run_var test_var why_var)
  set(wrapper ${CMAKE_BINARY_DIR}/run-under-wine.sh)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(tests "the 32-bit Windows tests")
    set(${test_var} Wine32CannotRun PARENT_SCOPE)
  else()
    set(tests "the Windows tests")
    set(${test_var} NoWine PARENT_SCOPE)
  endif()
  if(NOT CORVINADE_WINE)
    set(${run_var} nowhere PARENT_SCOPE)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(${cannot_run_var} wine32 PARENT_SCOPE)
      set(${why_var}
          "Wine's 32-bit loader (/usr/lib/wine/wine, Debian's wine32) is not installed, so ${tests} have not run"
          PARENT_SCOPE)
    else()
      set(${cannot_run_var} wine PARENT_SCOPE)
      set(${why_var} "Wine is not installed, so ${tests} cannot run here" PARENT_SCOPE)
    endif()
    return()
  endif()
  # Wine's server: beside the loader, or else on the PATH. Without one, the wrapper could
  # neither start a test run's server nor end one.
  get_filename_component(loader_dir "${CORVINADE_WINE}" REALPATH)
  get_filename_component(loader_dir "${loader_dir}" DIRECTORY)
  find_program(CORVINADE_WINESERVER NAMES wineserver PATHS ${loader_dir} NO_DEFAULT_PATH)
  find_program(CORVINADE_WINESERVER NAMES wineserver)
  if(NOT CORVINADE_WINESERVER)
    set(${run_var} nowhere PARENT_SCOPE)
    set(${cannot_run_var} wineserver PARENT_SCOPE)
    set(${why_var} "Wine's server (wineserver) is neither beside Wine's loader ${CORVINADE_WINE} nor on the PATH, so ${tests} cannot run here"
        PARENT_SCOPE)
    return()
  endif()
  # Wine's own programs, as their files resolve: those beside the loader and the server.
  get_filename_component(server_dir "${CORVINADE_WINESERVER}" REALPATH)
  get_filename_component(server_dir "${server_dir}" DIRECTORY)
  file(GLOB wine_programs "${loader_dir}/wine*" "${server_dir}/wine*")
  set(CORVINADE_WINE_PROGRAMS "")
  foreach(program IN LISTS wine_programs)
    file(REAL_PATH "${program}" program)
    list(APPEND CORVINADE_WINE_PROGRAMS "${program}")
  endforeach()
  list(REMOVE_DUPLICATES CORVINADE_WINE_PROGRAMS)
  list(JOIN CORVINADE_WINE_PROGRAMS " " CORVINADE_WINE_PROGRAMS)
  # The keeper of the Wine that the wrapper starts, built with the test executor, on this
  # machine: the Linux build's where it makes this one, else this build's own.
  if(CORVINADE_TEST_EXECUTOR)
    get_filename_component(keeper_dir "${CORVINADE_TEST_EXECUTOR}" DIRECTORY)
    set(CORVINADE_WINE_KEEPER ${keeper_dir}/corvinade_wine_keeper)
  else()
    set(CORVINADE_WINE_KEEPER ${CMAKE_BINARY_DIR}/host-executor/corvinade_wine_keeper)
  endif()
  set(CORVINADE_LISTING_SECONDS ${corvinade_listing_seconds})
  set(CORVINADE_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
  corvinade_most_starts(CORVINADE_MOST_STARTS)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/harness/wine/run-under-wine.sh.in ${wrapper}
                 @ONLY)
  set(${emulator_var} ${wrapper} PARENT_SCOPE)
  if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(${run_var} wine PARENT_SCOPE)
    return()
  endif()
  # A 32-bit program runs only under Wine's 32-bit loader (Debian's wine32), which is itself
  # a 32-bit Linux program, and only on a kernel that runs 32-bit x86 code. The loader is
  # asked for its version first, through the shell, which says "Exec format error" where
  # the kernel refuses to start it: this kernel runs no 32-bit x86 code, which nothing
  # installed can change.
  execute_process(COMMAND sh -c "exec \"$0\" --version" ${CORVINADE_WINE}
                  RESULT_VARIABLE starts OUTPUT_VARIABLE said ERROR_VARIABLE said TIMEOUT 60)
  corvinade_what_wine_said(said "${starts}")
  if(NOT starts STREQUAL "0")
    set(${run_var} nowhere PARENT_SCOPE)
    if(said MATCHES "Exec format error")
      set(${cannot_run_var} x86-32-kernel PARENT_SCOPE)
      set(${why_var}
          "this kernel runs no 32-bit x86 code, so ${tests} cannot run here. Wine's 32-bit loader said: ${said}"
          PARENT_SCOPE)
    else()
      set(${cannot_run_var} wine32 PARENT_SCOPE)
      set(${why_var} "Wine's 32-bit loader does not start, so ${tests} have not run. It said: ${said}"
          PARENT_SCOPE)
    endif()
    return()
  endif()
  # The loader starts: a small 32-bit program must run under it, through the wrapper, as
  # the tests do. It prints a line, because its exit status alone proves nothing: Wine's
  # 64-bit loader, asked to start a 32-bit program without Debian's wine32, fails to and
  # still exits with 0. It is copied into the build folder and run from there: try_run
  # would run it in a folder that only its owner may open, and the wrapper runs programs as
  # another user when it runs as root.
  # The probe runs before the build has made the keeper that the wrapper starts its steps
  # with: it is made here, where the build makes it later, with this machine's compiler.
  if(NOT EXISTS ${CORVINADE_WINE_KEEPER})
    get_filename_component(keeper_dir "${CORVINADE_WINE_KEEPER}" DIRECTORY)
    file(MAKE_DIRECTORY ${keeper_dir})
    set(root ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/..)
    execute_process(COMMAND c++ -std=c++17 -O1 -I${root} ${root}/tests/harness/executor/wine_keeper.cpp
                            -o ${CORVINADE_WINE_KEEPER}
                    RESULT_VARIABLE keeper_built OUTPUT_VARIABLE said ERROR_VARIABLE said)
    if(NOT keeper_built STREQUAL "0")
      message(FATAL_ERROR "The Wine keeper for the 32-bit probe did not build: ${said}")
    endif()
  endif()
  set(probe ${CMAKE_BINARY_DIR}/corvinade_wine32_probe.exe)
  try_compile(probe_builds SOURCES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/harness/wine/wine_probe.cpp
              COPY_FILE ${probe})
  set(runs "not built")
  set(said "")
  if(probe_builds)
    execute_process(COMMAND ${wrapper} ${probe} RESULT_VARIABLE runs OUTPUT_VARIABLE said
                    ERROR_VARIABLE said TIMEOUT 120)
  endif()
  if(NOT probe_builds OR NOT runs STREQUAL "0" OR NOT said MATCHES "corvinade-wine32-probe-ran")
    corvinade_what_wine_said(said "${runs}")
    set(${run_var} nowhere PARENT_SCOPE)
    set(${cannot_run_var} wine32 PARENT_SCOPE)
    set(${why_var} "Wine cannot start a 32-bit program here, so ${tests} have not run. Wine said: ${said}"
        PARENT_SCOPE)
    return()
  endif()
  set(${run_var} wine PARENT_SCOPE)
endfunction()

# What Wine said, as one line of a reason (its semicolons go, so that no list splits it),
# and never empty (then the exit status).
function(corvinade_what_wine_said var status)
  string(STRIP "${${var}}" said)
  string(REPLACE ";" "," said "${said}")
  if(said STREQUAL "")
    set(said "nothing (exit status ${status})")
  endif()
  set(${var} "${said}" PARENT_SCOPE)
endfunction()

# How many times the rule for Wine's failed starts starts a program in all: kMostStarts of
# tests/harness/failed_starts.h, where the rule is stated, for the Wine wrapper, which
# follows it in shell.
function(corvinade_most_starts var)
  file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/harness/failed_starts.h line
       REGEX "kMostStarts = [0-9]+")
  string(REGEX REPLACE ".*kMostStarts = ([0-9]+).*" "\\1" most "${line}")
  if(NOT most MATCHES "^[0-9]+$")
    message(FATAL_ERROR "No kMostStarts in tests/harness/failed_starts.h")
  endif()
  set(${var} ${most} PARENT_SCOPE)
endfunction()
