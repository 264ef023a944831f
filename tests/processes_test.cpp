// The process runners end a program that overruns its time, and say so: a tool that spins
// fails its test within seconds, named, instead of holding it until CTest's TIMEOUT.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>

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

// The runners' time is a fifth of the test's (CORVINADE_TEST_SECONDS): a hang is ended by
// the runner, named by the test's own checks, well before CTest's TIMEOUT.
TEST(ProcessRunnerTest, TakesAFifthOfTheTestsTime) {
  const char* ownSeconds = std::getenv("CORVINADE_TEST_SECONDS");
  const std::string own = ownSeconds == nullptr ? "" : ownSeconds;
  ::setenv("CORVINADE_TEST_SECONDS", "5", 1);
  const ProcessResult result = RunProgram({"/bin/sleep", "60"});
  if (own.empty()) {
    ::unsetenv("CORVINADE_TEST_SECONDS");
  } else {
    ::setenv("CORVINADE_TEST_SECONDS", own.c_str(), 1);
  }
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
