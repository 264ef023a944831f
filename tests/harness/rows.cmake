# The harness's own rules, each broken on purpose by a row: the deadline, the launcher's
# verdict, and the end of the processes that a test starts. Each row runs, through the
# launcher as CTest runs a test, a test of deadline_test.cpp or a command that breaks a rule,
# and fails unless the launcher gave the row's verdict, with the texts that it must print and
# none that it must not (check_row.cmake). own_tests.cmake adds a test,
# HarnessTest.<NAME>, for each row that its build runs, and HarnessTest.EveryTestHasARow
# fails where a test of deadline_test.cpp has no row.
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
#     [RESTART_UNSTARTED]          the launcher restarts what Wine failed to start (as the
#                                  Windows build's tests always are)
#     [VERDICT skipped|passed]     failed by default
#     [PRINTS TEXT...] [NOT_PRINTS TEXT...]
#     [ENV VARIABLE=VALUE...]      CI is unset unless a row sets it
#     [BEATS]                      a helper that the test starts beats: it must end with it
#     [WAITS])                     the row waits seconds for a deadline: it takes no core
#
# The texts of tests/harness/harness.cmake are ${<name>} here.

# The deadline stops a test that spins, kills a program that its test started and lets the
# test go on, and ends a death test's child and a helper with the program.
corvinade_harness_row(DeadlineTest.ATestThatSpinsIsStoppedAndNamed WAITS
  PRINTS "${deadline} DeadlineTest.ATestThatSpinsIsStoppedAndNamed ${overran} 1 s${stopped}")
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

# A program that ends in the middle of a test, or that passes and then exits with status 1,
# fails; where the launcher restarts a program that Wine failed to start, one that started
# its tests is never started again.
corvinade_harness_row(DeadlineTest.EndsWithStatusZeroInTheMiddle
  PRINTS "${exited} 0 ${endedEarly}")
corvinade_harness_row(DeadlineTest.EndsWithStatusOneInTheMiddle RESTART_UNSTARTED
  PRINTS "${exited} 1 ${endedEarly}" NOT_PRINTS "${restart}")
corvinade_harness_row(DeadlineTest.PassesButItsProgramExitsWithStatusOne
  PRINTS "${passedButExited} ${exited} 1")

# Wine's failure to start a program (status 1, nothing printed, before the tests) is
# started again, twice; a crash of our own before the tests, or another status (each on the
# first start only, so that a restart would pass), or status 1 with something printed, fails
# at once.
corvinade_harness_row(ExitsBeforeItsTestsIsStartedAgain RESTART_UNSTARTED
  TEST DeadlineTest.ATestThatSpinsIsStoppedAndNamed ENV CORVINADE_HARNESS_EXIT_BEFORE_TESTS=1
  PRINTS "${restart} " "start 2 ${startOf} 3" "start 3 ${startOf} 3"
         "${exited} 1 ${notStarted}.")
corvinade_harness_row(CrashBeforeItsTestsIsNotStartedAgain RESTART_UNSTARTED
  TEST DeadlineTest.Passes ENV CORVINADE_HARNESS_CRASH_ONCE_BEFORE_TESTS=crashed-once
  PRINTS "${notStarted}" NOT_PRINTS "${restart}")
corvinade_harness_row(ExitsWithStatusTwoBeforeItsTestsIsNotStartedAgain RESTART_UNSTARTED
  TEST DeadlineTest.Passes ENV CORVINADE_HARNESS_EXIT_2_ONCE_BEFORE_TESTS=exited-once
  PRINTS "${exited} 2 ${notStarted}" NOT_PRINTS "${restart}")
corvinade_harness_row(SaysWhyAndExitsBeforeItsTestsIsNotStartedAgain RESTART_UNSTARTED
  TEST DeadlineTest.Passes ENV CORVINADE_HARNESS_EXIT_BEFORE_TESTS=saying-why
  PRINTS "${exited} 1 ${notStarted}" NOT_PRINTS "${restart}")

# Nothing vanishes: a program, or a filter, that leaves no test.
corvinade_harness_row(ListsNoTests EMPTY PRINTS "${listsNoTests}")
corvinade_harness_row(FilterRemovesEveryTest LISTING FILTER NoSuchSuite.* PRINTS "${listsNoTests}")
corvinade_harness_row(FilterMatchesNoTest TEST NoSuchSuite.NoSuchTest
  PRINTS "${noTestNamed} NoSuchSuite.NoSuchTest")

# A part that cannot run here: a skip, or under CI a failure; by nature, a skip even then.
corvinade_harness_row(CannotRunHereFailsUnderCI TEST DeadlineTest.APartThatCannotRunHere
  ENV CI=true PRINTS "${ciFailure} ${skippedBecause}" "${planted}")
corvinade_harness_row(CannotRunHereSkipsWithoutCI TEST DeadlineTest.APartThatCannotRunHere
  VERDICT skipped NOT_PRINTS "${ciFailure}")
corvinade_harness_row(ByNatureSkipsUnderCI TEST DeadlineTest.APartThatCannotRunHereByNature
  ENV CI=true VERDICT skipped NOT_PRINTS "${ciFailure}")
corvinade_harness_row(ScriptCannotRunHereFailsUnderCI RUNS native SCRIPT -DREQUIREMENT=testdata
  ENV CI=true PRINTS "${ciFailure}")
corvinade_harness_row(ScriptCannotRunHereSkipsWithoutCI RUNS native SCRIPT -DREQUIREMENT=testdata
  VERDICT skipped)
corvinade_harness_row(ScriptByNatureSkipsUnderCI RUNS native SCRIPT -DREQUIREMENT=x86-32-kernel
  ENV CI=true VERDICT skipped)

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

# Tests of deadline_test.cpp that other tests start, and no row.
corvinade_harness_helpers(DeadlineTest.StartedProgram DeadlineTest.Heartbeat)
