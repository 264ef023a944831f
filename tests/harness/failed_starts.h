// Wine's failed starts, and the one rule for them. Now and then, more often under load,
// Wine fails to start a program before any code of the program has run: the new process
// ends while Wine is still setting it up. A program that CreateProcessW starts then makes
// CreateProcessW fail with ERROR_INTERNAL_ERROR (1359); a program that Wine's loader starts
// from Linux exits with status 1 and prints nothing. Neither is a fault of ours, and a
// suite that fails for it teaches people to ignore red.
//
// The rule: such a start, and only such a start, is made again, twice at most, and each
// restart is said in the test's own output (RestartLine, which tests/under-load.sh and
// .ci/run count). A program that printed, or whose code ran, is never started again, and
// neither is a test as a whole. Two places follow it: the Wine wrapper
// (tests/harness/wine/run-under-wine.sh.in), through which every start from Linux goes, a
// test program's, the tool's and the dump writer's alike, and which takes kMostStarts from
// here when it is configured; and, for what a Windows program starts, CreateProcessUnderTheRule
// below: the Windows process runner's (tests/support/processes_win32.cpp) and the dump
// writer's start of its child (tests/support/dump_writer_win32.cpp).
#ifndef CORVINADE_TESTS_HARNESS_FAILED_STARTS_H
#define CORVINADE_TESTS_HARNESS_FAILED_STARTS_H

#include <string>

#ifdef _WIN32
#include <windows.h>

#include <iostream>
#endif

namespace corvinade::test {

inline constexpr int kMostStarts = 3;

// What CreateProcessW says when the new process ended before Wine had set it up.
inline constexpr unsigned long kWineFailedTheStart = 1359;  // ERROR_INTERNAL_ERROR

// The line that says that `program`, after `failure` on start `start` - 1, is started again.
// The Wine wrapper writes the same line.
inline std::string RestartLine(const std::string& program, const std::string& failure, int start) {
  return "[ RESTART  ] " + program + ": " + failure +
         ", before any code of it ran (Wine failing to start it); started again, start " +
         std::to_string(start) + " of at most " + std::to_string(kMostStarts) + "\n";
}

#ifdef _WIN32
// CreateProcessW under the rule: where Wine failed the start, it is made again, twice at
// most, and each restart's line goes to standard error; no other failure is. `name` is the
// program as the line names it. On failure, `failure` says why (and how many starts).
inline bool CreateProcessUnderTheRule(const wchar_t* program, wchar_t* commandLine, BOOL inherit,
                                      STARTUPINFOW* startup, PROCESS_INFORMATION* process,
                                      const std::string& name, std::string& failure) {
  for (int start = 1;; ++start) {
    if (::CreateProcessW(program, commandLine, nullptr, nullptr, inherit, 0, nullptr, nullptr,
                         startup, process)) {
      return true;
    }
    const unsigned long error = ::GetLastError();
    failure = "CreateProcessW failed: error " + std::to_string(error);
    if (error != kWineFailedTheStart || start == kMostStarts) {
      if (start > 1) {
        failure += ", in each of " + std::to_string(start) + " starts";
      }
      return false;
    }
    std::cerr << RestartLine(name, failure, start + 1) << std::flush;
  }
}
#endif

}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_HARNESS_FAILED_STARTS_H
