// A deadline for every test, kept by the test program itself. A test that does not finish
// in time (most likely one whose faulting access is run again and again because the fault
// guard is broken) ends the whole program at once, with a message on standard error that
// names the test, instead of spinning until CTest's own timeout stops it without a word.
//
// Each test has CORVINADE_TEST_DEADLINE_SECONDS; a test that is slow by design extends its
// own with test::ExtendTestDeadline. A tool that the test started and that still runs is
// killed first, so that a spinning tool does not outlive the test. POSIX uses alarm() and a SIGALRM
// handler, so no thread exists beside the tests (death tests fork). Windows has no alarm(), so a
// thread waits for the deadline there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "tests/test_files.h"

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#else
#include <signal.h>
#include <unistd.h>
#endif

#ifndef CORVINADE_TEST_DEADLINE_SECONDS
#define CORVINADE_TEST_DEADLINE_SECONDS 10
#endif

namespace corvinade::test {
namespace {

// The message for the running test, written when its deadline passes. Composed before the
// test starts, so that printing it needs nothing but a write.
char message[1024];
std::size_t messageLength = 0;

void ComposeMessage(const testing::TestInfo& test, int seconds) {
  const int length = std::snprintf(
      message, sizeof message,
      "\n[ DEADLINE ] %s.%s did not finish within %d s: stopped. A faulting access run again "
      "and again (a broken fault guard) or a wait that never ends.\n",
      test.test_suite_name(), test.name(), seconds);
  messageLength = length < 0 ? 0 : std::strlen(message);
}

#ifndef _WIN32

void OnDeadline(int) {
  KillRunningChild();
  if (::write(2, message, messageLength) < 0) {
    // Nothing else can be done: the program ends either way.
  }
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

DWORD WINAPI Watch(void* ready) {
  ::SetEvent(static_cast<HANDLE>(ready));
  while (true) {
    const ULONGLONG due = deadline.load();
    DWORD wait = INFINITE;
    if (due != 0) {
      const ULONGLONG now = ::GetTickCount64();
      if (now >= due) {
        DWORD written = 0;
        KillRunningChild();
        ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), message, static_cast<DWORD>(messageLength),
                    &written, nullptr);
        ::TerminateProcess(::GetCurrentProcess(), 3);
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
  void OnTestStart(const testing::TestInfo& test) override {
    ComposeMessage(test, CORVINADE_TEST_DEADLINE_SECONDS);
    Arm(CORVINADE_TEST_DEADLINE_SECONDS);
  }
  void OnTestEnd(const testing::TestInfo&) override { Disarm(); }
};

// Registered before main runs, so that every test program that links this file has it.
const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new DeadlineListener);
  return true;
}();

}  // namespace

void ExtendTestDeadline(int seconds) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  if (test != nullptr) {
    ComposeMessage(*test, seconds);
  }
  Arm(seconds);
}

}  // namespace corvinade::test
