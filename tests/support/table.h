// The rows of the test tables. A row derives from Row; its name comes first, names the
// row's test and is what GoogleTest prints for the row:
//
//   struct FitCase : test::Row {
//     std::uint64_t offset;
//   };
//   INSTANTIATE_TEST_SUITE_P(Ranges, FitsWithinTest,
//                            testing::Values(FitCase{"EndsAtEnd", 84}), test::RowName());
//
// A table that combines columns of rows (testing::Combine) names each of its rows by the
// names of its columns' rows, in order.
#ifndef CORVINADE_TESTS_SUPPORT_TABLE_H
#define CORVINADE_TESTS_SUPPORT_TABLE_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

namespace corvinade::test {

struct Row {
  // Not explicit, so that a row's braces start with its name as a plain string.
  Row(const char* rowName) : name(rowName) {}
  const char* name;
};

inline std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << row.name;
}

// Names the tests of a table after its rows.
struct RowName {
  template <typename Param>
  std::string operator()(const testing::TestParamInfo<Param>& info) const {
    return Name(info.param);
  }

 private:
  static std::string Name(const Row& row) { return row.name; }
  template <typename... Columns>
  static std::string Name(const std::tuple<Columns...>& row) {
    return std::apply([](const Columns&... column) { return (std::string() + ... + Name(column)); },
                      row);
  }
};

}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_SUPPORT_TABLE_H
