// Child processes for the tests: the tool, the test program itself, and other programs.
//
// A runner waits LongestRunSeconds() at most for its program to end: one that is still
// running then (a tool whose fault guard is broken runs its faulting access again and
// again) is killed, its standard error ends with a line that says so, and the test fails
// by its own checks, in a fraction of its CTest TIMEOUT.
#ifndef CORVINADE_TESTS_SUPPORT_PROCESSES_H
#define CORVINADE_TESTS_SUPPORT_PROCESSES_H

#include <string>
#include <vector>

#include "imagefiles/native_string.h"

namespace corvinade::test {

// A fifth of the time of the test that runs (CORVINADE_TEST_SECONDS, which the harness
// gives every test with its TIMEOUT), at least a second: far beyond any run of the tool,
// even under qemu, Wine or a sanitizer, and short of the test's own limit. 0, no
// limit, outside a test run (a test program run by hand).
int LongestRunSeconds();

struct ProcessResult {
  int exitStatus = -1;  // -1 when the process did not exit normally
  int signal = 0;       // the signal that ended it, if one did
  std::string standardOutput;
  std::string standardError;
};

// Runs `argv[0]` with `argv` and no standard input, collecting its output as bytes.
ProcessResult RunProgram(const std::vector<NativeString>& argv);
// Runs `program` with `argv` as the argument vector that it sees, argument 0 included:
// one that names another program, or none at all.
ProcessResult RunProgramWithArgv(const NativeString& program,
                                 const std::vector<NativeString>& argv);

#ifndef _WIN32
// Where a program's standard output goes: a pipe that the test reads; a pipe whose reader
// has gone before the program starts; a closed descriptor; /dev/full, where every write
// fails.
// `seconds`: how long it may run before it is killed, a fraction of one too (0: as long as
// it runs).
enum class StandardOutput { Read, PipeWithoutReader, Closed, Full };
ProcessResult RunProgramWithOutput(const NativeString& program,
                                   const std::vector<NativeString>& argv, StandardOutput output,
                                   double seconds = LongestRunSeconds());

// The command that starts a program of this build, to put before it where another program
// (setpriv, say) starts it: empty natively; in a build for another Linux machine, qemu-user
// (qemu-aarch64 -L <sysroot>). The runners above use it by themselves.
std::vector<std::string> QemuCommand();
#endif

// False where programs of this build can only start with an argument 0 (under qemu-user).
bool CanStartWithoutArgumentZero();

// The built tool.
NativeString ToolPath();

}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_SUPPORT_PROCESSES_H
