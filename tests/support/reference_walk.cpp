/*
 * ReadModuleLists checks the header, the directory and every module list's records before anything
 * is used. ReferenceUpdate works only from that reading and decides matches on a snapshot taken
 * before any write. When facts are asked for, it also notes each byte it read, so that it can
 * report writes that land on those bytes.
 */
#include "tests/support/reference_walk.h"

#include <algorithm>
#include <vector>

namespace corvinade::test {

namespace {

constexpr std::uint64_t kReadHeader = 16;  // Signature to StreamDirectoryRva

// Compares width with the room left after offset, so offset + width never wraps.
bool Fits(const Bytes& bytes, std::uint64_t offset, std::uint64_t width) {
  return offset <= bytes.size() && width <= bytes.size() - offset;
}

}  // namespace

std::optional<std::vector<ListReading>> ReadModuleLists(const Bytes& dump) {
  if (!Fits(dump, 0, kReadHeader) || Get32(dump, 0) != 0x504D444D) {
    return std::nullopt;
  }
  const std::uint32_t streams = Get32(dump, kNumberOfStreams);
  const std::uint32_t directory = Get32(dump, kStreamDirectoryRva);
  // With zero streams the directory's Rva is never used, so it is not checked.
  if (streams != 0 && !Fits(dump, directory, kEntrySize * streams)) {
    return std::nullopt;
  }
  std::vector<ListReading> lists;
  for (std::uint32_t i = 0; i < streams; ++i) {
    const std::uint64_t entry = directory + kEntrySize * i;
    if (Get32(dump, entry) != kModuleListStream) {
      continue;
    }
    const std::uint32_t dataSize = Get32(dump, entry + kEntryDataSize);
    const std::uint32_t rva = Get32(dump, entry + kEntryRva);
    if (!Fits(dump, rva, 4)) {
      return std::nullopt;
    }
    const std::uint32_t count = Get32(dump, rva);
    // The padded layout is chosen only when DataSize matches a padded list's size exactly; any
    // other DataSize reads records at the plain offset.
    const ListReading list{dataSize, rva, count, dataSize == PaddedListSize(count)};
    if (count != 0 && !Fits(dump, list.Record(0), kRecordSize * count)) {
      return std::nullopt;
    }
    lists.push_back(list);
  }
  return lists;
}

FileStatus ReferenceUpdate(Bytes& dump, std::uint32_t timeDateStamp, std::uint32_t sizeOfImage,
                           std::uint32_t checkSum, WalkFacts* facts) {
  const std::optional<std::vector<ListReading>> lists = ReadModuleLists(dump);
  if (!lists) {
    return FileStatus::BadFormat;
  }
  // One flag per dump byte, allocated only when facts are wanted; markRead does nothing without
  // them.
  std::vector<bool> read(facts != nullptr ? dump.size() : 0, false);
  auto markRead = [&](std::uint64_t offset, std::uint64_t width) {
    for (std::uint64_t i = 0; facts != nullptr && i < width; ++i) {
      read[offset + i] = true;
    }
  };
  markRead(0, kReadHeader);
  markRead(Get32(dump, kStreamDirectoryRva), kEntrySize * Get32(dump, kNumberOfStreams));
  // Matches are read from this copy, so a write cannot change whether a later record matches. That
  // later record may be one that overlaps it, or the same record named by another list.
  const Bytes before = dump;
  bool matched = false;
  for (const ListReading& list : *lists) {
    markRead(list.at, 4);
    for (std::uint32_t j = 0; j < list.numberOfModules; ++j) {
      const std::uint64_t record = list.Record(j);
      markRead(record + kRecordTimeDateStamp, 4);
      if (Get32(before, record + kRecordTimeDateStamp) == timeDateStamp) {
        Put32(dump, record + kRecordSizeOfImage, sizeOfImage);
        Put32(dump, record + kRecordCheckSum, checkSum);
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
    // A record that several lists name is kept once.
    records.erase(std::unique(records.begin(), records.end()), records.end());
    for (const std::uint64_t record : records) {
      // Covers the bytes from SizeOfImage up to where TimeDateStamp starts, which the SizeOfImage
      // and CheckSum writes fill.
      for (std::uint64_t at = record + kRecordSizeOfImage; at < record + kRecordTimeDateStamp;
           ++at) {
        facts->writesOverlapReads = facts->writesOverlapReads || read[at];
      }
    }
  }
  // ModuleNotFound also when there are no module lists or every list is empty.
  return matched ? FileStatus::Ok : FileStatus::ModuleNotFound;
}

}  // namespace corvinade::test
