#include "imagefiles/dump_modules.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "imagefiles/mapped_file.h"

namespace corvinade {

namespace {

// Offsets end in Offset; the other constants are sizes or values.

// MINIDUMP_HEADER: only the first 16 bytes are read.
constexpr std::uint64_t kHeaderSignatureOffset = 0;
constexpr std::uint64_t kHeaderNumberOfStreamsOffset = 8;
constexpr std::uint64_t kHeaderStreamDirectoryRvaOffset = 12;
constexpr std::uint32_t kMinidumpSignature = 0x504D444D;  // "MDMP"

// MINIDUMP_DIRECTORY
constexpr std::uint64_t kDirectoryEntrySize = 12;
constexpr std::uint64_t kEntryStreamTypeOffset = 0;
constexpr std::uint64_t kEntryDataSizeOffset = 4;
constexpr std::uint64_t kEntryRvaOffset = 8;
constexpr std::uint32_t kModuleListStream = 4;

// MINIDUMP_MODULE_LIST: a 32-bit count, then records packed at a stride of 108 (not 112:
// the 64-bit BaseOfImage is only 4-byte aligned). Some writers pad the count to 8 bytes
// and say so through DataSize.
constexpr std::uint64_t kModuleCountSize = 4;
constexpr std::uint64_t kPaddedModuleCountSize = 8;

// MINIDUMP_MODULE
constexpr std::uint64_t kModuleRecordSize = 108;
constexpr std::uint64_t kModuleSizeOfImageOffset = 8;
constexpr std::uint64_t kModuleCheckSumOffset = 12;
constexpr std::uint64_t kModuleTimeDateStampOffset = 16;
static_assert(kModuleSizeOfImageOffset + 4 == kModuleCheckSumOffset,
              "the two written fields are adjacent");
static_assert(8 + 4 + 4 + 4 + 4 + 52 + 8 + 8 + 8 + 8 == kModuleRecordSize, "MINIDUMP_MODULE size");

// Where a module list's first record lies. DataSize is believed only when it equals a
// padded list's size exactly; any other value, larger or smaller, means the plain layout.
std::uint64_t FirstRecordOffset(std::uint32_t listRva, std::uint32_t dataSize,
                                std::uint32_t numberOfModules) {
  const std::uint64_t paddedSize =
      kPaddedModuleCountSize + kModuleRecordSize * std::uint64_t{numberOfModules};
  const std::uint64_t countSize =
      dataSize == paddedSize ? kPaddedModuleCountSize : kModuleCountSize;
  return std::uint64_t{listRva} + countSize;
}

// The first record in [first, end) with the stamp, or `end`. The range always lies within a
// list that CollectModuleLists checked whole, so it is always read.
std::uint64_t FindStamp(ConstBytes dump, std::uint64_t first, std::uint64_t end,
                        std::uint32_t timeDateStamp) {
  return dump.FindRecordU32(first, end, kModuleRecordSize, kModuleTimeDateStampOffset,
                            timeDateStamp);
}

using ListSpan = ModuleListWalk::ListSpan;
using Match = ModuleListWalk::Match;

// Reads the directory and returns the extent of every non-empty module list, after
// checking that the directory and each list lie wholly within the bytes. Reads no record.
FileStatus CollectModuleLists(ConstBytes dump, std::vector<ListSpan>& lists) {
  std::uint32_t signature = 0;
  if (!dump.ReadU32(kHeaderSignatureOffset, signature) || signature != kMinidumpSignature) {
    return FileStatus::BadFormat;
  }
  std::uint32_t numberOfStreams = 0;
  std::uint32_t directoryRva = 0;
  if (!dump.ReadU32(kHeaderNumberOfStreamsOffset, numberOfStreams) ||
      !dump.ReadU32(kHeaderStreamDirectoryRvaOffset, directoryRva)) {
    return FileStatus::BadFormat;
  }
  // The whole directory must lie in the file, so a huge NumberOfStreams in a small file
  // fails here at once. An empty one is never read, wherever it claims to be.
  if (numberOfStreams != 0 &&
      dump.At(directoryRva, kDirectoryEntrySize * numberOfStreams) == nullptr) {
    return FileStatus::BadFormat;
  }
  for (std::uint32_t i = 0; i < numberOfStreams; ++i) {
    const std::uint64_t entry = std::uint64_t{directoryRva} + kDirectoryEntrySize * i;
    std::uint32_t streamType = 0;
    if (!dump.ReadU32(entry + kEntryStreamTypeOffset, streamType)) {
      return FileStatus::BadFormat;
    }
    if (streamType != kModuleListStream) {
      continue;
    }
    std::uint32_t dataSize = 0;
    std::uint32_t listRva = 0;
    std::uint32_t numberOfModules = 0;
    if (!dump.ReadU32(entry + kEntryDataSizeOffset, dataSize) ||
        !dump.ReadU32(entry + kEntryRvaOffset, listRva) ||
        !dump.ReadU32(listRva, numberOfModules)) {
      return FileStatus::BadFormat;
    }
    const std::uint64_t first = FirstRecordOffset(listRva, dataSize, numberOfModules);
    const std::uint64_t size = kModuleRecordSize * numberOfModules;
    // The list's whole extent, so that a huge count in a small file fails at once. An
    // empty list reads nothing.
    if (numberOfModules == 0) {
      continue;
    }
    if (dump.At(first, size) == nullptr) {
      return FileStatus::BadFormat;
    }
    lists.push_back(ListSpan{first, first + size, i});
  }
  return FileStatus::Ok;
}

// Orders lists so that those whose records line up (the same first offset modulo 108)
// come together, by where they start.
bool OnSameGridByStart(const ListSpan& a, const ListSpan& b) {
  const std::uint64_t gridA = a.first % kModuleRecordSize;
  const std::uint64_t gridB = b.first % kModuleRecordSize;
  return gridA != gridB ? gridA < gridB : a.first < b.first;
}

// Appends to `walk.matches` every record with the stamp among `walk.lists[begin, end)`,
// which share one grid and are sorted by start. Each record position is read once,
// however many lists hold it. Its last entry comes from a sweep that keeps the open lists
// in a heap by entry, in `walk.open`.
//
// The heap's top, the record's last list, can change only where a list opens or where the
// top itself ends. Between two such places every record has the same last list, so that
// run of records is scanned as one: it lies within the top's list, whose whole extent
// CollectModuleLists checked, and the view checks it once instead of once a record.
void MatchOnOneGrid(ConstBytes dump, ModuleListWalk& walk, std::size_t begin, std::size_t end,
                    std::uint32_t timeDateStamp) {
  auto byEntry = [](const ListSpan* a, const ListSpan* b) { return a->entry < b->entry; };
  std::vector<const ListSpan*>& open = walk.open;
  const std::vector<ListSpan>& lists = walk.lists;
  std::vector<Match>& matches = walk.matches;
  open.clear();
  std::size_t next = begin;
  std::uint64_t record = lists[begin].first;
  while (true) {
    if (open.empty()) {
      if (next == end) {
        return;
      }
      // A gap on this grid: jump to the next list's first record.
      record = record > lists[next].first ? record : lists[next].first;
    }
    while (next < end && lists[next].first <= record) {
      open.push_back(&lists[next]);
      std::push_heap(open.begin(), open.end(), byEntry);
      ++next;
    }
    // Drop the lists that ended before this record; those still in the heap below the
    // top are dropped when they reach it.
    while (!open.empty() && open.front()->end <= record) {
      std::pop_heap(open.begin(), open.end(), byEntry);
      open.pop_back();
    }
    if (open.empty()) {
      continue;
    }
    // The run ends where the top ends or the next list opens, whichever comes first. Both
    // lie past this record and on this grid, so the sweep moves on by whole records.
    const ListSpan& last = *open.front();
    const std::uint64_t runEnd =
        next < end && lists[next].first < last.end ? lists[next].first : last.end;
    for (std::uint64_t at = FindStamp(dump, record, runEnd, timeDateStamp); at < runEnd;
         at = FindStamp(dump, at + kModuleRecordSize, runEnd, timeDateStamp)) {
      matches.push_back(Match{at, last.entry});
    }
    record = runEnd;
  }
}

}  // namespace

FileStatus FindMatchingModules(ConstBytes dump, std::uint32_t timeDateStamp, ModuleListWalk& walk) {
  walk.lists.clear();
  walk.open.clear();
  walk.matches.clear();
  walk.recordOffsets.clear();
  // Only a hostile directory makes these large, and then memory may run out: that file
  // is malformed, so say so rather than throw.
  try {
    std::vector<ListSpan>& lists = walk.lists;
    const FileStatus status = CollectModuleLists(dump, lists);
    if (status != FileStatus::Ok) {
      return status;
    }
    // Many entries may name the same or overlapping lists. Walking each list in turn
    // would cost entries x records; instead every record position is visited once. The
    // result is the same: a plain walk writes every match with the same two values, so
    // what counts is only which records match and, where two matched records overlap
    // out of step, which one a plain walk writes last. That is the one whose last list
    // comes later in the directory, or, in the same list, the later record.
    std::sort(lists.begin(), lists.end(), OnSameGridByStart);
    for (std::size_t begin = 0; begin < lists.size();) {
      std::size_t end = begin + 1;
      while (end < lists.size() &&
             lists[end].first % kModuleRecordSize == lists[begin].first % kModuleRecordSize) {
        ++end;
      }
      MatchOnOneGrid(dump, walk, begin, end, timeDateStamp);
      begin = end;
    }
    std::vector<Match>& matches = walk.matches;
    if (matches.empty()) {
      return FileStatus::ModuleNotFound;
    }
    std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
      return a.lastEntry != b.lastEntry ? a.lastEntry < b.lastEntry : a.record < b.record;
    });
    walk.recordOffsets.reserve(matches.size());
    for (const Match& match : matches) {
      walk.recordOffsets.push_back(match.record);
    }
    return FileStatus::Ok;
  } catch (const std::bad_alloc&) {
    return FileStatus::BadFormat;
  }
}

void WriteModuleIdentity(MutableBytes dump, const std::vector<std::uint64_t>& recordOffsets,
                         const ImageIdentity& identity) {
  for (const std::uint64_t record : recordOffsets) {
    dump.WriteU32(record + kModuleSizeOfImageOffset, identity.SizeOfImage);
    dump.WriteU32(record + kModuleCheckSumOffset, identity.CheckSum);
  }
}

FileStatus UpdateDumpModulesInBytes(MutableBytes dump, const ImageIdentity& identity) {
  ModuleListWalk walk;
  const FileStatus status = FindMatchingModules(dump, identity.TimeDateStamp, walk);
  if (status == FileStatus::Ok) {
    WriteModuleIdentity(dump, walk.recordOffsets, identity);
  }
  return status;
}

FileStatus UpdateDumpModules(const NativeChar* path, const ImageIdentity& identity) {
  MappedFile dump;
  const FileStatus opened = dump.Open(path, MapAccess::ReadWrite);
  if (opened != FileStatus::Ok) {
    return opened;
  }
  return UpdateDumpModulesInView(dump, identity);
}

}  // namespace corvinade
