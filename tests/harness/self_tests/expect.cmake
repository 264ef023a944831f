# A self-test of the harness: runs COMMAND (its words joined by |) in a folder of its own,
# WORK, with the environment ENV (VARIABLE=VALUE, joined by |; CI unset unless ENV sets
# it), and fails unless it ended as EXPECT says (the executor's passed 0, failed 1, skipped
# 77) and its output holds PRINTS and not NOT_PRINTS. With TIMEOUT, CTest runs it instead,
# as the test harness.Hangs with that TIMEOUT, and must fail it. With LEFT, the process that
# left.pid names must have ended by then.
include(${CMAKE_CURRENT_LIST_DIR}/../verdict.cmake)
string(REPLACE "|" ";" command "${COMMAND}")
string(REPLACE "|" ";" ENV "${ENV}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
# Open to all: the Wine wrapper runs Windows programs as another user.
file(CHMOD "${WORK}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_WRITE GROUP_EXECUTE WORLD_READ WORLD_WRITE WORLD_EXECUTE)
unset(ENV{CI})
foreach(variable IN LISTS ENV)
  string(REGEX MATCH "^([^=]+)=(.*)$" _ "${variable}")
  set(ENV{${CMAKE_MATCH_1}} "${CMAKE_MATCH_2}")
endforeach()

if(TIMEOUT)
  set(words "")
  foreach(word IN LISTS command)
    string(APPEND words " [==[${word}]==]")
  endforeach()
  file(WRITE "${WORK}/ctest/CTestTestfile.cmake"
       "add_test(harness.Hangs${words})\n"
       "set_tests_properties(harness.Hangs PROPERTIES TIMEOUT ${TIMEOUT} "
       "WORKING_DIRECTORY [==[${WORK}]==])\n")
  set(command ${CMAKE_CTEST_COMMAND} --test-dir "${WORK}/ctest" --output-on-failure)
  set(expected_status "[1-9][0-9]*")
else()
  set(statuses_passed 0)
  set(statuses_failed 1)
  set(statuses_skipped 77)
  set(expected_status ${statuses_${EXPECT}})
endif()
execute_process(COMMAND ${command} WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
# What it printed is shown, indented, only where the self-test fails: a passing one's
# planted faults (a restart, a hang) must not read as the test run's own in its log.
macro(self_test_failed text)
  string(REPLACE "\n" "\n    " shown "    ${output}")
  message("${shown}")
  message(FATAL_ERROR "${text}")
endmacro()
if(NOT status MATCHES "^${expected_status}$")
  self_test_failed("It was to end ${EXPECT} (status ${expected_status}), and ended with ${status}.")
endif()
if(PRINTS AND NOT output MATCHES "${PRINTS}")
  self_test_failed("Its output does not hold \"${PRINTS}\".")
endif()
if(NOT_PRINTS AND output MATCHES "${NOT_PRINTS}")
  self_test_failed("Its output holds \"${NOT_PRINTS}\".")
endif()
if(LEFT)
  if(NOT EXISTS "${WORK}/left.pid")
    self_test_failed("The test wrote no left.pid: it started no helper.")
  endif()
  file(STRINGS "${WORK}/left.pid" pid LIMIT_COUNT 1)
  # Ended, or a zombie that nobody has reaped yet.
  foreach(attempt RANGE 20)
    set(state "")
    if(EXISTS "/proc/${pid}/stat")
      file(READ "/proc/${pid}/stat" state)
    endif()
    if(NOT state MATCHES "^[0-9]+ \\(.*\\) [A-WY]")
      break()
    endif()
    execute_process(COMMAND sleep 0.1)
  endforeach()
  if(state MATCHES "^[0-9]+ \\(.*\\) [A-WY]")
    execute_process(COMMAND kill -KILL ${pid})
    self_test_failed("Process ${pid}, which the test started, outlived it: ${state}")
  endif()
endif()
corvinade_check_passed()
