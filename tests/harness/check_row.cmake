# Checks one rule of the test harness from outside: runs row NAME of rows.cmake, a
# command that breaks the rule on purpose, through the launcher (LAUNCHER), as CTest runs a
# test, and fails unless the launcher gave the row's verdict within 20 s, with the texts
# that say why and none that the row forbids; and, for a row whose test starts a process
# that beats (heartbeat.txt grows), unless that process has ended with it. The texts are
# looked for one by one, in any order: standard output and standard error may come
# separately (as from the Wine wrapper).
#
# With NAME=EveryTestHasARow, it lists the tests of PROGRAM instead, and fails where one of
# them is neither run by a row that this build runs (RUNS: where this build is, as
# rows.cmake names them, separated by commas) nor a helper that another test starts.
#
# PROGRAM: the harness's test program (deadline_test.cpp), run through EMULATOR in a cross
# build (qemu-aarch64, or the Wine wrapper); EMPTY_PROGRAM: one with no tests; WORK_DIR: a
# folder of the row's own. LAUNCHER_OPTIONS: what this build's tests are started with.
include(${CMAKE_CURRENT_LIST_DIR}/harness.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/verdict.cmake)
corvinade_harness_text_names()
string(REPLACE "," ";" row_runs_here "${RUNS}")

set(row_found OFF)
set(row_tests_here "")
set(row_helpers "")
macro(corvinade_harness_row name)
  corvinade_parse_harness_row(${name} ${ARGN})
  if(row_RUN STREQUAL "test" AND row_RUNS IN_LIST row_runs_here)
    list(APPEND row_tests_here ${row_TEST})
  endif()
  if("${name}" STREQUAL "${NAME}")
    set(row_found ON)
    foreach(field RUNS RUN TEST FILTER SHELL VERDICT SCRIPT CHECK PRINTS NOT_PRINTS ENV
                  RESTART_UNSTARTED BEATS)
      set(this_${field} "${row_${field}}")
    endforeach()
  endif()
endmacro()
macro(corvinade_harness_helpers)
  list(APPEND row_helpers ${ARGN})
endmacro()
include(${CMAKE_CURRENT_LIST_DIR}/rows.cmake)

# A fresh folder that the program (which Wine may run as another user) can write in.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(CHMOD "${WORK_DIR}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_WRITE GROUP_EXECUTE WORLD_READ WORLD_WRITE WORLD_EXECUTE)

if(NAME STREQUAL "EveryTestHasARow")
  execute_process(COMMAND ${LAUNCHER} --listing ${LAUNCHER_OPTIONS} -- ${EMULATOR} "${PROGRAM}"
                  WORKING_DIRECTORY "${WORK_DIR}" OUTPUT_VARIABLE listing
                  ERROR_VARIABLE listing RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the tests of ${PROGRAM} cannot be listed:\n${listing}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(listed "")
  set(without_row "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^\\[ LISTED   \\] (.+)$")
      list(APPEND listed "${CMAKE_MATCH_1}")
      if(NOT CMAKE_MATCH_1 IN_LIST row_tests_here AND NOT CMAKE_MATCH_1 IN_LIST row_helpers)
        list(APPEND without_row "${CMAKE_MATCH_1}")
      endif()
    endif()
  endforeach()
  if(NOT listed)
    message(FATAL_ERROR "no test of ${PROGRAM} was listed:\n${listing}")
  endif()
  if(without_row)
    list(JOIN without_row "\n  " without_row)
    message(FATAL_ERROR "tests of deadline_test.cpp that no row of rows.cmake runs "
                        "here, and that no other test starts (corvinade_harness_helpers):\n"
                        "  ${without_row}")
  endif()
  corvinade_check_passed()
  return()
endif()

if(NOT row_found)
  message(FATAL_ERROR "no row ${NAME} in tests/harness/rows.cmake")
endif()
set(options ${LAUNCHER_OPTIONS})
if(this_RESTART_UNSTARTED)
  list(APPEND options --restart-unstarted)
  list(REMOVE_DUPLICATES options)
endif()
if(this_RUN STREQUAL "test")
  set(command --test=${this_TEST} ${options} -- ${EMULATOR} "${PROGRAM}")
elseif(this_RUN STREQUAL "listing")
  set(command --listing ${options} -- ${EMULATOR} "${PROGRAM}")
  if(this_FILTER)
    list(APPEND command "--gtest_filter=${this_FILTER}")
  endif()
elseif(this_RUN STREQUAL "empty")
  set(command --listing ${options} -- ${EMULATOR} "${EMPTY_PROGRAM}")
elseif(this_RUN STREQUAL "script")
  set(command -- "${CMAKE_COMMAND}" "-DREASON=${planted}" ${this_SCRIPT}
              -P "${CMAKE_CURRENT_LIST_DIR}/verdict.cmake")
elseif(this_RUN STREQUAL "check")
  set(command -- "${CMAKE_COMMAND}" ${this_CHECK} -P "${CMAKE_CURRENT_LIST_DIR}/row_script.cmake")
else()
  set(command -- sh -c "${this_SHELL}")
endif()

# CI as the row sets it, and unset otherwise: a row sees its command's own verdict.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=CI ${this_ENV} ${LAUNCHER} ${command}
                WORKING_DIRECTORY "${WORK_DIR}"
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result
                TIMEOUT 20)
# Shown as the row's, not as this test's own verdict: a count of the launcher's restarts
# must not take the planted ones for Wine's.
string(REPLACE "${verdict}" "[ ROW'S VERDICT ]" shown "${output}")
message("${shown}")
if(result MATCHES "timeout")
  message(FATAL_ERROR "the command did not end by itself: ${result}")
elseif(result EQUAL 77 AND NAME MATCHES "/OtherUser$")
  # Starting a helper as another user needs root: without it the row cannot run here, which
  # the launcher said by its verdict.
  corvinade_cannot_run_here(root "Starting a helper as another user needs root and setpriv.")
  return()
endif()
set(status_failed 1)
set(status_skipped 77)
set(status_passed 0)
if(NOT result EQUAL "${status_${this_VERDICT}}")
  message(FATAL_ERROR "the launcher's verdict was ${result}, where the rule demands "
                      "${status_${this_VERDICT}} (${this_VERDICT})")
endif()
foreach(text IN LISTS this_PRINTS)
  string(FIND "${output}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing from what was printed: ${text}")
  endif()
endforeach()
foreach(text IN LISTS this_NOT_PRINTS)
  string(FIND "${output}" "${text}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "printed, though the rule forbids it: ${text}")
  endif()
endforeach()
if(this_BEATS)
  set(beats "${WORK_DIR}/heartbeat.txt")
  if(NOT EXISTS "${beats}")
    message(FATAL_ERROR "the process that the test started never beat, so its end cannot be seen")
  endif()
  # It beats every 50 ms while it runs: a beat under way as it was killed may still land
  # within the first 0.2 s, and one that runs beats 8 times in the next 0.4 s.
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.2)
  file(SIZE "${beats}" before)
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.4)
  file(SIZE "${beats}" after)
  if(NOT after EQUAL before)
    message(FATAL_ERROR "a process that the test started still runs after the launcher ended")
  endif()
endif()
corvinade_check_passed()
