// The rule breaker: the program whose tests break the harness's rules on purpose. Each
// overruns its deadline, leaves a process behind, ends in the middle, says what is not
// so, or cannot run here. Its self-test (self_tests.cmake) runs it through the launcher,
// as CTest runs a test, and checks the verdict, what was printed, and whether anything that
// the test started still runs afterwards (run_self_test.cmake). It needs nothing of the
// product's tests: only GoogleTest and the harness.
// Run by hand, the program stops at the first of its tests that ends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/cannot_run_here.h"
#include "tests/harness/self_tests/emulator.h"
#include "tests/harness/watchdog/watchdog.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace corvinade::test {
namespace {

#ifdef _WIN32
// This program's path, to start it again.
std::wstring ThisProgram() {
  std::wstring path(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length < path.size() ? length : 0);
  return path;
}

// Starts this program again for `test`, and waits for it to end, telling the watchdog, as
// the product's process runners do.
void RunThisProgramFor(const char* test) {
  std::wstring commandLine = L"\"" + ThisProgram() + L"\" --gtest_filter=";
  for (const char* c = test; *c != '\0'; ++c) {
    commandLine += static_cast<wchar_t>(*c);  // test names are ASCII
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
  StartWaitingFor(process.hProcess);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  StopWaiting();
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
}
#else
// This program's path, to start it again. Under qemu-user too, /proc/self/exe names it,
// not the emulator.
std::string ThisProgram() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return std::string(path, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// The command that starts this program again, for `test`: through the emulator in a cross
// build (kEmulator, its words separated by |).
std::vector<std::string> ThisProgramFor(const char* test) {
  std::vector<std::string> command;
  const std::string emulator = kEmulator;
  for (std::size_t at = 0; !emulator.empty() && at <= emulator.size();) {
    const std::size_t end = std::min(emulator.find('|', at), emulator.size());
    command.push_back(emulator.substr(at, end - at));
    at = end + 1;
  }
  command.insert(command.end(), {ThisProgram(), std::string("--gtest_filter=") + test});
  return command;
}

std::vector<char*> Argv(std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (std::string& word : command) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  return argv;
}

// Starts this program again for `test`, and waits for it to end, telling the watchdog, as
// the product's process runners do.
void RunThisProgramFor(const char* test) {
  std::vector<std::string> command = ThisProgramFor(test);
  std::vector<char*> argv = Argv(command);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  StartWaitingFor(child);
  // Waits for the end without reaping first: until it is reaped, the pid stays the
  // child's, so the deadline cannot kill another process that took it.
  siginfo_t ended{};
  while (::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) < 0 &&
         errno == EINTR) {
  }
  StopWaiting();
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}
#endif

// Whether this is the program's first start: the file that `marker` names does not exist
// yet, and this start makes it.
bool FirstStart(const char* marker) {
  if (std::FILE* file = std::fopen(marker, "rb")) {
    std::fclose(file);
    return false;
  }
  if (std::FILE* created = std::fopen(marker, "wb")) {
    std::fclose(created);
  }
  return true;
}

// A program that never reaches its tests, as when Wine fails to start it (status 1,
// nothing printed), that says why first, or that takes its time to fail (so that its starts
// together outlast a short backstop): for the launcher's restarts. And two that end before
// their tests on their first start only, as a fault of our own in a static initializer
// would: one crashes, one exits with status 2 and prints nothing. Each must fail, not be
// started again and pass. And one whose exit status is 1 whatever it did, for a listing; and
// one that prints nothing, so that only the start of its tests tells it from one that Wine
// failed to start.
const bool exitsBeforeItsTests = [] {
  if (const char* how = std::getenv("CORVINADE_HARNESS_EXIT_BEFORE_TESTS")) {
    if (std::string(how) == "saying-why") {
      std::fputs("planted: this program ends before its tests\n", stderr);
    } else if (std::string(how) == "slowly") {
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
    }
    std::_Exit(1);
  }
  if (std::getenv("CORVINADE_HARNESS_EXIT_1_AT_END") != nullptr) {
    std::atexit([] { std::_Exit(1); });
  }
  // A program that prints nothing at all, not even GoogleTest's own lines.
  if (std::getenv("CORVINADE_HARNESS_SILENT") != nullptr) {
#ifdef _WIN32
    const char* nowhere = "NUL";
#else
    const char* nowhere = "/dev/null";
#endif
    if (std::freopen(nowhere, "w", stdout) == nullptr ||
        std::freopen(nowhere, "w", stderr) == nullptr) {
      std::_Exit(3);
    }
  }
  const char* crashMarker = std::getenv("CORVINADE_HARNESS_CRASH_ONCE_BEFORE_TESTS");
  if (crashMarker != nullptr && FirstStart(crashMarker)) {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
  }
  const char* exitMarker = std::getenv("CORVINADE_HARNESS_EXIT_2_ONCE_BEFORE_TESTS");
  if (exitMarker != nullptr && FirstStart(exitMarker)) {
    std::_Exit(2);
  }
  // As Wine fails to start a program, once: status 1, nothing printed.
  const char* silentMarker = std::getenv("CORVINADE_HARNESS_EXIT_1_ONCE_BEFORE_TESTS");
  if (silentMarker != nullptr && FirstStart(silentMarker)) {
    std::_Exit(1);
  }
  return true;
}();

// The access that a broken fault guard runs again and again, as far as time goes.
TEST(RuleBreaker, ATestThatSpinsIsStoppedAndNamed) {
  SetTestDeadline(1);
  for (volatile unsigned long long turns = 0;; turns = turns + 1) {
  }
}

// The same, within the deadline that every test has without asking for one.
TEST(RuleBreaker, EveryTestHasADeadline) {
  for (volatile unsigned long long turns = 0;; turns = turns + 1) {
  }
}

// A tool whose fault guard is broken spins in the same way while the test waits for it.
TEST(RuleBreaker, AProgramThatItStartedIsKilledAndTheTestGoesOn) {
  SetTestDeadline(1);
  RunThisProgramFor("RuleBreaker.StartedProgram");
  std::printf("%s\n", kText_wentOn);
  std::fflush(stdout);
}

// The program that the test above starts: it waits far longer than the test may.
TEST(RuleBreaker, StartedProgram) {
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

TEST(RuleBreaker, Heartbeat) {
  AllowSlowTest();
  BeatForAMinute();
}

// How a test may start a helper: forked; on POSIX also started by posix_spawn (which runs
// no fork handlers), as a shell's background job, as a daemon that detaches (its parent
// ends at once, so it is nobody's descendant), and as another user (which clears a
// parent-death signal). On Windows, CreateProcess.
struct Start {
  const char* name;
  enum How { Forked, Spawned, ShellJob, Detached, OtherUser } how;
};
std::ostream& operator<<(std::ostream& out, const Start& start) {
  return out << start.name;
}
const Start kStarts[] = {
#ifdef _WIN32
    {"Started", Start::Forked},
#else
    {"Forked", Start::Forked},     {"Spawned", Start::Spawned},     {"ShellJob", Start::ShellJob},
    {"Detached", Start::Detached}, {"OtherUser", Start::OtherUser},
#endif
};

// Starts a process that beats for a minute, as a test would start a helper, and does not
// wait for it. Returns once it has beaten (the test's deadline bounds the wait).
void StartHelperThatBeats(Start::How how = Start::Forked) {
#ifdef _WIN32
  static_cast<void>(how);
  std::wstring commandLine = L"\"" + ThisProgram() + L"\" --gtest_filter=RuleBreaker.Heartbeat";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
#else
  // This program again, for its beating test.
  std::vector<std::string> command = ThisProgramFor("RuleBreaker.Heartbeat");
  if (how == Start::OtherUser) {
    if (::geteuid() != 0) {
      CORVINADE_CANNOT_RUN_HERE("root") << "Starting a helper as another user needs root.";
    }
    CORVINADE_REQUIRE("setpriv");
    command.insert(command.begin(),
                   {Found("setpriv"), "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  }
  std::vector<char*> argv = Argv(command);
  pid_t helper = -1;
  switch (how) {
    case Start::Forked:
      helper = ::fork();
      ASSERT_GE(helper, 0);
      if (helper == 0) {
        BeatForAMinute();
      }
      break;
    case Start::Spawned:
    case Start::OtherUser:
      ASSERT_EQ(::posix_spawn(&helper, argv[0], nullptr, nullptr, argv.data(), environ), 0);
      break;
    case Start::ShellJob: {
      std::string line;
      for (const std::string& word : command) {
        line += "'" + word + "' ";
      }
      ASSERT_EQ(std::system((line + ">/dev/null 2>&1 &").c_str()), 0);
      break;
    }
    case Start::Detached:
      helper = ::fork();
      ASSERT_GE(helper, 0);
      if (helper == 0) {
        ::setsid();
        if (::fork() == 0) {
          ::execv(argv[0], argv.data());
        }
        ::_exit(0);
      }
      ASSERT_EQ(::waitpid(helper, nullptr, 0), helper);
      break;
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
TEST(RuleBreaker, ADeathTestWhoseChildNeverEndsIsStoppedAndNamed) {
  SetTestDeadline(3);
  EXPECT_DEATH(BeatForAMinute(), "");
}

// A helper that never ends, while the test waits for something that never comes: the
// helper ends with the program that the deadline stops, without any care of the test's.
TEST(RuleBreaker, AHelperThatNeverEndsEndsWithTheProgram) {
  StartHelperThatBeats();
  SetTestDeadline(1);
  for (volatile unsigned long long turns = 0;; turns = turns + 1) {
  }
}

// A program that crashes while a helper that its test started runs: the helper ends with
// it, however it was started. (The launcher's backstop ends a program in the same way.)
class HelperTest : public testing::TestWithParam<Start> {};

TEST_P(HelperTest, ItsProgramCrashes) {
  StartHelperThatBeats(GetParam().how);
  if (HasFatalFailure() || IsSkipped()) {
    return;
  }
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

// A test that returns while a helper that it started still runs fails, and the helper is
// ended, however it was started.
TEST_P(HelperTest, ItsTestReturns) {
  StartHelperThatBeats(GetParam().how);
}

INSTANTIATE_TEST_SUITE_P(Helpers, HelperTest, testing::ValuesIn(kStarts),
                         [](const testing::TestParamInfo<Start>& info) { return info.param.name; });

// A test that starts this program again, for a test that ends normally, then ends in the
// middle itself: what its child did must not pass for its own end.
TEST(RuleBreaker, ItsChildEndsNormallyThenItEndsInTheMiddle) {
  RunThisProgramFor("RuleBreaker.Passes");
  std::fflush(stdout);
  std::_Exit(0);
}

// A test program that ends in the middle of a test, with status 0 or 1, as a fault that
// ends the process early would: the test must fail, and must not be started again.
TEST(RuleBreaker, EndsWithStatusZeroInTheMiddle) {
  std::fflush(stdout);
  std::_Exit(0);
}

TEST(RuleBreaker, EndsWithStatusOneInTheMiddle) {
  std::fflush(stdout);
  std::_Exit(1);
}

// A test that passes in a program whose exit status then says otherwise.
TEST(RuleBreaker, PassesButItsProgramExitsWithStatusOne) {
  std::atexit([] { std::_Exit(1); });
}

// A test that fails in a program whose exit status then says otherwise.
TEST(RuleBreaker, FailsButItsProgramExitsWithStatusZero) {
  std::atexit([] { std::_Exit(0); });
  ADD_FAILURE() << kText_planted;
}

// A test that passes: the one that a restart would turn green.
TEST(RuleBreaker, Passes) {}

#ifndef _WIN32
// Disabled tests, which the launcher asks GoogleTest to run: one that passes, and one that
// fails. Neither may pass without having run. (What only the launcher decides is checked
// in the Linux builds.)
TEST(RuleBreaker, DISABLED_PassesWhenItRuns) {}

TEST(RuleBreaker, DISABLED_FailsWhenItRuns) {
  ADD_FAILURE() << kText_planted;
}
#endif

// A part of the suite that cannot run here: a skip, or under CI a failure; by nature, a
// skip under CI too.
TEST(RuleBreaker, APartThatCannotRunHere) {
  CORVINADE_CANNOT_RUN_HERE("testdata") << kText_planted;
}

TEST(RuleBreaker, APartThatCannotRunHereByNature) {
  CORVINADE_CANNOT_RUN_HERE("argument-zero") << kText_planted;
}

#ifndef _WIN32
// A skip for want of what the table does not hold is a fault of the test, and fails.
TEST(RuleBreaker, ASkipForWantOfAnUnknownRequirement) {
  CORVINADE_CANNOT_RUN_HERE("no-such-requirement") << kText_planted;
}

// What the build did not find (root is never found when it is configured: the test finds
// out when it runs) cannot run here.
TEST(RuleBreaker, RequiresWhatWasNotFound) {
  CORVINADE_REQUIRE("root");
  ADD_FAILURE() << "the test went on without what it requires";
}
#endif

// GoogleTest's own skip, in a test and in a fixture's set-up: under CI, a failure.
TEST(RuleBreaker, ABareSkip) {
  GTEST_SKIP();
}

class SkipsInItsSetUp : public testing::Test {
  void SetUp() override { GTEST_SKIP() << kText_planted; }
};

TEST_F(SkipsInItsSetUp, AnyTest) {
  ADD_FAILURE() << "the test ran after its set-up skipped it";
}

}  // namespace
}  // namespace corvinade::test
