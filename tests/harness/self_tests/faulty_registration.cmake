# faulty_registration.cmake BUILD EXECUTOR: writes in BUILD the tests file of a build of 61 tests, 60
# through the executor, of which the 55th (past the first 50, which the check lists first)
# has no TIMEOUT, and one that does not start with the executor; then checks it as
# harness.EveryTestIsJudgedByTheExecutor checks a build, which must name both.
set(told "TIMEOUT 10 ENVIRONMENT CORVINADE_TEST_SECONDS=10")
set(text "")
foreach(i RANGE 1 60)
  string(APPEND text "add_test(t${i} [==[${EXECUTOR}]==] --command=t${i} -- true)\n")
  if(NOT i EQUAL 55)
    string(APPEND text "set_tests_properties(t${i} PROPERTIES ${told})\n")
  endif()
endforeach()
string(APPEND text "add_test(raw /bin/true)\nset_tests_properties(raw PROPERTIES ${told})\n")
file(WRITE "${BUILD}/CTestTestfile.cmake" "${text}")
set(WORK "${BUILD}/registration")
include(${CMAKE_CURRENT_LIST_DIR}/../check_registration.cmake)
