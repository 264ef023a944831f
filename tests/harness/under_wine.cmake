# The Windows cross-build's tests run under Wine (tests/harness/run-under-wine.sh.in), named
# windows.*, with the label windows (windows-guard for the guard builds), all sharing one
# Wine server that a fixture starts before the first and stops after the last. Where Wine
# is missing or cannot start a program of this build, one skipped test says why instead.
#
# Included before any test is added: it finds out what Wine runs here (for a 32-bit build,
# whether this kernel runs 32-bit code at all, which decides a by-nature requirement), and
# corvinade_add_wine_tests() adds its tests once the build has decided what it lacks.
set(corvinade_prefix "windows.")
set(corvinade_label windows)
set(corvinade_guard_label windows-guard)
set(corvinade_wine_fixture FIXTURES_REQUIRED corvinade_wine_server)
# Why the Windows tests cannot run here, and the requirement that they lack; empty where
# they run. Where they cannot, no Wine step runs in the build either: nothing makes a
# prefix or starts a server, and the one skipped test below says why.
set(corvinade_wine_cannot_run "")
set(corvinade_wine_lacks "")
set(corvinade_kernel_runs_no_x86_32 OFF)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # A 32-bit program runs only under Wine's 32-bit loader (Debian's wine32), which is itself
  # a 32-bit Linux program, and only on a kernel that runs 32-bit x86 code. The loader is
  # asked for its version first, through the shell, which says "Exec format error" where
  # the kernel refuses to start it: this kernel runs no 32-bit x86 code, which nothing
  # installed can change.
  if(NOT CORVINADE_WINE)
    set(corvinade_wine_lacks wine32)
    set(corvinade_wine_cannot_run "Wine's 32-bit loader (/usr/lib/wine/wine, Debian's wine32) is not installed, so the 32-bit Windows tests have not run")
  else()
    execute_process(COMMAND sh -c "exec \"$0\" --version" ${CORVINADE_WINE}
                    RESULT_VARIABLE corvinade_wine32_starts OUTPUT_VARIABLE corvinade_wine32_output
                    ERROR_VARIABLE corvinade_wine32_output TIMEOUT 60)
    string(STRIP "${corvinade_wine32_output}" corvinade_wine32_output)
    if(NOT corvinade_wine32_starts STREQUAL "0")
      if(corvinade_wine32_output STREQUAL "")
        set(corvinade_wine32_output "nothing (exit status ${corvinade_wine32_starts})")
      endif()
      if(corvinade_wine32_output MATCHES "Exec format error")
        set(corvinade_kernel_runs_no_x86_32 ON)
        set(corvinade_wine_lacks x86-32-kernel)
        set(corvinade_wine_cannot_run "this kernel runs no 32-bit x86 code, so the 32-bit Windows tests cannot run here. Wine's 32-bit loader said: ${corvinade_wine32_output}")
      else()
        set(corvinade_wine_lacks wine32)
        set(corvinade_wine_cannot_run "Wine's 32-bit loader does not start, so the 32-bit Windows tests have not run. It said: ${corvinade_wine32_output}")
      endif()
    endif()
  endif()
  if(NOT corvinade_wine_lacks)
    # The loader starts: a small 32-bit program must run under it, through the Wine
    # wrapper, as the tests do. The probe is copied into the build folder and run from
    # there: try_run would run it in a folder of its own that only its owner may open, and
    # the Wine wrapper runs programs as another user when it runs as root.
    set(corvinade_wine32_probe ${CMAKE_CURRENT_BINARY_DIR}/corvinade_wine32_probe.exe)
    try_compile(corvinade_wine32_probe_builds SOURCES ${CMAKE_CURRENT_LIST_DIR}/wine_probe.cpp
                COPY_FILE ${corvinade_wine32_probe})
    set(corvinade_wine32_runs "not built")
    set(corvinade_wine32_output "")
    if(corvinade_wine32_probe_builds)
      execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${corvinade_wine32_probe}
                      RESULT_VARIABLE corvinade_wine32_runs OUTPUT_VARIABLE corvinade_wine32_output
                      ERROR_VARIABLE corvinade_wine32_output TIMEOUT 120)
    endif()
    if(NOT corvinade_wine32_probe_builds OR NOT corvinade_wine32_runs STREQUAL "0" OR
       NOT corvinade_wine32_output MATCHES "corvinade-wine32-probe-ran")
      string(STRIP "${corvinade_wine32_output}" corvinade_wine32_output)
      if(corvinade_wine32_output STREQUAL "")
        set(corvinade_wine32_output "nothing (exit status ${corvinade_wine32_runs})")
      endif()
      set(corvinade_wine_lacks wine32)
      set(corvinade_wine_cannot_run "Wine cannot start a 32-bit program here, so the 32-bit Windows tests have not run. Wine said: ${corvinade_wine32_output}")
    endif()
  endif()
elseif(NOT CORVINADE_WINE)
  set(corvinade_wine_lacks wine)
  set(corvinade_wine_cannot_run "Wine is not installed, so the Windows tests cannot run here")
endif()
if(corvinade_wine_lacks)
  set(corvinade_run_tests OFF)
  message(STATUS "Not run here, for want of ${corvinade_wine_lacks}: ${corvinade_wine_cannot_run}")
endif()

function(corvinade_add_wine_tests)
  if(corvinade_wine_lacks STREQUAL "wine")
    corvinade_add_skipped_test(windows.NoWine wine "${corvinade_wine_cannot_run}")
    return()
  elseif(corvinade_wine_lacks)
    corvinade_add_skipped_test(windows.Wine32CannotRun ${corvinade_wine_lacks}
                               "${corvinade_wine_cannot_run}")
    return()
  endif()
  # Wine runs nothing of a 32-bit build without its 32-bit part, and then lists no tests
  # rather than failing; this one fails loudly instead: the tool must print its usage.
  corvinade_add_test(windows.ToolStartsUnderWine
    COMMAND sh -c "\"$0\" \"$1\" | grep -q 'Usage: corvinade.exe dmp_file exe_file' && : >\"$CORVINADE_PASSED_FILE\""
            ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:corvinade>
    PROPERTIES ${corvinade_wine_fixture} LABELS windows)
  # Making the prefix takes Wine some ten seconds, most of them waiting: a step of the
  # build, so that it is ready when the first test program is listed. Where Wine cannot
  # make a whole prefix in two attempts, that step fails, with Wine's words and the
  # prefix's path.
  add_custom_target(corvinade_wine_prefix ALL
                    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --prepare VERBATIM)
  # Every Windows test shares one Wine server, started before the first and stopped
  # after the last.
  corvinade_add_test(windows.StartWineServer FIXTURE
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --start-server
    PROPERTIES FIXTURES_SETUP corvinade_wine_server LABELS windows)
  corvinade_add_test(windows.StopWineServer
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --stop-server
    PROPERTIES FIXTURES_CLEANUP corvinade_wine_server LABELS windows)
endfunction()
