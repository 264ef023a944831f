// Wine's failed starts, and the one rule for them. Now and then, more often under load,
// Wine fails to start a program before any code of the program has run: the new process
// ends while Wine is still setting it up. A test program that CreateProcessW starts then
// makes CreateProcessW fail with ERROR_INTERNAL_ERROR (1359); a test program that Wine's
// loader starts from Linux exits with status 1 and prints nothing, before GoogleTest has
// started its tests. Neither is a fault of ours, and a suite that fails for it teaches
// people to ignore red.
//
// The rule: such a start, and only such a start, is made again, twice at most, and each
// restart is said in the test's own output (RestartLine, which tests/under-load.sh and
// .ci/run count). A program that started and then failed, for whatever reason, is never
// started again, and neither is a test as a whole. The test executor (for the test programs)
// and the Windows process runner (for what a test starts) follow it.
#ifndef CORVINADE_TESTS_HARNESS_FAILED_STARTS_H
#define CORVINADE_TESTS_HARNESS_FAILED_STARTS_H

#include <string>

namespace corvinade::test {

inline constexpr int kMostStarts = 3;

// What CreateProcessW says when the new process ended before Wine had set it up.
inline constexpr unsigned long kWineFailedTheStart = 1359;  // ERROR_INTERNAL_ERROR

// The line that says that `program`, after `failure` on start `start` - 1, is started again.
inline std::string RestartLine(const std::string& program, const std::string& failure, int start) {
  return "[ RESTART  ] " + program + ": " + failure +
         ", before any code of it ran (Wine failing to start it); started again, start " +
         std::to_string(start) + " of at most " + std::to_string(kMostStarts) + "\n";
}

}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_HARNESS_FAILED_STARTS_H
