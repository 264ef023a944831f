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
      RunProgramWithOutput("/bin/sleep", {"sleep", "60"}, StandardOutput::Read, 0.2);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_NE(result.standardError.find("/bin/sleep did not end within 0.2 s, and was killed"),
            std::string::npos)
      << result.standardError;
}

// The runners' time is a fifth of the test's (CORVINADE_TEST_SECONDS): a hang is ended by
// the runner, named by the test's own checks, well before CTest's TIMEOUT.
// Runs `run` with CORVINADE_TEST_SECONDS set to `seconds` (unset where it is null), then
// puts back this test's own.
template <typename Run>
auto WithTestSeconds(const char* seconds, Run run) {
  const char* ownSeconds = std::getenv("CORVINADE_TEST_SECONDS");
  const std::string own = ownSeconds == nullptr ? "" : ownSeconds;
  if (seconds == nullptr) {
    ::unsetenv("CORVINADE_TEST_SECONDS");
  } else {
    ::setenv("CORVINADE_TEST_SECONDS", seconds, 1);
  }
  const auto result = run();
  if (own.empty()) {
    ::unsetenv("CORVINADE_TEST_SECONDS");
  } else {
    ::setenv("CORVINADE_TEST_SECONDS", own.c_str(), 1);
  }
  return result;
}

TEST(ProcessRunnerTest, TakesAFifthOfTheTestsTime) {
  // The tests' times as harness.cmake sets them, and what is not a time: no limit.
  const struct {
    const char* testSeconds;
    int runnerSeconds;
  } cases[] = {{"150", 30}, {"60", 12}, {"10", 2}, {"3", 1}, {"0", 0}, {"", 0}, {nullptr, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(WithTestSeconds(c.testSeconds, [] { return LongestRunSeconds(); }), c.runnerSeconds)
        << "CORVINADE_TEST_SECONDS=" << (c.testSeconds == nullptr ? "(unset)" : c.testSeconds);
  }
  // And the runner takes it: a program that overruns a 5 s test is ended after 1 s.
  const ProcessResult result = WithTestSeconds("5", [] {
    return RunProgram({"/bin/sleep", "60"});
  });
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
