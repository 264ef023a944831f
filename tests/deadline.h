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
// - CTest stops any test after kBackstopSeconds, for what a program cannot stop by itself:
//   one that never gets going, or an emulator that spins. tests/CMakeLists.txt reads the
//   figure from this line and gives it to every test.
#ifndef CORVINADE_TESTS_DEADLINE_H
#define CORVINADE_TESTS_DEADLINE_H

namespace corvinade::test {

inline constexpr int kTestSeconds = 5;
inline constexpr int kSlowTestSeconds = 90;
inline constexpr int kWrapUpSeconds = 3;
inline constexpr int kBackstopSeconds = 120;
static_assert(kSlowTestSeconds + 2 * kWrapUpSeconds < kBackstopSeconds,
              "a slow test must fail by itself before CTest stops it");

// Gives the running test kSlowTestSeconds from now.
void AllowSlowTest();

// Gives the running test `seconds` from now: for the deadline's own tests, which overrun
// on purpose.
void SetTestDeadline(int seconds);

}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_DEADLINE_H
