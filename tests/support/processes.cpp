// The parts of the process runners that are the same on every platform.
#include "tests/support/processes.h"
#include "tests/support/test_paths.h"

#include "tests/support/test_files.h"

namespace corvinade::test {

NativeString ToolPath() {
  return Native(paths::kTool);
}

ProcessResult RunProgram(const std::vector<NativeString>& argv) {
  return RunProgramWithArgv(argv.at(0), argv);
}

}  // namespace corvinade::test
