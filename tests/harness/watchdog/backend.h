// What each platform's half of the watchdog (watchdog_posix.cpp, watchdog_win32.cpp) gives
// the half that they share (watchdog.cpp), and what that half gives them.
#ifndef CORVINADE_TESTS_HARNESS_WATCHDOG_BACKEND_H
#define CORVINADE_TESTS_HARNESS_WATCHDOG_BACKEND_H

#include <atomic>
#include <cstddef>

namespace corvinade::test::watchdog {

// Keeps standard error as the program found it, before the first test: a death test
// captures standard error into a file while its child runs, which nobody would read.
void KeepStandardError();
// Writes to it; safe in a signal handler.
void WriteError(const char* text, std::size_t length);
// OnOverrun() runs `seconds` from now, unless Disarm() comes first.
void Arm(int seconds);
void Disarm();
// Hides the launcher's premature-exit file from the programs that this one starts.
void HidePrematureExitFile();
// Whether the running test waits for a program (StartWaitingFor), and its end. Both are
// safe in a signal handler.
bool IsWaiting();
void KillWaitedProgram();

// Given by watchdog.cpp. When the deadline passes: says so, and returns true where the
// test may go on (its program was killed): the backend arms kWrapUpSeconds more. On false,
// the backend ends this program.
bool OnOverrun();
// How many programs StartWaitingFor() was told of.
extern std::atomic<int> programsWaitedFor;

}  // namespace corvinade::test::watchdog

#endif  // CORVINADE_TESTS_HARNESS_WATCHDOG_BACKEND_H
