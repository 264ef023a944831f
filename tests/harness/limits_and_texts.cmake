# The test harness's time limits and texts, each stated once, here. C++ reads them through
# the header that corvinade_write_harness_header() writes (tests/harness/harness.h in the
# build folder): the watchdog (watchdog/), the launcher (launcher/) and cannot_run_here.h.
# CMake reads them here: CMakeLists.txt for CTest's timeout, the self-tests
# (self_tests/self_tests.cmake) for the texts that they look for, listing.cmake and
# verdict.cmake.
cmake_policy(VERSION 3.25)

# Time limits, in seconds (C++: k<Name>Seconds).
# - Test: every test, kept by its own program (the watchdog). A test that overruns is named;
#   a program that it waits for is killed and it goes on for WrapUp more, to fail and clean
#   up after itself; otherwise its program ends at once.
# - SlowTest: a test that is slow by design (AllowSlowTest()).
# - Backstop: the launcher stops a test, all its starts together, and everything that it
#   started, for what a program cannot stop by itself (one that never gets going, an
#   emulator that spins).
# - Settle: when a test's program has ended, what it started has this long to end by itself
#   before the launcher names and kills it and fails the test. Wine tells a program that the
#   process it ended has ended once it has signalled it, before the kernel has ended it.
# - CTest: CTest's own timeout, for a launcher that cannot end.
set(corvinade_limits Test SlowTest WrapUp Settle Backstop CTest)
set(corvinade_limit_Test 5)
set(corvinade_limit_SlowTest 90)
set(corvinade_limit_WrapUp 3)
set(corvinade_limit_Settle 1)
set(corvinade_limit_Backstop 120)
set(corvinade_limit_CTest 140)

# Texts (C++: kText_<name>). A semicolon would split one as a CMake list, so none holds one.
set(corvinade_texts "")
macro(corvinade_text name text)
  set(corvinade_text_${name} "${text}")
  list(APPEND corvinade_texts ${name})
endmacro()
# The watchdog's: "[ DEADLINE ] Suite.Test did not finish within 5 s", then what was done.
corvinade_text(deadline "[ DEADLINE ]")
corvinade_text(overran "did not finish within")
corvinade_text(stopped ": stopped. A faulting access run again and again (a broken fault guard), or a wait that never ends.")
corvinade_text(childKilled ": the program that it started was killed, and the test goes on to fail.")
corvinade_text(overranFailure "The test overran its deadline, and the program that it started was killed.")
corvinade_text(leftRunning "process(es) that it started running, and they were killed")
# What the harness's self-tests print (self_tests/rule_breaker.cpp, check_script.cmake), and
# the reason of the skips that they plant.
corvinade_text(wentOn "The test went on after the program that it started had ended.")
corvinade_text(checksWork "the check's work")
corvinade_text(planted "planted by the harness's own check")
# The launcher's: its verdict, a listing's names, and why it failed a test.
corvinade_text(verdict "[ VERDICT  ]")
corvinade_text(plan "[ PLAN     ]")
corvinade_text(listed "[ LISTED   ]")
corvinade_text(restart "RESTART:")
corvinade_text(notStarted "before it started its tests")
corvinade_text(exited "exited with status")
corvinade_text(startOf "of at most")
corvinade_text(listsNoTests "lists no tests")
corvinade_text(notAlone "where it must hold")
corvinade_text(passedButExited "its record says that it passed, but its program")
corvinade_text(failedButExited "its record says that it failed, yet its program")
corvinade_text(skippedBecause "it skipped:")
corvinade_text(skippedSilently "it skipped, giving no reason")
corvinade_text(didNotRun "its record says that it did not run")
corvinade_text(ignores "ignores")
corvinade_text(endedEarly "before its tests had ended: it exited or crashed in the middle of a test")
corvinade_text(unsaid "without saying that it reached its end")
corvinade_text(notEndedWithin "did not end within")
corvinade_text(gotSignal "the launcher got signal")
# A listing's readers' (listing.cmake).
corvinade_text(noPlan "states no plan")
corvinade_text(registeredOfPlan "test(s) were registered, where its plan says")
corvinade_text(ciFailure "CI is set, and this part of the suite must run here, but cannot:")
corvinade_text(claimsByNature "claims that this machine lacks it by nature, but this build has it")
# A skip's (cannot_run_here.h, verdict.cmake): "[by nature: NAME] cannot run here: it needs
# ..." where the machine cannot run it by its nature.
corvinade_text(byNature "[by nature:")
corvinade_text(cannotRunHere "cannot run here: it needs")

foreach(name IN LISTS corvinade_texts)
  if(corvinade_text_${name} MATCHES ";")
    message(FATAL_ERROR "tests/harness/limits_and_texts.cmake: the text ${name} holds a semicolon")
  endif()
endforeach()

# Writes the limits and texts for C++ to `path`.
function(corvinade_write_harness_header path)
  set(lines "")
  foreach(name IN LISTS corvinade_limits)
    string(APPEND lines "inline constexpr int k${name}Seconds = ${corvinade_limit_${name}};\n")
  endforeach()
  foreach(name IN LISTS corvinade_texts)
    string(APPEND lines "inline constexpr char kText_${name}[] = R\"__(${corvinade_text_${name}})__\";\n")
  endforeach()
  file(CONFIGURE OUTPUT ${path} CONTENT
"// Written from tests/harness/limits_and_texts.cmake: the test harness's time limits and texts.
#ifndef CORVINADE_TESTS_HARNESS_HARNESS_H
#define CORVINADE_TESTS_HARNESS_HARNESS_H

namespace corvinade::test {

@lines@
static_assert(kSlowTestSeconds + 2 * kWrapUpSeconds < kBackstopSeconds,
              \"a slow test must fail by itself before the launcher stops it\");
static_assert(kBackstopSeconds + 10 < kCTestSeconds,
              \"the launcher must stop a test, and end what it started, before CTest does\");

}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_HARNESS_HARNESS_H
" @ONLY)
endfunction()
