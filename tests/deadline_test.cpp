// The tests' deadline (deadline.h) and the end of the processes that a test starts
// (processes.h), seen from outside. Each test here overruns its deadline or leaves a
// process behind on purpose; CTest runs them one at a time and checks what their program
// printed and whether anything it started still runs afterwards (check_deadline.cmake).
// Run by hand, the program stops at the first of them that ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/deadline.h"
#include "tests/processes.h"
#include "tests/test_files.h"
#include "tests/this_process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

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

// A process that runs for a minute, far past any deadline here, adding a byte to
// heartbeat.txt in the working directory every 50 ms, so that the check sees from outside
// whether it still runs.
[[noreturn]] void BeatForAMinute() {
  for (int beat = 0; beat < 1200; ++beat) {
    if (std::FILE* file = std::fopen("heartbeat.txt", "ab")) {
      std::fputc('.', file);
      std::fclose(file);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::exit(0);
}

TEST(DeadlineTest, Heartbeat) {
  AllowSlowTest();
  BeatForAMinute();
}

// Starts a process that beats for a minute, as a test would start a helper: forked on
// POSIX, this program again on Windows; not waited for. Returns once it has beaten (the
// test's deadline bounds the wait).
void StartHelperThatBeats() {
#ifdef _WIN32
  std::wstring commandLine =
      L"\"" + TestProgramPath() + L"\" --gtest_filter=DeadlineTest.Heartbeat";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
#else
  const pid_t helper = ::fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    BeatForAMinute();
  }
#endif
  while (true) {
    if (std::FILE* file = std::fopen("heartbeat.txt", "rb")) {
      std::fclose(file);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The child of a death test never ends, as with a fault guard that hands a fault back to
// an action that runs it again and again. Standard error is captured into a file while the
// child runs, yet the test is named on the terminal, and the child ends with the program.
TEST(DeadlineTest, ADeathTestWhoseChildNeverEndsIsStoppedAndNamed) {
  SetTestDeadline(3);
  EXPECT_DEATH(BeatForAMinute(), "");
}

// A helper that never ends, while the test waits for something that never comes: the
// helper ends with the program that the deadline stops, without any care of the test's.
TEST(DeadlineTest, AHelperThatNeverEndsEndsWithTheProgram) {
  StartHelperThatBeats();
  SetTestDeadline(1);
  for (volatile unsigned long long turns = 0;; turns = turns + 1) {
  }
}

// A program that crashes while a helper that its test started runs: the helper ends with
// it. (CTest's kill at its backstop ends the program in the same way.)
TEST(DeadlineTest, AProgramThatCrashesEndsItsHelpersToo) {
  StartHelperThatBeats();
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

// A test that returns while a helper that it started still runs fails, and the helper is
// ended.
TEST(DeadlineTest, ATestThatLeavesAProcessRunningFails) {
  StartHelperThatBeats();
}

}  // namespace
}  // namespace corvinade::test
