// A part of the suite that cannot run here, named by its requirement in
// tests/harness/requirements.cmake, the declarations of what the suite needs from this
// machine. The test is skipped with the reason, and where the requirement's declaration says
// that this build lacks it by nature (qemu always gives a program an argument 0, say), the
// reason says so: "[by nature: NAME]". The test executor judges every skip in one place:
// with CI set, a skip whose reason does not say that fails, naming what is missing (a tool,
// a package, the shared test data, the rights): an install that went wrong, or a tool that
// stopped working, must not pass as a skip. Without CI, a skip is a skip, with its reason,
// so that a newcomer's run passes.
//
//   if (!HaveWhatItNeeds()) {
//     CORVINADE_CANNOT_RUN_HERE("lldb") << "what was seen";
//   }
//   CORVINADE_REQUIRE("obj2yaml");  // found when the build was configured, or as above
//   RunProgram({Found("obj2yaml"), ...});
#ifndef CORVINADE_TESTS_HARNESS_CANNOT_RUN_HERE_H
#define CORVINADE_TESTS_HARNESS_CANNOT_RUN_HERE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/harness/requirements.h"

namespace corvinade::test {

// The line of the table named `name`; a name that it does not hold is a fault of the test.
inline const Requirement& FindRequirement(const char* name) {
  for (const Requirement& requirement : kRequirements) {
    if (std::strcmp(requirement.name, name) == 0) {
      return requirement;
    }
  }
  static const Requirement unknown{"", "", "", false, false};
  return unknown;
}

// The reason that a skip for want of `requirement` gives.
inline std::string CannotRunHereText(const Requirement& requirement) {
  return (requirement.byNature ? kByNatureMark + std::string(" ") + requirement.name + "] "
                               : std::string()) +
         "cannot run here: it needs " + requirement.text + ". ";
}

}  // namespace corvinade::test

// Ends the test as GTEST_SKIP() does, with the reason that the line `name` of
// tests/harness/requirements.cmake gives; a message may follow. A name that the table does
// not hold fails the test instead. (The switch keeps an else that follows the macro from
// binding to the macro's own if.)
#define CORVINADE_CANNOT_RUN_HERE(requirement_name)                   \
  switch (0)                                                          \
  case 0:                                                             \
  default:                                                            \
    if (const ::corvinade::test::Requirement& corvinade_requirement = \
            ::corvinade::test::FindRequirement(requirement_name);     \
        *corvinade_requirement.name == '\0')                          \
      GTEST_FAIL() << "no requirement \"" << (requirement_name)       \
                   << "\" in tests/harness/requirements.cmake";       \
    else                                                              \
      GTEST_SKIP() << ::corvinade::test::CannotRunHereText(corvinade_requirement)

// Ends the test as CORVINADE_CANNOT_RUN_HERE(name) does where the line `name` found no
// program or path when the build was configured; Found(name) is what it found. A line that
// the test finds when it runs (WHEN_RUN) has nothing for it to check: the test fails.
#define CORVINADE_REQUIRE(name)                                                              \
  do {                                                                                       \
    if (::corvinade::test::FindRequirement(name).whenRun) {                                  \
      GTEST_FAIL() << "CORVINADE_REQUIRE(\"" << (name)                                       \
                   << "\"): the build never finds it, the test does: where it finds the "    \
                      "lack, it says CORVINADE_CANNOT_RUN_HERE(\""                           \
                   << (name) << "\")";                                                       \
    }                                                                                        \
    if (*::corvinade::test::FindRequirement(name).found == '\0') {                           \
      CORVINADE_CANNOT_RUN_HERE(name) << "Not found (configured before it was installed?)."; \
    }                                                                                        \
  } while (0)

namespace corvinade::test {
inline std::string Found(const char* name) {
  return FindRequirement(name).found;
}
}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_HARNESS_CANNOT_RUN_HERE_H
