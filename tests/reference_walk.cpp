/*
 * Updates a minidump's module records by walking its directory: every module list stream is read,
 * and each 108-byte record whose TimeDateStamp equals the given one gets the new SizeOfImage and
 * CheckSum. When facts is given, the walk also marks each byte it read and lists the records it
 * changed, so a caller can see whether a write landed on bytes the walk relied on.
 */
#include "tests/reference_walk.h"

#include <algorithm>
#include <vector>

namespace corvinade::test {

namespace {

// Written as a subtraction after the first test so that a huge offset plus width cannot wrap
// around.
bool Fits(const Bytes& bytes, std::uint64_t offset, std::uint64_t width) {
  return offset <= bytes.size() && width <= bytes.size() - offset;
}

struct List {
  std::uint64_t first;
  std::uint32_t count;
};

}  // namespace

ReferenceResult ReferenceUpdate(Bytes& dump, std::uint32_t timeDateStamp, std::uint32_t sizeOfImage,
                                std::uint32_t checkSum, WalkFacts* facts) {
  // Sized only when facts is wanted; markRead tests facts in its loop condition, so without facts
  // the empty vector is never indexed.
  std::vector<bool> read(facts != nullptr ? dump.size() : 0, false);
  auto markRead = [&](std::uint64_t offset, std::uint64_t width) {
    for (std::uint64_t i = 0; facts != nullptr && i < width; ++i) {
      read[offset + i] = true;
    }
  };
  if (!Fits(dump, 0, 16) || Get32(dump, 0) != 0x504D444D) {
    return ReferenceResult::BadFormat;
  }
  const std::uint32_t streams = Get32(dump, 8);
  const std::uint32_t directory = Get32(dump, 12);
  // Each directory entry is 12 bytes: type, DataSize, RVA; with no streams the directory RVA is
  // never read.
  if (streams != 0 && !Fits(dump, directory, 12ull * streams)) {
    return ReferenceResult::BadFormat;
  }
  markRead(0, 16);
  markRead(directory, 12ull * streams);
  std::vector<List> lists;
  for (std::uint32_t i = 0; i < streams; ++i) {
    const std::uint64_t entry = directory + 12ull * i;
    if (Get32(dump, entry) != 4) {
      continue;
    }
    const std::uint32_t dataSize = Get32(dump, entry + 4);
    const std::uint32_t rva = Get32(dump, entry + 8);
    if (!Fits(dump, rva, 4)) {
      return ReferenceResult::BadFormat;
    }
    const std::uint32_t count = Get32(dump, rva);
    markRead(rva, 4);
    // DataSize picks the layout: with count 2, DataSize 8 + 216 = 224 means padding after the
    // count, so records start at rva + 8; any other DataSize means rva + 4.
    const bool padded = dataSize == 8 + 108ull * count;
    const std::uint64_t first = std::uint64_t{rva} + (padded ? 8 : 4);
    if (count != 0 && !Fits(dump, first, 108ull * count)) {
      return ReferenceResult::BadFormat;
    }
    lists.push_back(List{first, count});
  }
  // Stamps are tested on this copy, so a write into one list cannot create or hide a match in a
  // list that overlaps it.
  const Bytes before = dump;
  bool matched = false;
  for (const List& list : lists) {
    for (std::uint32_t j = 0; j < list.count; ++j) {
      const std::uint64_t record = list.first + 108ull * j;
      markRead(record + 16, 4);
      if (Get32(before, record + 16) == timeDateStamp) {
        Put32(dump, record + 8, sizeOfImage);
        Put32(dump, record + 12, checkSum);
        matched = true;
        if (facts != nullptr) {
          facts->matchedRecords.push_back(record);
        }
      }
    }
  }
  if (facts != nullptr) {
    std::vector<std::uint64_t>& records = facts->matchedRecords;
    std::sort(records.begin(), records.end());
    // Several entries can point at one list, so one record may be matched more than once.
    records.erase(std::unique(records.begin(), records.end()), records.end());
    for (const std::uint64_t record : records) {
      // Bytes 8 to 15 of a matched record are the ones written; the flag is set if any of them was
      // also read, as a count, a directory entry or another record's stamp.
      for (std::uint64_t at = record + 8; at < record + 16; ++at) {
        facts->writesOverlapReads = facts->writesOverlapReads || read[at];
      }
    }
  }
  return matched ? ReferenceResult::Ok : ReferenceResult::ModuleNotFound;
}

}  // namespace corvinade::test
