// The process runners end a program that overruns its time, and say so: a tool that spins
// fails its test within seconds, named, instead of holding it until CTest's TIMEOUT.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>

#include "tests/support/processes.h"

namespace corvinade::test {
namespace {

TEST(ProcessRunnerTest, KillsAProgramThatOverrunsItsTime) {
  const auto started = std::chrono::steady_clock::now();
  const ProcessResult result =
      RunProgramWithOutput("/bin/sleep", {"sleep", "60"}, StandardOutput::Read, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_NE(result.standardError.find("/bin/sleep did not end within 1 s, and was killed"),
            std::string::npos)
      << result.standardError;
}

TEST(ProcessRunnerTest, LeavesAProgramThatEndsInTime) {
  const ProcessResult result = RunProgram({ToolPath()});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.standardError, "");
}

// GoogleTest removes the premature-exit file that it is named at the end of its tests, so a
// test program started by a test would take away this program's proof.
TEST(ProcessRunnerTest, HidesThePrematureExitFileFromWhatItStarts) {
  const ProcessResult result =
      RunProgram({"/bin/sh", "-c", "echo \"[${TEST_PREMATURE_EXIT_FILE-}]\""});
  EXPECT_EQ(result.standardOutput, "[]\n");
}

}  // namespace
}  // namespace corvinade::test
