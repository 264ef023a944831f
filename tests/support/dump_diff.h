// Compares a file's bytes with what they must be, and says where they differ in terms of
// the file's structures: "directory entry 1, Rva" or "entry 0's module list, record 2,
// SizeOfImage" rather than an offset, or two whole dumps. Tests use it through
// SameBytes (same_bytes.h).
#ifndef CORVINADE_TESTS_SUPPORT_DUMP_DIFF_H
#define CORVINADE_TESTS_SUPPORT_DUMP_DIFF_H

#include <cstdint>
#include <string>

#include "tests/support/builders.h"

namespace corvinade::test {

// What lies at `offset` of `file`, read as a minidump (its header, directory entries and the
// records of every module list that an entry names) or as a PE file (its identity fields).
std::string DescribeOffset(const Bytes& file, std::uint64_t offset);

// Empty when the two are equal; otherwise their first differences, each with the field that
// it falls in, as `expected` lays them out.
std::string Difference(const Bytes& actual, const Bytes& expected);

}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_SUPPORT_DUMP_DIFF_H
