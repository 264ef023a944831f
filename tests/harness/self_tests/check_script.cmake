# A check script for the harness's self-tests: it ends as every check script must, unless
# told to break the rule: RETURN_EARLY returns in the middle, as a check that gives up
# would; SAY_NOTHING reaches its end without a word.
include(${CMAKE_CURRENT_LIST_DIR}/../limits_and_texts.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../verdict.cmake)
if(RETURN_EARLY)
  return()
endif()
message("${corvinade_text_checksWork}")
if(NOT SAY_NOTHING)
  corvinade_check_passed()
endif()
