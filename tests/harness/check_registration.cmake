# Checks what CTest will run (ctest --show-only=json-v1 of BUILD): every test has a TIMEOUT
# and is told it (CORVINADE_TEST_SECONDS, which the process runners take their time from),
# none has a SKIP_REGULAR_EXPRESSION (the executor's exit status alone is the verdict), and
# every test starts with the executor, but those that may not: the Wine server's start
# (the keeper that it starts lives on) and stop, told their time all the same, and the
# GoogleTest module's PROGRAM_NOT_BUILT. CTest
# is run from a folder of its own, whose tests are BUILD's: in BUILD, it would write over
# the log of the test run that runs this check (Testing/Temporary/LastTest.log).
include(${CMAKE_CURRENT_LIST_DIR}/verdict.cmake)
file(WRITE "${WORK}/CTestTestfile.cmake" "subdirs(\"${BUILD}\")\n")
# CTest lists the tests 50 at a time (-I FIRST,LAST, by their numbers, without the fixtures
# that those need, which have numbers of their own: -FA): string(JSON) parses the whole text
# at each GET, and a test at a time out of one listing of all 600 tests took 20 s of CPU
# time, which timed this check out under load.
set(chunk 50)
set(from 1)
set(count 0)
set(faults "")
while(TRUE)
  math(EXPR end "${from} + ${chunk} - 1")
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${WORK}" --show-only=json-v1
                          -I ${from},${end} -FA .*
                  OUTPUT_VARIABLE json RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ctest --show-only=json-v1 -I ${from},${end} failed (${status})")
  endif()
  string(JSON tests GET "${json}" tests)
  string(JSON listed LENGTH "${tests}")
  if(listed EQUAL 0)
    break()
  endif()
  math(EXPR count "${count} + ${listed}")
  math(EXPR last "${listed} - 1")
  foreach(i RANGE ${last})
    string(JSON test GET "${tests}" ${i})
    string(JSON name GET "${test}" name)
    string(JSON first ERROR_VARIABLE no_command GET "${test}" command 0)
    set(timeout "")
    set(told "")
    string(JSON properties GET "${test}" properties)
    string(JSON properties_count LENGTH "${properties}")
    math(EXPR properties_last "${properties_count} - 1")
    foreach(j RANGE ${properties_last})
      string(JSON property GET "${properties}" ${j} name)
      if(property STREQUAL "TIMEOUT")
        string(JSON timeout GET "${properties}" ${j} value)
        string(REGEX REPLACE "[.]0*$" "" timeout "${timeout}")
      elseif(property STREQUAL "ENVIRONMENT")
        string(JSON told GET "${properties}" ${j} value)
      elseif(property STREQUAL "SKIP_REGULAR_EXPRESSION")
        list(APPEND faults "${name} has a SKIP_REGULAR_EXPRESSION")
      endif()
    endforeach()
    if(name MATCHES "_NOT_BUILT$")
      continue()
    endif()
    if(timeout STREQUAL "")
      list(APPEND faults "${name} has no TIMEOUT")
    elseif(NOT told MATCHES "\"CORVINADE_TEST_SECONDS=${timeout}\"")
      list(APPEND faults "${name} is not told its TIMEOUT, ${timeout} s, in CORVINADE_TEST_SECONDS")
    endif()
    # The Wine server's start and stop, by what they run: the Wine wrapper's --start-server
    # and --stop-server.
    string(JSON second ERROR_VARIABLE no_second GET "${test}" command 1)
    get_filename_component(first "${first}" NAME)
    if(NOT first STREQUAL "corvinade_test_executor" AND
       NOT (first STREQUAL "run-under-wine.sh" AND second MATCHES "^--(start|stop)-server$"))
      list(APPEND faults "${name} does not start with the executor, but with ${first}")
    endif()
  endforeach()
  if(listed LESS chunk)
    break()
  endif()
  math(EXPR from "${end} + 1")
endwhile()
if(faults)
  list(JOIN faults "\n  " faults)
  message(FATAL_ERROR "Of ${count} tests:\n  ${faults}")
endif()
message("${count} tests, each with a TIMEOUT that it is told, through the executor, and none with a skip expression")
corvinade_check_passed()
