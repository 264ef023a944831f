// A part of the suite that cannot run here, named by its line of tests/requirements.txt,
// the one table of what the suite needs from this machine. The line decides: where the
// machine cannot run it by its nature (qemu always gives a program an argument 0, say), it
// is skipped; where what it needs is missing (a tool, a package, the shared test data, the
// rights), it is skipped too, with the reason, so that a newcomer's run passes, but where
// CI is set in the environment, as CI sets it, it fails and names what is missing: an
// install that went wrong, or a tool that stopped working, must not pass as a skip.
//
//   if (!HaveWhatItNeeds()) {
//     CORVINADE_CANNOT_RUN_HERE("lldb") << "what was seen";
//   }
//   CORVINADE_REQUIRE("obj2yaml");  // found when the build was configured, or as above
//   RunProgram({Found("obj2yaml"), ...});
#ifndef CORVINADE_TESTS_CANNOT_RUN_HERE_H
#define CORVINADE_TESTS_CANNOT_RUN_HERE_H

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/requirements.h"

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

// The line of the table named `name`; a name that it does not hold is a fault of the test.
inline const Requirement& FindRequirement(const char* name) {
  for (const Requirement& requirement : kRequirements) {
    if (std::strcmp(requirement.name, name) == 0) {
      return requirement;
    }
  }
  static const Requirement unknown{"", "", "", false};
  return unknown;
}

// What a test that cannot run here, for want of `name`, ends with, and why.
inline testing::TestPartResult::Type CannotRunHereVerdict(const char* name) {
  const Requirement& requirement = FindRequirement(name);
  return *requirement.name == '\0' || (!requirement.byNature && InContinuousIntegration())
             ? testing::TestPartResult::kFatalFailure
             : testing::TestPartResult::kSkip;
}

inline std::string CannotRunHereText(const char* name) {
  const Requirement& requirement = FindRequirement(name);
  if (*requirement.name == '\0') {
    return std::string("no line \"") + name + "\" in tests/requirements.txt";
  }
  return std::string(CannotRunHereVerdict(name) == testing::TestPartResult::kFatalFailure
                         ? "CI is set, and this part of the suite must run here, but cannot: "
                         : "cannot run here: ") +
         "it needs " + requirement.text + ". ";
}

}  // namespace corvinade::test

// Ends the test as GTEST_SKIP() does, or as FAIL() does, as the line `name` of
// tests/requirements.txt decides; a message may follow.
#define CORVINADE_CANNOT_RUN_HERE(name)                                         \
  return ::testing::internal::AssertHelper(                                     \
             ::corvinade::test::CannotRunHereVerdict(name), __FILE__, __LINE__, \
             ::corvinade::test::CannotRunHereText(name).c_str()) = ::testing::Message()

// Ends the test as CORVINADE_CANNOT_RUN_HERE(name) does where the line `name` found no
// program or path when the build was configured; Found(name) is what it found.
#define CORVINADE_REQUIRE(name)                                                              \
  do {                                                                                       \
    if (*::corvinade::test::FindRequirement(name).found == '\0') {                           \
      CORVINADE_CANNOT_RUN_HERE(name) << "Not found (configured before it was installed?)."; \
    }                                                                                        \
  } while (0)

namespace corvinade::test {
inline std::string Found(const char* name) {
  return FindRequirement(name).found;
}
}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_CANNOT_RUN_HERE_H
