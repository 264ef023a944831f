# Runs one self-test of the harness (self_tests.cmake): a command that breaks a rule on
# purpose, run through the launcher (LAUNCHER) as CTest runs a test; it fails unless the
# launcher gave the self-test's verdict within 20 s, with the texts that say why and none
# that it forbids; and, where the test starts a process that beats (heartbeat.txt grows),
# unless that process has ended with it. The texts are looked for one by one, in any
# order: standard output and standard error may come separately (as from the Wine wrapper).
#
# With NAME=EveryRuleBreakerTestHasASelfTest, it lists the tests of PROGRAM instead, and
# fails where one of them is neither run by a self-test that this build runs (RUNS: where
# this build is, as self_tests.cmake names it, separated by commas) nor a helper that
# another test starts, or where a self-test names a test that PROGRAM does not list.
#
# PROGRAM: the rule breaker, run through EMULATOR in a cross build (qemu-aarch64, or the
# Wine wrapper); EMPTY_PROGRAM: one with no tests; WORK_DIR: a folder of the self-test's
# own; LAUNCHER_OPTIONS: what this build's tests are started with. SELF_TESTS: declarations
# to read instead of self_tests.cmake (for the self-tests of that check).
include(${CMAKE_CURRENT_LIST_DIR}/read_self_tests.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../verdict.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../listing.cmake)
set(declared_self_tests ${corvinade_self_tests_file})
if(SELF_TESTS)
  set(corvinade_self_tests_file ${SELF_TESTS})
endif()
corvinade_read_self_tests()
string(REPLACE "," ";" runs_here "${RUNS}")
set(tests_here "")
set(tests_listed "")
foreach(name IN LISTS self_tests)
  if(self_test_${name}_RUN STREQUAL "test" AND self_test_${name}_RUNS IN_LIST runs_here)
    list(APPEND tests_here ${self_test_${name}_TEST})
    if(NOT self_test_${name}_UNLISTED)
      list(APPEND tests_listed ${self_test_${name}_TEST})
    endif()
  endif()
endforeach()

# A fresh folder that the program (which Wine may run as another user) can write in.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(CHMOD "${WORK_DIR}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_WRITE GROUP_EXECUTE WORLD_READ WORLD_WRITE WORLD_EXECUTE)

if(NAME STREQUAL "EveryRuleBreakerTestHasASelfTest")
  execute_process(COMMAND ${LAUNCHER} --listing ${LAUNCHER_OPTIONS} -- ${EMULATOR} "${PROGRAM}"
                  WORKING_DIRECTORY "${WORK_DIR}" OUTPUT_VARIABLE listing
                  ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the tests of ${PROGRAM} cannot be listed:\n${listing}${errors}")
  endif()
  corvinade_listing_lines("${listing}" lines)
  corvinade_listing_lines("${corvinade_text_listed}" listed_mark)
  set(listed "")
  set(without_self_test "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^${listed_mark} (.+)$")
      corvinade_listing_name("${CMAKE_MATCH_1}" test)
      list(APPEND listed "${test}")
      if(NOT test IN_LIST tests_here AND NOT test IN_LIST self_test_helpers)
        list(APPEND without_self_test "${test}")
      endif()
    endif()
  endforeach()
  corvinade_check_listing_plan("${PROGRAM}" "${listing}" "${listed}")
  set(not_listed "")
  foreach(test IN LISTS tests_listed self_test_helpers)
    if(NOT test IN_LIST listed)
      list(APPEND not_listed "${test}")
    endif()
  endforeach()
  if(without_self_test)
    list(JOIN without_self_test "\n  " without_self_test)
    message(FATAL_ERROR "tests of the rule breaker that no self-test runs here, and that no "
                        "other test starts (corvinade_self_test_helpers):\n  ${without_self_test}")
  endif()
  if(not_listed)
    list(JOIN not_listed "\n  " not_listed)
    message(FATAL_ERROR "tests that self-tests run, or that are named as helpers, but that the "
                        "rule breaker does not list:\n  ${not_listed}")
  endif()
  corvinade_check_passed()
  return()
endif()

if(NOT NAME IN_LIST self_tests)
  message(FATAL_ERROR "no self-test ${NAME} in tests/harness/self_tests/self_tests.cmake")
endif()
foreach(field RUN ${corvinade_self_test_options} ${corvinade_self_test_values}
              ${corvinade_self_test_lists})
  set(this_${field} "${self_test_${NAME}_${field}}")
endforeach()
# The launcher's options: this build's, but what it lacks by nature is the self-test's to say.
set(options "")
foreach(option IN LISTS LAUNCHER_OPTIONS)
  if(NOT option MATCHES "^--lacking=")
    list(APPEND options "${option}")
  endif()
endforeach()
if(this_RESTART_UNSTARTED)
  list(APPEND options --restart-unstarted)
  list(REMOVE_DUPLICATES options)
endif()
if(this_LACKING)
  list(APPEND options "--lacking=${this_LACKING}")
endif()
if(this_BACKSTOP)
  list(APPEND options "--backstop=${this_BACKSTOP}")
endif()
if(this_FIXTURE)
  list(APPEND options --fixture)
endif()
# The program, after a shell line of the self-test's where it has one.
set(program ${EMULATOR} "${PROGRAM}")
if(this_BEFORE)
  set(program sh -c "${this_BEFORE}\nexec \"\$@\"" sh ${program})
endif()
if(this_RUN STREQUAL "test")
  set(command --test=${this_TEST} ${options} -- ${program})
elseif(this_RUN STREQUAL "listing")
  set(command --listing ${options} -- ${program})
  if(this_FILTER)
    list(APPEND command "--gtest_filter=${this_FILTER}")
  endif()
elseif(this_RUN STREQUAL "empty")
  set(command --listing ${options} -- ${EMULATOR} "${EMPTY_PROGRAM}")
elseif(this_RUN STREQUAL "script")
  set(command ${options} -- "${CMAKE_COMMAND}" "-DREASON=${planted}" ${this_SCRIPT}
              -P "${CMAKE_CURRENT_LIST_DIR}/../verdict.cmake")
elseif(this_RUN STREQUAL "check")
  set(command ${options} -- "${CMAKE_COMMAND}" ${this_CHECK}
              -P "${CMAKE_CURRENT_LIST_DIR}/check_script.cmake")
elseif(this_RUN STREQUAL "reads")
  # The build's listing reader (list_tests.cmake), over a listing of the self-test's lines, which
  # a "launcher" of the self-test's prints.
  list(JOIN this_READS "\n" lines)
  file(WRITE "${WORK_DIR}/listing.txt" "${lines}\n")
  set(status 0)
  if(this_READS_FAILS)
    set(status 1)
  endif()
  file(WRITE "${WORK_DIR}/settings.cmake"
       "set(program [==[crafted]==])\n"
       "set(launcher [==[sh;-c;cat \"\$0\"\; exit ${status};${WORK_DIR}/listing.txt]==])\n"
       "set(emulator \"\")\nset(prefix \"\")\nset(filter \"\")\nset(properties \"\")\n"
       "set(labels \"\")\nset(working_dir [==[${WORK_DIR}]==])\n"
       "set(list_variable crafted_TESTS)\nset(output [==[${WORK_DIR}/tests.cmake]==])\n")
  set(command ${options} -- sh -c [=["$0" -DSETTINGS="$1" -P "$2" && : >"$CORVINADE_PASSED_FILE"]=]
              "${CMAKE_COMMAND}" "${WORK_DIR}/settings.cmake"
              "${CMAKE_CURRENT_LIST_DIR}/../list_tests.cmake")
elseif(this_RUN STREQUAL "lists-with")
  # The build's listing reader over the rule breaker, as the build runs it, then again with
  # the self-test's variables exported: both must register the same tests, whatever the shell
  # that builds holds.
  file(WRITE "${WORK_DIR}/settings.cmake"
       "set(program [==[${PROGRAM}]==])\n"
       "set(launcher [==[${LAUNCHER};${LAUNCHER_OPTIONS}]==])\n"
       "set(emulator [==[${EMULATOR}]==])\nset(prefix \"\")\nset(filter \"\")\n"
       "set(properties \"\")\nset(labels \"\")\nset(working_dir [==[${WORK_DIR}]==])\n"
       "set(list_variable listed_TESTS)\nset(output [==[${WORK_DIR}/tests.cmake]==])\n")
  list(JOIN this_LISTS_WITH " " exports)
  set(command ${options} -- sh -c "\"$0\" -DSETTINGS=\"$1\" -P \"$2\" && mv tests.cmake plain.cmake &&
export ${exports} && \"$0\" -DSETTINGS=\"$1\" -P \"$2\" && cmp plain.cmake tests.cmake &&
: >\"$CORVINADE_PASSED_FILE\"" "${CMAKE_COMMAND}" "${WORK_DIR}/settings.cmake"
              "${CMAKE_CURRENT_LIST_DIR}/../list_tests.cmake")
elseif(this_RUN STREQUAL "declares")
  # EveryRuleBreakerTestHasASelfTest, over declarations of the self-test's own, which may
  # name the real ones (${declared_self_tests}).
  list(JOIN this_DECLARES "\n" lines)
  string(REPLACE "DECLARED_SELF_TESTS" "${declared_self_tests}" lines "${lines}")
  file(WRITE "${WORK_DIR}/declared.cmake" "${lines}\n")
  set(command ${options} -- "${CMAKE_COMMAND}" -DNAME=EveryRuleBreakerTestHasASelfTest
              "-DSELF_TESTS=${WORK_DIR}/declared.cmake" "-DLAUNCHER=${LAUNCHER}"
              "-DLAUNCHER_OPTIONS=${LAUNCHER_OPTIONS}" "-DRUNS=${RUNS}" "-DPROGRAM=${PROGRAM}"
              "-DEMPTY_PROGRAM=${EMPTY_PROGRAM}" "-DEMULATOR=${EMULATOR}"
              "-DWORK_DIR=${WORK_DIR}/declared" -P "${CMAKE_CURRENT_LIST_FILE}")
elseif(this_RUN STREQUAL "missing-program")
  set(command ${options} -- "${WORK_DIR}/no-such-program")
elseif(this_RUN STREQUAL "missing")
  # CTest over a folder whose tests file is missing, as the build brings in each program's
  # tests and the Windows build's (missing_tests.cmake).
  include(${CMAKE_CURRENT_LIST_DIR}/../missing_tests.cmake)
  corvinade_write_tests_or_missing("${WORK_DIR}/ctest/include.cmake" "${WORK_DIR}/no-tests.cmake"
    "include(\"${WORK_DIR}/no-tests.cmake\")" harness.TestsAreMissing ""
    "The tests of the self-test are missing: ${planted}.")
  file(WRITE "${WORK_DIR}/ctest/CTestTestfile.cmake" "include(\"${WORK_DIR}/ctest/include.cmake\")\n")
  get_filename_component(cmake_bin "${CMAKE_COMMAND}" DIRECTORY)
  set(command ${options} -- sh -c
              [=["$0" --test-dir "$1" --output-on-failure --no-tests=error && : >"$CORVINADE_PASSED_FILE"]=]
              "${cmake_bin}/ctest" "${WORK_DIR}/ctest")
elseif(this_RUN MATCHES "^(stop-server|prefix)$")
  # The Wine wrapper, made for a folder of the self-test's, with a Wine of the self-test's: its
  # wineserver stops nothing and finds a server running already (-p), and its
  # "wineboot -i" leaves the prefix half made the first PREFIX_FAILS times, and says so. The
  # wrapper runs as a user number of the self-test's, so that root does not hand it to nobody.
  set(CORVINADE_WINE_DIR "${WORK_DIR}/wine")
  set(CORVINADE_WINE "${WORK_DIR}/bin/wine")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/../wine/run-under-wine.sh.in "${WORK_DIR}/run-under-wine.sh"
                 @ONLY)
  if(NOT this_PREFIX_FAILS)
    set(this_PREFIX_FAILS 0)
  endif()
  file(WRITE "${WORK_DIR}/bin/wine" "#!/bin/sh
boots=$(cat \"$0.boots\" 2>/dev/null || echo 0)
if [ \"$1 $2\" = \"wineboot -i\" ]; then
  echo $((boots + 1)) >\"$0.boots\"
  mkdir -p \"$WINEPREFIX/drive_c/windows/system32\"
  if [ $boots -lt ${this_PREFIX_FAILS} ]; then
    echo \"${planted}: wineboot failed\"
    exit 1
  fi
  : >\"$WINEPREFIX/drive_c/windows/system32/kernel32.dll\"
fi
")
  file(WRITE "${WORK_DIR}/bin/wineserver" "#!/bin/sh\ncase $1 in -p*) exit 2 ;; esac\n")
  file(CHMOD "${WORK_DIR}/bin/wine" "${WORK_DIR}/bin/wineserver" PERMISSIONS OWNER_READ
       OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  if(this_RUN STREQUAL "stop-server")
    # Told to stop a server that will not stop: a process that works in the folder that the
    # server of the wrapper's prefix would work in (named after the prefix's device and
    # inode), which this wineserver does not reach.
    set(command ${options} -- sh -c [=[
prefix="$0/wine/4242/prefix"
mkdir -p "$prefix"
server="$0/elsewhere/server-$(stat -c %D "$prefix")-$(printf %x "$(stat -c %i "$prefix")")"
mkdir -p "$server"
(cd "$server" && exec sleep 30) &
PATH="$0/bin:$PATH" CORVINADE_WINE_UID=4242 sh "$0/run-under-wine.sh" --stop-server
status=$?
kill $!
exit $status]=] "${WORK_DIR}")
  else()
    # Told to make a prefix whose system32 was removed after it was made; then what the
    # prefix's log holds.
    set(command ${options} -- sh -c [=[
mkdir -p "$0/wine/4242/prefix/drive_c/windows" && : >"$0/wine/4242/prefix/.prepared" || exit
PATH="$0/bin:$PATH" CORVINADE_WINE_UID=4242 sh "$0/run-under-wine.sh" --prepare || exit
cat "$0/wine/4242/prefix.log"
: >"$CORVINADE_PASSED_FILE"]=] "${WORK_DIR}")
  endif()
else()
  set(command ${options} -- sh -c "${this_SHELL}")
endif()

# CI as the self-test sets it, and unset otherwise: a self-test sees its command's own verdict. The
# launcher makes its own folder in one of the self-test's, which must be empty afterwards.
file(MAKE_DIRECTORY "${WORK_DIR}/proofs")
file(CHMOD "${WORK_DIR}/proofs" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_WRITE GROUP_EXECUTE WORLD_READ WORLD_WRITE WORLD_EXECUTE)
set(proofs_in "${WORK_DIR}/proofs")
if(this_PROOFS_IN)
  set(proofs_in "${this_PROOFS_IN}")
endif()
list(INSERT command 0 "--proofs-in=${proofs_in}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=CI ${this_ENV} ${LAUNCHER} ${command}
                WORKING_DIRECTORY "${WORK_DIR}"
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result
                TIMEOUT 20)
# Shown as the self-test's, not as this test's own verdict: a count of the launcher's restarts
# must not take the planted ones for Wine's.
string(REPLACE "${verdict}" "[ ITS VERDICT ]" shown "${output}")
message("${shown}")
if(result MATCHES "timeout")
  message(FATAL_ERROR "the command did not end by itself: ${result}")
elseif(result EQUAL 77 AND NAME MATCHES "/OtherUser$")
  # Starting a helper as another user needs root: without it the self-test cannot run here, which
  # the launcher said by its verdict.
  corvinade_cannot_run_here(root "Starting a helper as another user needs root and setpriv.")
  return()
endif()
set(status_failed 1)
set(status_skipped 77)
set(status_passed 0)
# The launcher runs under cmake -E env, which says so, and exits with 1, where it was killed.
set(status_killed 1)
if(this_VERDICT STREQUAL "killed")
  list(APPEND this_PRINTS "Subprocess killed")
endif()
if(NOT result STREQUAL "${status_${this_VERDICT}}")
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
file(GLOB left_folders "${WORK_DIR}/proofs/corvinade-launcher-*")
if(this_VERDICT STREQUAL "killed")
  # A launcher that was killed could not remove its folder.
  file(REMOVE_RECURSE ${left_folders})
elseif(left_folders)
  message(FATAL_ERROR "the launcher left its folder behind: ${left_folders}")
endif()
if(this_LEAVES)
  # What the command started, and wrote the number of to left.pid, must live on after the
  # launcher; then it is ended here.
  file(STRINGS "${WORK_DIR}/left.pid" left LIMIT_COUNT 1)
  if(NOT left MATCHES "^[0-9]+$")
    message(FATAL_ERROR "the command wrote no process to left.pid")
  endif()
  if(NOT IS_DIRECTORY "/proc/${left}")
    message(FATAL_ERROR "process ${left}, which the command started, did not live on after the launcher")
  endif()
  execute_process(COMMAND kill -KILL ${left})
endif()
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
