// The deadline that every test program keeps for each of its tests (deadline.h says what
// it is and what it does), so that a test that does not finish in time fails within
// seconds and says which it is, instead of spinning until the launcher stops it.
// When the deadline ends the program, what its test started ends with it: on Linux the
// test launcher kills it (tests/harness/launcher), on Windows the program's job does
// (processes.h, EndWithThisProgram), and there a test that leaves one running fails.
//
// POSIX uses alarm() and a SIGALRM handler, so that no thread exists beside the tests
// (death tests fork). Windows has no alarm(), so a thread waits for the deadline there.
// The message goes to standard error as the program found it when it started: a death
// test captures standard error into a file while its child runs, which nobody would read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/harness/deadline.h"
#include "tests/support/processes.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace corvinade::test {
namespace {

// What is written when the deadline passes: the test's name, then what was done (the texts
// of tests/harness/harness.cmake, which the harness's rows look for). Composed before the test
// starts, so that writing it needs nothing but a write.
char overrun[512];
std::size_t overrunLength = 0;
// Whether the program that the running test started was killed already: the next deadline ends the
// program, and the test fails even if its own checks pass. Lock-free, for the signal handler.
std::atomic<bool> childKilled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void ComposeMessage(const testing::TestInfo& test, int seconds) {
  const int length = std::snprintf(overrun, sizeof overrun, "\n%s %s.%s %s %d s", kText_deadline,
                                   test.test_suite_name(), test.name(), kText_overran, seconds);
  overrunLength = length < 0 ? 0 : std::strlen(overrun);
}

// What the deadline does: true when the test may go on, with kWrapUpSeconds more.
// A program that the test started never outlives it.
bool OnOverrun(void (*write)(const char* text, std::size_t length)) {
  write(overrun, overrunLength);
  // Marked and said before the kill: on Windows the test's own thread goes on as soon as
  // the tool has ended, and may end the test, and the program, before this thread writes.
  if (ChildIsRunning() && !childKilled.exchange(true)) {
    write(kText_childKilled, sizeof kText_childKilled - 1);
    write("\n", 1);
    KillRunningChild();
    return true;
  }
  write(kText_stopped, sizeof kText_stopped - 1);
  write("\n", 1);
  return false;
}

#ifndef _WIN32

int standardError = 2;

void KeepStandardError() {
  const int copy = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (copy >= 0) {
    standardError = copy;
  }
}

void WriteError(const char* text, std::size_t length) {
  if (::write(standardError, text, length) < 0) {
    // Nothing else can be done.
  }
}

void OnDeadline(int) {
  if (OnOverrun(WriteError)) {
    ::alarm(kWrapUpSeconds);
    return;
  }
  // The launcher ends every process that the test started.
  ::_exit(3);
}

void Arm(int seconds) {
  struct sigaction action {};
  action.sa_handler = OnDeadline;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGALRM, &action, nullptr);
  ::alarm(static_cast<unsigned>(seconds));
}

void Disarm() {
  ::alarm(0);
}

#else

// The thread that watches, and what it watches: the deadline as GetTickCount64() gives
// time, or 0 when no test runs. Plain Win32 objects, made before the first test starts:
// a test that counts the handles of its program must not see one appear meanwhile.
std::atomic<ULONGLONG> deadline{0};
HANDLE changed = nullptr;  // set when the deadline changes
HANDLE standardError = INVALID_HANDLE_VALUE;

void KeepStandardError() {
  HANDLE copy = nullptr;
  if (::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_ERROR_HANDLE),
                        ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    standardError = copy;
  }
}

void WriteError(const char* text, std::size_t length) {
  DWORD written = 0;
  ::WriteFile(standardError, text, static_cast<DWORD>(length), &written, nullptr);
}

DWORD WINAPI Watch(void* ready) {
  ::SetEvent(static_cast<HANDLE>(ready));
  while (true) {
    const ULONGLONG due = deadline.load();
    DWORD wait = INFINITE;
    if (due != 0) {
      const ULONGLONG now = ::GetTickCount64();
      if (now >= due) {
        if (!OnOverrun(WriteError)) {
          // Its job ends every process that it started.
          ::TerminateProcess(::GetCurrentProcess(), 3);
        }
        // The test goes on: unless it has ended meanwhile, it has a little more time.
        ULONGLONG expected = due;
        deadline.compare_exchange_strong(expected, now + 1000ull * kWrapUpSeconds);
        continue;
      }
      wait = static_cast<DWORD>(due - now);
    }
    ::WaitForSingleObject(changed, wait);
  }
}

void Arm(int seconds) {
  if (changed == nullptr) {
    changed = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE watcher = ::CreateThread(nullptr, 0, Watch, ready, 0, nullptr);
    ::WaitForSingleObject(ready, INFINITE);
    ::CloseHandle(ready);
    ::CloseHandle(watcher);
  }
  deadline = ::GetTickCount64() + 1000ull * static_cast<ULONGLONG>(seconds);
  ::SetEvent(changed);
}

void Disarm() {
  deadline = 0;
  ::SetEvent(changed);
}

#endif

class DeadlineListener : public testing::EmptyTestEventListener {
  // GoogleTest has created the premature-exit file that the launcher named, and removes it
  // at its end. Programs that a test starts (this program again, among them) must not
  // touch it: one that ended normally would remove the proof that this one has not.
  void OnTestProgramStart(const testing::UnitTest&) override {
#ifdef _WIN32
    ::_putenv("TEST_PREMATURE_EXIT_FILE=");
#else
    ::unsetenv("TEST_PREMATURE_EXIT_FILE");
#endif
  }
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
#ifdef _WIN32
    const int left = EndProcessesLeftRunning();
    if (left > 0) {
      ADD_FAILURE() << "The test left " << left << " " << kText_leftRunning << ".";
    }
#endif
  }
};

// Registered before main runs, so that every test program that links this file has it.
const bool registered = [] {
  KeepStandardError();
#ifdef _WIN32
  EndWithThisProgram();
#endif
  testing::UnitTest::GetInstance()->listeners().Append(new DeadlineListener);
  return true;
}();

}  // namespace

void SetTestDeadline(int seconds) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  if (test != nullptr) {
    ComposeMessage(*test, seconds);
  }
  Arm(seconds);
}

void AllowSlowTest() {
  SetTestDeadline(kSlowTestSeconds);
}

}  // namespace corvinade::test
