// The tests' deadline (deadline.h), seen from outside. Each test here overruns its
// deadline on purpose; CTest runs them one at a time and checks what their program printed
// (tests/CMakeLists.txt). Run by hand, the program takes a minute and fails.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/deadline.h"
#include "tests/processes.h"
#include "tests/test_files.h"
#include "tests/this_process.h"

namespace corvinade::test {
namespace {

// The access that a broken fault guard runs again and again, as far as time goes.
TEST(DeadlineTest, ATestThatSpinsIsStoppedAndNamed) {
  SetTestDeadline(1);
  for (volatile unsigned long long turns = 0;; turns = turns + 1) {
  }
}

// A tool whose fault guard is broken spins in the same way while the test waits for it.
TEST(DeadlineTest, AProgramThatItStartedIsKilledAndTheTestGoesOn) {
  SetTestDeadline(1);
  RunProgram({TestProgramPath(), Native("--gtest_filter=DeadlineTest.StartedProgram")});
  std::printf("The test went on after the program that it started had ended.\n");
  std::fflush(stdout);
}

// The program that the test above starts: it waits far longer than the test may.
TEST(DeadlineTest, StartedProgram) {
  AllowSlowTest();
  std::this_thread::sleep_for(std::chrono::seconds(60));
}

}  // namespace
}  // namespace corvinade::test
