# Run after the GoogleTest module has written a program's tests (TESTS_FILE): takes out the
# SKIP_REGULAR_EXPRESSION that the module gives every test, under which CTest calls a test
# skipped whose output holds "[  SKIPPED ]", whatever its exit status. A property cannot
# take it back (CTest adds each such expression to the ones before), so it goes from the
# file; the verdict is then the executor's alone. Fails where the module wrote no such
# expression, as a CMake other than 3.25's may: then this step needs another look.
file(READ "${TESTS_FILE}" tests)
set(expression "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
string(FIND "${tests}" "${expression}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${TESTS_FILE} holds no ${expression}: the GoogleTest module has changed")
endif()
string(REPLACE "${expression}" "" tests "${tests}")
file(WRITE "${TESTS_FILE}" "${tests}")
