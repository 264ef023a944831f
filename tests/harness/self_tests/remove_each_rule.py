#!/usr/bin/env python3
"""Removes each rule of the test harness in turn and checks that its self-tests go red.

    tests/harness/remove_each_rule.py [BUILD_FOLDER] [--windows] [--only TEXT] [--table]

For each rule below: the removal is applied to the harness's sources (one exact text,
replaced), the build folder (build-linux by default: cmake --workflow --preset linux) is
built again, the rule's self-tests are run, and the rule holds only if every one of them
failed. The sources are put back after each rule, and built again at the end. --windows
runs the Windows build's self-tests too (a build of the default preset); --only runs the
rules whose text holds TEXT; --table prints the rules as docs/testing.md shows them.
Exits with 1 if any rule's self-tests stayed green. Not part of the suite: it rebuilds
the harness some fifty times (about half an hour).
"""

import argparse
import os
import re
import subprocess
import sys
from dataclasses import dataclass, field

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
HARNESS = os.path.join(ROOT, "tests")
# A self-test's name in CTest, after the build's prefix.
SELF_TEST = "harness.{}"


@dataclass
class Rule:
    rule: str  # what the harness guarantees
    removed: str  # how the removal breaks it
    old: str  # the text that the removal replaces: it must occur once in the harness
    new: str
    red: list = field(default_factory=list)  # the self-tests that must fail without it
    windows_only: bool = False
    # The red ones are the product's tests, named as CTest names them, not self-tests.
    product_tests: bool = False


L = "launcher/launcher.cpp"
RULES = [
    Rule("A test's program reached the end of its tests", "the premature-exit file ignored",
         "  if (outcome.prematureLeft) {\n    verdict.failures.push_back(",
         "  if (false) {\n    verdict.failures.push_back(",
         ["RuleBreaker.EndsWithStatusZeroInTheMiddle", "RuleBreaker.EndsWithStatusOneInTheMiddle",
          "EndsSilentlyWithStatusOneInTheMiddleIsNotStartedAgain"]),
    Rule("Its record holds that test", "a record of any one test accepted",
         "records.size() != 1 || records.front().name != test", "records.size() != 1",
         ["ARecordThatHoldsAnotherTestInstead"]),
    Rule("Its record holds no other test", "a record whose first test is this one accepted",
         "records.size() != 1 || records.front().name != test",
         "records.empty() || records.front().name != test",
         ["ARecordThatHoldsAnotherTestToo"]),
    Rule("Its record says that it ran", "the record's status ignored",
         'if (record->status != "run") {', "if (false) {",
         ["ATestThatDidNotRunFails"]),
    Rule("A disabled test runs", "--gtest_also_run_disabled_tests left out",
         '{"--gtest_filter=" + options.test, "--gtest_also_run_disabled_tests"}',
         '{"--gtest_filter=" + options.test}',
         ["ADisabledTestRuns", "AFailingDisabledTestFails"]),
    Rule("Its record says that it passed", "`record->failed` ignored",
         "} else if (record->failed) {", "} else if (false) {",
         ["RuleBreaker.FailsButItsProgramExitsWithStatusZero"]),
    Rule("Its program exited with status 0", "a passed test's status ignored",
         "  } else if (run.exitStatus != 0) {\n    verdict.failures.push_back(\n        (record->skipped",
         "  } else if (false) {\n    verdict.failures.push_back(\n        (record->skipped",
         ["RuleBreaker.PassesButItsProgramExitsWithStatusOne"]),
    Rule("A listing holds at least one test", "an empty record accepted",
         "  if (records.empty()) {\n    verdict.failures.push_back(program + \" \" + kText_listsNoTests",
         "  if (false) {\n    verdict.failures.push_back(program + \" \" + kText_listsNoTests",
         ["ListsNoTests", "FilterRemovesEveryTest"]),
    Rule("A listing's program exited with status 0", "its status ignored",
         "  if (run.exitStatus != 0) {\n    verdict.failures.push_back(program + \" \" + Status(run));",
         "  if (false) {\n    verdict.failures.push_back(program + \" \" + Status(run));",
         ["AListingWhoseProgramExitsWithStatusOne"]),
    Rule("A listing's plan is the tests that the program's own record holds",
         "the plan from <testsuites tests=>, which ignores a filter",
         'for (std::size_t at = xml.find("<testsuite "); at != std::string::npos;\n'
         '       at = xml.find("<testsuite ", at + 1)) {',
         'for (std::size_t at = xml.find("<testsuites "); at != std::string::npos;\n'
         '       at = xml.find("<testsuites ", at + 1)) {',
         ["AListingPlansWhatItsRecordHolds"]),
    Rule("A reader registers every listed test", "its expression narrowed to `([^/]+)$`",
         'if(line MATCHES "^${listed} (.+)$")\n    corvinade_listing_name("${CMAKE_MATCH_1}" test)\n    set(name',
         'if(line MATCHES "^${listed} ([^/]+)$")\n    corvinade_listing_name("${CMAKE_MATCH_1}" test)\n    set(name',
         ["AReaderRegistersEveryListedTest"]),
    Rule("A reader fails unless it registered the plan's number", "the count unchecked",
         "  if(NOT count EQUAL plan)", "  if(FALSE)",
         ["AReaderThatRegistersLessThanThePlanFails"]),
    Rule("A reader fails where the listing states no plan", "a missing plan unchecked",
         '  if(NOT plan MATCHES "^[0-9]+$")', "  if(FALSE)",
         ["AListingWithoutAPlanFails"]),
    Rule("A command passes only on its word that it reached its end", "the passed file ignored",
         "  } else if (!passSaid) {", "  } else if (false) {",
         ["ScriptReturnsEarly", "ScriptNeverSaysItPassed", "CommandNeverSaysItPassed"]),
    Rule("A command's skip is a skip only with status 0", "the skip file read before the status",
         "  if (run.exitStatus != 0) {\n    verdict.failures.push_back(Status(run));\n  } else if (skipSaid) {\n    verdict.skipped = true;",
         "  if (skipSaid) {\n    verdict.skipped = true;\n  } else if (run.exitStatus != 0) {\n    verdict.failures.push_back(Status(run));",
         ["ScriptThatSaysSkipAndFailsFails"]),
    Rule("Under CI only what the build lacks by nature may skip", "the CI rule left out",
         "} else if (claim.empty() && InContinuousIntegration()) {", "} else if (false) {",
         ["CannotRunHereFailsUnderCI", "ScriptCannotRunHereFailsUnderCI", "BareSkipFailsUnderCI",
          "SkipInSetUpFailsUnderCI", "CommandSkipsInItsOwnWordsFailsUnderCI"]),
    Rule("A by-nature skip for want of what the build has fails, CI or not",
         "the build's list of what it lacks ignored",
         "if (!claim.empty() && std::find(lacking.begin(), lacking.end(), claim) == lacking.end()) {",
         "if (false) {",
         ["ByNatureSkipThatThisBuildHasFails", "ByNatureSkipThatThisBuildHasFailsUnderCI",
          "ScriptByNatureSkipThatThisBuildHasFails"]),
    Rule("No process outlives its test", "what is left below the launcher not reported",
         "    if (!left.empty()) {\n      std::string list;", "    if (false) {\n      std::string list;",
         ["Helpers/HelperTest.ItsTestReturns/Forked", "Helpers/HelperTest.ItsTestReturns/Spawned",
          "Helpers/HelperTest.ItsTestReturns/ShellJob", "Helpers/HelperTest.ItsTestReturns/Detached",
          "Helpers/HelperTest.ItsTestReturns/OtherUser"]),
    Rule("Orphans come back to the launcher", "the launcher not a subreaper",
         "if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {", "if (false) {",
         ["Helpers/HelperTest.ItsTestReturns/ShellJob", "Helpers/HelperTest.ItsTestReturns/Detached"]),
    Rule("What is left running is killed", "no kill",
         "      ::kill(process.first, SIGKILL);\n", "",
         ["Helpers/HelperTest.ItsTestReturns/Forked", "RuleBreaker.AHelperThatNeverEndsEndsWithTheProgram"]),
    Rule("What ends within the settling second is not left running", "no settling",
         "if (waited >= corvinade::test::kSettleSeconds * 1000) {", "if (true) {",
         ["AProcessThatEndsJustAfterItsCommandPasses"]),
    Rule("A fixture leaves what it starts", "a fixture's processes ended",
         "if (!options.fixture && (options.kind != Kind::ListTests", "if ((options.kind != Kind::ListTests",
         ["AFixtureLeavesWhatItStarted"]),
    Rule("A listing leaves what it starts", "a listing's processes ended",
         "(options.kind != Kind::ListTests || !outcome.run.ended)", "(true)",
         ["AListingLeavesWhatItStarted"]),
    Rule("The backstop stops a command that never ends, and what it started", "no backstop",
         "    if (left <= 0) {", "    if (false) {",
         ["TheBackstopStopsACommandThatNeverEnds", "OneBackstopForAllStarts"]),
    Rule("One backstop covers all of a program's starts", "a backstop for each start",
         "    timespec started{};\n    ::clock_gettime(CLOCK_MONOTONIC, &started);",
         "    timespec started{};\n    ::clock_gettime(CLOCK_MONOTONIC, &started);\n"
         "    ::clock_gettime(CLOCK_MONOTONIC, &due);\n    due.tv_sec += options.backstopSeconds;",
         ["OneBackstopForAllStarts"]),
    *[Rule("A signal to the launcher stops the command, and fails", f"{signal} not handled",
           "for (const int s : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {",
           "for (const int s : {" + ", ".join(x for x in ("SIGCHLD", "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT")
                                             if x != signal) + "}) {",
           ["ASignalToTheLauncherStopsTheCommand/" + signal[3:]])
      for signal in ("SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT")],
    Rule("The command is killed when the backstop or a signal stops it", "no kill",
         "    ::kill(child, SIGKILL);\n    while (::waitpid(child", "    while (::waitpid(child",
         ["TheBackstopStopsACommandThatNeverEnds"]),
    Rule("A launcher that is killed takes its command with it", "no parent-death signal",
         "    ::prctl(PR_SET_PDEATHSIG, SIGKILL);\n", "", ["AKilledLauncherTakesItsCommandWithIt"]),
    Rule("A command that cannot be started fails", "the child goes on after exec failed",
         "    if (::write(2, text.data(), text.size()) < 0) {\n    }\n    ::_exit(127);\n",
         "    if (::write(2, text.data(), text.size()) < 0) {\n    }\n", ["ACommandThatCannotStartFails"]),
    Rule("A launcher that cannot make its folder fails", "the failure ignored",
         "if (!proofs.Make(options.proofsIn)) {", "if (!proofs.Make(options.proofsIn) && false) {",
         ["AFolderForTheRecordsThatCannotBeMadeFails"]),
    Rule("The launcher's folder goes with it", "the folder kept",
         "    if (folder.empty()) {\n      return;", "    if (true) {\n      return;",
         ["ListsNoTests", "AListingPlansWhatItsRecordHolds"]),
    Rule("A skip is reported as one", "a skip reported as a pass",
         "return verdict.skipped ? kSkipped : kPassed;", "return kPassed;",
         ["CannotRunHereSkipsWithoutCI", "ScriptCannotRunHereSkipsWithoutCI"]),
    Rule("Restart only on status 1", "any status",
         "run.ended && run.exitStatus == 1 && printedNothing", "run.ended && printedNothing",
         ["CrashBeforeItsTestsIsNotStartedAgain", "ExitsWithStatusTwoBeforeItsTestsIsNotStartedAgain"]),
    Rule("Restart only when nothing was printed", "printing ignored",
         "run.exitStatus == 1 && printedNothing && neverStarted", "run.exitStatus == 1 && neverStarted",
         ["SaysWhyAndExitsBeforeItsTestsIsNotStartedAgain"]),
    Rule("Restart only before the tests started", "the premature-exit file's contents ignored",
         "const bool neverStarted = outcome.prematureLeft && outcome.prematureContents == kNotStarted;",
         "const bool neverStarted = outcome.prematureLeft;",
         ["EndsSilentlyWithStatusOneInTheMiddleIsNotStartedAgain"]),
    Rule("What a start left is ended before the next", "no end before a restart",
         "    EndEverythingBelow();\n    Say(std::string(kText_restart)", "    Say(std::string(kText_restart)",
         ["WhatAStartLeavesIsEndedBeforeTheNext"]),
    Rule("Three starts at most", "a hundred", "constexpr int kMostStarts = 3;",
         "constexpr int kMostStarts = 100;", ["ExitsBeforeItsTestsIsStartedAgain"]),
    Rule("Restart only when told (`--restart-unstarted`, Wine)", "every GoogleTest program restartable",
         "const bool restartable = gtest && options.restartUnstarted;", "const bool restartable = gtest;",
         ["ExitsBeforeItsTestsIsNotStartedAgainUnlessTold"]),
    Rule("CI is not set where it is empty", "an empty CI taken for CI", "ci.empty() || ", "",
         ["CannotRunHereSkipsWhereCIIs/EMPTY"]),
    *[Rule(f"CI is not set where it is {word}", f"{word} taken for CI", f'ci == "{word.lower()}" || ', "",
           ["CannotRunHereSkipsWhereCIIs/" + word]) for word in ("0", "False", "no")],
    Rule("CI is not set where it is OFF", "OFF taken for CI", ' || ci == "off"', "",
         ["CannotRunHereSkipsWhereCIIs/OFF"]),
    Rule("CI's word for false is taken in any case", "its case kept",
         "    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));\n", "",
         ["CannotRunHereSkipsWhereCIIs/False", "CannotRunHereSkipsWhereCIIs/OFF"]),
    Rule("CI is set where it holds any other word", "only true taken for CI",
         'return !(ci.empty() || ci == "0" || ci == "false" || ci == "no" || ci == "off");',
         'return ci == "true";', ["CannotRunHereFailsWhereCIIs/1"]),
    Rule("A by-nature requirement's skip says so (C++)", "never said",
         "return (requirement.byNature ? ", "return (false ? ", ["ByNatureSkipsUnderCI"]),
    Rule("A by-nature requirement's skip says so (scripts)", "never said",
         "  if(corvinade_requirement_${requirement}_nature)", "  if(FALSE)", ["ScriptByNatureSkipsUnderCI"]),
    Rule("A skip for want of an unknown requirement fails (C++)", "taken as a skip",
         "return *FindRequirement(name).name == '\\0' ? testing::TestPartResult::kFatalFailure",
         "return *FindRequirement(name).name == '\\0' ? testing::TestPartResult::kSkip",
         ["RuleBreaker.ASkipForWantOfAnUnknownRequirement"]),
    Rule("A skip for want of an unknown requirement fails (scripts)", "taken as a skip",
         "  if(NOT requirement IN_LIST corvinade_requirements)", "  if(FALSE)",
         ["ScriptSkipForWantOfAnUnknownRequirementFails"]),
    Rule("What the build did not find cannot run here", "the test goes on",
         "    if (*::corvinade::test::FindRequirement(name).found == '\\0') {", "    if (false) {",
         ["RuleBreaker.RequiresWhatWasNotFound"]),
    Rule("A test's proofs are the launcher's (the premature-exit file)", "the environment's taken",
         '} else if (!StartsWith(*variable, "TEST_PREMATURE_EXIT_FILE=") &&', "} else if (true &&",
         ["AProofInTheEnvironmentIsNotTheLaunchers"]),
    Rule("A command's proofs are the launcher's (its skip)", "the environment's taken",
         '!StartsWith(*variable, "CORVINADE_SKIP_FILE=") &&', "true &&",
         ["ScriptCannotRunHereSkipsWithoutCI"]),
    Rule("A command's proofs are the launcher's (its word that it passed)", "the environment's taken",
         '!StartsWith(*variable, "CORVINADE_PASSED_FILE=")) {', "true) {",
         ["ScriptThatSaysItPassedPasses"]),
    Rule("A program that a test starts leaves the premature-exit file alone", "it inherits the file",
         'void OnTestProgramStart(const testing::UnitTest&) override { HidePrematureExitFile(); }',
         "void OnTestProgramStart(const testing::UnitTest&) override {}",
         ["RuleBreaker.ItsChildEndsNormallyThenItEndsInTheMiddle"]),
    Rule("A reader of a listing that failed fails", "its status ignored",
         '  message(FATAL_ERROR "The tests of ${program} cannot be listed', '  message(STATUS "The tests of ${program} cannot be listed',
         ["AReaderOfAListingThatFailedFails"]),
    Rule("Every test of the rule breaker has a self-test", "tests without one accepted",
         "  if(without_self_test)\n", "  if(FALSE)\n",
         ["ATestWithoutASelfTestFails"]),
    Rule("A self-test runs a test that the rule breaker has", "tests that it lacks accepted",
         "  if(not_listed)\n", "  if(FALSE)\n", ["ASelfTestOfATestThatIsNotThereFails"]),
    Rule("The process runners tell the watchdog what they wait for", "not told",
         "  StartWaitingFor(child);\n  ::close(out[1]);", "  ::close(out[1]);",
         [f"Runners/ProcessRunnerTest.TellsTheWatchdogWhatItWaitsFor/{r}"
          for r in ("RunProgram", "RunProgramWithArgv", "RunProgramWithOutput")],
         product_tests=True),
    Rule("The process runners tell the watchdog when they wait no more", "not told",
         "  StopWaiting();\n  int status = 0;", "  int status = 0;",
         [f"Runners/ProcessRunnerTest.TellsTheWatchdogWhatItWaitsFor/{r}"
          for r in ("RunProgram", "RunProgramWithArgv", "RunProgramWithOutput")],
         product_tests=True),
    Rule("The environment selects no test", "GoogleTest's and Bazel's variables passed on",
         'return StartsWith(variable, "GTEST_") || StartsWith(variable, "TESTBRIDGE_");',
         "return false;", ["TheShellThatTestsSelectsNothing", "TheShellThatBuildsSelectsNothing"]),
    Rule("Tests that are missing fail", "`missing_tests.cmake` writes nothing in their place",
         '       "else()\\n"\n       "  add_test(${name}', '       "else()\\n"\n       "  #add_test(${name}',
         ["TestsThatAreMissingFail"]),
    Rule("`--stop-server` fails while the server runs", "the wrapper's check left out",
         'if [ -d "$WINEPREFIX" ] && server_runs; then', "if false; then",
         ["StopServerFailsWhileTheServerRuns"]),
    Rule("A half-made prefix is made again, once", "one attempt", "for attempt in 1 2; do",
         "for attempt in 1; do", ["AHalfMadePrefixIsMadeAgain"]),
    Rule("A prefix is whole only with kernel32.dll in system32", "`.prepared` alone",
         '[ -e "$WINEPREFIX/.prepared" ] && [ -e "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ]',
         '[ -e "$WINEPREFIX/.prepared" ]', ["AHalfMadePrefixIsMadeAgain"]),
    Rule("A prefix that cannot be made fails the build's first step", "`--prepare` goes on",
         "  if [ $? = $prefix_failed ]; then\n    say_prefix_failed\n    exit 1\n  fi\nfi\nif [ \"${1-}\" = --prepare ]",
         "  if false; then\n    say_prefix_failed\n    exit 1\n  fi\nfi\nif [ \"${1-}\" = --prepare ]",
         ["APrefixThatCannotBeMadeFails"]),
    Rule("Every test has a deadline", "the deadline armed only where a test asks",
         "    ComposeMessage(test, kTestSeconds);\n    Arm(kTestSeconds);",
         "    ComposeMessage(test, kTestSeconds);", ["RuleBreaker.EveryTestHasADeadline"]),
    Rule("The deadline kills a program that its test started", "no kill",
         "    KillWaitedProgram();\n    return true;", "    return true;",
         ["RuleBreaker.AProgramThatItStartedIsKilledAndTheTestGoesOn"]),
    Rule("The deadline ends a program whose test spins", "the test goes on",
         "  // The launcher ends every process that the test started.\n  ::_exit(3);", "",
         ["RuleBreaker.ATestThatSpinsIsStoppedAndNamed"]),
    Rule("The deadline is named on the terminal while a death test captures standard error",
         "written to the captured one", "  if (copy >= 0) {\n    standardError = copy;", "  if (copy >= 0) {",
         ["RuleBreaker.ADeathTestWhoseChildNeverEndsIsStoppedAndNamed"]),
    Rule("A test whose program the deadline killed fails", "no failure",
         "    if (childKilled) {\n      ADD_FAILURE() << kText_overranFailure;",
         "    if (false) {\n      ADD_FAILURE() << kText_overranFailure;",
         ["RuleBreaker.AProgramThatItStartedIsKilledAndTheTestGoesOn"]),
]


def run(command, **kwargs):
    return subprocess.run(command, cwd=ROOT, text=True, capture_output=True, **kwargs)


def find(text):
    """The one file of tests/ that holds `text`, once."""
    holders = []
    for folder, _, files in os.walk(HARNESS):
        for name in files:
            path = os.path.join(folder, name)
            if os.path.samefile(path, __file__):
                continue
            try:
                with open(path, encoding="utf-8") as f:
                    count = f.read().count(text)
            except (UnicodeDecodeError, OSError):
                continue
            if count:
                holders.append((path, count))
    if len(holders) != 1 or holders[0][1] != 1:
        raise SystemExit(f"the text must occur once in tests/, not {holders}:\n{text}")
    return holders[0][0]


def build(folder):
    result = run(["cmake", "--build", folder])
    return result.returncode == 0, result.stdout[-3000:] + result.stderr[-3000:]


def ctest_name(rule, name):
    return name if rule.product_tests else SELF_TEST.format(name)


def failed_self_tests(folder, rule, windows):
    prefix = r"(windows\.)?" if windows else ""
    names = [ctest_name(rule, n) for n in rule.red]
    pattern = "^" + prefix + "(" + "|".join(re.escape(n) for n in names) + ")$"
    result = run(["ctest", "--test-dir", folder, "-R", pattern, "-j", str(os.cpu_count() or 2)])
    ran = re.findall(r"Test +#\d+: (\S+) \.+\s*(\*\*\*)?(\S+)", result.stdout)
    # Only the rule's own: CTest runs the fixtures that they need beside them.
    return {name: status for name, _, status in ran
            if any(name == p + n for p in ("", "windows.") for n in names)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build-linux")
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--only", default="")
    parser.add_argument("--table", action="store_true")
    args = parser.parse_args()
    rules = [r for r in RULES if args.only in r.rule and (args.windows or not r.windows_only)]
    if args.table:
        print("| Rule | Removed as | Self-tests that went red |\n|---|---|---|")
        for r in rules:
            print(f"| {r.rule} | {r.removed} | {', '.join('`' + n + '`' for n in r.red)} |")
        return 0
    folder = os.path.abspath(args.build)
    ok, log = build(folder)
    if not ok:
        raise SystemExit(f"{folder} does not build as it is:\n{log}")
    broken = []
    for r in rules:
        path = find(r.old)
        with open(path, encoding="utf-8") as f:
            original = f.read()
        try:
            with open(path, "w", encoding="utf-8") as f:
                f.write(original.replace(r.old, r.new))
            built, log = build(folder)
            statuses = failed_self_tests(folder, r, args.windows) if built else {}
        finally:
            with open(path, "w", encoding="utf-8") as f:
                f.write(original)
        green = [n for n, s in statuses.items() if s == "Passed"]
        missing = [n for n in r.red if not any(k.endswith(ctest_name(r, n)) for k in statuses)]
        if not built:
            verdict = "the build failed"
        elif green or missing:
            verdict = f"STAYED GREEN: {green}" + (f", not run: {missing}" if missing else "")
            broken.append(r.rule)
        else:
            verdict = f"red: {len(statuses)} self-test(s)"
        print(f"{r.rule} ({r.removed}, in {os.path.relpath(path, ROOT)}): {verdict}", flush=True)
    build(folder)
    if broken:
        print("Rules whose removal no self-test caught:\n  " + "\n  ".join(broken))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
