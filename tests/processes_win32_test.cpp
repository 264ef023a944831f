// The Windows process runner and Wine's failed starts: a start that Wine failed
// (CreateProcessW's ERROR_INTERNAL_ERROR) is made again, twice at most, and each restart is
// said in the test's output; no other failure is, and neither is a program that started.
// CreateProcessW fails on purpose through this program's own import of it.
#include <windows.h>

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tests/harness/failed_starts.h"
#include "tests/support/processes.h"
#include "tests/support/table.h"
#include "tests/support/this_process.h"

namespace corvinade::test {
namespace {

struct StartCase : Row {
  int failures;        // how many of the first starts fail
  DWORD error;         // and with which error
  int starts;          // how many times the runner must call CreateProcessW
  const char* thrown;  // what it must throw, or nullptr: the tool ran
};

int failuresLeft = 0;
DWORD failure = 0;
int calls = 0;

BOOL WINAPI FailingCreateProcessW(LPCWSTR application, LPWSTR commandLine,
                                  LPSECURITY_ATTRIBUTES processAttributes,
                                  LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags,
                                  LPVOID environment, LPCWSTR directory, LPSTARTUPINFOW startup,
                                  LPPROCESS_INFORMATION information) {
  ++calls;
  if (failuresLeft > 0) {
    --failuresLeft;
    ::SetLastError(failure);
    return FALSE;
  }
  static const auto real = reinterpret_cast<decltype(&::CreateProcessW)>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "CreateProcessW")));
  return real(application, commandLine, processAttributes, threadAttributes, inherit, flags,
              environment, directory, startup, information);
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

class FailedStartTest : public testing::TestWithParam<StartCase> {};

TEST_P(FailedStartTest, OnlyWinesFailedStartIsMadeAgain) {
  const StartCase& c = GetParam();
  failuresLeft = c.failures;
  failure = c.error;
  calls = 0;
  std::ostringstream said;
  std::streambuf* const standardError = std::cerr.rdbuf(said.rdbuf());
  std::string thrown;
  ProcessResult result;
  {
    ScopedImportPatch patch("kernel32.dll", "CreateProcessW",
                            reinterpret_cast<const void*>(&FailingCreateProcessW));
    try {
      result = RunProgram({ToolPath()});
    } catch (const std::exception& e) {
      thrown = e.what();
    }
  }
  std::cerr.rdbuf(standardError);

  EXPECT_EQ(calls, c.starts);
  EXPECT_EQ(Count(said.str(), "[ RESTART  ]"), static_cast<std::size_t>(c.starts - 1))
      << said.str();
  if (c.starts > 1) {
    EXPECT_NE(said.str().find("error 1359, before any code of it ran (Wine failing to start "
                              "it); started again, start " +
                              std::to_string(c.starts) + " of at most 3"),
              std::string::npos)
        << said.str();
  }
  if (c.thrown != nullptr) {
    EXPECT_EQ(thrown, c.thrown);
  } else {
    // The tool, given no arguments, fails for a reason of its own: once, with its usage.
    EXPECT_EQ(thrown, "");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.standardOutput.find("Usage:"), std::string::npos) << result.standardOutput;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, FailedStartTest,
    testing::Values(StartCase{"AToolThatFailsByItselfStartsOnce", 0, 0, 1, nullptr},
                    StartCase{"OneFailedStart", 1, kWineFailedTheStart, 2, nullptr},
                    StartCase{"TwoFailedStarts", 2, kWineFailedTheStart, 3, nullptr},
                    StartCase{"EveryStartFails", 3, kWineFailedTheStart, 3,
                              "CreateProcessW failed: error 1359, in each of 3 starts"},
                    StartCase{"AnotherErrorIsNotMadeAgain", 1, ERROR_ACCESS_DENIED, 1,
                              "CreateProcessW failed: error 5"}),
    RowName());

}  // namespace
}  // namespace corvinade::test
