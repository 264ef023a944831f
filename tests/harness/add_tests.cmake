# How the build adds a test: through the launcher, which gives every test its verdict, with
# CTest's timeout and a core; and a GoogleTest program's tests, listed through the launcher.
# Included by tests/CMakeLists.txt.

# This folder, for the functions below, which run from the folder of their caller.
set(corvinade_harness_dir ${CMAKE_CURRENT_LIST_DIR})

# The harness's time limits and texts (harness.cmake), for CMake here and for C++ through
# tests/harness/harness.h in the build folder. CTest's own timeout is for a launcher that
# cannot end at all: the launcher stops every test, and what it started, before that.
include(${corvinade_harness_dir}/harness.cmake)
include(${corvinade_harness_dir}/missing_tests.cmake)
corvinade_write_harness_header(${CMAKE_BINARY_DIR}/tests/harness/harness.h)
set(corvinade_test_timeout ${corvinade_limit_CTest})

# Tests run in parallel, one per core: the test presets give CTest this file, which lists
# this machine's cores, and each test takes one of them (RESOURCE_GROUPS). A ctest run
# without it (ctest -j N) runs N tests at a time.
cmake_host_system_information(RESULT corvinade_cores QUERY NUMBER_OF_LOGICAL_CORES)
file(WRITE ${CMAKE_BINARY_DIR}/cores.json
     "{\"version\": {\"major\": 1, \"minor\": 0},\n"
     " \"local\": [{\"cores\": [{\"id\": \"all\", \"slots\": ${corvinade_cores}}]}]}\n")

# Every test runs through the launcher (launcher/launcher.cpp), whose exit status is the
# test's verdict: 0 passed, 77 skipped, anything else failed. It holds the rules that no
# test has to take care of: a GoogleTest program passes a test only when it reached its end
# normally, its record says that the test passed and its exit status agrees; a listing must
# hold tests; and no process that a test started outlives it. It runs on this machine, so
# a cross build makes it with this machine's compiler, and the Windows build of a Linux
# build is handed this build's (CORVINADE_TEST_LAUNCHER). It reads the generated header of
# this build's limits and texts (harness.h), and is told, with each test, what this build
# lacks by nature.
# What the suite needs from this machine, from their declarations (requirements.cmake):
# corvinade_requirement_<name> and the tests' requirements.h.
include(${corvinade_harness_dir}/requirements.cmake)
include_directories(${CMAKE_BINARY_DIR})

set(corvinade_launcher_target "")
set(CORVINADE_TEST_HEADERS_DIR ${CMAKE_BINARY_DIR})
if(CORVINADE_TEST_LAUNCHER)
  set(corvinade_launcher ${CORVINADE_TEST_LAUNCHER})
elseif(NOT CMAKE_CROSSCOMPILING)
  add_subdirectory(${corvinade_harness_dir}/launcher ${CMAKE_BINARY_DIR}/tests/harness/launcher)
  set(corvinade_launcher ${CMAKE_BINARY_DIR}/tests/harness/launcher/corvinade_test_launcher)
  set(corvinade_launcher_target corvinade_test_launcher)
else()
  include(ExternalProject)
  set(corvinade_launcher ${CMAKE_BINARY_DIR}/host-launcher/corvinade_test_launcher)
  ExternalProject_Add(corvinade_host_launcher
    SOURCE_DIR ${corvinade_harness_dir}/launcher
    BINARY_DIR ${CMAKE_BINARY_DIR}/host-launcher
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVINADE_WERROR=${CORVINADE_WERROR}
               -DCORVINADE_TEST_HEADERS_DIR=${CMAKE_BINARY_DIR}
    BUILD_BYPRODUCTS ${corvinade_launcher}
    INSTALL_COMMAND "")
  set(corvinade_launcher_target corvinade_host_launcher)
endif()
# How CTest starts every test of this build: the launcher, with these options (and told
# whether it runs one test, a listing or a command), then the emulator, if any. Under Wine,
# a program that Wine failed to start (status 1, nothing printed, before its tests) is
# started again, and the launcher says so.
set(corvinade_launcher_options "")
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(corvinade_launcher_options --restart-unstarted)
endif()
# What this build lacks by nature (the ABSENT_WHEN of each by-nature requirement of
# requirements.cmake), told to the launcher with every test: the launcher fails a test that
# claims to lack by nature what the build has. Decided once the build knows what it runs on,
# and before the first test. AddressSanitizer in the build's flags is one such condition.
string(REGEX MATCH "-fsanitize=[^ ]*address" corvinade_address_sanitizer "${CMAKE_CXX_FLAGS}")
macro(corvinade_decide_what_this_build_lacks)
  corvinade_decide_lacking_by_nature()
  if(corvinade_lacking_by_nature)
    list(JOIN corvinade_lacking_by_nature "," corvinade_lacking_names)
    list(APPEND corvinade_launcher_options "--lacking=${corvinade_lacking_names}")
  endif()
endmacro()

# Every test: CTest's timeout and the launcher's skip status; and, unless it only waits, a core.
set(corvinade_verdict_properties TIMEOUT ${corvinade_test_timeout} SKIP_RETURN_CODE 77)
set(corvinade_test_properties ${corvinade_verdict_properties} RESOURCE_GROUPS cores:1)

# Adds a test that runs COMMAND through the launcher, with CTest's timeout, its core, and
# any further properties given. WAITS: the test spends nearly all its time waiting (for a
# deadline to pass, or on Wine's reads of another process), so it takes no core and runs
# beside the others. FIXTURE: the command starts what later tests use, which lives on
# after it.
function(corvinade_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WAITS;FIXTURE" "" "COMMAND;PROPERTIES")
  if(NOT DEFINED corvinade_lacking_by_nature)
    message(FATAL_ERROR "test ${name} is added before the build decided what it lacks "
                        "(corvinade_decide_what_this_build_lacks)")
  endif()
  set(launcher_options ${corvinade_launcher_options})
  if(arg_FIXTURE)
    list(APPEND launcher_options --fixture)
  endif()
  add_test(NAME ${name} COMMAND ${corvinade_launcher} ${launcher_options} -- ${arg_COMMAND})
  if(arg_WAITS)
    set(properties ${corvinade_verdict_properties})
  else()
    set(properties ${corvinade_test_properties})
  endif()
  set_tests_properties(${name} PROPERTIES ${properties} ${arg_PROPERTIES})
endfunction()

# A test that only says why a group of tests cannot run here, for want of the line
# REQUIREMENT of requirements.cmake: a skip, which under CI fails unless that requirement's absence
# is by nature (the launcher decides).
function(corvinade_add_skipped_test name requirement reason)
  corvinade_add_test(${name} COMMAND ${CMAKE_COMMAND} -DREQUIREMENT=${requirement}
    "-DREASON=${reason}" -P ${corvinade_harness_dir}/verdict.cmake)
endfunction()


# The tests of a GoogleTest program, each a CTest test of its own named PREFIX and then its
# GoogleTest name, with the LABELS and the PROPERTIES given (each a single value), and
# listed in the variable <target>_TESTS for files that CTest reads later. They are listed through the
# launcher once the program links (list_tests.cmake), so a program that cannot list its
# tests, or lists none, fails the build and is named.
function(corvinade_list_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX;FILTER" "LABELS;PROPERTIES")
  set(settings ${CMAKE_CURRENT_BINARY_DIR}/${target}-listing.cmake)
  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${target}-tests.cmake)
  file(GENERATE OUTPUT ${settings} CONTENT
       "set(program [==[$<TARGET_FILE:${target}>]==])
set(launcher [==[${corvinade_launcher};${corvinade_launcher_options}]==])
set(emulator [==[${CMAKE_CROSSCOMPILING_EMULATOR}]==])
set(prefix [==[${arg_PREFIX}]==])
set(filter [==[${arg_FILTER}]==])
set(properties [==[${arg_PROPERTIES}]==])
set(labels [==[${arg_LABELS}]==])
set(working_dir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(list_variable ${target}_TESTS)
set(output [==[${tests_file}]==])
")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DSETTINGS=${settings} -P ${corvinade_harness_dir}/list_tests.cmake
    BYPRODUCTS ${tests_file} VERBATIM)
  if(corvinade_launcher_target)
    add_dependencies(${target} ${corvinade_launcher_target})
  endif()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}-include.cmake)
  # Where the listing is missing (the program did not build), a test says so and fails.
  corvinade_write_tests_or_missing(${include_file} ${tests_file} "include(\"${tests_file}\")"
    ${arg_PREFIX}${target}.TestsAreMissing "${arg_LABELS}"
    "The tests of ${target} are missing: it was not built, or its listing (${tests_file}) was removed.")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
