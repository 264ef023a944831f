# What a test that stands for a group of tests that cannot run here does (REASON). Where
# this machine cannot run them by its nature (BY_NATURE), and where CI is not set, it is
# skipped: it says why, and tells the test launcher so through the file that the launcher
# names (CORVINADE_SKIP_FILE). Where CI is set, a group that this machine should run is an
# error: an install that went wrong or a tool that stopped working must not pass as a skip.
# Other scripts include this file and call corvinade_cannot_run_here() themselves.
function(corvinade_cannot_run_here reason by_nature)
  string(TOLOWER "$ENV{CI}" ci)
  if(NOT by_nature AND NOT ci STREQUAL "" AND NOT ci MATCHES "^(0|false|no|off)$")
    message(FATAL_ERROR "CI is set, and this part of the suite must run here, but cannot: "
                        "${reason}")
  endif()
  message("SKIPPED: ${reason}")
  if(NOT DEFINED ENV{CORVINADE_SKIP_FILE})
    message(FATAL_ERROR "no CORVINADE_SKIP_FILE: run through the test launcher")
  endif()
  file(WRITE "$ENV{CORVINADE_SKIP_FILE}" "${reason}\n")
endfunction()

if(DEFINED REASON)
  corvinade_cannot_run_here("${REASON}" "${BY_NATURE}")
endif()
