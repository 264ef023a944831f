# The harness's self-tests: each breaks one of its rules on purpose and checks that the
# rule caught it. Each runs, through the launcher as CTest runs a test, a test of the rule
# breaker (rule_breaker.cpp) or a command that breaks a rule, and fails unless the launcher
# gave the self-test's verdict, with the texts that it must print and none that it must not
# (run_self_test.cmake). CMakeLists.txt adds a CTest test, harness.<NAME>, for each one that
# its build runs. docs/testing.md lists the rules, each with its self-tests, and
# remove_each_rule.py removes each rule in turn and checks that they go red.
#
#   corvinade_self_test(NAME
#     [RUNS posix|windows|native]  where it runs (native: the build for this machine only);
#                                  every build by default. What only the launcher decides
#                                  runs in the Linux builds: Wine changes nothing of it
#     what it runs: TEST NAME [UNLISTED]  a test of the rule breaker (by default, NAME), or
#                                  one that it does not list, on purpose
#                   LISTING [FILTER F] | EMPTY  the rule breaker's listing, or that of a
#                                  program of no tests (lists_no_tests.cpp)
#                   SCRIPT ARGS... verdict.cmake, a test that cannot run here
#                   CHECK ARGS...  check_script.cmake, a check script
#                   SHELL LINE     sh -c LINE
#                   MISSING_PROGRAM  a program that does not exist
#                   READS LINE... [READS_FAILS]  the build's listing reader (list_tests.cmake),
#                                  over a listing of these lines (that then fails)
#                   LISTS_WITH VARIABLE=VALUE...  the build's listing reader over the rule
#                                  breaker, with and without these variables in its
#                                  environment: both must register the same tests
#                   DECLARES LINE...  EveryRuleBreakerTestHasASelfTest over these declarations
#                                  (DECLARED_SELF_TESTS names this file)
#                   MISSING        CTest, where the tests that a build brings in are missing
#                   STOP_SERVER    the Wine wrapper's --stop-server, with a server that will
#                                  not stop
#                   PREFIX_FAILS N the Wine wrapper's --prepare, with a Wine whose first N
#                                  "wineboot -i" leave the prefix half made
#     [BEFORE LINE]                a shell line run before the test's or listing's program
#     [RESTART_UNSTARTED]          the launcher restarts what Wine failed to start (as the
#                                  Windows build's tests always are)
#     [LACKING NAME,...]           what the launcher is told this build lacks by nature
#                                  (nothing, whatever this build lacks, unless it says)
#     [BACKSTOP SECONDS]           a backstop shorter than every test's
#     [PROOFS_IN FOLDER]           where the launcher is told to make its folder
#     [FIXTURE]                    the command is a fixture (--fixture)
#     [LEAVES]                     the command wrote to left.pid the number of a process
#                                  that it started, which must live on after the launcher
#     [VERDICT skipped|passed|killed]  failed by default; killed: the launcher itself was
#     [PRINTS TEXT...] [NOT_PRINTS TEXT...]
#     [ENV VARIABLE=VALUE...]      CI is unset unless it sets it
#     [BEATS]                      a helper that the test starts beats: it must end with it
#     [WAITS])                     it waits seconds for a deadline: it takes no core
#
#   corvinade_self_test_helpers(TEST...)   tests of the rule breaker that other tests start
#
# Every self-test also checks that the launcher left no folder of its own behind. The texts
# of tests/harness/limits_and_texts.cmake are ${<name>} here, and its limits
# ${corvinade_limit_<Name>}.

# The deadline stops a test that spins, kills a program that its test started and lets the
# test go on, and ends a death test's child and a helper with the program.
corvinade_self_test(RuleBreaker.ATestThatSpinsIsStoppedAndNamed WAITS
  PRINTS "${deadline} RuleBreaker.ATestThatSpinsIsStoppedAndNamed ${overran} 1 s${stopped}")
corvinade_self_test(RuleBreaker.EveryTestHasADeadline WAITS
  PRINTS "${deadline} RuleBreaker.EveryTestHasADeadline ${overran} ${corvinade_limit_Test} s${stopped}")
corvinade_self_test(RuleBreaker.AProgramThatItStartedIsKilledAndTheTestGoesOn WAITS
  PRINTS "${deadline} RuleBreaker.AProgramThatItStartedIsKilledAndTheTestGoesOn ${overran} 1 s${childKilled}"
         "${wentOn}" "${overranFailure}"
         "[  FAILED  ] RuleBreaker.AProgramThatItStartedIsKilledAndTheTestGoesOn")
corvinade_self_test(RuleBreaker.ADeathTestWhoseChildNeverEndsIsStoppedAndNamed WAITS BEATS
  PRINTS "${deadline} RuleBreaker.ADeathTestWhoseChildNeverEndsIsStoppedAndNamed ${overran} 3 s${stopped}")
corvinade_self_test(RuleBreaker.AHelperThatNeverEndsEndsWithTheProgram WAITS BEATS
  PRINTS "${deadline} RuleBreaker.AHelperThatNeverEndsEndsWithTheProgram ${overran} 1 s${stopped}")

# A program that crashes while a helper that its test started runs, and a test that returns
# while its helper runs, for every way in which a test may start one.
# On Linux they spend their time waiting: for the settling second, and for the beats to
# stop (under Wine, starting the helper takes a core).
foreach(start Started Forked Spawned ShellJob Detached OtherUser)
  set(where posix)
  set(waits WAITS)
  if(start STREQUAL "Started")
    set(where windows)
    set(waits "")
  endif()
  corvinade_self_test(Helpers/HelperTest.ItsProgramCrashes/${start} RUNS ${where} BEATS ${waits}
    PRINTS "[ RUN      ] Helpers/HelperTest.ItsProgramCrashes/${start}")
  corvinade_self_test(Helpers/HelperTest.ItsTestReturns/${start} RUNS ${where} BEATS ${waits}
    PRINTS "1 ${leftRunning}")
endforeach()
# What ends by itself within the settling time after its command has ended (as a Windows
# process that Wine has been told to end does) is not left running.
corvinade_self_test(AProcessThatEndsJustAfterItsCommandPasses RUNS native
  SHELL "sleep 0.3 & : >\"$CORVINADE_PASSED_FILE\"" VERDICT passed NOT_PRINTS "${leftRunning}")
# What a fixture (the Wine server) or a listing (which may start the server that the next
# listings use) starts lives on.
corvinade_self_test(AFixtureLeavesWhatItStarted RUNS native FIXTURE LEAVES VERDICT passed
  SHELL "sleep 30 </dev/null >/dev/null 2>&1 & echo $! >left.pid && : >\"$CORVINADE_PASSED_FILE\"")
corvinade_self_test(AListingLeavesWhatItStarted RUNS native LISTING LEAVES VERDICT passed
  BEFORE "sleep 30 </dev/null >/dev/null 2>&1 & echo $! >left.pid")

# The backstop stops a command, and what it started, that never ends; one backstop covers
# all of a program's starts together. A signal to the launcher stops them too.
corvinade_self_test(TheBackstopStopsACommandThatNeverEnds RUNS native WAITS BACKSTOP 1
  SHELL "sleep 30 & exec sleep 30" PRINTS "${notEndedWithin} 1 s" "it left 1 ${leftRunning}")
corvinade_self_test(OneBackstopForAllStarts RUNS native RESTART_UNSTARTED WAITS BACKSTOP 2
  TEST RuleBreaker.Passes ENV CORVINADE_HARNESS_EXIT_BEFORE_TESTS=slowly
  PRINTS "${restart} " "${notEndedWithin} 2 s")
foreach(signal INT TERM HUP QUIT)
  corvinade_self_test(ASignalToTheLauncherStopsTheCommand/${signal} RUNS native
    SHELL "kill -${signal} $PPID && exec sleep 30" PRINTS "${gotSignal}")
endforeach()
# The launcher killed (as by CTest's own timeout) takes its command with it.
corvinade_self_test(AKilledLauncherTakesItsCommandWithIt RUNS native VERDICT killed BEATS
  SHELL "echo . >>heartbeat.txt && kill -KILL $PPID && while :\ndo echo . >>heartbeat.txt && sleep 0.05\ndone")
# A command that cannot be started, and a launcher that cannot make its folder, fail.
corvinade_self_test(ACommandThatCannotStartFails RUNS native MISSING_PROGRAM
  PRINTS "cannot start ")
corvinade_self_test(AFolderForTheRecordsThatCannotBeMadeFails RUNS native PROOFS_IN no-such-folder
  SHELL ": >\"$CORVINADE_PASSED_FILE\"" PRINTS "cannot make a folder for the test's records")

# A program that ends in the middle of a test, or that passes and then exits with status 1,
# or fails and then exits with status 0, fails; where the launcher restarts a program that
# Wine failed to start, one that started its tests is never started again.
corvinade_self_test(RuleBreaker.EndsWithStatusZeroInTheMiddle
  PRINTS "${exited} 0 ${endedEarly}")
corvinade_self_test(RuleBreaker.EndsWithStatusOneInTheMiddle RESTART_UNSTARTED
  PRINTS "${exited} 1 ${endedEarly}" NOT_PRINTS "${restart}")
corvinade_self_test(RuleBreaker.ItsChildEndsNormallyThenItEndsInTheMiddle
  PRINTS "${exited} 0 ${endedEarly}")
corvinade_self_test(EndsSilentlyWithStatusOneInTheMiddleIsNotStartedAgain RESTART_UNSTARTED
  TEST RuleBreaker.EndsWithStatusOneInTheMiddle ENV CORVINADE_HARNESS_SILENT=1
  PRINTS "${exited} 1 ${endedEarly}" NOT_PRINTS "${restart}")
corvinade_self_test(RuleBreaker.PassesButItsProgramExitsWithStatusOne
  PRINTS "${passedButExited} ${exited} 1")
corvinade_self_test(RuleBreaker.FailsButItsProgramExitsWithStatusZero
  PRINTS "${failedButExited} ${exited} 0")

# Wine's failure to start a program (status 1, nothing printed, before the tests) is
# started again, twice; a crash of our own before the tests, or another status (each on the
# first start only, so that a restart would pass), or status 1 with something printed, fails
# at once; and where the launcher is not told to restart (a build that runs no Wine), nothing
# is started again.
corvinade_self_test(ExitsBeforeItsTestsIsStartedAgain RESTART_UNSTARTED
  TEST RuleBreaker.ATestThatSpinsIsStoppedAndNamed ENV CORVINADE_HARNESS_EXIT_BEFORE_TESTS=1
  PRINTS "${restart} " "start 2 ${startOf} 3" "start 3 ${startOf} 3"
         "${exited} 1 ${notStarted}." NOT_PRINTS "start 4 ")
corvinade_self_test(CrashBeforeItsTestsIsNotStartedAgain RESTART_UNSTARTED
  TEST RuleBreaker.Passes ENV CORVINADE_HARNESS_CRASH_ONCE_BEFORE_TESTS=crashed-once
  PRINTS "${notStarted}" NOT_PRINTS "${restart}")
corvinade_self_test(ExitsWithStatusTwoBeforeItsTestsIsNotStartedAgain RESTART_UNSTARTED
  TEST RuleBreaker.Passes ENV CORVINADE_HARNESS_EXIT_2_ONCE_BEFORE_TESTS=exited-once
  PRINTS "${exited} 2 ${notStarted}" NOT_PRINTS "${restart}")
corvinade_self_test(SaysWhyAndExitsBeforeItsTestsIsNotStartedAgain RESTART_UNSTARTED
  TEST RuleBreaker.Passes ENV CORVINADE_HARNESS_EXIT_BEFORE_TESTS=saying-why
  PRINTS "${exited} 1 ${notStarted}" NOT_PRINTS "${restart}")
corvinade_self_test(WhatAStartLeavesIsEndedBeforeTheNext RUNS native RESTART_UNSTARTED TEST RuleBreaker.Passes
  ENV CORVINADE_HARNESS_EXIT_1_ONCE_BEFORE_TESTS=exited-once
  BEFORE "[ -e left-once ] || { : >left-once && sleep 30 </dev/null >/dev/null 2>&1 & }"
  VERDICT passed PRINTS "${restart} ")
corvinade_self_test(ExitsBeforeItsTestsIsNotStartedAgainUnlessTold RUNS posix
  TEST RuleBreaker.Passes ENV CORVINADE_HARNESS_EXIT_BEFORE_TESTS=1
  PRINTS "${exited} 1 ${notStarted}" NOT_PRINTS "${restart}")

# Nothing vanishes: a program, or a filter, that leaves no test; a test's record that does
# not hold that test alone; a listing whose program fails; a listing that its reader does
# not register whole, by the plan that the launcher reads from the program's own record;
# and tests that are missing.
corvinade_self_test(ListsNoTests EMPTY PRINTS "${listsNoTests}")
corvinade_self_test(FilterRemovesEveryTest LISTING FILTER NoSuchSuite.* PRINTS "${listsNoTests}")
corvinade_self_test(FilterMatchesNoTest TEST NoSuchSuite.NoSuchTest UNLISTED
  PRINTS "${notAlone} NoSuchSuite.NoSuchTest alone")
corvinade_self_test(ARecordThatHoldsAnotherTestToo TEST RuleBreaker.Passes
  BEFORE "set -- \"$@\" --gtest_filter=RuleBreaker.Passes:SkipsInItsSetUp.AnyTest"
  PRINTS "${notAlone} RuleBreaker.Passes alone")
corvinade_self_test(ARecordThatHoldsAnotherTestInstead RUNS native TEST RuleBreaker.Passes
  BEFORE "set -- \"$@\" --gtest_filter=RuleBreaker.DISABLED_PassesWhenItRuns"
  PRINTS "${notAlone} RuleBreaker.Passes alone")
# The proofs that a test leaves are the launcher's, whatever the environment holds.
corvinade_self_test(AProofInTheEnvironmentIsNotTheLaunchers RUNS native TEST RuleBreaker.Passes
  ENV TEST_PREMATURE_EXIT_FILE=elsewhere VERDICT passed)
corvinade_self_test(AListingWhoseProgramExitsWithStatusOne LISTING
  ENV CORVINADE_HARNESS_EXIT_1_AT_END=1 PRINTS "${exited} 1")
corvinade_self_test(AListingPlansWhatItsRecordHolds LISTING FILTER RuleBreaker.Passes
  VERDICT passed PRINTS "${plan} 1\n${listed} RuleBreaker.Passes\n")
corvinade_self_test(AReaderRegistersEveryListedTest RUNS native VERDICT passed
  READS "${plan} 3" "${listed} Suite.First" "${listed} Values/Suite.Second/0"
        "${listed} Suite/0.Third")
corvinade_self_test(AReaderOfAListingThatFailedFails RUNS native READS_FAILS
  READS "${plan} 1" "${listed} Suite.First" PRINTS "cannot be listed")
corvinade_self_test(AReaderThatRegistersLessThanThePlanFails RUNS native
  READS "${plan} 3" "${listed} Suite.First" "${listed} Suite.Second"
  PRINTS "2 ${registeredOfPlan} 3")
corvinade_self_test(AListingWithoutAPlanFails RUNS native READS "${listed} Suite.First"
  PRINTS "${noPlan}")
corvinade_self_test(TestsThatAreMissingFail RUNS native MISSING
  PRINTS "harness.TestsAreMissing" "The tests of the self-test are missing: ${planted}.")

# A test passes only where its record says that it ran: a disabled test runs, so a failing
# one fails, and one that did not run (asked not to, after the launcher asked it to) fails.
corvinade_self_test(ADisabledTestRuns RUNS posix TEST RuleBreaker.DISABLED_PassesWhenItRuns
  VERDICT passed PRINTS "[       OK ] RuleBreaker.DISABLED_PassesWhenItRuns")
corvinade_self_test(AFailingDisabledTestFails RUNS posix TEST RuleBreaker.DISABLED_FailsWhenItRuns
  PRINTS "${planted}" "[  FAILED  ] RuleBreaker.DISABLED_FailsWhenItRuns")
corvinade_self_test(ATestThatDidNotRunFails RUNS posix TEST RuleBreaker.DISABLED_FailsWhenItRuns
  BEFORE "set -- \"$@\" --gtest_also_run_disabled_tests=0"
  PRINTS "${didNotRun} (status \"notrun\")")

# Neither the shell that builds nor the shell that tests changes which tests exist or which
# test runs, or how often: GoogleTest's variables (a filter, shards, repeats) and Bazel's
# filter are the launcher's to drop, for a listing and for a test alike.
corvinade_self_test(TheShellThatTestsSelectsNothing RUNS native TEST RuleBreaker.Passes VERDICT passed
  ENV GTEST_FILTER=-* TESTBRIDGE_TEST_ONLY=-* GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=1
      GTEST_REPEAT=0
  PRINTS "[       OK ] RuleBreaker.Passes" "${ignores} ")
corvinade_self_test(TheShellThatBuildsSelectsNothing RUNS native VERDICT passed
  LISTS_WITH GTEST_FILTER=RuleBreaker.Passes TESTBRIDGE_TEST_ONLY=RuleBreaker.Passes
             GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=1)

# A part that cannot run here: a skip, or under CI a failure; by nature, where the build
# says that it lacks it, a skip even then; a by-nature skip for want of what the build has
# fails, CI or not.
corvinade_self_test(CannotRunHereFailsUnderCI TEST RuleBreaker.APartThatCannotRunHere
  ENV CI=true PRINTS "${ciFailure} ${skippedBecause}" "${planted}")
corvinade_self_test(CannotRunHereSkipsWithoutCI TEST RuleBreaker.APartThatCannotRunHere
  VERDICT skipped NOT_PRINTS "${ciFailure}")
# CI is set where it holds anything but a word for false, in any case.
foreach(word 0 False no OFF EMPTY)
  set(value ${word})
  if(word STREQUAL "EMPTY")
    set(value "")
  endif()
  corvinade_self_test(CannotRunHereSkipsWhereCIIs/${word} RUNS native TEST RuleBreaker.APartThatCannotRunHere
    ENV CI=${value} VERDICT skipped NOT_PRINTS "${ciFailure}")
endforeach()
corvinade_self_test(CannotRunHereFailsWhereCIIs/1 RUNS native TEST RuleBreaker.APartThatCannotRunHere
  ENV CI=1 PRINTS "${ciFailure}")
corvinade_self_test(RuleBreaker.ASkipForWantOfAnUnknownRequirement RUNS posix
  PRINTS "no requirement \"no-such-requirement\"")
corvinade_self_test(ScriptSkipForWantOfAnUnknownRequirementFails RUNS native
  SCRIPT -DREQUIREMENT=no-such-requirement PRINTS "no requirement \"no-such-requirement\"")
corvinade_self_test(RuleBreaker.RequiresWhatWasNotFound RUNS posix VERDICT skipped PRINTS "Not found")
corvinade_self_test(ByNatureSkipsUnderCI TEST RuleBreaker.APartThatCannotRunHereByNature
  LACKING address-space-limit,argument-zero ENV CI=true VERDICT skipped
  NOT_PRINTS "${ciFailure}")
corvinade_self_test(ByNatureSkipThatThisBuildHasFails
  TEST RuleBreaker.APartThatCannotRunHereByNature PRINTS "argument-zero and ${claimsByNature}")
corvinade_self_test(ByNatureSkipThatThisBuildHasFailsUnderCI
  TEST RuleBreaker.APartThatCannotRunHereByNature LACKING address-space-limit ENV CI=true
  PRINTS "argument-zero and ${claimsByNature}")
corvinade_self_test(ScriptCannotRunHereFailsUnderCI RUNS native SCRIPT -DREQUIREMENT=testdata
  ENV CI=true PRINTS "${ciFailure}")
corvinade_self_test(ScriptCannotRunHereSkipsWithoutCI RUNS native SCRIPT -DREQUIREMENT=testdata
  VERDICT skipped)
corvinade_self_test(ScriptByNatureSkipsUnderCI RUNS native SCRIPT -DREQUIREMENT=x86-32-kernel
  LACKING x86-32-kernel ENV CI=true VERDICT skipped)
corvinade_self_test(ScriptByNatureSkipThatThisBuildHasFails RUNS native
  SCRIPT -DREQUIREMENT=x86-32-kernel PRINTS "x86-32-kernel and ${claimsByNature}")

# Any other skip is a failure under CI: GoogleTest's own, in a test or in a fixture's
# set-up, and a command's in its own words.
corvinade_self_test(BareSkipFailsUnderCI TEST RuleBreaker.ABareSkip ENV CI=true
  PRINTS "${ciFailure} ${skippedSilently} (at ")
corvinade_self_test(BareSkipSkipsWithoutCI TEST RuleBreaker.ABareSkip VERDICT skipped
  NOT_PRINTS "${ciFailure}")
corvinade_self_test(SkipInSetUpFailsUnderCI TEST SkipsInItsSetUp.AnyTest ENV CI=true
  PRINTS "${ciFailure} ${skippedBecause} ${planted}")
corvinade_self_test(CommandSkipsInItsOwnWordsFailsUnderCI RUNS native
  SHELL "echo \"${planted}\" > \"$CORVINADE_SKIP_FILE\"" ENV CI=true
  PRINTS "${ciFailure} ${skippedBecause} ${planted}")
# A command that claims a skip and then fails has failed.
corvinade_self_test(ScriptThatSaysSkipAndFailsFails RUNS native
  SHELL "echo \"${planted}\" > \"$CORVINADE_SKIP_FILE\" && exit 1" PRINTS "${exited} 1")

# A command passes only on its own word that it reached its end: a check script that
# returns early, one that ends without a word, and a command that exits 0 without one, fail.
corvinade_self_test(ScriptReturnsEarly RUNS native CHECK -DRETURN_EARLY=ON
  PRINTS "${exited} 0 ${unsaid}")
corvinade_self_test(ScriptNeverSaysItPassed RUNS native CHECK -DSAY_NOTHING=ON
  PRINTS "${exited} 0 ${unsaid}" "${checksWork}")
corvinade_self_test(CommandNeverSaysItPassed RUNS native SHELL "exit 0"
  PRINTS "${exited} 0 ${unsaid}")
corvinade_self_test(ScriptThatSaysItPassedPasses RUNS native CHECK VERDICT passed
  PRINTS "${checksWork}")

# The Wine wrapper: --stop-server fails while the server still runs; a half-made prefix is
# made again, once; a prefix that cannot be made fails the build's first step, with Wine's
# words and the prefix's path.
corvinade_self_test(StopServerFailsWhileTheServerRuns RUNS native STOP_SERVER
  PRINTS "still runs after it was told to stop")
corvinade_self_test(AHalfMadePrefixIsMadeAgain RUNS native PREFIX_FAILS 1 VERDICT passed
  PRINTS "attempt 1 of 2" "${planted}: wineboot failed" "attempt 2 of 2")
corvinade_self_test(APrefixThatCannotBeMadeFails RUNS native PREFIX_FAILS 2
  PRINTS "could not make its prefix " "/wine/4242/prefix, in two attempts"
         "attempt 2 of 2" "${planted}: wineboot failed")

# Every test of the rule breaker has a self-test, and every self-test's test is the rule
# breaker's: declarations without a single self-test, and ones with one more of a test that
# it does not have, fail that check.
corvinade_self_test(ATestWithoutASelfTestFails RUNS native
  DECLARES "include(DECLARED_SELF_TESTS)" "set(self_tests \"\")"
  PRINTS "tests of the rule breaker that no self-test runs here" "RuleBreaker.Passes")
corvinade_self_test(ASelfTestOfATestThatIsNotThereFails RUNS native
  DECLARES "include(DECLARED_SELF_TESTS)" "corvinade_self_test(RuleBreaker.NoSuchTest)"
  PRINTS "or that are named as helpers" "RuleBreaker.NoSuchTest")

# Tests of the rule breaker that other tests start, and no self-test.
corvinade_self_test_helpers(RuleBreaker.StartedProgram RuleBreaker.Heartbeat)
