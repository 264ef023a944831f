# Reads the self-tests' declarations (self_tests.cmake): the one place that knows their
# language, which self_tests.cmake describes. CMakeLists.txt reads them to add a test for
# each; run_self_test.cmake, to run one.
#
#   corvinade_read_self_tests()
#
# sets, in the caller's scope, self_tests (the names, in order), self_test_helpers (the
# rule breaker's tests that other tests start), and for each self-test NAME:
#   self_test_<NAME>_RUN      what it runs: test, listing, empty, script, check, shell,
#                             missing-program, reads, lists-with, declares, missing,
#                             stop-server or prefix
#   self_test_<NAME>_<FIELD>  each of its fields (RUNS all, VERDICT failed and TEST NAME
#                             unless it says otherwise)
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/../limits_and_texts.cmake)
set(corvinade_self_tests_file ${CMAKE_CURRENT_LIST_DIR}/self_tests.cmake)
set(corvinade_self_test_options
    LISTING EMPTY MISSING MISSING_PROGRAM STOP_SERVER RESTART_UNSTARTED FIXTURE LEAVES BEATS WAITS
    READS_FAILS UNLISTED)
set(corvinade_self_test_values
    RUNS TEST FILTER SHELL BEFORE LACKING BACKSTOP PROOFS_IN VERDICT PREFIX_FAILS)
set(corvinade_self_test_lists SCRIPT CHECK READS LISTS_WITH DECLARES PRINTS NOT_PRINTS ENV)

macro(corvinade_read_self_tests)
  set(self_tests "")
  set(self_test_helpers "")
  # The texts, as ${<name>}, for the declarations.
  foreach(text_name IN LISTS corvinade_texts)
    set(${text_name} "${corvinade_text_${text_name}}")
  endforeach()
  include(${corvinade_self_tests_file})
endmacro()

function(corvinade_self_test name)
  cmake_parse_arguments(PARSE_ARGV 1 it "${corvinade_self_test_options}"
                        "${corvinade_self_test_values}" "${corvinade_self_test_lists}")
  if(it_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "self-test ${name}: what is ${it_UNPARSED_ARGUMENTS}?")
  endif()
  if(NOT it_RUNS)
    set(it_RUNS all)
  endif()
  if(NOT it_VERDICT)
    set(it_VERDICT failed)
  elseif(NOT it_VERDICT MATCHES "^(failed|skipped|passed|killed)$")
    message(FATAL_ERROR "self-test ${name}: its VERDICT is skipped, passed or killed (failed by default)")
  endif()
  if(it_LISTING)
    set(it_RUN listing)
  elseif(it_EMPTY)
    set(it_RUN empty)
  elseif(it_MISSING)
    set(it_RUN missing)
  elseif(it_MISSING_PROGRAM)
    set(it_RUN missing-program)
  elseif(it_STOP_SERVER)
    set(it_RUN stop-server)
  elseif(DEFINED it_PREFIX_FAILS)
    set(it_RUN prefix)
  elseif(DEFINED it_READS)
    set(it_RUN reads)
  elseif(DEFINED it_LISTS_WITH)
    set(it_RUN lists-with)
  elseif(DEFINED it_DECLARES)
    set(it_RUN declares)
  elseif(DEFINED it_SCRIPT OR "SCRIPT" IN_LIST it_KEYWORDS_MISSING_VALUES)
    set(it_RUN script)
  elseif(DEFINED it_CHECK OR "CHECK" IN_LIST it_KEYWORDS_MISSING_VALUES)
    set(it_RUN check)
  elseif(DEFINED it_SHELL)
    set(it_RUN shell)
  else()
    set(it_RUN test)
    if(NOT it_TEST)
      set(it_TEST ${name})
    endif()
  endif()
  if(name IN_LIST self_tests)
    message(FATAL_ERROR "self-test ${name} is declared twice")
  endif()
  set(self_tests ${self_tests} ${name} PARENT_SCOPE)
  foreach(field RUN ${corvinade_self_test_options} ${corvinade_self_test_values}
                ${corvinade_self_test_lists})
    set(self_test_${name}_${field} "${it_${field}}" PARENT_SCOPE)
  endforeach()
endfunction()

function(corvinade_self_test_helpers)
  set(self_test_helpers ${self_test_helpers} ${ARGN} PARENT_SCOPE)
endfunction()
