# Test inputs built in memory, the comparer that names their fields, and a plain
# reference walk: for the tests, the fuzzers and
# the benchmark's inputs, so it is included from the top level even where the tests are
# not built.
add_library(corvinade_test_builders STATIC ${CMAKE_CURRENT_LIST_DIR}/builders.cpp
            ${CMAKE_CURRENT_LIST_DIR}/dump_diff.cpp ${CMAKE_CURRENT_LIST_DIR}/reference_walk.cpp)
target_include_directories(corvinade_test_builders PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(corvinade_test_builders PRIVATE corvinade_warnings)
