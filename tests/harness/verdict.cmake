# How a check script (cmake -P) gives the test executor its word, as a GoogleTest program
# gives its record (tests/harness/executor/executor.cpp):
#
#   corvinade_check_passed()                        the script's last line: it reached its end
#   corvinade_cannot_run_here(REQUIREMENT REASON)   it cannot run here, for want of the
#                                                   REQUIREMENT of tests/harness/requirements.cmake
#
# A script that exits with status 0 without either, by an early return() or by a last line
# that says nothing, fails. A skip carries its requirement's verdict, "[by nature: NAME]" where the
# machine cannot run it by its nature; the executor decides what the skip is (under CI, a
# failure unless by nature). Run as a script itself, with -DREQUIREMENT and -DREASON, it is
# a test that only says why a group of tests cannot run here.
cmake_policy(VERSION 3.25)
set(corvinade_verdict_dir ${CMAKE_CURRENT_LIST_DIR})

function(corvinade_check_passed)
  if(DEFINED ENV{CORVINADE_PASSED_FILE})
    file(WRITE "$ENV{CORVINADE_PASSED_FILE}" "passed\n")
  endif()
endfunction()

function(corvinade_cannot_run_here requirement reason)
  if(NOT DEFINED corvinade_requirements)
    include(${corvinade_verdict_dir}/requirements.cmake)
  endif()
  if(NOT requirement IN_LIST corvinade_requirements)
    message(FATAL_ERROR "no requirement \"${requirement}\" in tests/harness/requirements.cmake")
  endif()
  set(reason "cannot run here: it needs ${corvinade_requirement_${requirement}_text}. ${reason}")
  if(corvinade_requirement_${requirement}_nature)
    set(reason "${corvinade_by_nature_mark} ${requirement}] ${reason}")
  endif()
  message("SKIPPED: ${reason}")
  if(NOT DEFINED ENV{CORVINADE_SKIP_FILE})
    message(FATAL_ERROR "no CORVINADE_SKIP_FILE: run through the test executor")
  endif()
  file(WRITE "$ENV{CORVINADE_SKIP_FILE}" "${reason}\n")
endfunction()

if(DEFINED REQUIREMENT)
  corvinade_cannot_run_here("${REQUIREMENT}" "${REASON}")
endif()
