// The watchdog's half that every platform shares (watchdog.h says what the watchdog does):
// the listener that arms each test's deadline, and what happens when it passes. Each
// platform's backend (backend.h) keeps the time and ends the program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "tests/harness/watchdog/backend.h"
#include "tests/harness/watchdog/watchdog.h"

namespace corvinade::test {
namespace watchdog {

std::atomic<int> programsWaitedFor{0};

namespace {

// What is written when the deadline passes: the test's name, then what was done (the texts
// of tests/harness/limits_and_texts.cmake, which the self-tests look for). Composed before
// the test starts, so that writing it needs nothing but a write.
char overrun[512];
std::size_t overrunLength = 0;
// Whether the program that the running test waits for was killed already: the next
// deadline ends this program, and the test fails even if its own checks pass. Lock-free,
// for the signal handler.
std::atomic<bool> childKilled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void ComposeMessage(const testing::TestInfo& test, int seconds) {
  const int length = std::snprintf(overrun, sizeof overrun, "\n%s %s.%s %s %d s", kText_deadline,
                                   test.test_suite_name(), test.name(), kText_overran, seconds);
  overrunLength = length < 0 ? 0 : std::strlen(overrun);
}

class Listener : public testing::EmptyTestEventListener {
  // GoogleTest has created the premature-exit file that the launcher named, and removes it
  // at its end. Programs that a test starts (this program again, among them) must not
  // touch it: one that ended normally would remove the proof that this one has not.
  void OnTestProgramStart(const testing::UnitTest&) override { HidePrematureExitFile(); }
  void OnTestStart(const testing::TestInfo& test) override {
    childKilled = false;
    ComposeMessage(test, kTestSeconds);
    Arm(kTestSeconds);
  }
  // Called before the result printer's, so the failure is part of the test's result.
  void OnTestEnd(const testing::TestInfo&) override {
    Disarm();
    if (childKilled) {
      ADD_FAILURE() << kText_overranFailure;
    }
  }
};

// Registered before main runs, so that every test program that links this file has it.
const bool registered = [] {
  KeepStandardError();
  testing::UnitTest::GetInstance()->listeners().Append(new Listener);
  return true;
}();

}  // namespace

bool OnOverrun() {
  WriteError(overrun, overrunLength);
  // Marked and said before the kill: on Windows the test's own thread goes on as soon as
  // the tool has ended, and may end the test, and the program, before this thread writes.
  if (IsWaiting() && !childKilled.exchange(true)) {
    WriteError(kText_childKilled, sizeof kText_childKilled - 1);
    WriteError("\n", 1);
    KillWaitedProgram();
    return true;
  }
  WriteError(kText_stopped, sizeof kText_stopped - 1);
  WriteError("\n", 1);
  return false;
}

}  // namespace watchdog

void SetTestDeadline(int seconds) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  if (test != nullptr) {
    watchdog::ComposeMessage(*test, seconds);
  }
  watchdog::Arm(seconds);
}

void AllowSlowTest() {
  SetTestDeadline(kSlowTestSeconds);
}

int ProgramsWaitedFor() {
  return watchdog::programsWaitedFor;
}

bool WaitsForAProgram() {
  return watchdog::IsWaiting();
}

}  // namespace corvinade::test
