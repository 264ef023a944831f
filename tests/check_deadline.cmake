# Runs one test of corvinade_deadline_tests (PROGRAM, through EMULATOR in a cross build)
# and fails unless the program ended with a failure within 20 s and printed each text that
# the test must print. The texts are looked for one by one, in any order: the program's
# standard output and standard error may come separately (as from the Wine wrapper).
if(NAME STREQUAL "ATestThatSpinsIsStoppedAndNamed")
  set(expected
    "[ DEADLINE ] DeadlineTest.${NAME} did not finish within 1 s: stopped.")
elseif(NAME STREQUAL "AProgramThatItStartedIsKilledAndTheTestGoesOn")
  set(expected
    "[ DEADLINE ] DeadlineTest.${NAME} did not finish within 1 s: the program that it started was killed, and the test goes on to fail."
    "The test went on after the program that it started had ended."
    "The test overran its deadline, and the program that it started was killed."
    "[  FAILED  ] DeadlineTest.${NAME}")
else()
  message(FATAL_ERROR "no such deadline test: ${NAME}")
endif()

execute_process(COMMAND ${EMULATOR} "${PROGRAM}" "--gtest_filter=DeadlineTest.${NAME}"
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result
                TIMEOUT 20)
message("${output}")
if(result EQUAL 0)
  message(FATAL_ERROR "the test passed, though it overran its deadline")
elseif(NOT result MATCHES "^[0-9]+$")
  message(FATAL_ERROR "the program did not end by itself: ${result}")
endif()
foreach(text IN LISTS expected)
  string(FIND "${output}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing from what the program printed: ${text}")
  endif()
endforeach()
