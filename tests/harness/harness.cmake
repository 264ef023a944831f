# The test harness: how every test of the suite is registered, run and judged. CMake's
# GoogleTest module registers each test of a program (gtest_discover_tests); our executor
# (executor/executor.cpp) is every program's CROSSCOMPILING_EMULATOR, so the module puts it
# in front of the listing and of each test, and its exit status is the verdict. CTest keeps
# the time (TIMEOUT), reads the skip (SKIP_RETURN_CODE 77) and runs one test per core (the
# resource file cores.json). docs/testing.md says what a verdict means.
#
# Included by tests/CMakeLists.txt once tests/how_tests_run.cmake has decided how this
# build's programs run here, in the variables run_RUN, run_EMULATOR, run_SANITIZERS,
# run_CANNOT_RUN, run_CANNOT_RUN_TEST, run_CANNOT_RUN_WHY, run_PREFIX, run_LABEL,
# run_GUARD_LABEL and run_PATH_PREFIX (that file says what each is). It gives:
#
#   corvinade_add_test_program(TARGET SOURCES FILE... [LIBRARIES TARGET...] [PREFIX TEXT]
#                              [FILTER FILTER] [LABELS LABEL...] [SECONDS N] [OWN_FLAGS])
#       a GoogleTest program whose tests are each a CTest test, named run_PREFIX, PREFIX,
#       then the GoogleTest name. SECONDS: each test's time (below). OWN_FLAGS: compiled
#       with flags of its own, so without the precompiled GoogleTest header.
#   corvinade_add_test(NAME COMMAND ARGUMENT... [WAITS] [SECONDS N] [NO_WINE_SERVER]
#                      [PROPERTIES ...])
#       a command through the executor, which passes on its word (verdict.cmake). WAITS: it
#       spends its time waiting, and takes no core. SECONDS: as for a program.
#   corvinade_add_cannot_run_here(NAME REQUIREMENT REASON [LABELS LABEL...])
#       a test that only says why a part of the suite cannot run here.
#   corvinade_add_tests_of(FOLDER NAME LABEL MESSAGE)
#       another build's tests in this build's run; where they are missing, NAME fails.
include(GoogleTest)
set(corvinade_harness_dir ${CMAKE_CURRENT_LIST_DIR})
# What the suite needs from the machine, and what this build lacks of it by nature
# (corvinade_lacking), from the facts just decided.
include(${corvinade_harness_dir}/requirements.cmake)
corvinade_write_requirements_header(${CMAKE_BINARY_DIR}/tests/harness/requirements.h)

# The time of a Wine step that may make the prefix, in seconds: the build's first step and
# the test run's start. The wrapper takes its steps' limits from it (two attempts at the
# prefix, then Wine's helpers), so it ends a step that hangs, and names it, before this
# time is up.
set(corvinade_wine_start_seconds 250)
if(run_RUN STREQUAL "wine")
  # Makes the Wine prefix (18 s here, idle, most of it waiting: docs/platforms.md). The
  # wrapper's lock makes whatever runs first make it, and the others wait; as a step of
  # its own, defined before the tests' others so that Ninja starts it first, it is ready
  # when the first program is listed. Where Wine cannot make a whole prefix in two
  # attempts, or hangs at it past the wrapper's limit, this step fails, with Wine's words
  # and the prefix's path, and what waited for it fails at once.
  add_custom_target(corvinade_wine_prefix ALL
    COMMAND ${CMAKE_COMMAND} -E env CORVINADE_TEST_SECONDS=${corvinade_wine_start_seconds}
            ${run_EMULATOR} --prepare VERBATIM)
endif()

# A test's time, in seconds: CTest's TIMEOUT for it, and what it is told in
# CORVINADE_TEST_SECONDS. A program or command says its own where it is added (SECONDS),
# where its tests are slow by design; all others have the default: 10 natively, 60 under
# qemu or Wine, where every start costs more. CTest kills a test that overruns, with
# everything that it started, and names it. A program that the test starts and waits for is
# killed sooner, after a fifth of the test's time (the process runners, tests/support/
# processes.h), so that the test fails by its own checks, named.
set(corvinade_default_seconds 10)
if(NOT run_RUN STREQUAL "native")
  set(corvinade_default_seconds 60)
endif()

# Tests run in parallel, one per core: the test presets give CTest this file, which lists
# this machine's cores, and each test takes one of them (RESOURCE_GROUPS).
cmake_host_system_information(RESULT corvinade_cores QUERY NUMBER_OF_LOGICAL_CORES)
file(WRITE ${CMAKE_BINARY_DIR}/cores.json
     "{\"version\": {\"major\": 1, \"minor\": 0},\n"
     " \"local\": [{\"cores\": [{\"id\": \"all\", \"slots\": ${corvinade_cores}}]}]}\n")

# GoogleTest: the installed package on the build machine; for a cross-build (to Windows,
# or to arm64 Linux), built here from Debian's sources (package googletest) with the
# cross-compiler.
if(CMAKE_CROSSCOMPILING)
  set(CORVINADE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
      "GoogleTest's sources, built with the cross-compiler")
  if(NOT EXISTS ${CORVINADE_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${CORVINADE_GOOGLETEST_SOURCE}: install "
                        "Debian's googletest, or configure with -DCORVINADE_BUILD_TESTS=OFF.")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${CORVINADE_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest_main)  # GoogleTest 1.11 and later name them so themselves
    add_library(GTest::gtest_main ALIAS gtest_main)
    add_library(GTest::gtest ALIAS gtest)
  endif()
  # Without optimisation or debug information: it checks nothing of ours, and builds in
  # three fifths of the time.
  target_compile_options(gtest PRIVATE -O0 -g0)
  target_compile_options(gtest_main PRIVATE -O0 -g0)
else()
  # GLOBAL: the test programs that the build adds, in other folders, link it too.
  find_package(GTest REQUIRED GLOBAL)
endif()

# Test code is compiled with line tables (-g1) rather than full debug information: a
# backtrace still names files and lines, and it builds in two thirds of the time. The
# sources' root and the build folder hold what tests include.
add_library(corvinade_test_flags INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT MSVC)
  target_compile_options(corvinade_test_flags INTERFACE $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
endif()
target_include_directories(corvinade_test_flags INTERFACE ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
target_link_libraries(corvinade_test_flags INTERFACE corvinade_warnings)

# GoogleTest's header, precompiled once for the test programs built with the build's flags.
add_library(corvinade_gtest_header OBJECT ${corvinade_harness_dir}/precompiled.cpp)
target_link_libraries(corvinade_gtest_header PRIVATE GTest::gtest corvinade_test_flags)
target_precompile_headers(corvinade_gtest_header PRIVATE <gtest/gtest.h>)
if(CMAKE_CROSSCOMPILING)
  # GoogleTest built here is the largest file of the build, and every test program waits
  # for it to link. Ninja starts ready steps in the order of its build file, where it comes
  # last; so the test programs' compiling waits for it instead (through a custom target:
  # a library as a dependency would not hold back compiling), and it starts first.
  add_custom_target(corvinade_googletest_first)
  add_dependencies(corvinade_googletest_first gtest gtest_main)
  add_dependencies(corvinade_gtest_header corvinade_googletest_first)
endif()

# The executor runs on this machine: a cross build makes it with this machine's compiler,
# as a project of its own; the Windows build that a Linux build makes is given the Linux
# build's (CORVINADE_TEST_EXECUTOR).
set(CORVINADE_TEST_HEADERS_DIR ${CMAKE_BINARY_DIR})
set(corvinade_executor_target "")
if(CORVINADE_TEST_EXECUTOR)
  set(corvinade_executor ${CORVINADE_TEST_EXECUTOR})
  get_filename_component(corvinade_keeper ${CORVINADE_TEST_EXECUTOR} DIRECTORY)
  set(corvinade_keeper ${corvinade_keeper}/corvinade_wine_keeper)
elseif(NOT CMAKE_CROSSCOMPILING)
  add_subdirectory(${corvinade_harness_dir}/executor ${CMAKE_BINARY_DIR}/tests/harness/executor)
  set(corvinade_executor $<TARGET_FILE:corvinade_test_executor>)
  set(corvinade_keeper $<TARGET_FILE:corvinade_wine_keeper>)
  set(corvinade_executor_target corvinade_test_executor corvinade_wine_keeper)
else()
  include(ExternalProject)
  set(corvinade_executor ${CMAKE_BINARY_DIR}/host-executor/corvinade_test_executor)
  set(corvinade_keeper ${CMAKE_BINARY_DIR}/host-executor/corvinade_wine_keeper)
  ExternalProject_Add(corvinade_host_executor
    SOURCE_DIR ${corvinade_harness_dir}/executor
    BINARY_DIR ${CMAKE_BINARY_DIR}/host-executor
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVINADE_WERROR=${CORVINADE_WERROR}
               -DCORVINADE_TEST_HEADERS_DIR=${CMAKE_BINARY_DIR}
    BUILD_BYPRODUCTS ${corvinade_executor} ${corvinade_keeper}
    INSTALL_COMMAND "")
  set(corvinade_executor_target corvinade_host_executor)
endif()
# The build's first step starts its Wine steps through the keeper.
if(TARGET corvinade_wine_prefix AND corvinade_executor_target)
  add_dependencies(corvinade_wine_prefix ${corvinade_executor_target})
endif()
# What starts every test: the executor, told what this build lacks by nature; then the
# emulator, where there is one (under Wine, the wrapper, which also starts again what Wine
# failed to start).
set(corvinade_executor_command ${corvinade_executor})
if(corvinade_lacking)
  list(JOIN corvinade_lacking "," corvinade_lacking_option)
  list(APPEND corvinade_executor_command "--lacking=${corvinade_lacking_option}")
endif()
list(APPEND corvinade_executor_command --)
# Under Wine, every test shares one Wine server (below).
set(corvinade_wine_fixture "")
if(run_RUN STREQUAL "wine")
  set(corvinade_wine_fixture FIXTURES_REQUIRED corvinade_wine_server)
endif()

# The properties of every test: its time, the executor's skip status, and a core unless it
# only waits.
function(corvinade_test_properties variable seconds waits)
  if(NOT seconds)
    set(seconds ${corvinade_default_seconds})
  endif()
  set(properties TIMEOUT ${seconds} ENVIRONMENT CORVINADE_TEST_SECONDS=${seconds}
                 SKIP_RETURN_CODE 77)
  if(NOT waits)
    list(APPEND properties RESOURCE_GROUPS cores:1)
  endif()
  set(${variable} ${properties} PARENT_SCOPE)
endfunction()

function(corvinade_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WAITS;NO_WINE_SERVER" "SECONDS" "COMMAND;PROPERTIES")
  # --command: it is no GoogleTest program, whatever its arguments say; the test's name is
  # what the executor's verdict names.
  set(executor ${corvinade_executor_command})
  list(INSERT executor 1 --command=${run_PREFIX}${name})
  add_test(NAME ${run_PREFIX}${name} COMMAND ${executor} ${arg_COMMAND})
  corvinade_test_properties(properties "${arg_SECONDS}" "${arg_WAITS}")
  if(NOT arg_NO_WINE_SERVER)
    list(APPEND properties ${corvinade_wine_fixture})
  endif()
  set_tests_properties(${run_PREFIX}${name} PROPERTIES ${properties} ${arg_PROPERTIES})
endfunction()

# LABELS: its labels; by default, the build's own (run_LABEL), so that a selection by
# label (ctest -L windows, tests/under-load.sh) does not miss it.
function(corvinade_add_cannot_run_here name requirement reason)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "LABELS")
  set(labels ${run_LABEL})
  if(arg_LABELS)
    set(labels ${arg_LABELS})
  endif()
  set(properties "")
  if(labels)
    set(properties PROPERTIES LABELS "${labels}")
  endif()
  corvinade_add_test(${name} NO_WINE_SERVER COMMAND ${CMAKE_COMMAND} -DREQUIREMENT=${requirement}
    "-DREASON=${reason}" -P ${corvinade_harness_dir}/verdict.cmake ${properties})
endfunction()

# A file that CTest reads brings in the other build's tests; where they are missing (that
# build failed, was not built yet, or its files were removed), it adds instead the test
# NAME, which fails and says MESSAGE: what was asked for must not vanish from the run. It
# runs through the executor, with the default time, as every test does. The message is the
# test's argument, so that no character of a path in it can break its command.
function(corvinade_add_tests_of folder name label message)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${run_PREFIX}${name}-include.cmake)
  set(test ${run_PREFIX}${name})
  string(CONCAT content
       "if(EXISTS \"${folder}/CTestTestfile.cmake\")\n"
       "  subdirs(\"${folder}\")\n"
       "else()\n"
       "  add_test(${test} [==[${corvinade_executor}]==] --command=${test} -- sh -c [==[printf '%s\\n' \"$0\"; exit 1]==] [==[${message}]==])\n"
       "  set_tests_properties(${test} PROPERTIES LABELS \"${label}\" TIMEOUT ${corvinade_default_seconds}\n"
       "                       ENVIRONMENT CORVINADE_TEST_SECONDS=${corvinade_default_seconds})\n"
       "endif()\n")
  file(GENERATE OUTPUT "${include_file}" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

function(corvinade_add_test_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "OWN_FLAGS" "PREFIX;FILTER;SECONDS"
                        "SOURCES;LIBRARIES;LABELS")
  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} GTest::gtest_main corvinade_test_flags)
  # Compiled as one file: GoogleTest's templates are then instantiated once per program
  # rather than once per source, which takes two fifths off the time to build it.
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  if(NOT arg_OWN_FLAGS)
    target_precompile_headers(${target} REUSE_FROM corvinade_gtest_header)
  endif()
  if(run_RUN STREQUAL "nowhere")
    return()
  endif()
  if(corvinade_executor_target)
    add_dependencies(${target} ${corvinade_executor_target})
  endif()
  set_target_properties(${target} PROPERTIES
                        CROSSCOMPILING_EMULATOR "${corvinade_executor_command};${run_EMULATOR}")
  corvinade_test_properties(properties "${arg_SECONDS}" OFF)
  # Names as GoogleTest gives them (no "pretty" renaming of parameters), listed within
  # corvinade_listing_seconds (not a test's SECONDS), which under Wine includes starting a
  # Wine server, and from which the Wine wrapper takes its steps' limits.
  gtest_discover_tests(${target} TEST_PREFIX "${run_PREFIX}${arg_PREFIX}" TEST_FILTER ${arg_FILTER}
    NO_PRETTY_TYPES NO_PRETTY_VALUES DISCOVERY_TIMEOUT ${corvinade_listing_seconds}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${properties} ${corvinade_wine_fixture})
  # The module's file of the tests: the first of this target's (gtest_discover_tests is
  # called once for each).
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} "-DTESTS_FILE=${CMAKE_CURRENT_BINARY_DIR}/${target}[1]_tests.cmake"
            -P ${corvinade_harness_dir}/no_skip_expression.cmake VERBATIM)
  # A property whose value is a list cannot pass through the module: the labels are set by
  # a file that CTest reads after the program's tests. A program that was not built has,
  # instead of its tests, the module's failing test TARGET_NOT_BUILT, which CTest runs as it
  # stands (no executor, no prefix): it gets the program's labels, so that a selection by
  # label does not miss it, and a time.
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${target}-labels.cmake)
  file(WRITE ${labels_file}
       "foreach(test IN LISTS ${target}_TESTS)\n"
       "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${arg_LABELS}\")\n"
       "endforeach()\n"
       "if(NOT EXISTS \"${CMAKE_CURRENT_BINARY_DIR}/${target}[1]_tests.cmake\")\n"
       "  set_tests_properties(${target}_NOT_BUILT PROPERTIES LABELS \"${arg_LABELS}\"\n"
       "                       TIMEOUT ${corvinade_default_seconds})\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()


# ---- This build's own tests -------------------------------------------------------------

if(run_RUN STREQUAL "nowhere")
  corvinade_add_cannot_run_here(${run_CANNOT_RUN_TEST} ${run_CANNOT_RUN} "${run_CANNOT_RUN_WHY}")
elseif(run_RUN STREQUAL "wine")
  # Every test under Wine shares one Wine server, started before the first and stopped
  # after the last. What the first starts lives on, so it runs without the executor.
  add_test(NAME ${run_PREFIX}StartWineServer COMMAND ${run_EMULATOR} --start-server)
  add_test(NAME ${run_PREFIX}StopWineServer COMMAND ${run_EMULATOR} --stop-server)
  set_tests_properties(${run_PREFIX}StartWineServer PROPERTIES LABELS "${run_LABEL}"
                       TIMEOUT ${corvinade_wine_start_seconds}
                       ENVIRONMENT CORVINADE_TEST_SECONDS=${corvinade_wine_start_seconds}
                       FIXTURES_SETUP corvinade_wine_server)
  set_tests_properties(${run_PREFIX}StopWineServer PROPERTIES LABELS "${run_LABEL}"
                       TIMEOUT ${corvinade_default_seconds}
                       ENVIRONMENT CORVINADE_TEST_SECONDS=${corvinade_default_seconds}
                       FIXTURES_CLEANUP corvinade_wine_server)
endif()
if(NOT run_RUN STREQUAL "nowhere")
  # It reads every test of the build from CTest, in 2.5 s here (in more than ten under
  # load).
  corvinade_add_test(harness.EveryTestIsJudgedByTheExecutor NO_WINE_SERVER SECONDS 60
    COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR}
            -DWORK=${CMAKE_BINARY_DIR}/tests/harness/registration
            -P ${corvinade_harness_dir}/check_registration.cmake
    PROPERTIES LABELS "harness;${run_LABEL}")
  # The harness's self-tests: each breaks a rule on purpose and checks how it ended.
  add_subdirectory(${corvinade_harness_dir}/self_tests ${CMAKE_BINARY_DIR}/tests/harness/self_tests)
endif()
