/*
 * Tests the reading of a PE image's TimeDateStamp, SizeOfImage and CheckSum, from bytes and from a
 * file. Each table row builds its image with PeBuilder: whole, cut to a length, or with one value
 * patched. It pairs that image with the status and identity expected, and the parameterized test
 * checks both. The test also checks that the caller's record is untouched when the status is not
 * Ok. A fixture check ties the default image's length to one row's offset, and a file test
 * confirms that reading leaves the file's bytes as they were.
 */
#include "imagefiles/pe_identity.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/builders.h"
#include "tests/support/table.h"
#include "tests/support/test_files.h"

namespace corvinade {
namespace {

using test::Bytes;
using test::kOptionalCheckSum;
using test::kOptionalHeader;
using test::kOptionalSizeOfImage;
using test::PeBuilder;
using test::Put16;
using test::Put32;

// One table row: `make` builds the image only when the test runs, and `identity` is compared only
// when `status` is Ok.
struct PeCase : test::Row {
  std::function<Bytes()> make;
  FileStatus status;
  ImageIdentity identity;  // expected on Ok
};

class ReadImageIdentityTest : public testing::TestWithParam<PeCase> {};

TEST_P(ReadImageIdentityTest, GivesStatusAndValues) {
  const PeCase& c = GetParam();
  const Bytes image = c.make();
  // A sentinel that must survive any failure: the caller's record is written only on Ok.
  ImageIdentity identity{0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};
  EXPECT_EQ(ReadImageIdentityFromBytes(ConstBytes(image.data(), image.size()), identity), c.status);
  // On any status but Ok the sentinel is expected back; for example, the OneByte row must leave
  // all three fields at 0xDEADBEEF.
  const ImageIdentity expected =
      c.status == FileStatus::Ok ? c.identity : ImageIdentity{0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};
  EXPECT_EQ(identity.TimeDateStamp, expected.TimeDateStamp);
  EXPECT_EQ(identity.SizeOfImage, expected.SizeOfImage);
  EXPECT_EQ(identity.CheckSum, expected.CheckSum);
}

// The identity that Pe() writes; the rows built from Pe() that expect Ok compare against it.
constexpr ImageIdentity kId{test::kCrashExeStamp, 0x9000, 0x0001D0C5};
// A placeholder for rows whose status is not Ok; the test never compares it, because the sentinel
// is expected instead.
constexpr ImageIdentity kNone{};

PeBuilder Pe() {
  return PeBuilder().Identity(kId.TimeDateStamp, kId.SizeOfImage, kId.CheckSum);
}
// Where Pe()'s NT headers are, and its length: it ends with its optional header.
constexpr std::uint64_t kNt = PeBuilder::kDefaultNtHeaders;
// Used as e_lfanew in NtHeadersPastEnd, so that the NT headers would start exactly where the image
// ends.
constexpr std::uint32_t kPeLength = kNt + kOptionalHeader + test::kPe32OptionalHeaderSize;

// Pe()'s image with one value of `width` bytes (2 or 4) written at `offset`.
std::function<Bytes()> PatchedPe(std::uint64_t offset, std::uint32_t value, int width = 4) {
  // Captures by value so the lambda outlives this call; each run builds a fresh image and
  // overwrites one field, with width 2 for the two-byte MZ patch.
  return [=] {
    Bytes b = Pe().Build();
    if (width == 2) {
      Put16(b, offset, static_cast<std::uint16_t>(value));
    } else {
      Put32(b, offset, value);
    }
    return b;
  };
}

INSTANTIATE_TEST_SUITE_P(
    Headers, ReadImageIdentityTest,
    testing::Values(
        PeCase{"Pe32", [] { return Pe().Build(); }, FileStatus::Ok, kId},
        PeCase{"Pe32Plus",
               [] { return PeBuilder().Magic(0x20B).Identity(0x589DFD11, 0x1A000, 0x7).Build(); },
               FileStatus::Ok, ImageIdentity{0x589DFD11, 0x1A000, 0x7}},
        PeCase{"CheckSumZeroIsTakenAsItIs",
               [] { return PeBuilder().Identity(0x11, 0x22, 0).Build(); }, FileStatus::Ok,
               ImageIdentity{0x11, 0x22, 0}},
        // The fields read end with CheckSum; nothing past it is needed.
        PeCase{"EndsRightAfterCheckSum",
               [] { return Pe().Length(kNt + kOptionalCheckSum + 4).Build(); }, FileStatus::Ok,
               kId},
        PeCase{"CheckSumOneByteShort",
               [] { return Pe().Length(kNt + kOptionalCheckSum + 3).Build(); },
               FileStatus::BadFormat, kNone},
        PeCase{"SizeOfImageOneByteShort",
               [] { return Pe().Length(kNt + kOptionalSizeOfImage + 3).Build(); },
               FileStatus::BadFormat, kNone},
        PeCase{"MagicOneByteShort", [] { return Pe().Length(kNt + kOptionalHeader + 1).Build(); },
               FileStatus::BadFormat, kNone},
        PeCase{"SignatureOneByteShort", [] { return Pe().Length(kNt + 3).Build(); },
               FileStatus::BadFormat, kNone},
        PeCase{"NtHeadersInsideDosHeader", [] { return Pe().NtHeadersAt(4).Length(96).Build(); },
               FileStatus::Ok, kId},
        PeCase{"ShorterThanDosHeader", [] { return Pe().Length(63).Build(); },
               FileStatus::BadFormat, kNone},
        PeCase{"OnlyMz", [] { return Pe().Length(2).Build(); }, FileStatus::BadFormat, kNone},
        PeCase{"OneByte", [] { return Pe().Length(1).Build(); }, FileStatus::BadFormat, kNone},
        PeCase{"ZmInsteadOfMz", PatchedPe(0, 0x4D5A, 2), FileStatus::BadFormat, kNone},
        PeCase{"NeInsteadOfPe", PatchedPe(kNt, 0x0000454E), FileStatus::BadFormat, kNone},
        // All four bytes of the signature count, not only "PE".
        PeCase{"SignatureWithNonZeroThirdByte", PatchedPe(kNt, 0x00014550), FileStatus::BadFormat,
               kNone},
        PeCase{"SignatureWithNonZeroFourthByte", PatchedPe(kNt, 0x01004550), FileStatus::BadFormat,
               kNone},
        PeCase{"RomImageMagic", [] { return Pe().Magic(0x107).Build(); }, FileStatus::BadFormat,
               kNone},
        PeCase{"ZeroMagic", [] { return Pe().Magic(0).Build(); }, FileStatus::BadFormat, kNone},
        PeCase{"NtHeadersPastEnd", PatchedPe(test::kELfanew, kPeLength), FileStatus::BadFormat,
               kNone},
        // In 32-bit arithmetic e_lfanew + 4 would wrap to 2 and pass a bounds check.
        PeCase{"NtHeadersNearTopOf32Bits", PatchedPe(test::kELfanew, 0xFFFFFFFE),
               FileStatus::BadFormat, kNone}),
    test::RowName());

// Pins kPeLength to the size PeBuilder really produces; without it, a change to the builder's
// defaults could move NtHeadersPastEnd off the image's exact end unnoticed.
TEST(PeFixtureTest, EndsWhereNtHeadersPastEndPoints) {
  EXPECT_EQ(Pe().Build().size(), kPeLength);
}

TEST(ReadImageIdentityFileTest, ReadsAFileWithoutChangingIt) {
  test::TempDir dir;
  const NativeString path = dir / "app.exe";
  // A PE32+ image carrying Pe()'s identity, so the file path is checked with the 64-bit optional
  // header too.
  const Bytes image = Pe().Magic(0x20B).Build();
  test::WriteFile(path, image);
  ImageIdentity identity;
  ASSERT_EQ(ReadImageIdentity(path.c_str(), identity), FileStatus::Ok);
  EXPECT_EQ(identity.TimeDateStamp, kId.TimeDateStamp);
  EXPECT_EQ(identity.SizeOfImage, kId.SizeOfImage);
  EXPECT_EQ(identity.CheckSum, kId.CheckSum);
  // The file's bytes after the read must equal those written, so ReadImageIdentity opens it
  // without changing it.
  EXPECT_EQ(test::ReadFile(path), image);
}

}  // namespace
}  // namespace corvinade
