// The process runners keep the watchdog's contract (tests/harness/watchdog/watchdog.h): each
// tells it which program it waits for, so that a test's deadline can kill a tool that
// spins, and that it waits no more once the program has ended, so that no later deadline
// kills a process that took the program's number.
#include <gtest/gtest.h>

#include <functional>

#include "tests/harness/watchdog/watchdog.h"
#include "tests/support/processes.h"
#include "tests/support/table.h"

namespace corvinade::test {
namespace {

struct Runner : Row {
  std::function<ProcessResult()> run;
};

// Each starts the tool without arguments, which prints its usage and exits with 1.
const Runner kRunners[] = {
    {{"RunProgram"}, [] { return RunProgram({ToolPath()}); }},
    {{"RunProgramWithArgv"}, [] { return RunProgramWithArgv(ToolPath(), {ToolPath()}); }},
#ifndef _WIN32
    {{"RunProgramWithOutput"},
     [] { return RunProgramWithOutput(ToolPath(), {ToolPath()}, StandardOutput::Closed); }},
#endif
};

class ProcessRunnerTest : public testing::TestWithParam<Runner> {};

TEST_P(ProcessRunnerTest, TellsTheWatchdogWhatItWaitsFor) {
  const int before = ProgramsWaitedFor();
  const ProcessResult result = GetParam().run();
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(ProgramsWaitedFor(), before + 1);
  EXPECT_FALSE(WaitsForAProgram());
}

INSTANTIATE_TEST_SUITE_P(Runners, ProcessRunnerTest, testing::ValuesIn(kRunners), RowName());

}  // namespace
}  // namespace corvinade::test
