# What a test that stands for a group of tests that cannot run here prints (REASON). Where
# this machine cannot run them by its nature (BY_NATURE), and where CI is not set, it is
# skipped. Where CI is set, a group that this machine should run is an error: an install
# that went wrong or a tool that stopped working must not pass as a skip.
string(TOLOWER "$ENV{CI}" ci)
if(NOT BY_NATURE AND NOT ci STREQUAL "" AND NOT ci MATCHES "^(0|false|no|off)$")
  message(FATAL_ERROR "CI is set, and this part of the suite must run here, but cannot: "
                      "${REASON}")
endif()
message("SKIPPED: ${REASON}")
