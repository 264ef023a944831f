// The tests' deadline (watchdog.cpp), seen from outside. Each test here overruns its
// deadline on purpose; CTest runs them one at a time and checks what their program printed
// (tests/CMakeLists.txt). Run by hand, the program takes a minute and fails.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/test_files.h"

namespace corvinade::test {
namespace {

// The access that a broken fault guard runs again and again, as far as time goes.
TEST(DeadlineTest, ATestThatSpinsIsStoppedAndNamed) {
  ExtendTestDeadline(1);
  for (volatile unsigned long long turns = 0;; turns = turns + 1) {
  }
}

// A tool whose fault guard is broken spins in the same way while the test waits for it.
TEST(DeadlineTest, AProgramThatItStartedIsKilledAndTheTestGoesOn) {
  ExtendTestDeadline(1);
  const ProcessResult result =
      RunProcess({TestProgramPath(), Native("--gtest_filter=DeadlineTest.StartedProgram")}, 60);
  EXPECT_FALSE(result.timedOut) << "the program was not killed at the deadline";
  std::printf("The test went on after the program that it started had ended.\n");
  std::fflush(stdout);
}

// The program that the test above starts: it waits far longer than the test may.
TEST(DeadlineTest, StartedProgram) {
  ExtendTestDeadline(120);
  std::this_thread::sleep_for(std::chrono::seconds(60));
}

}  // namespace
}  // namespace corvinade::test
