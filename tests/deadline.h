// How long a test may run, and what happens when it overruns: every limit of the suite,
// in one place.
//
// - Every test has kTestSeconds, kept by its own program (deadline.cpp, linked into every
//   test program). A test that overruns is named on standard error. If it waits for a
//   program that it started, that program is killed, and the test goes on for
//   kWrapUpSeconds more, to fail and clean up after itself; otherwise, or when those
//   seconds pass too, its program ends at once. A broken fault guard looks like this: the
//   faulting access runs again and again, in the test or in the tool it started.
// - A test that is slow by design says so with AllowSlowTest(), and has kSlowTestSeconds.
// - The launcher that CTest starts every test through (launcher/launcher.cpp) stops any
//   test after kBackstopSeconds, for what a program cannot stop by itself: one that never
//   gets going, or an emulator that spins. It kills everything that the test started, and
//   says so. CTest's own timeout, kCTestSeconds, is only for a launcher that cannot end;
//   tests/CMakeLists.txt reads that figure from its line here.
#ifndef CORVINADE_TESTS_DEADLINE_H
#define CORVINADE_TESTS_DEADLINE_H

namespace corvinade::test {

inline constexpr int kTestSeconds = 5;
inline constexpr int kSlowTestSeconds = 90;
inline constexpr int kWrapUpSeconds = 3;
inline constexpr int kBackstopSeconds = 120;
inline constexpr int kCTestSeconds = 140;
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

#endif  // CORVINADE_TESTS_DEADLINE_H
