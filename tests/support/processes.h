// Child processes for the tests: the tool, the test program itself, and other programs.
//
// A runner waits for its program to end, however long that takes: the test's deadline
// (deadline.h) kills a program that does not.
#ifndef CORVINADE_TESTS_SUPPORT_PROCESSES_H
#define CORVINADE_TESTS_SUPPORT_PROCESSES_H

#include <string>
#include <vector>

#include "imagefiles/native_string.h"

namespace corvinade::test {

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
enum class StandardOutput { Read, PipeWithoutReader, Closed, Full };
ProcessResult RunProgramWithOutput(const NativeString& program,
                                   const std::vector<NativeString>& argv, StandardOutput output);

// The command that starts a program of this build, to put before it where another program
// (setpriv, say) starts it: empty natively; in a cross build, the emulator
// (qemu-aarch64 -L <sysroot>). The runners above use it by themselves.
std::vector<std::string> EmulatorCommand();
#endif

// False where programs of this build can only start with an argument 0 (under qemu-user).
bool CanStartWithoutArgumentZero();

// Whether one of the runners above has started a program and not yet waited for it, and
// kills that program if there is one. Both are safe to call from a signal handler: for a
// test that overruns its deadline while a program it started spins.
bool ChildIsRunning();
void KillRunningChild();

#ifdef _WIN32
// No process that a test starts outlives it. On Linux the test launcher sees to that for
// every test (tests/harness/launcher); a Windows program does it itself, with a job. deadline.cpp,
// linked into every test program, uses these two.
//
// EndWithThisProgram(), called once before the first test: from then on, whatever ends
// this program (its deadline, a crash, the launcher's kill) ends every process that it
// started too: the program puts itself in a job that kills every process in it when its
// last handle closes, and the processes it starts join that job.
//
// EndProcessesLeftRunning() kills every process that this program started, directly or
// through another, that still runs, and returns how many it found: at the end of each
// test, and before a deadline ends the program.
void EndWithThisProgram();
int EndProcessesLeftRunning();
#endif

// The built tool.
NativeString ToolPath();

}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_SUPPORT_PROCESSES_H
