# Checks one rule of the test harness from outside: runs row NAME of harness_rows.txt, a
# command that breaks the rule on purpose, through the launcher (LAUNCHER), as CTest runs a
# test, and fails unless the launcher gave the row's verdict within 20 s, with the texts
# that say why; and, for a command that starts a process that beats (heartbeat.txt grows),
# unless that process has ended with it. The texts are looked for one by one, in any
# order: standard output and standard error may come separately (as from the Wine
# wrapper).
#
# PROGRAM: the harness's test program (deadline_test.cpp), run through EMULATOR in a cross
# build (qemu-aarch64, or the Wine wrapper); EMPTY_PROGRAM: one with no tests; WORK_DIR: a
# folder of the row's own. LAUNCHER_OPTIONS: what this build's tests are started with.
include(${CMAKE_CURRENT_LIST_DIR}/harness_rows.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/verdict.cmake)
if(NOT NAME IN_LIST corvinade_harness_rows)
  message(FATAL_ERROR "no row ${NAME} in tests/harness_rows.txt")
endif()
set(row corvinade_harness_${NAME})
set(options ${${row}_launcher})
if(options STREQUAL "as built")
  set(options ${LAUNCHER_OPTIONS})
endif()
if(${row}_program STREQUAL "tests")
  set(run ${EMULATOR} "${PROGRAM}" ${${row}_arguments})
elseif(${row}_program STREQUAL "empty")
  set(run ${EMULATOR} "${EMPTY_PROGRAM}" ${${row}_arguments})
elseif(${row}_program STREQUAL "script")
  set(run "${CMAKE_COMMAND}" "-DREASON=planted by the harness's own check" ${${row}_arguments}
          -P "${CMAKE_CURRENT_LIST_DIR}/verdict.cmake")
elseif(${row}_program STREQUAL "check")
  set(run "${CMAKE_COMMAND}" ${${row}_arguments} -P "${CMAKE_CURRENT_LIST_DIR}/harness_script.cmake")
elseif(${row}_program STREQUAL "shell")
  set(run sh -c "${${row}_arguments}")
else()
  message(FATAL_ERROR "row ${NAME}: no program named ${${row}_program}")
endif()
set(command ${LAUNCHER} ${options} -- ${run})
set(verdict ${${row}_verdict})
set(expected "${${row}_printed}")
set(forbidden "${${row}_forbidden}")
# CI as the row sets it, and unset otherwise: a row sees its command's own verdict.
set(environment --unset=CI ${${row}_environment})
set(heartbeat ${${row}_beats})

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
  corvinade_cannot_run_here(root "Starting a helper as another user needs root and setpriv.")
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
  string(REPLACE "<semicolon>" ";" text "${text}")
  string(FIND "${output}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing from what was printed: ${text}")
  endif()
endforeach()
foreach(text IN LISTS forbidden)
  string(REPLACE "<semicolon>" ";" text "${text}")
  string(FIND "${output}" "${text}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "printed, though the rule forbids it: ${text}")
  endif()
endforeach()
if(heartbeat STREQUAL "yes")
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
corvinade_check_passed()
