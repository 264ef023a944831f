# Lists the tests of one GoogleTest program through the launcher and writes, for CTest, one
# test for each: run at build time, after the program links (corvinade_add_test_program in
# CMakeLists.txt). SETTINGS names the file that says which program, how it is started, and
# with what properties and names its tests go to CTest.
#
# The launcher holds the rule for a listing too: a program that crashes or exits while it
# lists, or that lists no test (a filter may have removed them all), fails, and the build
# with it, naming the program; and it names the tests, from the program's own record, after
# the plan (listing.cmake): a test that is listed but not registered fails the build too.
include("${SETTINGS}")
include(${CMAKE_CURRENT_LIST_DIR}/listing.cmake)
set(arguments "${program}")
if(filter)
  list(APPEND arguments "--gtest_filter=${filter}")
endif()
execute_process(COMMAND ${launcher} --listing -- ${emulator} ${arguments}
                WORKING_DIRECTORY "${working_dir}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The tests of ${program} cannot be listed (${result}):\n${listing}${errors}")
endif()

# The names are the ones that the launcher read from the program's own record of its
# tests, one "[ LISTED   ] Suite.Test" line each: the same record that it reads for each
# test's verdict. Each becomes a test; then the plan says whether every one did.
corvinade_listing_lines("${listing}" lines)
corvinade_listing_lines("${corvinade_text_listed}" listed)
set(launcher_words "")
foreach(word IN LISTS launcher)
  if(NOT word STREQUAL "")
    string(APPEND launcher_words " [==[${word}]==]")
  endif()
endforeach()
set(emulator_words "")
foreach(word IN LISTS emulator)
  string(APPEND emulator_words " [==[${word}]==]")
endforeach()
set(script "")
set(names "")
set(registered "")
foreach(line IN LISTS lines)
  if(line MATCHES "^${listed} (.+)$")
    corvinade_listing_name("${CMAKE_MATCH_1}" test)
    set(name "${prefix}${test}")
    string(APPEND script
      "add_test([==[${name}]==]${launcher_words} [==[--test=${test}]==] --${emulator_words} "
      "[==[${program}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${working_dir}]==] "
      "LABELS [==[${labels}]==] ${properties})\n")
    list(APPEND registered "${test}")
    string(REPLACE ";" "\\;" name "${name}")
    list(APPEND names "${name}")
  endif()
endforeach()
corvinade_check_listing_plan("${program}" "${listing}" "${registered}")
string(APPEND script "set(${list_variable} [==[${names}]==])\n")
file(WRITE "${output}" "${script}")
