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
// here when it is configured; and the Windows process runner (tests/support/
// processes_win32.cpp), for what a Windows test starts.
#ifndef CORVINADE_TESTS_HARNESS_FAILED_STARTS_H
#define CORVINADE_TESTS_HARNESS_FAILED_STARTS_H

#include <string>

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

}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_HARNESS_FAILED_STARTS_H
