// How long a test may run, and what happens when it overruns. The limits themselves are
// in tests/harness/harness.cmake, with what each is for; tests/harness/harness.h (in the build
// folder) gives them to C++ as kTestSeconds, kSlowTestSeconds, kWrapUpSeconds, kSettleSeconds,
// kBackstopSeconds and kCTestSeconds.
//
// - Every test has kTestSeconds, kept by its own program (deadline.cpp, linked into every
//   test program). A test that overruns is named on standard error. If it waits for a
//   program that it started, that program is killed, and the test goes on for
//   kWrapUpSeconds more, to fail and clean up after itself; otherwise, or when those
//   seconds pass too, its program ends at once. A broken fault guard looks like this: the
//   faulting access runs again and again, in the test or in the tool it started.
// - A test that is slow by design says so with AllowSlowTest(), and has kSlowTestSeconds.
// - The launcher that CTest starts every test through (launcher/launcher.cpp) stops any
//   test after kBackstopSeconds; CTest's own timeout, kCTestSeconds, is only for a launcher
//   that cannot end.
#ifndef CORVINADE_TESTS_HARNESS_DEADLINE_H
#define CORVINADE_TESTS_HARNESS_DEADLINE_H

#include "tests/harness/harness.h"

namespace corvinade::test {

static_assert(kSlowTestSeconds + 2 * kWrapUpSeconds < kBackstopSeconds,
              "a slow test must fail by itself before the launcher stops it");
static_assert(kBackstopSeconds + 10 < kCTestSeconds,
              "the launcher must stop a test, and end what it started, before CTest does");

// Gives the running test kSlowTestSeconds from now.
void AllowSlowTest();

// Gives the running test `seconds` from now: for the deadline's own tests, which overrun
// on purpose.
void SetTestDeadline(int seconds);

}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_HARNESS_DEADLINE_H
