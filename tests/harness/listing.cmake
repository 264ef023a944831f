# A GoogleTest program's listing, as the launcher prints it (--listing): a plan line,
# "[ PLAN     ] N", where N is the number of tests that the program's own record of its
# tests holds, then a line "[ LISTED   ] Suite.Test" for each test, its name read from that
# record. As in TAP, a reader that turned fewer names (or more) into tests than the plan
# says has lost some on the way, and fails: every reader of a listing (list_tests.cmake, the
# harness's EveryRuleBreakerTestHasASelfTest) ends with corvinade_check_listing_plan().
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/limits_and_texts.cmake)

# The listing's lines as a CMake list, with the characters that upset CMake's lists
# (semicolons, and brackets in a name) held as <semicolon>, <open> and <close>; the
# texts' own brackets too.
function(corvinade_listing_lines listing result)
  string(REPLACE ";" "<semicolon>" listing "${listing}")
  string(REPLACE "[" "<open>" listing "${listing}")
  string(REPLACE "]" "<close>" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(${result} "${lines}" PARENT_SCOPE)
endfunction()

# A name held as corvinade_listing_lines holds it, given back as the program wrote it.
function(corvinade_listing_name held result)
  string(REPLACE "<semicolon>" ";" name "${held}")
  string(REPLACE "<open>" "[" name "${name}")
  string(REPLACE "<close>" "]" name "${name}")
  set(${result} "${name}" PARENT_SCOPE)
endfunction()

# Fails, naming PROGRAM, unless REGISTERED (a list of the names that the reader turned into
# tests, as corvinade_listing_name gives them) holds exactly as many names as the plan of
# LISTING says; and names the listed tests that it did not register.
function(corvinade_check_listing_plan program listing registered)
  corvinade_listing_lines("${listing}" lines)
  corvinade_listing_lines("${corvinade_text_plan} " plan_mark)
  corvinade_listing_lines("${corvinade_text_listed} " listed_mark)
  string(LENGTH "${plan_mark}" plan_length)
  string(LENGTH "${listed_mark}" listed_length)
  set(plan "")
  set(not_registered "")
  foreach(line IN LISTS lines)
    string(FIND "${line}" "${plan_mark}" at)
    if(at EQUAL 0)
      string(SUBSTRING "${line}" ${plan_length} -1 plan)
    endif()
    string(FIND "${line}" "${listed_mark}" at)
    if(at EQUAL 0)
      string(SUBSTRING "${line}" ${listed_length} -1 held)
      corvinade_listing_name("${held}" name)
      if(NOT name IN_LIST registered)
        list(APPEND not_registered "${name}")
      endif()
    endif()
  endforeach()
  list(LENGTH registered count)
  if(NOT plan MATCHES "^[0-9]+$")
    message(FATAL_ERROR "The listing of ${program} ${corvinade_text_noPlan} (a line "
                        "\"${corvinade_text_plan} N\"), so whether every test was registered "
                        "cannot be told:\n${listing}")
  endif()
  if(NOT count EQUAL plan)
    list(JOIN not_registered "\n  " not_registered)
    message(FATAL_ERROR "The listing of ${program}: ${count} ${corvinade_text_registeredOfPlan} "
                        "${plan}. Listed but not registered:\n  ${not_registered}")
  endif()
endfunction()
