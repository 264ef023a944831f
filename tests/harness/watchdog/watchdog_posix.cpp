// The watchdog on POSIX: alarm() and a SIGALRM handler, so that no thread exists beside
// the tests (death tests fork).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/harness/watchdog/backend.h"
#include "tests/harness/watchdog/watchdog.h"

namespace corvinade::test {
namespace watchdog {
namespace {

int standardError = 2;
// The program that the running test waits for; 0 when none.
volatile pid_t waitedFor = 0;

void OnAlarm(int) {
  if (OnOverrun()) {
    ::alarm(kWrapUpSeconds);
    return;
  }
  // The launcher ends every process that the test started.
  ::_exit(3);
}

}  // namespace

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

void Arm(int seconds) {
  struct sigaction action {};
  action.sa_handler = OnAlarm;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGALRM, &action, nullptr);
  ::alarm(static_cast<unsigned>(seconds));
}

void Disarm() {
  ::alarm(0);
}

void HidePrematureExitFile() {
  ::unsetenv("TEST_PREMATURE_EXIT_FILE");
}

bool IsWaiting() {
  return waitedFor > 0;
}

void KillWaitedProgram() {
  const pid_t program = waitedFor;
  if (program > 0) {
    ::kill(program, SIGKILL);
  }
}

}  // namespace watchdog

void StartWaitingFor(WaitedProcess program) {
  ++watchdog::programsWaitedFor;
  watchdog::waitedFor = program;
}

void StopWaiting() {
  watchdog::waitedFor = 0;
}

}  // namespace corvinade::test
