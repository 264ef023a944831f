/*
 * Checks the bounds and byte order of the byte views: FitsWithin on ranges whose sums overflow;
 * little-endian reads and writes at odd offsets, which refuse anything that reaches past the view;
 * and FindRecordU32, which steps through fixed-size records and answers the range's end when
 * nothing matches.
 */
#include "imagefiles/byte_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/builders.h"
#include "tests/support/table.h"

namespace corvinade {
namespace {

// A range of width bytes at offset, in a file of length bytes, and whether it must fit.
struct FitCase : test::Row {
  std::uint64_t offset;
  std::uint64_t width;
  std::uint64_t length;
  bool fits;
};

class FitsWithinTest : public testing::TestWithParam<FitCase> {};

TEST_P(FitsWithinTest, AnswersWithoutWrapping) {
  const FitCase& c = GetParam();
  EXPECT_EQ(FitsWithin(c.offset, c.width, c.length), c.fits);
}

constexpr std::uint64_t kMax = ~std::uint64_t{0};
constexpr std::uint64_t k4G = std::uint64_t{1} << 32;

// In SumWouldWrap64Bits, kMax - 3 + 8 wraps to 4, and in WidthWouldWrap64Bits, 16 + kMax - 8 wraps
// to 7, both below the length, so only a check that avoids the addition answers false; a zero
// width fits at the very end but not one past it.
INSTANTIATE_TEST_SUITE_P(
    Ranges, FitsWithinTest,
    testing::Values(FitCase{"EndsAtEnd", 84, 16, 100, true},
                    FitCase{"OneByteOver", 85, 16, 100, false},
                    FitCase{"EmptyAtEnd", 100, 0, 100, true},
                    FitCase{"EmptyPastEnd", 101, 0, 100, false},
                    FitCase{"WidthLargerThanFile", 0, 101, 100, false},
                    // A 32-bit RVA near 2^32 plus the records of a count near 2^32 is far past any
                    // file, even though its 32-bit sum would wrap to something small.
                    FitCase{"RvaNear4GPlusHugeList", 0xFFFFFFFC + test::kPlainRecords,
                            test::kRecordSize * 0xFFFFFFFFull, 4096, false},
                    FitCase{"SumWouldWrap64Bits", kMax - 3, 8, kMax, false},
                    FitCase{"WidthWouldWrap64Bits", 16, kMax - 8, kMax, false},
                    FitCase{"LastBytesOfHugeFile", k4G - 4, 4, k4G, true}),
    test::RowName());

TEST(ByteViewTest, ReadsLittleEndianAtAnyAlignment) {
  // Byte 0 is filler, so the 32-bit value sits at the odd offset 1, where 78 56 34 12 reads as
  // 0x12345678.
  const std::uint8_t bytes[] = {0xEE, 0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB};
  const ConstBytes view(bytes, sizeof bytes);
  std::uint32_t value32 = 0;
  std::uint16_t value16 = 0;
  ASSERT_TRUE(view.ReadU32(1, value32));
  EXPECT_EQ(value32, 0x12345678u);
  ASSERT_TRUE(view.ReadU16(5, value16));
  EXPECT_EQ(value16, 0xABCDu);
  EXPECT_FALSE(view.ReadU32(4, value32)) << "three bytes left: a 32-bit read must not fit";
  EXPECT_FALSE(view.ReadU16(6, value16));
}

TEST(ByteViewTest, WritesLittleEndianOnlyWithinTheView) {
  std::uint8_t bytes[7] = {};
  const MutableBytes view(bytes, 6);
  ASSERT_TRUE(view.WriteU32(1, 0xA1B2C3D4));
  // This write needs bytes 3 to 6, and byte 6 lies outside the six-byte view; the expected bytes
  // show that the refused write left bytes 3 and 4 as the first write made them.
  EXPECT_FALSE(view.WriteU32(3, 0xFFFFFFFF));
  const std::uint8_t expected[7] = {0, 0xD4, 0xC3, 0xB2, 0xA1, 0, 0};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;
  }
}

// A search over 48 bytes whose view may end earlier: records of 8 bytes, the value 4 bytes
// into a record. Every byte is 0x11 but for the value where a row puts it.
struct FindCase : test::Row {
  std::vector<std::uint64_t> valueAt;
  std::uint64_t viewLength;
  std::uint64_t first;
  std::uint64_t end;
  std::uint64_t found;
  std::uint64_t field = 4;
};

class FindRecordTest : public testing::TestWithParam<FindCase> {};

// A miss answers end: in RangeOneBytePastTheView the record at 8 holds the value inside the view,
// yet an end past the view finds nothing at all.
TEST_P(FindRecordTest, FindsOnlyWithinTheRangeAndTheView) {
  const FindCase& c = GetParam();
  constexpr std::uint32_t kValue = 0xA1B2C3D4;
  std::vector<std::uint8_t> bytes(48, 0x11);
  for (const std::uint64_t at : c.valueAt) {
    test::Put32(bytes, at, kValue);
  }
  const ConstBytes view(bytes.data(), c.viewLength);
  EXPECT_EQ(view.FindRecordU32(c.first, c.end, 8, c.field, kValue), c.found);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, FindRecordTest,
    testing::Values(FindCase{"FirstOfTwo", {20, 36}, 48, 0, 40, 16},
                    FindCase{"FromAnOffsetOffTheGrid", {4, 23}, 48, 3, 43, 19},
                    FindCase{"None", {}, 48, 0, 48, 48},
                    FindCase{"LastWholeRecord", {44}, 48, 0, 48, 40},
                    FindCase{"RecordAtTheEndIsNotRead", {44}, 48, 0, 40, 40},
                    // 10 bytes hold one whole record and the first 2 of another.
                    FindCase{"PartRecordIsNotRead", {12}, 48, 0, 10, 10},
                    FindCase{"RangeOneBytePastTheView", {12}, 47, 8, 48, 48},
                    FindCase{"EndBeforeFirst", {12}, 48, 16, 8, 8},
                    FindCase{"FieldPastTheRecord", {5}, 48, 0, 48, 48, 5}),
    test::RowName());

}  // namespace
}  // namespace corvinade
