// The watchdog: the part of the harness that runs inside every test program (the harness
// links it into each). It keeps each test's deadline, so that a test that does not finish
// in time fails within seconds and names itself, instead of spinning until the launcher
// stops it. The limits themselves are in tests/harness/limits_and_texts.cmake, with what
// each is for; tests/harness/harness.h (in the build folder) gives them to C++ as
// kTestSeconds, kSlowTestSeconds, kWrapUpSeconds, kSettleSeconds, kBackstopSeconds and
// kCTestSeconds.
//
// - Every test has kTestSeconds. A test that overruns is named on standard error. If it
//   waits for a program that it started (below), that program is killed, and the test
//   goes on for kWrapUpSeconds more, to fail and clean up after itself; otherwise, or when
//   those seconds pass too, its program ends at once, and the launcher ends whatever it
//   started. A broken fault guard looks like this: the faulting access runs again and
//   again, in the test or in the tool it started.
// - A test that is slow by design says so with AllowSlowTest(), and has kSlowTestSeconds.
// - Programs that a test starts do not see the launcher's premature-exit file: one that
//   ended normally would remove the proof that this program has not.
//
// What it does not do: end the processes that a test leaves. The launcher, which every
// test runs through, does that for every build (launcher/launcher.cpp), under Wine too,
// whose Windows processes are Linux processes below it.
#ifndef CORVINADE_TESTS_HARNESS_WATCHDOG_WATCHDOG_H
#define CORVINADE_TESTS_HARNESS_WATCHDOG_WATCHDOG_H

#include "tests/harness/harness.h"

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace corvinade::test {

// Gives the running test kSlowTestSeconds from now.
void AllowSlowTest();

// Gives the running test `seconds` from now: for the harness's self-tests, which overrun
// on purpose.
void SetTestDeadline(int seconds);

// The program that the running test has started and now waits for: the one that the
// deadline kills. Whatever starts a program and waits for it (the process runners of
// tests/support/processes.h) says so, from the start to the end of the wait:
//
//   const pid_t child = ::fork();   // or CreateProcessW's process handle on Windows
//   StartWaitingFor(child);
//   ::waitpid(child, &status, 0);
//   StopWaiting();
#ifdef _WIN32
using WaitedProcess = void*;  // a HANDLE, which the watchdog may terminate until StopWaiting()
#else
using WaitedProcess = pid_t;
#endif
void StartWaitingFor(WaitedProcess program);
void StopWaiting();
// How many times StartWaitingFor() was called so far, and whether a program is waited for
// now: for the runners' own tests.
int ProgramsWaitedFor();
bool WaitsForAProgram();

}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_HARNESS_WATCHDOG_WATCHDOG_H
