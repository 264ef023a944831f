// The watchdog on Windows, which has no alarm(): a thread waits for the deadline.
#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "tests/harness/watchdog/backend.h"
#include "tests/harness/watchdog/watchdog.h"

namespace corvinade::test {
namespace watchdog {
namespace {

// The thread that watches, and what it watches: the deadline as GetTickCount64() gives
// time, or 0 when no test runs. Plain Win32 objects, made before the first test starts:
// a test that counts the handles of its program must not see one appear meanwhile.
std::atomic<ULONGLONG> deadline{0};
HANDLE changed = nullptr;  // set when the deadline changes
HANDLE standardError = INVALID_HANDLE_VALUE;
// The program that the running test waits for; null when none. The watching thread kills
// it while the lock is held, so that its handle cannot be closed, and its value taken by
// another handle, meanwhile.
HANDLE volatile waitedFor = nullptr;
SRWLOCK waitedForLock = SRWLOCK_INIT;

DWORD WINAPI Watch(void* ready) {
  ::SetEvent(static_cast<HANDLE>(ready));
  while (true) {
    const ULONGLONG due = deadline.load();
    DWORD wait = INFINITE;
    if (due != 0) {
      const ULONGLONG now = ::GetTickCount64();
      if (now >= due) {
        if (!OnOverrun()) {
          // The launcher ends every process that the test started.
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

void SetWaitedFor(HANDLE program) {
  ::AcquireSRWLockExclusive(&waitedForLock);
  waitedFor = program;
  ::ReleaseSRWLockExclusive(&waitedForLock);
}

}  // namespace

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

void HidePrematureExitFile() {
  ::_putenv("TEST_PREMATURE_EXIT_FILE=");
}

bool IsWaiting() {
  return waitedFor != nullptr;
}

void KillWaitedProgram() {
  ::AcquireSRWLockExclusive(&waitedForLock);
  if (waitedFor != nullptr) {
    ::TerminateProcess(waitedFor, 3);
  }
  ::ReleaseSRWLockExclusive(&waitedForLock);
}

}  // namespace watchdog

void StartWaitingFor(WaitedProcess program) {
  ++watchdog::programsWaitedFor;
  watchdog::SetWaitedFor(static_cast<HANDLE>(program));
}

void StopWaiting() {
  watchdog::SetWaitedFor(nullptr);
}

}  // namespace corvinade::test
