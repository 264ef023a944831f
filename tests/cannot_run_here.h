// A part of the suite that this machine should run but cannot: a tool, a package or the
// shared test data is missing, or the test cannot drop root's privileges. A newcomer's
// run skips it, with the reason. Where CI is set in the environment, as CI sets it, it is
// an error that names what is missing: an install that went wrong, or a tool that stopped
// working, must not pass as a skip. (What this machine cannot run by its nature, such as
// a row that an emulator or a sanitizer rules out, is a plain GTEST_SKIP.)
//
//   if (!HaveWhatItNeeds()) {
//     CORVINADE_CANNOT_RUN_HERE() << "what is missing, and what provides it";
//   }
#ifndef CORVINADE_TESTS_CANNOT_RUN_HERE_H
#define CORVINADE_TESTS_CANNOT_RUN_HERE_H

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

namespace corvinade::test {

// Whether CI is set to something other than a false word ("", 0, false, no, off).
inline bool InContinuousIntegration() {
  const char* value = std::getenv("CI");
  std::string ci = value == nullptr ? "" : value;
  for (char& c : ci) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return !(ci.empty() || ci == "0" || ci == "false" || ci == "no" || ci == "off");
}

}  // namespace corvinade::test

// Ends the test as GTEST_SKIP() does, or, under CI, as FAIL() does; a message may follow.
#define CORVINADE_CANNOT_RUN_HERE()                                                   \
  return ::testing::internal::AssertHelper(                                           \
             ::corvinade::test::InContinuousIntegration()                             \
                 ? ::testing::TestPartResult::kFatalFailure                           \
                 : ::testing::TestPartResult::kSkip,                                  \
             __FILE__, __LINE__,                                                      \
             ::corvinade::test::InContinuousIntegration()                             \
                 ? "CI is set, and this part of the suite must run here, but cannot:" \
                 : "") = ::testing::Message()

#endif  // CORVINADE_TESTS_CANNOT_RUN_HERE_H
