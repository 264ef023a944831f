// End to end: the built tool runs as a process; its output, exit status and the dump's
// bytes afterwards are checked exactly. These cases hold on every platform; each
// platform's own are in tool_<platform>_test.cpp.
#include "tests/harness/cannot_run_here.h"
#include "tests/support/ordinary_user.h"
#include "tests/support/processes.h"
#include "tests/support/same_bytes.h"
#include "tests/support/tool_scene.h"

namespace corvinade::test {
namespace {

// The case's arrange step builds the arguments inside a fresh Scene; argument zero is then
// prepended as the given name or the tool's path, or left out for None, and a platform that cannot
// start a process that way skips the case.
TEST_P(ToolTest, PrintsOneOutcomeAndChangesOnlyWhatItSays) {
  const ToolCase& c = GetParam();
  Scene scene;
  Argv argv = c.arrange(scene);
  if (c.argumentZero.kind == ArgumentZero::None && !CanStartWithoutArgumentZero()) {
    CORVINADE_CANNOT_RUN_HERE("argument-zero")
        << "RunToolInProcessTest runs RunTool with an empty argument vector.";
  }
  if (c.argumentZero.kind != ArgumentZero::None) {
    argv.insert(argv.begin(),
                c.argumentZero.kind == ArgumentZero::Named ? c.argumentZero.name : ToolPath());
  }
  // Every check is exact: standard output is the banner followed by the case's expected text,
  // standard error is empty, and the dump equals its updated or its original bytes, so a failing
  // case also proves the dump was left alone.
  const ProcessResult result = RunProgramWithArgv(ToolPath(), argv);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, c.exitStatus);
  EXPECT_EQ(result.standardOutput, kBanner + c.output(scene));
  EXPECT_EQ(result.standardError, "");
  EXPECT_TRUE(SameBytes(ReadFile(scene.dump),
                        c.dumpAfter == DumpAfter::Updated ? scene.updatedBytes : scene.dumpBytes));
}

// An obstacle gives "Can not open" and leaves the dump as it was; once it is cleared, the
// same command updates the same files, so the failure was the obstacle's and not the
// setup's.
TEST_P(ToolObstacleTest, CannotOpenLeavesTheDumpAndClearedUpdatesIt) {
  const ObstacleCase& c = GetParam();
  Scene scene;
  // ToolAsAnOrdinaryUser gives a command prefix that runs the tool without root's privileges,
  // since root ignores file modes; an empty prefix means that cannot be done here. The dump and
  // executable are appended after it.
  Argv argv = ToolAsAnOrdinaryUser(scene);
  if (argv.empty()) {
    CORVINADE_CANNOT_RUN_HERE("setpriv") << "Root needs it to drop its privileges for this.";
  }
  argv.insert(argv.end(), {scene.dump, scene.exe});
  // Placing the obstacle may itself be impossible here; a non-empty lacking names what is missing,
  // and the case is skipped.
  const Obstacle obstacle = c.place(scene);
  if (!obstacle.lacking.empty()) {
    CORVINADE_CANNOT_RUN_HERE(obstacle.lacking.c_str());
  }
  ProcessResult result = RunToolProgram(argv);
  // The Cannot open message names whichever file the case blocked, printed as the tool prints that
  // path.
  EXPECT_EQ(
      result.standardOutput,
      kBanner + CannotOpen(Printed(c.blocked == Blocked::Executable ? scene.exe : scene.dump)));
  EXPECT_EQ(result.exitStatus, 1);
  // Cleared first, since an obstacle may keep the test from reading the dump too.
  obstacle.clear();
  EXPECT_TRUE(SameBytes(ReadFile(scene.dump), scene.dumpBytes));

  result = RunToolProgram(argv);
  EXPECT_EQ(result.standardOutput, kBanner + kUpdated);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(SameBytes(ReadFile(scene.dump), scene.updatedBytes));
}

// A default-constructed NativeString, used where a case passes an empty argument to the tool.
const NativeString kEmpty;

// Argument counts and empty arguments: fewer than two arguments give the usage text with status 1,
// and an empty path is reported as kNoDump or kNoExecutable.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ToolTest,
    testing::Values(ToolCase{"NoArguments", NoArguments, Says(kUsage), 1},
                    ToolCase{"OnlyTheDump", [](Scene& s) { return Args{s.dump}; }, Says(kUsage), 1},
                    ToolCase{"BothEmpty",
                             [](Scene&) {
                               // With both paths empty, the dump is the one reported.
                               return Args{kEmpty, kEmpty};
                             },
                             Says(kNoDump), 1},
                    ToolCase{"EmptyDumpPath",
                             [](Scene& s) {
                               return Args{kEmpty, s.exe};
                             },
                             Says(kNoDump), 1},
                    ToolCase{"EmptyExecutablePath",
                             [](Scene& s) {
                               return Args{s.dump, kEmpty};
                             },
                             Says(kNoExecutable), 1},
                    ToolCase{"Updates",
                             [](Scene& s) {
                               return Args{s.dump, s.exe};
                             },
                             Says(kUpdated), 0, DumpAfter::Updated},
                    ToolCase{"ExtraArgumentsAreIgnored",
                             [](Scene& s) {
                               // Arguments after the second, including option-like ones and an
                               // empty one, are ignored and the dump is still updated.
                               return Args{s.dump, s.exe, Native("--help"), Native("/?"), kEmpty};
                             },
                             Says(kUpdated), 0, DumpAfter::Updated}),
    RowName());

// Missing, malformed and wrongly typed files: each ends with status 1 and the dump unchanged.
INSTANTIATE_TEST_SUITE_P(
    Files, ToolTest,
    testing::Values(ToolCase{"NeitherFileExists",
                             [](Scene& s) {
                               // When neither file exists, only the executable is named.
                               return Args{s.dir / "no.dmp", s.dir / "no.exe"};
                             },
                             CannotOpenIn("no.exe"), 1},
                    ToolCase{"ExecutableMissing",
                             [](Scene& s) {
                               return Args{s.dump, s.dir / "no.exe"};
                             },
                             CannotOpenIn("no.exe"), 1},
                    ToolCase{"ExecutableNotPe",
                             [](Scene& s) {
                               // 200 bytes of text are not a PE image, so the executable is
                               // reported as a bad format.
                               return Args{s.dump, s.Add("notes.txt", Bytes(200, 'x'))};
                             },
                             BadFormatIn("notes.txt"), 1},
                    ToolCase{"DumpMissing",
                             [](Scene& s) {
                               return Args{s.dir / "no.dmp", s.exe};
                             },
                             CannotOpenIn("no.dmp"), 1},
                    // The executable is read first, so swapped arguments show up as a bad
                    // executable and the dump is never opened.
                    ToolCase{"ArgumentsSwapped",
                             [](Scene& s) {
                               return Args{s.exe, s.dump};
                             },
                             BadFormatIn("crash.dmp"), 1},
                    ToolCase{"DumpNotMinidump",
                             [](Scene& s) {
                               return Args{s.Add("x.dmp", Bytes(64, 'M')), s.exe};
                             },
                             BadFormatIn("x.dmp"), 1},
                    ToolCase{"NoModuleMatches",
                             [](Scene& s) {
                               // A well-formed executable whose identity no module in the dump
                               // has, so the tool reports its file name as not found.
                               return Args{s.dump,
                                           s.Add("bin/other.exe",
                                                 PeBuilder().Identity(0x1234, 1, 2).Build())};
                             },
                             Says(NotFound("other.exe")), 1},
                    ToolCase{"DumpIsADirectory",
                             [](Scene& s) {
                               // A directory in place of a file is reported as Cannot open, not as
                               // a bad format.
                               return Args{s.dir / "bin", s.exe};
                             },
                             CannotOpenIn("bin"), 1},
                    ToolCase{"ExecutableIsADirectory",
                             [](Scene& s) {
                               return Args{s.dump, s.dir / "bin"};
                             },
                             CannotOpenIn("bin"), 1},
                    ToolCase{"DumpIsEmpty",
                             [](Scene& s) {
                               // An empty dump is reported as Cannot open, while 64 bytes that are
                               // not a minidump give a bad format.
                               return Args{s.Add("empty.dmp", {}), s.exe};
                             },
                             CannotOpenIn("empty.dmp"), 1}),
    RowName());

}  // namespace
}  // namespace corvinade::test
