# Runs one test of corvinade_deadline_tests (PROGRAM, through EMULATOR in a cross build) in
# WORK_DIR, and fails unless the program ended with a failure or a crash within 20 s and
# printed each text that the test must print; and, for a test that starts a process that
# beats (heartbeat.txt grows), unless that process has ended with the program. The texts
# are looked for one by one, in any order: the program's standard output and standard
# error may come separately (as from the Wine wrapper).
set(heartbeat FALSE)
set(stopped "[ DEADLINE ] DeadlineTest.${NAME} did not finish within")
if(NAME STREQUAL "ATestThatSpinsIsStoppedAndNamed")
  set(expected "${stopped} 1 s: stopped.")
elseif(NAME STREQUAL "AProgramThatItStartedIsKilledAndTheTestGoesOn")
  set(expected
    "${stopped} 1 s: the program that it started was killed, and the test goes on to fail."
    "The test went on after the program that it started had ended."
    "The test overran its deadline, and the program that it started was killed."
    "[  FAILED  ] DeadlineTest.${NAME}")
elseif(NAME STREQUAL "ADeathTestWhoseChildNeverEndsIsStoppedAndNamed")
  set(expected "${stopped} 3 s: stopped.")
  set(heartbeat TRUE)
elseif(NAME STREQUAL "AHelperThatNeverEndsEndsWithTheProgram")
  set(expected "${stopped} 1 s: stopped.")
  set(heartbeat TRUE)
elseif(NAME STREQUAL "AProgramThatCrashesEndsItsHelpersToo")
  set(expected "[ RUN      ] DeadlineTest.${NAME}")
  set(heartbeat TRUE)
elseif(NAME STREQUAL "ATestThatLeavesAProcessRunningFails")
  set(expected
    "The test left 1 process(es) that it started running; they were killed."
    "[  FAILED  ] DeadlineTest.${NAME}")
  set(heartbeat TRUE)
else()
  message(FATAL_ERROR "no such deadline test: ${NAME}")
endif()

# A fresh folder that the program (which Wine may run as another user) can write in.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(CHMOD "${WORK_DIR}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_WRITE GROUP_EXECUTE WORLD_READ WORLD_WRITE WORLD_EXECUTE)
execute_process(COMMAND ${EMULATOR} "${PROGRAM}" "--gtest_filter=DeadlineTest.${NAME}"
                WORKING_DIRECTORY "${WORK_DIR}"
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result
                TIMEOUT 20)
message("${output}")
if(result EQUAL 0)
  message(FATAL_ERROR "the test passed, though it overran its deadline or left a process")
elseif(result MATCHES "timeout")
  message(FATAL_ERROR "the program did not end by itself: ${result}")
endif()
foreach(text IN LISTS expected)
  string(FIND "${output}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing from what the program printed: ${text}")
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
    message(FATAL_ERROR "a process that the test started still runs after its program ended")
  endif()
endif()
