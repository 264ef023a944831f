# Checks one rule of the test harness from outside (ROW): runs a command that breaks the
# rule on purpose through the launcher (LAUNCHER), as CTest runs a test, and fails unless
# the launcher gave the verdict that the rule demands, within 20 s, with the texts that
# say why; and, for a command that starts a process that beats (heartbeat.txt grows),
# unless that process has ended with it. The texts are looked for one by one, in any
# order: standard output and standard error may come separately (as from the Wine
# wrapper).
#
# PROGRAM: the harness's test program (deadline_test.cpp), run through EMULATOR in a cross
# build (qemu-aarch64, or the Wine wrapper); EMPTY_PROGRAM: one with no tests; WORK_DIR: a
# folder of the row's own. LAUNCHER_OPTIONS: what this build's tests are started with.
#
# Each row: the command, the verdict (failed, skipped or passed), the texts that must be
# printed and those that must not, the environment, and whether a helper beats.
set(test "${NAME}")
set(command ${LAUNCHER} ${LAUNCHER_OPTIONS} -- ${EMULATOR} "${PROGRAM}" "--gtest_filter=${NAME}")
set(verdict failed)
set(expected "")
set(forbidden "")
set(environment "")
set(heartbeat FALSE)
set(stopped "[ DEADLINE ] ${NAME} did not finish within")
set(left_running "1 process(es) that it started running; they were killed")
set(ended_early "before its tests had ended: it exited or crashed in the middle of a test")
set(ci_failure "CI is set, and this part of the suite must run here, but cannot:")
if(NAME STREQUAL "DeadlineTest.ATestThatSpinsIsStoppedAndNamed")
  set(expected "${stopped} 1 s: stopped.")
elseif(NAME STREQUAL "DeadlineTest.AProgramThatItStartedIsKilledAndTheTestGoesOn")
  set(expected
    "${stopped} 1 s: the program that it started was killed, and the test goes on to fail."
    "The test went on after the program that it started had ended."
    "The test overran its deadline, and the program that it started was killed."
    "[  FAILED  ] ${NAME}")
elseif(NAME STREQUAL "DeadlineTest.ADeathTestWhoseChildNeverEndsIsStoppedAndNamed")
  set(expected "${stopped} 3 s: stopped.")
  set(heartbeat TRUE)
elseif(NAME STREQUAL "DeadlineTest.AHelperThatNeverEndsEndsWithTheProgram")
  set(expected "${stopped} 1 s: stopped.")
  set(heartbeat TRUE)
elseif(NAME MATCHES "^Helpers/HelperTest.ItsProgramCrashes/")
  set(expected "[ RUN      ] ${NAME}")
  set(heartbeat TRUE)
elseif(NAME MATCHES "^Helpers/HelperTest.ItsTestReturns/")
  set(expected "${left_running}")
  set(heartbeat TRUE)
elseif(NAME STREQUAL "DeadlineTest.EndsWithStatusZeroInTheMiddle")
  set(expected "exited with status 0 ${ended_early}")
elseif(NAME STREQUAL "DeadlineTest.EndsWithStatusOneInTheMiddle")
  # Under Wine, where the launcher starts again a program that never started its tests,
  # one that did is never started again.
  set(command ${LAUNCHER} --restart-unstarted -- ${EMULATOR} "${PROGRAM}" "--gtest_filter=${NAME}")
  set(expected "exited with status 1 ${ended_early}")
  set(forbidden "RESTART")
elseif(NAME STREQUAL "DeadlineTest.PassesButItsProgramExitsWithStatusOne")
  set(expected "its record says that it passed, but its program exited with status 1")
elseif(NAME STREQUAL "ExitsBeforeItsTestsIsStartedAgain")
  set(command ${LAUNCHER} --restart-unstarted -- ${EMULATOR} "${PROGRAM}"
              "--gtest_filter=DeadlineTest.ATestThatSpinsIsStoppedAndNamed")
  set(environment CORVINADE_HARNESS_EXIT_BEFORE_TESTS=1)
  set(expected "RESTART: " "start 2 of at most 3" "start 3 of at most 3"
               "exited with status 1 before it started its tests.")
elseif(NAME STREQUAL "ListsNoTests")
  set(command ${LAUNCHER} -- ${EMULATOR} "${EMPTY_PROGRAM}" --gtest_list_tests)
  set(expected "lists no tests")
elseif(NAME STREQUAL "FilterRemovesEveryTest")
  set(command ${LAUNCHER} -- ${EMULATOR} "${PROGRAM}" --gtest_list_tests
              --gtest_filter=NoSuchSuite.*)
  set(expected "lists no tests")
elseif(NAME STREQUAL "FilterMatchesNoTest")
  set(command ${LAUNCHER} -- ${EMULATOR} "${PROGRAM}" --gtest_filter=NoSuchSuite.NoSuchTest)
  set(expected "ran no test named NoSuchSuite.NoSuchTest")
elseif(NAME STREQUAL "CannotRunHereFailsUnderCI")
  set(command ${LAUNCHER} -- ${EMULATOR} "${PROGRAM}" --gtest_filter=DeadlineTest.APartThatCannotRunHere)
  set(environment CI=true)
  set(expected "${ci_failure}" "planted by the harness's own check")
elseif(NAME STREQUAL "CannotRunHereSkipsWithoutCI")
  set(command ${LAUNCHER} -- ${EMULATOR} "${PROGRAM}" --gtest_filter=DeadlineTest.APartThatCannotRunHere)
  set(environment --unset=CI)
  set(verdict skipped)
  set(forbidden "${ci_failure}")
elseif(NAME MATCHES "^Script(CannotRunHere|ByNature)(FailsUnderCI|SkipsUnderCI|SkipsWithoutCI)$")
  # The CMake side of the same rule (cannot_run_here.cmake): what this machine cannot run
  # by its nature stays a skip under CI.
  set(by_nature OFF)
  if(CMAKE_MATCH_1 STREQUAL "ByNature")
    set(by_nature ON)
  endif()
  set(command ${LAUNCHER} -- "${CMAKE_COMMAND}" "-DREASON=planted by the harness's own check"
              -DBY_NATURE=${by_nature} -P "${CMAKE_CURRENT_LIST_DIR}/cannot_run_here.cmake")
  if(CMAKE_MATCH_2 STREQUAL "FailsUnderCI")
    set(environment CI=true)
    set(expected "${ci_failure}")
  elseif(CMAKE_MATCH_2 STREQUAL "SkipsUnderCI")
    set(environment CI=true)
    set(verdict skipped)
  else()
    set(environment --unset=CI)
    set(verdict skipped)
  endif()
elseif(NAME STREQUAL "ScriptThatSaysSkipAndFailsFails")
  # A command that claims a skip and then fails has failed.
  set(command ${LAUNCHER} -- sh -c "echo planted > \"\$CORVINADE_SKIP_FILE\" && exit 1")
  set(expected "exited with status 1")
else()
  message(FATAL_ERROR "no such row: ${NAME}")
endif()

# A fresh folder that the program (which Wine may run as another user) can write in.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(CHMOD "${WORK_DIR}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_WRITE GROUP_EXECUTE WORLD_READ WORLD_WRITE WORLD_EXECUTE)
execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${environment} ${command}
                WORKING_DIRECTORY "${WORK_DIR}"
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result
                TIMEOUT 20)
# Shown as the row's, not as this test's own verdict: a count of the launcher's restarts
# must not take the planted ones for Wine's.
string(REPLACE "[ VERDICT  ]" "[ ROW'S VERDICT ]" shown "${output}")
message("${shown}")
if(result MATCHES "timeout")
  message(FATAL_ERROR "the command did not end by itself: ${result}")
elseif(result EQUAL 77 AND NAME MATCHES "/OtherUser$")
  # Starting a helper as another user needs root: without it the row cannot run here, which
  # the launcher said by its verdict (a failure under CI).
  include(${CMAKE_CURRENT_LIST_DIR}/cannot_run_here.cmake)
  corvinade_cannot_run_here("starting a helper as another user needs root and setpriv" OFF)
  return()
endif()
set(verdicts_failed 1)
set(verdicts_skipped 77)
set(verdicts_passed 0)
if(NOT result EQUAL "${verdicts_${verdict}}")
  message(FATAL_ERROR "the launcher's verdict was ${result}, where the rule demands "
                      "${verdicts_${verdict}} (${verdict})")
endif()
foreach(text IN LISTS expected)
  string(FIND "${output}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing from what was printed: ${text}")
  endif()
endforeach()
foreach(text IN LISTS forbidden)
  string(FIND "${output}" "${text}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "printed, though the rule forbids it: ${text}")
  endif()
endforeach()
if(heartbeat)
  set(beats "${WORK_DIR}/heartbeat.txt")
  if(NOT EXISTS "${beats}")
    message(FATAL_ERROR "the process that the test started never beat, so its end cannot be seen")
  endif()
  # It beats every 50 ms while it runs; a beat under way as it was killed may still land.
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.5)
  file(SIZE "${beats}" before)
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1)
  file(SIZE "${beats}" after)
  if(NOT after EQUAL before)
    message(FATAL_ERROR "a process that the test started still runs after the launcher ended")
  endif()
endif()
