# The launcher that CTest puts before every test (launcher.cpp), made in
# tests/launcher/ of the build that includes this file. It reads tests/deadline.h from the
# sources, and tests/harness.h and tests/requirements.h, which the build of the tests writes
# (CORVINADE_TEST_HEADERS_DIR: that build's folder).
add_executable(corvinade_test_launcher ${CMAKE_CURRENT_LIST_DIR}/launcher.cpp)
set_target_properties(corvinade_test_launcher PROPERTIES
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/launcher)
target_include_directories(corvinade_test_launcher PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../..
                           ${CORVINADE_TEST_HEADERS_DIR})
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(corvinade_test_launcher PRIVATE -Wall -Wextra -Wpedantic
                         $<$<BOOL:${CORVINADE_WERROR}>:-Werror>)
endif()
