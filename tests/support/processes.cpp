// The parts of the process runners that are the same on every platform.
#include "tests/support/processes.h"
#include "tests/support/test_paths.h"

#include <algorithm>
#include <cstdlib>

#include "tests/support/test_files.h"

namespace corvinade::test {

int LongestRunSeconds() {
  const char* seconds = std::getenv("CORVINADE_TEST_SECONDS");
  const int testSeconds = seconds == nullptr ? 0 : std::atoi(seconds);
  return testSeconds <= 0 ? 0 : std::max(1, testSeconds / 5);
}

NativeString ToolPath() {
  return Native(paths::kTool);
}

ProcessResult RunProgram(const std::vector<NativeString>& argv) {
  return RunProgramWithArgv(argv.at(0), argv);
}

}  // namespace corvinade::test
