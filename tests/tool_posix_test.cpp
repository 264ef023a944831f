// End to end on POSIX: the cases of its own that the tool test (tool_test.cpp) runs here.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/processes.h"
#include "tests/support/same_bytes.h"
#include "tests/support/tool_scene.h"
#include "tool/run_tool.h"

namespace corvinade::test {
namespace {

INSTANTIATE_TEST_SUITE_P(
    PosixArguments, ToolTest,
    testing::Values(ToolCase{"UsageNamesTheProgramWithoutItsDirectories", NoArguments,
                             Says(UsageOf("my-corvinade")), 1, DumpAfter::Unchanged,
                             ArgumentZero{ArgumentZero::Named, "/opt/débug tools/my-corvinade"}},
                    ToolCase{"NoArgumentZeroAtAll", NoArguments, Says(kUsage), 1,
                             DumpAfter::Unchanged, ArgumentZero{ArgumentZero::None, {}}}),
    RowName());

INSTANTIATE_TEST_SUITE_P(PosixFiles, ToolTest,
                         testing::Values(ToolCase{"DumpIsAFifo",
                                                  [](Scene& s) {
                                                    ::mkfifo((s.dir / "fifo").c_str(), 0600);
                                                    return Args{s.dir / "fifo", s.exe};
                                                  },
                                                  CannotOpenIn("fifo"), 1},
                                         ToolCase{"ExecutableIsAFifo",
                                                  [](Scene& s) {
                                                    ::mkfifo((s.dir / "fifo").c_str(), 0600);
                                                    return Args{s.dump, s.dir / "fifo"};
                                                  },
                                                  CannotOpenIn("fifo"), 1},
                                         ToolCase{"DumpIsDevNull",
                                                  [](Scene& s) {
                                                    return Args{"/dev/null", s.exe};
                                                  },
                                                  Says(CannotOpen("/dev/null")), 1}),
                         RowName());

// Paths reach the system and the output byte for byte: not resolved, not re-encoded, and
// a "%" in them is not a format directive.
INSTANTIATE_TEST_SUITE_P(
    Paths, ToolTest,
    testing::Values(ToolCase{"PercentAndNonAsciiUpdate",
                             [](Scene& s) {
                               const std::string dump =
                                   s.Add("crash 100%s %n %d ünïcödé.dmp", s.dumpBytes);
                               ::rename(dump.c_str(), s.dump.c_str());
                               ::symlink(s.dump.c_str(), dump.c_str());
                               return Args{dump, s.exe};
                             },
                             Says(kUpdated), 0, DumpAfter::Updated},
                    ToolCase{"PercentAndNonAsciiInModuleName",
                             [](Scene& s) {
                               ::mkdir((s.dir / "répertoire %s").c_str(), 0755);
                               return Args{s.dump, s.Add("répertoire %s/äpp %s%n.exe",
                                                         PeBuilder().Identity(7, 1, 2).Build())};
                             },
                             Says(NotFound("äpp %s%n.exe")), 1},
                    ToolCase{"NonUtf8BytesInPath",
                             [](Scene& s) {
                               return Args{s.dump, s.dir / "\xff\xfe\x80%s.exe"};
                             },
                             CannotOpenIn("\xff\xfe\x80%s.exe"), 1},
                    ToolCase{"PathPrintedAsGivenNotResolved",
                             [](Scene& s) {
                               return Args{s.dir / "bin/.././/no.dmp ", s.exe};
                             },
                             CannotOpenIn("bin/.././/no.dmp "), 1}),
    RowName());

// RunTool itself with an empty argument vector, as another program may start this one:
// the path of the NoArgumentZeroAtAll case, run in this process, so that it also runs
// under an emulator, which always gives a program an argument 0.
TEST(RunToolInProcessTest, EmptyArgumentVectorNamesTheTool) {
  TempDir dir;
  const std::string path = dir / "output.txt";
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  ::dup2(file, 1);
  ::close(file);
  const char* const argv[] = {nullptr};
  const int status = RunTool(0, argv);
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  EXPECT_EQ(status, 1);
  const Bytes output = ReadFile(path);
  EXPECT_EQ(std::string(output.begin(), output.end()), kBanner + kUsage);
}

// Nobody reads the output: a pipe whose reader has gone, standard output closed, or a
// device where every write fails. What is printed never decides the outcome: the dump is
// updated and the status is 0, as when the output is read.
struct UnreadOutputCase : test::Row {
  StandardOutput output;
};

class UnreadOutputTest : public testing::TestWithParam<UnreadOutputCase> {};

TEST_P(UnreadOutputTest, TheDumpIsUpdatedAndTheStatusIsZero) {
  Scene scene;
  const ProcessResult result =
      RunProgramWithOutput(ToolPath(), {ToolPath(), scene.dump, scene.exe}, GetParam().output);
  EXPECT_EQ(result.signal, 0) << "ended by a signal";
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  EXPECT_TRUE(SameBytes(ReadFile(scene.dump), scene.updatedBytes));
}

INSTANTIATE_TEST_SUITE_P(Outputs, UnreadOutputTest,
                         testing::Values(UnreadOutputCase{"PipeWithoutReader",
                                                          StandardOutput::PipeWithoutReader},
                                         UnreadOutputCase{"Closed", StandardOutput::Closed},
                                         UnreadOutputCase{"DevFull", StandardOutput::Full}),
                         test::RowName());

// File modes, which root ignores: ToolAsAnOrdinaryUser runs the tool as nobody then.
INSTANTIATE_TEST_SUITE_P(
    PosixFiles, ToolObstacleTest,
    testing::Values(ObstacleCase{"ReadOnlyDump",
                                 [](Scene& s) {
                                   ::chmod(s.dump.c_str(), 0444);
                                   const std::string dump = s.dump;
                                   return Obstacle{[dump] { ::chmod(dump.c_str(), 0666); }, ""};
                                 },
                                 Blocked::Dump},
                    ObstacleCase{"UnreadableExecutable",
                                 [](Scene& s) {
                                   ::chmod(s.exe.c_str(), 0200);
                                   const std::string exe = s.exe;
                                   return Obstacle{[exe] { ::chmod(exe.c_str(), 0644); }, ""};
                                 },
                                 Blocked::Executable}),
    RowName());

}  // namespace
}  // namespace corvinade::test
