// The tests' one comparison of file bytes: on a difference, it names the field of each
// (dump_diff.h).
//
//   EXPECT_TRUE(test::SameBytes(test::ReadFile(dump), expected));
#ifndef CORVINADE_TESTS_SUPPORT_SAME_BYTES_H
#define CORVINADE_TESTS_SUPPORT_SAME_BYTES_H

#include <gtest/gtest.h>

#include <string>

#include "tests/support/builders.h"
#include "tests/support/dump_diff.h"

namespace corvinade::test {

inline testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected) {
  const std::string difference = Difference(actual, expected);
  if (difference.empty()) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << difference;
}

}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_SUPPORT_SAME_BYTES_H
