# The harness's own rules, checked from outside (check_row.cmake): the deadline, the
# launcher's verdict, and the end of the processes that a test starts. Each row of
# rows.cmake runs a test of deadline_test.cpp (or another command) that breaks a
# rule on purpose, through the launcher, and fails unless the rule caught it. The rows that
# need no test program (the launcher and the check scripts alone) run in the build for this
# machine only.
add_executable(corvinade_deadline_tests ${corvinade_harness_dir}/deadline_test.cpp)
add_executable(corvinade_lists_no_tests ${corvinade_harness_dir}/lists_no_tests.cpp)
target_include_directories(corvinade_deadline_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(corvinade_deadline_tests PRIVATE corvinade_test_deadline
                      corvinade_test_support GTest::gtest_main corvinade_test_flags
                      corvinade_warnings)
target_link_libraries(corvinade_lists_no_tests PRIVATE GTest::gtest_main corvinade_warnings)
target_precompile_headers(corvinade_deadline_tests REUSE_FROM corvinade_gtest_header)
if(corvinade_run_tests)
  # Where this build is, as the rows name it.
  set(corvinade_harness_runs all)
  if(WIN32)
    list(APPEND corvinade_harness_runs windows)
  else()
    list(APPEND corvinade_harness_runs posix)
  endif()
  if(NOT CMAKE_CROSSCOMPILING)
    list(APPEND corvinade_harness_runs native)
  endif()
  list(JOIN corvinade_harness_runs "," corvinade_harness_runs_here)
  # Runs check_row.cmake for a row (or for EveryTestHasARow).
  function(corvinade_add_harness_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "WAITS" "" "")
    set(waits "")
    if(arg_WAITS)
      set(waits WAITS)
    endif()
    string(REPLACE "/" "_" row_dir "${name}")
    corvinade_add_test(${corvinade_prefix}HarnessTest.${name} ${waits}
      COMMAND ${CMAKE_COMMAND} -DNAME=${name} "-DLAUNCHER=${corvinade_launcher}"
              "-DLAUNCHER_OPTIONS=${corvinade_launcher_options}"
              -DRUNS=${corvinade_harness_runs_here}
              -DPROGRAM=$<TARGET_FILE:corvinade_deadline_tests>
              -DEMPTY_PROGRAM=$<TARGET_FILE:corvinade_lists_no_tests>
              "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
              -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/harness/${row_dir}
              -P ${corvinade_harness_dir}/check_row.cmake
      PROPERTIES ${corvinade_wine_fixture} LABELS "${corvinade_label};end-to-end")
  endfunction()
  # A test for each row that this build runs. The rows that wait seconds for a deadline take
  # no core; the others start programs (under ASan or Wine, at some cost) and take one, as
  # other tests do: twenty-odd rows started at once beside the others kept them all from
  # their own deadlines.
  function(corvinade_harness_row name)
    corvinade_parse_harness_row(${name} ${ARGN})
    if(row_RUNS IN_LIST corvinade_harness_runs)
      set(waits "")
      if(row_WAITS)
        set(waits WAITS)
      endif()
      corvinade_add_harness_test(${name} ${waits})
    endif()
  endfunction()
  function(corvinade_harness_helpers)
  endfunction()
  function(corvinade_add_harness_rows)
    corvinade_harness_text_names()
    include(${corvinade_harness_dir}/rows.cmake)
  endfunction()
  corvinade_add_harness_rows()
  corvinade_add_harness_test(EveryTestHasARow)
  if(corvinade_launcher_target)
    add_dependencies(corvinade_deadline_tests ${corvinade_launcher_target})
  endif()
endif()
