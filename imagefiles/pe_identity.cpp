/*
 * Finds the NT headers through e_lfanew, checks three signatures, and reads the identity fields at
 * fixed offsets from them. ReadImageIdentity maps the file read-only and runs that parser under
 * the view's fault guard, so a fault while reading becomes BadFormat. The mapping is released when
 * the function returns, whatever the outcome.
 */
#include "imagefiles/pe_identity.h"

#include <cstdint>

#include "imagefiles/mapped_file.h"

namespace corvinade {

namespace {

// Where the fields lie (names ending in Offset), and the values that identify a PE image.
// NT-header offsets are relative to e_lfanew; SizeOfImage and
// CheckSum sit at the same places in PE32 and PE32+ optional headers.
constexpr std::uint64_t kDosSignatureOffset = 0;
constexpr std::uint64_t kElfanewOffset = 0x3C;  // e_lfanew
constexpr std::uint64_t kNtSignatureOffset = 0;
// Past the 4-byte signature, the file header's Machine and NumberOfSections (2 bytes each) come
// before its TimeDateStamp.
constexpr std::uint64_t kFileHeaderTimeDateStampOffset = 4 + 4;
constexpr std::uint64_t kOptionalHeaderOffset = 4 + 20;
constexpr std::uint64_t kOptionalMagicOffset = kOptionalHeaderOffset + 0;
constexpr std::uint64_t kOptionalSizeOfImageOffset = kOptionalHeaderOffset + 56;
constexpr std::uint64_t kOptionalCheckSumOffset = kOptionalHeaderOffset + 64;
static_assert(kOptionalSizeOfImageOffset == 80 && kOptionalCheckSumOffset == 88,
              "PE optional header layout");

constexpr std::uint16_t kDosSignature = 0x5A4D;     // "MZ"
constexpr std::uint32_t kNtSignature = 0x00004550;  // "PE\0\0"
constexpr std::uint16_t kPe32Magic = 0x010B;
constexpr std::uint16_t kPe32PlusMagic = 0x020B;

}  // namespace

FileStatus ReadImageIdentityFromBytes(ConstBytes image, ImageIdentity& identity) {
  std::uint16_t dosMagic = 0;
  if (!image.ReadU16(kDosSignatureOffset, dosMagic) || dosMagic != kDosSignature) {
    return FileStatus::BadFormat;
  }
  std::uint32_t ntHeaders = 0;
  std::uint32_t signature = 0;
  // The sums are taken in 64 bits (uint32 plus uint64), so an e_lfanew near 2^32 cannot wrap to a
  // small offset. With e_lfanew 0x80 the signature is read at 0x80, the stamp at 0x88, Magic at
  // 0x98, SizeOfImage at 0xD0 and CheckSum at 0xD8.
  if (!image.ReadU32(kElfanewOffset, ntHeaders) ||
      !image.ReadU32(ntHeaders + kNtSignatureOffset, signature) || signature != kNtSignature) {
    return FileStatus::BadFormat;
  }
  std::uint16_t magic = 0;
  // Magic is checked before any identity field is read, because those fields share their offsets
  // only in these two layouts.
  if (!image.ReadU16(ntHeaders + kOptionalMagicOffset, magic) ||
      (magic != kPe32Magic && magic != kPe32PlusMagic)) {
    return FileStatus::BadFormat;
  }
  // A local collects the three fields, so a read that fails after the first one cannot leave
  // `identity` half written.
  ImageIdentity read;
  if (!image.ReadU32(ntHeaders + kFileHeaderTimeDateStampOffset, read.TimeDateStamp) ||
      !image.ReadU32(ntHeaders + kOptionalSizeOfImageOffset, read.SizeOfImage) ||
      !image.ReadU32(ntHeaders + kOptionalCheckSumOffset, read.CheckSum)) {
    return FileStatus::BadFormat;
  }
  identity = read;
  return FileStatus::Ok;
}

FileStatus ReadImageIdentity(const NativeChar* path, ImageIdentity& identity) {
  MappedFile image;
  const FileStatus opened = image.Open(path, MapAccess::ReadOnly);
  if (opened != FileStatus::Ok) {
    return opened;
  }
  return ReadImageIdentityFromView(image, identity);
}

}  // namespace corvinade
