# The entry to the test harness (this folder): the build adds it once, before its first
# test, with the facts that it needs, as arguments (CMakeLists.txt says what each is for,
# and what the harness gives in return):
#
#   include(harness/add_harness.cmake)
#   corvinade_add_harness(RUN native|emulator|wine|nowhere [EMULATOR COMMAND...]
#                         [CANNOT_RUN TEST REQUIREMENT REASON] [LACKING REQUIREMENT...]
#                         [PREFIX TEXT] [LABEL LABEL] [LAUNCHER PATH] [WARNINGS TARGET]
#                         [WERROR ON|OFF])
function(corvinade_add_harness)
  cmake_parse_arguments(PARSE_ARGV 0 harness "" "RUN;PREFIX;LABEL;LAUNCHER;WARNINGS;WERROR"
                        "EMULATOR;CANNOT_RUN;LACKING")
  if(harness_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "corvinade_add_harness: what is ${harness_UNPARSED_ARGUMENTS}?")
  endif()
  add_subdirectory(${CMAKE_CURRENT_FUNCTION_LIST_DIR} ${CMAKE_BINARY_DIR}/tests/harness)
endfunction()
