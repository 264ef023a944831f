# The harness's own rules, each broken on purpose by a row: the deadline, the launcher's
# verdict, the end of the processes that a test starts, the listing and its readers, tests
# that are missing, and the Wine wrapper's server. Each row runs, through the launcher as
# CTest runs a test, a test of deadline_test.cpp or a command that breaks a rule, and fails
# unless the launcher gave the row's verdict, with the texts that it must print and none
# that it must not (check_row.cmake). own_tests.cmake adds a test, HarnessTest.<NAME>, for
# each row that its build runs, and HarnessTest.EveryTestHasARow fails where a test of
# deadline_test.cpp has no row. docs/testing.md lists the rules, each with its rows.
#
#   corvinade_harness_row(NAME
#     [RUNS posix|windows|native]  where it runs (native: the build for this machine only);
#                                  every build by default
#     what it runs: TEST NAME      a test of deadline_test.cpp (by default, the row's name)
#                   LISTING [FILTER F] | EMPTY  the listing of deadline_test.cpp, or of a
#                                  program of no tests
#                   SCRIPT ARGS... verdict.cmake, a test that cannot run here
#                   CHECK ARGS...  row_script.cmake, a check script
#                   SHELL LINE     sh -c LINE
#                   READS LINE...  the build's listing reader (list_tests.cmake), over a
#                                  listing of these lines
#                   LISTS_WITH VARIABLE=VALUE...  the build's listing reader over
#                                  deadline_test.cpp, with and without these variables in
#                                  its environment: both must register the same tests
#                   MISSING        CTest, where the tests that a build brings in are missing
#                   STOP_SERVER    the Wine wrapper's --stop-server, with a server that will
#                                  not stop
#                   PREFIX_FAILS N the Wine wrapper's --prepare, with a Wine whose first N
#                                  "wineboot -i" leave the prefix half made
#     [BEFORE LINE]                a shell line run before the test's or listing's program
#     [RESTART_UNSTARTED]          the launcher restarts what Wine failed to start (as the
#                                  Windows build's tests always are)
#     [LACKING NAME,...]           what the launcher is told this build lacks by nature
#                                  (nothing, whatever this build lacks, unless the row says)
#     [BACKSTOP SECONDS]           a backstop shorter than every test's
#     [FIXTURE]                    the command is a fixture (--fixture)
#     [LEAVES]                     the command wrote to left.pid the number of a process
#                                  that it started, which must live on after the launcher
#     [VERDICT skipped|passed]     failed by default
#     [PRINTS TEXT...] [NOT_PRINTS TEXT...]
#     [ENV VARIABLE=VALUE...]      CI is unset unless a row sets it
#     [BEATS]                      a helper that the test starts beats: it must end with it
#     [WAITS])                     the row waits seconds for a deadline: it takes no core
#
# Every row also checks that the launcher left no folder of its own behind. The texts of
# tests/harness/harness.cmake are ${<name>} here.

# The deadline stops a test that spins, kills a program that its test started and lets the
# test go on, and ends a death test's child and a helper with the program.
corvinade_harness_row(DeadlineTest.ATestThatSpinsIsStoppedAndNamed WAITS
  PRINTS "${deadline} DeadlineTest.ATestThatSpinsIsStoppedAndNamed ${overran} 1 s${stopped}")
corvinade_harness_row(DeadlineTest.EveryTestHasADeadline WAITS
  PRINTS "${deadline} DeadlineTest.EveryTestHasADeadline ${overran} ${corvinade_limit_Test} s${stopped}")
corvinade_harness_row(DeadlineTest.AProgramThatItStartedIsKilledAndTheTestGoesOn WAITS
  PRINTS "${deadline} DeadlineTest.AProgramThatItStartedIsKilledAndTheTestGoesOn ${overran} 1 s${childKilled}"
         "${wentOn}" "${overranFailure}"
         "[  FAILED  ] DeadlineTest.AProgramThatItStartedIsKilledAndTheTestGoesOn")
corvinade_harness_row(DeadlineTest.ADeathTestWhoseChildNeverEndsIsStoppedAndNamed WAITS BEATS
  PRINTS "${deadline} DeadlineTest.ADeathTestWhoseChildNeverEndsIsStoppedAndNamed ${overran} 3 s${stopped}")
corvinade_harness_row(DeadlineTest.AHelperThatNeverEndsEndsWithTheProgram WAITS BEATS
  PRINTS "${deadline} DeadlineTest.AHelperThatNeverEndsEndsWithTheProgram ${overran} 1 s${stopped}")

# A program that crashes while a helper that its test started runs, and a test that returns
# while its helper runs, for every way in which a test may start one.
foreach(start Started Forked Spawned ShellJob Detached OtherUser)
  set(where posix)
  if(start STREQUAL "Started")
    set(where windows)
  endif()
  corvinade_harness_row(Helpers/HelperTest.ItsProgramCrashes/${start} RUNS ${where} BEATS
    PRINTS "[ RUN      ] Helpers/HelperTest.ItsProgramCrashes/${start}")
  corvinade_harness_row(Helpers/HelperTest.ItsTestReturns/${start} RUNS ${where} BEATS
    PRINTS "1 ${leftRunning}")
endforeach()
# What ends by itself within the settling time after its command has ended (as a Windows
# process that Wine has been told to end does) is not left running.
corvinade_harness_row(AProcessThatEndsJustAfterItsCommandPasses RUNS native
  SHELL "sleep 0.3 & : >\"$CORVINADE_PASSED_FILE\"" VERDICT passed NOT_PRINTS "${leftRunning}")
# What a fixture (the Wine server) or a listing (which may start the server that the next
# listings use) starts lives on.
corvinade_harness_row(AFixtureLeavesWhatItStarted RUNS native FIXTURE LEAVES VERDICT passed
  SHELL "sleep 30 </dev/null >/dev/null 2>&1 & echo $! >left.pid && : >\"$CORVINADE_PASSED_FILE\"")
corvinade_harness_row(AListingLeavesWhatItStarted RUNS native LISTING LEAVES VERDICT passed
  BEFORE "sleep 30 </dev/null >/dev/null 2>&1 & echo $! >left.pid")

# The backstop stops a command, and what it started, that never ends; one backstop covers
# all of a program's starts together. A signal to the launcher stops them too.
corvinade_harness_row(TheBackstopStopsACommandThatNeverEnds RUNS native WAITS BACKSTOP 1
  SHELL "sleep 30 & exec sleep 30" PRINTS "${notEndedWithin} 1 s" "it left 1 ${leftRunning}")
corvinade_harness_row(OneBackstopForAllStarts RUNS native RESTART_UNSTARTED WAITS BACKSTOP 2
  TEST DeadlineTest.Passes ENV CORVINADE_HARNESS_EXIT_BEFORE_TESTS=slowly
  PRINTS "${restart} " "${notEndedWithin} 2 s")
foreach(signal INT TERM HUP QUIT)
  corvinade_harness_row(ASignalToTheLauncherStopsTheCommand/${signal} RUNS native
    SHELL "sleep 30 & kill -${signal} $PPID && wait" PRINTS "${gotSignal}")
endforeach()
# The launcher killed (as by CTest's own timeout) takes its command with it.
corvinade_harness_row(AKilledLauncherTakesItsCommandWithIt RUNS native VERDICT killed BEATS
  SHELL "echo . >>heartbeat.txt && kill -KILL $PPID && while :\ndo echo . >>heartbeat.txt && sleep 0.05\ndone")
# A command that cannot be started, and a launcher that cannot make its folder, fail.
corvinade_harness_row(ACommandThatCannotStartFails RUNS native MISSING_PROGRAM
  PRINTS "cannot start ")
corvinade_harness_row(AFolderForTheRecordsThatCannotBeMadeFails RUNS native PROOFS_IN no-such-folder
  SHELL ": >\"$CORVINADE_PASSED_FILE\"" PRINTS "cannot make a folder for the test's records")

# A program that ends in the middle of a test, or that passes and then exits with status 1,
# or fails and then exits with status 0, fails; where the launcher restarts a program that
# Wine failed to start, one that started its tests is never started again.
corvinade_harness_row(DeadlineTest.EndsWithStatusZeroInTheMiddle
  PRINTS "${exited} 0 ${endedEarly}")
corvinade_harness_row(DeadlineTest.EndsWithStatusOneInTheMiddle RESTART_UNSTARTED
  PRINTS "${exited} 1 ${endedEarly}" NOT_PRINTS "${restart}")
corvinade_harness_row(DeadlineTest.ItsChildEndsNormallyThenItEndsInTheMiddle
  PRINTS "${exited} 0 ${endedEarly}")
corvinade_harness_row(EndsSilentlyWithStatusOneInTheMiddleIsNotStartedAgain RESTART_UNSTARTED
  TEST DeadlineTest.EndsWithStatusOneInTheMiddle ENV CORVINADE_HARNESS_SILENT=1
  PRINTS "${exited} 1 ${endedEarly}" NOT_PRINTS "${restart}")
corvinade_harness_row(DeadlineTest.PassesButItsProgramExitsWithStatusOne
  PRINTS "${passedButExited} ${exited} 1")
corvinade_harness_row(DeadlineTest.FailsButItsProgramExitsWithStatusZero
  PRINTS "${failedButExited} ${exited} 0")

# Wine's failure to start a program (status 1, nothing printed, before the tests) is
# started again, twice; a crash of our own before the tests, or another status (each on the
# first start only, so that a restart would pass), or status 1 with something printed, fails
# at once; and where the launcher is not told to restart (a build that runs no Wine), nothing
# is started again.
corvinade_harness_row(ExitsBeforeItsTestsIsStartedAgain RESTART_UNSTARTED
  TEST DeadlineTest.ATestThatSpinsIsStoppedAndNamed ENV CORVINADE_HARNESS_EXIT_BEFORE_TESTS=1
  PRINTS "${restart} " "start 2 ${startOf} 3" "start 3 ${startOf} 3"
         "${exited} 1 ${notStarted}." NOT_PRINTS "start 4 ")
corvinade_harness_row(CrashBeforeItsTestsIsNotStartedAgain RESTART_UNSTARTED
  TEST DeadlineTest.Passes ENV CORVINADE_HARNESS_CRASH_ONCE_BEFORE_TESTS=crashed-once
  PRINTS "${notStarted}" NOT_PRINTS "${restart}")
corvinade_harness_row(ExitsWithStatusTwoBeforeItsTestsIsNotStartedAgain RESTART_UNSTARTED
  TEST DeadlineTest.Passes ENV CORVINADE_HARNESS_EXIT_2_ONCE_BEFORE_TESTS=exited-once
  PRINTS "${exited} 2 ${notStarted}" NOT_PRINTS "${restart}")
corvinade_harness_row(SaysWhyAndExitsBeforeItsTestsIsNotStartedAgain RESTART_UNSTARTED
  TEST DeadlineTest.Passes ENV CORVINADE_HARNESS_EXIT_BEFORE_TESTS=saying-why
  PRINTS "${exited} 1 ${notStarted}" NOT_PRINTS "${restart}")
corvinade_harness_row(WhatAStartLeavesIsEndedBeforeTheNext RESTART_UNSTARTED TEST DeadlineTest.Passes
  ENV CORVINADE_HARNESS_EXIT_1_ONCE_BEFORE_TESTS=exited-once
  BEFORE "[ -e left-once ] || { : >left-once && sleep 30 </dev/null >/dev/null 2>&1 & }"
  VERDICT passed PRINTS "${restart} ")
corvinade_harness_row(ExitsBeforeItsTestsIsNotStartedAgainUnlessTold RUNS posix
  TEST DeadlineTest.Passes ENV CORVINADE_HARNESS_EXIT_BEFORE_TESTS=1
  PRINTS "${exited} 1 ${notStarted}" NOT_PRINTS "${restart}")

# Nothing vanishes: a program, or a filter, that leaves no test; a test's record that does
# not hold that test alone; a listing whose program fails; a listing that its reader does
# not register whole, by the plan that the launcher reads from the program's own record;
# and tests that are missing.
corvinade_harness_row(ListsNoTests EMPTY PRINTS "${listsNoTests}")
corvinade_harness_row(FilterRemovesEveryTest LISTING FILTER NoSuchSuite.* PRINTS "${listsNoTests}")
corvinade_harness_row(FilterMatchesNoTest TEST NoSuchSuite.NoSuchTest
  PRINTS "${notAlone} NoSuchSuite.NoSuchTest alone")
corvinade_harness_row(ARecordThatHoldsAnotherTestToo TEST DeadlineTest.Passes
  BEFORE "set -- \"$@\" --gtest_filter=DeadlineTest.Passes:SkipsInItsSetUp.AnyTest"
  PRINTS "${notAlone} DeadlineTest.Passes alone")
corvinade_harness_row(ARecordThatHoldsAnotherTestInstead TEST DeadlineTest.Passes
  BEFORE "set -- \"$@\" --gtest_filter=DeadlineTest.DISABLED_PassesWhenItRuns"
  PRINTS "${notAlone} DeadlineTest.Passes alone")
# The proofs that a test leaves are the launcher's, whatever the environment holds.
corvinade_harness_row(AProofInTheEnvironmentIsNotTheLaunchers TEST DeadlineTest.Passes
  ENV TEST_PREMATURE_EXIT_FILE=elsewhere VERDICT passed)
corvinade_harness_row(AListingWhoseProgramExitsWithStatusOne LISTING
  ENV CORVINADE_HARNESS_EXIT_1_AT_END=1 PRINTS "${exited} 1")
corvinade_harness_row(AListingPlansWhatItsRecordHolds LISTING FILTER DeadlineTest.Passes
  VERDICT passed PRINTS "${plan} 1\n${listed} DeadlineTest.Passes\n")
corvinade_harness_row(AReaderRegistersEveryListedTest RUNS native VERDICT passed
  READS "${plan} 3" "${listed} Suite.First" "${listed} Values/Suite.Second/0"
        "${listed} Suite/0.Third")
corvinade_harness_row(AReaderOfAListingThatFailedFails RUNS native READS_FAILS
  READS "${plan} 1" "${listed} Suite.First" PRINTS "cannot be listed")
corvinade_harness_row(AReaderThatRegistersLessThanThePlanFails RUNS native
  READS "${plan} 3" "${listed} Suite.First" "${listed} Suite.Second"
  PRINTS "2 ${registeredOfPlan} 3")
corvinade_harness_row(AListingWithoutAPlanFails RUNS native READS "${listed} Suite.First"
  PRINTS "${noPlan}")
corvinade_harness_row(TestsThatAreMissingFail RUNS native MISSING
  PRINTS "harness.TestsAreMissing" "The tests of the row are missing: ${planted}.")

# A test passes only where its record says that it ran: a disabled test runs, so a failing
# one fails, and one that did not run (asked not to, after the launcher asked it to) fails.
corvinade_harness_row(ADisabledTestRuns TEST DeadlineTest.DISABLED_PassesWhenItRuns
  VERDICT passed PRINTS "[       OK ] DeadlineTest.DISABLED_PassesWhenItRuns")
corvinade_harness_row(AFailingDisabledTestFails TEST DeadlineTest.DISABLED_FailsWhenItRuns
  PRINTS "${planted}" "[  FAILED  ] DeadlineTest.DISABLED_FailsWhenItRuns")
corvinade_harness_row(ATestThatDidNotRunFails TEST DeadlineTest.DISABLED_FailsWhenItRuns
  BEFORE "set -- \"$@\" --gtest_also_run_disabled_tests=0"
  PRINTS "${didNotRun} (status \"notrun\")")

# Neither the shell that builds nor the shell that tests changes which tests exist or which
# test runs, or how often: GoogleTest's variables (a filter, shards, repeats) and Bazel's
# filter are the launcher's to drop, for a listing and for a test alike.
corvinade_harness_row(TheShellThatTestsSelectsNothing TEST DeadlineTest.Passes VERDICT passed
  ENV GTEST_FILTER=-* TESTBRIDGE_TEST_ONLY=-* GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=1
      GTEST_REPEAT=0
  PRINTS "[       OK ] DeadlineTest.Passes" "${ignores} ")
corvinade_harness_row(TheShellThatBuildsSelectsNothing VERDICT passed
  LISTS_WITH GTEST_FILTER=DeadlineTest.Passes TESTBRIDGE_TEST_ONLY=DeadlineTest.Passes
             GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=1)

# A part that cannot run here: a skip, or under CI a failure; by nature, where the build
# says that it lacks it, a skip even then; a by-nature skip for want of what the build has
# fails, CI or not.
corvinade_harness_row(CannotRunHereFailsUnderCI TEST DeadlineTest.APartThatCannotRunHere
  ENV CI=true PRINTS "${ciFailure} ${skippedBecause}" "${planted}")
corvinade_harness_row(CannotRunHereSkipsWithoutCI TEST DeadlineTest.APartThatCannotRunHere
  VERDICT skipped NOT_PRINTS "${ciFailure}")
# CI is set where it holds anything but a word for false, in any case.
foreach(word 0 False no OFF EMPTY)
  set(value ${word})
  if(word STREQUAL "EMPTY")
    set(value "")
  endif()
  corvinade_harness_row(CannotRunHereSkipsWhereCIIs/${word} TEST DeadlineTest.APartThatCannotRunHere
    ENV CI=${value} VERDICT skipped NOT_PRINTS "${ciFailure}")
endforeach()
corvinade_harness_row(CannotRunHereFailsWhereCIIs/1 TEST DeadlineTest.APartThatCannotRunHere
  ENV CI=1 PRINTS "${ciFailure}")
corvinade_harness_row(DeadlineTest.ASkipForWantOfAnUnknownRequirement
  PRINTS "no requirement \"no-such-requirement\"")
corvinade_harness_row(ScriptSkipForWantOfAnUnknownRequirementFails RUNS native
  SCRIPT -DREQUIREMENT=no-such-requirement PRINTS "no requirement \"no-such-requirement\"")
corvinade_harness_row(DeadlineTest.RequiresWhatWasNotFound VERDICT skipped PRINTS "Not found")
corvinade_harness_row(ByNatureSkipsUnderCI TEST DeadlineTest.APartThatCannotRunHereByNature
  LACKING address-space-limit,argument-zero ENV CI=true VERDICT skipped
  NOT_PRINTS "${ciFailure}")
corvinade_harness_row(ByNatureSkipThatThisBuildHasFails
  TEST DeadlineTest.APartThatCannotRunHereByNature PRINTS "argument-zero and ${claimsByNature}")
corvinade_harness_row(ByNatureSkipThatThisBuildHasFailsUnderCI
  TEST DeadlineTest.APartThatCannotRunHereByNature LACKING address-space-limit ENV CI=true
  PRINTS "argument-zero and ${claimsByNature}")
corvinade_harness_row(ScriptCannotRunHereFailsUnderCI RUNS native SCRIPT -DREQUIREMENT=testdata
  ENV CI=true PRINTS "${ciFailure}")
corvinade_harness_row(ScriptCannotRunHereSkipsWithoutCI RUNS native SCRIPT -DREQUIREMENT=testdata
  VERDICT skipped)
corvinade_harness_row(ScriptByNatureSkipsUnderCI RUNS native SCRIPT -DREQUIREMENT=x86-32-kernel
  LACKING x86-32-kernel ENV CI=true VERDICT skipped)
corvinade_harness_row(ScriptByNatureSkipThatThisBuildHasFails RUNS native
  SCRIPT -DREQUIREMENT=x86-32-kernel PRINTS "x86-32-kernel and ${claimsByNature}")

# Any other skip is a failure under CI: GoogleTest's own, in a test or in a fixture's
# set-up, and a command's in its own words.
corvinade_harness_row(BareSkipFailsUnderCI TEST DeadlineTest.ABareSkip ENV CI=true
  PRINTS "${ciFailure} ${skippedSilently} (at ")
corvinade_harness_row(BareSkipSkipsWithoutCI TEST DeadlineTest.ABareSkip VERDICT skipped
  NOT_PRINTS "${ciFailure}")
corvinade_harness_row(SkipInSetUpFailsUnderCI TEST SkipsInItsSetUp.AnyTest ENV CI=true
  PRINTS "${ciFailure} ${skippedBecause} ${planted}")
corvinade_harness_row(CommandSkipsInItsOwnWordsFailsUnderCI RUNS native
  SHELL "echo \"${planted}\" > \"$CORVINADE_SKIP_FILE\"" ENV CI=true
  PRINTS "${ciFailure} ${skippedBecause} ${planted}")
# A command that claims a skip and then fails has failed.
corvinade_harness_row(ScriptThatSaysSkipAndFailsFails RUNS native
  SHELL "echo \"${planted}\" > \"$CORVINADE_SKIP_FILE\" && exit 1" PRINTS "${exited} 1")

# A command passes only on its own word that it reached its end: a check script that
# returns early, one that ends without a word, and a command that exits 0 without one, fail.
corvinade_harness_row(ScriptReturnsEarly RUNS native CHECK -DRETURN_EARLY=ON
  PRINTS "${exited} 0 ${unsaid}")
corvinade_harness_row(ScriptNeverSaysItPassed RUNS native CHECK -DSAY_NOTHING=ON
  PRINTS "${exited} 0 ${unsaid}" "${checksWork}")
corvinade_harness_row(CommandNeverSaysItPassed RUNS native SHELL "exit 0"
  PRINTS "${exited} 0 ${unsaid}")
corvinade_harness_row(ScriptThatSaysItPassedPasses RUNS native CHECK VERDICT passed
  PRINTS "${checksWork}")

# The Wine wrapper: --stop-server fails while the server still runs; a half-made prefix is
# made again, once; a prefix that cannot be made fails the build's first step, with Wine's
# words and the prefix's path.
corvinade_harness_row(StopServerFailsWhileTheServerRuns RUNS native STOP_SERVER
  PRINTS "still runs after it was told to stop")
corvinade_harness_row(AHalfMadePrefixIsMadeAgain RUNS native PREFIX_FAILS 1 VERDICT passed
  PRINTS "attempt 1 of 2" "${planted}: wineboot failed" "attempt 2 of 2")
corvinade_harness_row(APrefixThatCannotBeMadeFails RUNS native PREFIX_FAILS 2
  PRINTS "could not make its prefix " "/wine/4242/prefix, in two attempts"
         "attempt 2 of 2" "${planted}: wineboot failed")

# Tests of deadline_test.cpp that other tests start, and no row.
corvinade_harness_helpers(DeadlineTest.StartedProgram DeadlineTest.Heartbeat)
