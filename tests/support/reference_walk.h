// A plain walk over a minidump, written as directly as the format reads: every directory
// entry, every module list in turn, every record, with no cleverness. It costs entries x
// records, so it is for checking the product on small and mid-sized inputs only.
#ifndef CORVINADE_TESTS_SUPPORT_REFERENCE_WALK_H
#define CORVINADE_TESTS_SUPPORT_REFERENCE_WALK_H

#include <cstdint>
#include <optional>
#include <vector>

#include "imagefiles/file_status.h"
#include "tests/support/builders.h"

namespace corvinade::test {

// A module list as one directory entry names it.
struct ListReading {
  std::uint32_t dataSize;         // the entry's
  std::uint64_t at;               // its NumberOfModules, where the entry's Rva points
  std::uint32_t numberOfModules;  // the count there
  bool padded;                    // DataSize is exactly a padded list's of that count
  std::uint64_t Record(std::uint32_t j) const {
    return at + (padded ? kPaddedRecords : kPlainRecords) + kRecordSize * j;
  }
};

// Every module list that the directory of `dump` names, in the directory's order; none
// unless the header is a minidump's and the directory, every count and every record lie
// within the bytes.
std::optional<std::vector<ListReading>> ReadModuleLists(const Bytes& dump);

// What a walk saw, for checks beyond the bytes.
struct WalkFacts {
  std::vector<std::uint64_t> matchedRecords;  // each matched record once, ascending
  // Whether a write landed on a byte that the walk read (the header, a directory entry,
  // a list's count or a record's TimeDateStamp). Only then can a second run differ.
  bool writesOverlapReads = false;
};

// Updates `dump` the plain way: checks the header, the directory and every module list
// first and changes nothing unless all lie within the bytes; decides every match on the
// bytes as they were; then writes SizeOfImage and CheckSum of each match, list by list,
// record by record, repeating a record as often as lists name it. Returns what the product
// must return: Ok, BadFormat or ModuleNotFound.
FileStatus ReferenceUpdate(Bytes& dump, std::uint32_t timeDateStamp, std::uint32_t sizeOfImage,
                           std::uint32_t checkSum, WalkFacts* facts = nullptr);

}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_SUPPORT_REFERENCE_WALK_H
