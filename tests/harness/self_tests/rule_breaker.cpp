// The rule breaker: a program whose tests break the harness's rules on purpose, each in a
// way that once went through in a real run. Its self-tests (CMakeLists.txt) run it through
// the executor, as CTest runs a test, and check how it ended (expect.cmake). Run by hand,
// it stops at the first test that ends it.
//
// CORVINADE_RULE_BREAKER_START, read before any test starts, makes a start fail as Wine
// fails to start a program under load (status 1, nothing printed): "once" (the first start
// only: it leaves the file started-once), "always", or "loudly" (it prints first).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/harness/cannot_run_here.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

void SleepSeconds(int seconds) {
#ifdef _WIN32
  ::Sleep(static_cast<DWORD>(seconds) * 1000);
#else
  ::sleep(static_cast<unsigned>(seconds));
#endif
}

TEST(RuleBreaker, Passes) {}

// As a crashed program under Wine exited, and an exit planted in the fault guard.
TEST(RuleBreaker, ExitsWithStatusZeroInTheMiddle) {
  std::exit(0);
}

TEST(RuleBreaker, Skips) {
  GTEST_SKIP() << "planted by the harness's self-test";
}

TEST(RuleBreaker, LacksArgumentZero) {
  CORVINADE_CANNOT_RUN_HERE("argument-zero") << "planted by the harness's self-test";
}

// A requirement that only a test can find, asked of the build: it would always skip.
TEST(RuleBreaker, RequiresWhatOnlyATestFinds) {
  CORVINADE_REQUIRE("root");
}

TEST(RuleBreaker, DISABLED_Fails) {
  FAIL() << "a disabled test that fails";
}

// A helper left running, as a shell's background job (POSIX) or a process that the test
// started and forgot (Windows); its number goes to left.pid, where the self-test finds it.
TEST(RuleBreaker, LeavesAHelperRunning) {
#ifdef _WIN32
  wchar_t path[MAX_PATH];
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring commandLine = L"\"" + std::wstring(path) + L"\" --gtest_filter=RuleBreaker.Sleeps";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
#else
  ASSERT_EQ(std::system("sleep 60 </dev/null >/dev/null 2>&1 & echo $! >left.pid"), 0);
#endif
}

TEST(RuleBreaker, Sleeps) {
  SleepSeconds(60);
}

// A test still running, with a helper of its own (its number in left.pid), when its test
// run is interrupted (POSIX).
TEST(RuleBreaker, RunsWithAHelperUntilInterrupted) {
#ifndef _WIN32
  ASSERT_EQ(std::system("sleep 60 </dev/null >/dev/null 2>&1 & echo $! >left.pid"), 0);
#endif
  SleepSeconds(60);
}

// A death test whose child never ends, as one once ran on for 47 minutes after its suite;
// the child's number goes to left.pid (POSIX).
void SayWhoAndHang() {
#ifndef _WIN32
  std::ofstream("left.pid") << ::getpid() << "\n";
#endif
  for (;;) {
    SleepSeconds(1);
  }
}

TEST(RuleBreaker, HangsInADeathTestsChild) {
  EXPECT_EXIT(SayWhoAndHang(), testing::ExitedWithCode(0), "");
}

}  // namespace

int main(int argc, char** argv) {
  const char* start = std::getenv("CORVINADE_RULE_BREAKER_START");
  if (start != nullptr && std::strcmp(start, "once") == 0 && !std::ifstream("started-once")) {
    std::ofstream("started-once") << "1\n";
    return 1;
  }
  if (start != nullptr && std::strcmp(start, "always") == 0) {
    return 1;
  }
  if (start != nullptr && std::strcmp(start, "loudly") == 0) {
    std::puts("something went wrong");
    return 1;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
