#include "imagefiles/dump_modules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "tests/support/builders.h"
#include "tests/support/reference_walk.h"
#include "tests/support/same_bytes.h"
#include "tests/support/table.h"
#include "tests/support/test_files.h"

namespace corvinade {
namespace {

using test::Bytes;
using test::DumpPlan;
using test::Edit;
using test::Entry;
using test::FileEnd;
using test::FileLength;
using test::Header;
using test::kCrashExeStamp;
using test::kEntrySize;
using test::kPlainRecords;
using test::kRecordSize;
using test::kRecordTimeDateStamp;
using test::kSystemInfoStream;
using test::kThreadListStream;
using test::LaidOutList;
using test::LaidOutRecord;
using test::ListOfEntry;
using test::ModuleList;
using test::ModuleListEntryAt;
using test::OtherStream;
using test::PaddedListSize;
using test::PaddedModuleList;
using test::Piece;
using test::RecordFields;
using test::SharedList;
using test::StreamPlan;
using test::TestModule;

constexpr std::uint32_t kStamp = kCrashExeStamp;
constexpr std::uint32_t kOther = 0x59B0D8F3;
constexpr ImageIdentity kIdentity{kStamp, 0x00C0FFEE, 0x00FACADE};

// The dump as it must be after an update that returned `status`: on Ok, exactly the 8
// bytes after BaseOfImage of each patched record hold the identity; otherwise unchanged.
Bytes Expected(const test::MinidumpBuilder& builder, const Bytes& dump,
               const std::vector<RecordFields>& patched, FileStatus status,
               const ImageIdentity& identity) {
  Bytes expected = dump;
  if (status == FileStatus::Ok) {
    for (const RecordFields& record : patched) {
      test::Put32(expected, builder.Offset(record.SizeOfImage), identity.SizeOfImage);
      test::Put32(expected, builder.Offset(record.CheckSum), identity.CheckSum);
    }
  }
  return expected;
}

// Counts what an update asks of its view, and fails on request.
struct FakeView {
  Bytes bytes;
  int guardedRuns = 0;
  int failGuardedRun = 0;  // 1-based run that faults; 0: none
  bool flushFails = false;
  int flushes = 0;

  std::uint8_t* Data() { return bytes.data(); }
  std::uint64_t Length() const { return bytes.size(); }
  template <typename Work>
  bool RunGuarded(Work& work) {
    if (++guardedRuns == failGuardedRun) {
      return false;  // as if the first access faulted
    }
    work();
    return true;
  }
  bool Flush() {
    ++flushes;
    return !flushFails;
  }
};

// A dump as its streams and the edits made to them, what an update of it returns, and the
// records that it must change.
struct DumpCase : test::Row {
  std::vector<StreamPlan> streams;
  std::vector<Edit> edits;
  FileStatus status;
  std::vector<RecordFields> patched = {};
  ImageIdentity identity = kIdentity;
};

class UpdateDumpModulesTest : public testing::TestWithParam<DumpCase> {};

TEST_P(UpdateDumpModulesTest, ChangesExactlyTheMatchingRecords) {
  const DumpCase& c = GetParam();
  const test::MinidumpBuilder builder = test::BuildDump(DumpPlan{c.streams, c.edits});
  const Bytes original = builder.Build();
  const Bytes expected = Expected(builder, original, c.patched, c.status, c.identity);
  Bytes dump = original;
  EXPECT_EQ(UpdateDumpModulesInBytes(MutableBytes(dump.data(), dump.size()), c.identity), c.status);
  EXPECT_TRUE(test::SameBytes(dump, expected));

  // Through a view: the same result and bytes, and a flush exactly when records changed.
  FakeView view{original};
  EXPECT_EQ(UpdateDumpModulesInView(view, c.identity), c.status);
  EXPECT_TRUE(test::SameBytes(view.bytes, expected));
  EXPECT_EQ(view.flushes, c.status == FileStatus::Ok ? 1 : 0);
}

// Bytes that look like a module list of one matching record, in a stream of another type.
Bytes ModuleListLookalike() {
  Bytes lookalike(test::PlainListSize(1), 0);
  test::Put32(lookalike, 0, 1);
  test::Put32(lookalike, kPlainRecords + kRecordTimeDateStamp, kStamp);
  return lookalike;
}

INSTANTIATE_TEST_SUITE_P(
    Walks, UpdateDumpModulesTest,
    testing::Values(
        DumpCase{"DuplicateMatchesInOneList",
                 {ModuleList({{kStamp}, {kOther}, {kStamp}})},
                 {},
                 FileStatus::Ok,
                 {LaidOutRecord(0, 0), LaidOutRecord(0, 2)}},
        DumpCase{"TwoModuleListsBothWalked",
                 {ModuleList({{kOther}, {kStamp}}), OtherStream(kThreadListStream, Bytes(16, 0x33)),
                  ModuleList({{kStamp}})},
                 {},
                 FileStatus::Ok,
                 {LaidOutRecord(0, 1), LaidOutRecord(1, 0)}},
        DumpCase{"RecordAlreadyHoldsTheValues",
                 {ModuleList({{kStamp, kIdentity.SizeOfImage, kIdentity.CheckSum}})},
                 {},
                 FileStatus::Ok,
                 {LaidOutRecord(0, 0)}},
        DumpCase{"ZeroStampMatchesZero",
                 {ModuleList({{0}, {kOther}, {0}})},
                 {},
                 FileStatus::Ok,
                 {LaidOutRecord(0, 0), LaidOutRecord(0, 2)},
                 ImageIdentity{0, 0x1000, 0x2000}},
        DumpCase{"EmptyListBesideAMatchingOne",
                 {ModuleList({}), ModuleList({{kStamp}})},
                 {},
                 FileStatus::Ok,
                 {LaidOutRecord(1, 0)}},
        DumpCase{"NoRecordMatches", {ModuleList({{kOther}, {0}})}, {}, FileStatus::ModuleNotFound},
        DumpCase{"NoStreams", {}, {}, FileStatus::ModuleNotFound},
        DumpCase{"NoModuleListStream",
                 {OtherStream(kThreadListStream, ModuleListLookalike())},
                 {},
                 FileStatus::ModuleNotFound},
        DumpCase{"EmptyModuleList", {ModuleList({})}, {}, FileStatus::ModuleNotFound},
        // DataSize is not a bound: the records are taken by the count.
        DumpCase{
            "DataSizeSmallerThanTheRecords",
            {OtherStream(kSystemInfoStream, Bytes(20, 0x77)), ModuleList({{kStamp}, {kOther}})},
            {{Entry(1).DataSize, 4}},
            FileStatus::Ok,
            {LaidOutRecord(0, 0)}},
        // A list padded to 8 bytes before its records, as its DataSize says.
        DumpCase{"PaddedListMatchesItsRealRecords",
                 {PaddedModuleList({{kOther, 0x2000, 0}, {kStamp, 0x3000, 0}})},
                 {},
                 FileStatus::Ok,
                 {LaidOutRecord(0, 1)}},
        // Read as a plain list, each "stamp" would be the real CheckSum, 0, and the write
        // would land on BaseOfImage and SizeOfImage.
        DumpCase{"PaddedListIsNotMisreadFromItsPadding",
                 {PaddedModuleList({{kOther, 0x2000, 0}, {kStamp, 0x3000, 0}})},
                 {},
                 FileStatus::ModuleNotFound,
                 {},
                 ImageIdentity{0, 0x1000, 0x2000}},
        // Only the exact DataSize of a padded list means padding; one more is the plain
        // layout, where the record's stamp is the real record's CheckSum.
        DumpCase{"DataSizeOneOverPaddedMeansPlain",
                 {PaddedModuleList({{kOther, 0x2000, kStamp}})},
                 {{Entry(0).DataSize, PaddedListSize(1) + 1}},
                 FileStatus::Ok,
                 {ListOfEntry(0).PlainRecord(0)}},
        // The DataSize of a padded list of two records, but the count gives one, of which it
        // is not the padded size: the record lies where a plain list's does.
        DumpCase{
            "DataSizeOfAPaddedListOfAnotherCountMeansPlain",
            {ModuleList({{kStamp}}), OtherStream(kSystemInfoStream, Bytes(2 * kRecordSize, 0x77))},
            {{Entry(0).DataSize, PaddedListSize(2)}},
            FileStatus::Ok,
            {LaidOutRecord(0, 0)}},
        // Two entries name one list that ends where another stream begins, and that
        // stream holds the stamp where a next record would hold it. The sweep must close
        // both entries' lists at their common end, and read nothing past it.
        DumpCase{"ListNamedTwiceEndsForBothEntries",
                 {ModuleList({{kOther}}), OtherStream(kSystemInfoStream, Bytes(kRecordSize, 0x77)),
                  ModuleListEntryAt(Piece(0))},
                 {{ListOfEntry(0).PlainRecord(1).TimeDateStamp, kStamp}},
                 FileStatus::ModuleNotFound},
        // The matches are decided on the dump as it was: entry 1's list of one record starts
        // 8 bytes before a matched record of entry 0's, so its stamp is that record's
        // SizeOfImage. Once that record is written, the stamp would read as a match and
        // entry 1's write would hit its BaseOfImage.
        DumpCase{"MatchesDecidedBeforeAnyWrite",
                 {ModuleList({{kOther}, {kStamp, 0x1234, 0x5678}}), ModuleListEntryAt(Piece(0))},
                 {{Entry(1).Rva,
                   LaidOutRecord(0, 1).SizeOfImage.at - kRecordTimeDateStamp - kPlainRecords},
                  {Entry(1).DataSize, 0},
                  {ListOfEntry(1).NumberOfModules, 1}},
                 FileStatus::Ok,
                 {LaidOutRecord(0, 1)},
                 ImageIdentity{kStamp, kStamp, 0x00FACADE}}),
    test::RowName());

// Malformed dumps: every one must give BadFormat and leave every byte as it was, even
// when a matching record lies before the fault. The base: a stream, then a module list
// whose first record matches.
const std::vector<StreamPlan> kListAfterAStream = {OtherStream(kSystemInfoStream, Bytes(20, 0x77)),
                                                   ModuleList({{kStamp}, {kOther}})};

INSTANTIATE_TEST_SUITE_P(
    Malformed, UpdateDumpModulesTest,
    testing::Values(
        DumpCase{
            "NotMdmp", kListAfterAStream, {{Header.Signature, 0x504D444E}}, FileStatus::BadFormat},
        DumpCase{"ThreeBytes", {}, {{FileLength, Header.Signature.at + 3}}, FileStatus::BadFormat},
        DumpCase{"HeaderOneByteShort",
                 {},
                 {{FileLength, Header.StreamDirectoryRva.at + 3}},
                 FileStatus::BadFormat},
        DumpCase{"DirectoryOneByteShort",
                 kListAfterAStream,
                 {{Header.StreamDirectoryRva, FileEnd() - 2 * kEntrySize + 1}},
                 FileStatus::BadFormat},
        DumpCase{"DirectoryPastEnd",
                 kListAfterAStream,
                 {{Header.StreamDirectoryRva, FileEnd() + 1}},
                 FileStatus::BadFormat},
        DumpCase{"HugeNumberOfStreams",
                 kListAfterAStream,
                 {{Header.NumberOfStreams, 0xFFFFFFFF}},
                 FileStatus::BadFormat},
        // 12 x 0x15555556 wraps to 8 in 32 bits.
        DumpCase{"DirectorySizeWrapsIn32Bits",
                 kListAfterAStream,
                 {{Header.NumberOfStreams, 0x15555556}},
                 FileStatus::BadFormat},
        DumpCase{"ListRvaPastEnd",
                 kListAfterAStream,
                 {{Entry(1).Rva, FileEnd()}},
                 FileStatus::BadFormat},
        DumpCase{"ListCountOneByteShort",
                 kListAfterAStream,
                 {{Entry(1).Rva, FileEnd() - 3}},
                 FileStatus::BadFormat},
        DumpCase{"ListRvaNearTopOf32Bits",
                 kListAfterAStream,
                 {{Entry(1).Rva, 0xFFFFFFFE}},
                 FileStatus::BadFormat},
        DumpCase{"LastRecordOneByteShort",
                 kListAfterAStream,
                 {{FileLength, FileEnd() - 1}},
                 FileStatus::BadFormat},
        DumpCase{"HugeNumberOfModules",
                 kListAfterAStream,
                 {{LaidOutList(0).NumberOfModules, 0xFFFFFFFF}},
                 FileStatus::BadFormat},
        // 108 x 0x025ED098 is 2^32 + 32: a 32-bit extent check would see 32 bytes.
        DumpCase{"ListExtentWrapsIn32Bits",
                 kListAfterAStream,
                 {{LaidOutList(0).NumberOfModules, 0x025ED098}},
                 FileStatus::BadFormat},
        DumpCase{"SecondListPastEndAfterAMatch",
                 {ModuleList({{kStamp}}), ModuleList({{kStamp}})},
                 {{Entry(1).Rva, 0x7FFFFFFF}},
                 FileStatus::BadFormat}),
    test::RowName());

// The edge cases where nothing is read: an empty directory anywhere, an empty list at the
// very end of the file.
struct EmptyCase : test::Row {
  DumpPlan dump;
};

class UpdateDumpModulesEdgeTest : public testing::TestWithParam<EmptyCase> {};

TEST_P(UpdateDumpModulesEdgeTest, EmptyStructuresAreNeverRead) {
  const Bytes dump = test::BuildDump(GetParam().dump).Build();
  ModuleListWalk walk;
  EXPECT_EQ(FindMatchingModules(ConstBytes(dump.data(), dump.size()), kStamp, walk),
            FileStatus::ModuleNotFound);
  EXPECT_TRUE(walk.recordOffsets.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Empty, UpdateDumpModulesEdgeTest,
    testing::Values(
        // No streams, and a directory far outside the file, whose header is only what is read.
        EmptyCase{
            "DirectoryOfNoStreamsOutside",
            {{}, {{Header.StreamDirectoryRva, 0xFFFFFFF0}, {FileLength, Header.CheckSum.at}}}},
        // A padded, empty list whose count is the file's last four bytes: its records would
        // start past the end, but there are none.
        EmptyCase{"PaddedEmptyListAtTheEnd",
                  {{PaddedModuleList({})}, {{FileLength, FileEnd() - 4}}}}),
    test::RowName());

// Dumps whose lists are named many times, overlap, or overlap out of step (a padded and a
// plain reading of one list lie 4 bytes apart, so their writes cross): the update must
// leave exactly the bytes that a plain walk of every list in turn leaves.
struct PlainWalkCase : test::Row {
  DumpPlan dump;
};

class UpdateDumpModulesPlainWalkTest : public testing::TestWithParam<PlainWalkCase> {};

TEST_P(UpdateDumpModulesPlainWalkTest, LeavesTheBytesOfAPlainWalk) {
  const Bytes original = test::BuildDump(GetParam().dump).Build();
  Bytes expected = original;
  test::WalkFacts facts;
  const FileStatus reference =
      test::ReferenceUpdate(expected, kStamp, kIdentity.SizeOfImage, kIdentity.CheckSum, &facts);
  Bytes dump = original;
  EXPECT_EQ(UpdateDumpModulesInBytes(MutableBytes(dump.data(), dump.size()), kIdentity), reference);
  EXPECT_TRUE(test::SameBytes(dump, expected)) << "the bytes differ from a plain walk's";
  EXPECT_NE(original, expected) << "the case must change something to show anything";

  // However many lists hold a matched record, it is found, and written, once.
  ModuleListWalk walk;
  EXPECT_EQ(FindMatchingModules(ConstBytes(original.data(), original.size()), kStamp, walk),
            reference);
  std::vector<std::uint64_t> found = walk.recordOffsets;
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, facts.matchedRecords);
}

// A list named twice more, from inside itself: entries 1 and 2 name its second and its
// third record (in that order, or the other), each with a NumberOfModules of 2 taken from
// the last four bytes of the record before.
DumpPlan ListNamedFromInsideItself(std::size_t firstInside, std::size_t secondInside) {
  DumpPlan plan{{ModuleList({{kStamp}, {kStamp}, {kOther}, {kStamp}}), ModuleListEntryAt(Piece(0)),
                 ModuleListEntryAt(Piece(0))}};
  for (const auto& [entry, record] : {std::pair<std::size_t, std::size_t>{1, firstInside},
                                      std::pair<std::size_t, std::size_t>{2, secondInside}}) {
    plan.edits.push_back({Entry(entry).Rva, LaidOutRecord(0, record).start - kPlainRecords});
    plan.edits.push_back({Entry(entry).DataSize, 0});
    plan.edits.push_back({ListOfEntry(entry).NumberOfModules, 2});
  }
  return plan;
}

// Module lists that directory entries name within one pool of record bytes. Records lie on
// grids: a list on grid 4 has its first record 4 bytes past the start of a grid-0 record, so
// lists on different grids overlap out of step. Every 4 bytes of the pool hold a distinctive
// value, but for the lists' counts and the stamps of the matched records.
constexpr std::uint64_t kGrid0 = 0;
constexpr std::uint64_t kGrid4 = 4;
constexpr std::uint64_t kGrid8 = 8;
// A record of the pool: on a grid, at a slot (the grid-0 record where it starts).
struct OnGrid {
  std::uint64_t grid;
  std::uint64_t slot;
};
OnGrid Match(std::uint64_t grid, std::uint64_t slot) {
  return {grid, slot};
}
// A list of the pool: its first record, and how many records its count gives.
struct PoolList {
  std::uint32_t records;
  OnGrid at = {};
  PoolList At(std::uint64_t grid, std::uint64_t slot) const { return {records, {grid, slot}}; }
};
PoolList ListOf(std::uint32_t records) {
  return {records};
}
DumpPlan ListsInOnePool(const std::vector<PoolList>& lists, const std::vector<OnGrid>& matched) {
  constexpr std::uint64_t kSlots = 16;
  constexpr std::uint64_t kRecords = 8;  // room before them for a first list's count
  Bytes pool(kRecords + test::kRecordSize * (kSlots + 1), 0);
  for (std::uint64_t at = 0; at + 4 <= pool.size(); at += 4) {
    test::Put32(pool, at, 0x0C000000u + static_cast<std::uint32_t>(at));
  }
  auto recordAt = [](const OnGrid& place) {
    return kRecords + place.grid + test::kRecordSize * place.slot;
  };
  std::vector<std::uint64_t> fixed;  // the bytes that counts and stamps occupy
  auto claim = [&](std::uint64_t at, std::uint32_t value) {
    for (const std::uint64_t other : fixed) {
      if (at < other + 4 && other < at + 4) {
        throw std::logic_error("a count or stamp lies on another one");
      }
    }
    fixed.push_back(at);
    test::Put32(pool, at, value);
  };
  for (const PoolList& list : lists) {
    claim(recordAt(list.at) - kPlainRecords, list.records);
  }
  for (const OnGrid& record : matched) {
    claim(recordAt(record) + kRecordTimeDateStamp, kStamp);
  }
  DumpPlan plan{{test::Unlisted(std::move(pool))}};
  for (const PoolList& list : lists) {
    plan.streams.push_back(ModuleListEntryAt(Piece(0) + recordAt(list.at) - kPlainRecords,
                                             test::PlainListSize(list.records)));
  }
  return plan;
}

INSTANTIATE_TEST_SUITE_P(
    Overlaps, UpdateDumpModulesPlainWalkTest,
    testing::Values(
        PlainWalkCase{"PlainThenPadded",
                      SharedListDump(SharedList().Entries(2).Records(12).MatchEvery(3))},
        PlainWalkCase{"PlainPaddedPlain",
                      SharedListDump(SharedList().Entries(3).Records(12).MatchEvery(2))},
        PlainWalkCase{"EveryRecordMatchesBothWays",
                      SharedListDump(SharedList().Entries(4).Records(9).MatchEvery(1))},
        PlainWalkCase{
            "PaddedLast",
            SharedListDump(SharedList().Entries(2).Records(10).MatchEvery(2).PaddedFirst())},
        PlainWalkCase{"ListNamedFromInsideItself", ListNamedFromInsideItself(1, 2)},
        PlainWalkCase{"ListNamedFromInsideItselfReversed", ListNamedFromInsideItself(2, 1)},
        // Lists on one grid, named in another order than the file's: a later entry names
        // a list that starts earlier, and a list opens while others are open.
        // Two lists on one grid with a gap between them, where the stamp lies at a record's
        // place: the gap belongs to no list, so nothing in it is read or written.
        PlainWalkCase{"GapBetweenListsOnOneGrid",
                      ListsInOnePool({ListOf(2).At(kGrid0, 0), ListOf(2).At(kGrid0, 5)},
                                     {Match(kGrid0, 1), Match(kGrid0, 3), Match(kGrid0, 6)})},
        PlainWalkCase{"LaterEntryNamesAnEarlierList",
                      ListsInOnePool({ListOf(4).At(kGrid0, 6), ListOf(8).At(kGrid0, 0),
                                      ListOf(2).At(kGrid0, 2)},
                                     {Match(kGrid0, 1), Match(kGrid0, 3), Match(kGrid0, 6),
                                      Match(kGrid0, 7), Match(kGrid0, 9)})},
        // Lists on three grids, interleaved in the file and in the directory, whose
        // matched records cross: what a plain walk leaves in the crossing bytes depends
        // on which list it walks last.
        PlainWalkCase{"InterleavedGrids",
                      ListsInOnePool({ListOf(10).At(kGrid0, 0), ListOf(4).At(kGrid4, 2),
                                      ListOf(3).At(kGrid0, 12), ListOf(3).At(kGrid8, 1),
                                      ListOf(5).At(kGrid4, 8)},
                                     {Match(kGrid0, 3), Match(kGrid4, 3), Match(kGrid8, 2),
                                      Match(kGrid0, 2), Match(kGrid0, 13), Match(kGrid4, 12),
                                      Match(kGrid8, 3), Match(kGrid0, 9), Match(kGrid4, 9)})},
        // Matched records that overlap out of step, where the directory's order is not
        // the order in which the lists start: the list that starts later comes first, and
        // a third entry names part of it again after the other.
        PlainWalkCase{"OutOfStepAgainstTheStartOrder",
                      ListsInOnePool({ListOf(6).At(kGrid4, 0), ListOf(6).At(kGrid0, 0)},
                                     {Match(kGrid4, 2), Match(kGrid0, 2), Match(kGrid4, 4),
                                      Match(kGrid0, 4)})},
        PlainWalkCase{"OutOfStepNamedAgainAfterTheOther",
                      ListsInOnePool({ListOf(6).At(kGrid4, 0), ListOf(6).At(kGrid0, 0),
                                      ListOf(2).At(kGrid4, 2)},
                                     {Match(kGrid4, 2), Match(kGrid0, 2), Match(kGrid4, 4),
                                      Match(kGrid0, 4), Match(kGrid4, 3), Match(kGrid0, 3)})},
        // Thousands of entries naming one list, alternately plain and padded: each record
        // position is named by every entry, and the matched records of the two readings
        // cross. What this costs the update, against a plain walk, is measured by the
        // benchmark (bench/walk_benchmark.cpp, HostileDirectory), not here.
        PlainWalkCase{"HostileDirectory",
                      SharedListDump(SharedList().Entries(3000).Records(1000).MatchEvery(7))},
        // The list named last ends first, while two others stay open on its grid, named in
        // the opposite order to where they start: the sweep must drop the ended list from
        // its heap with the heap's own ordering, or it credits the next records to the
        // wrong list. A matched record of theirs crosses, out of step, a matched record of
        // another grid whose entry lies between theirs, so the credit decides which write
        // comes last.
        PlainWalkCase{"LastNamedListEndsFirstWhileTwoStayOpen",
                      ListsInOnePool({ListOf(6).At(kGrid0, 2), ListOf(1).At(kGrid4, 4),
                                      ListOf(8).At(kGrid0, 0), ListOf(2).At(kGrid0, 1)},
                                     {Match(kGrid0, 4), Match(kGrid4, 4)})}),
    test::RowName());

// What a view does when an update asks it to run work or to flush.
// Its value is the 1-based run that faults, as FakeView counts them.
enum class GuardedRun { AllRun = 0, FirstFaults = 1, SecondFaults = 2 };
enum class Flush { Works, Fails };
// Whether the records were written when the update ended.
enum class Records { Unchanged, Written };

struct ViewFailureCase : test::Row {
  GuardedRun runs;
  Flush flush;
  FileStatus status;
  Records records;
  int flushes;
};

class UpdateDumpModulesViewTest : public testing::TestWithParam<ViewFailureCase> {};

TEST_P(UpdateDumpModulesViewTest, ReportsFaultsAndFailedFlushes) {
  const ViewFailureCase& c = GetParam();
  // One list of three modules, the first and last matching.
  const test::MinidumpBuilder builder =
      test::BuildDump({{ModuleList({{kStamp}, {kOther}, {kStamp}})}});
  const Bytes original = builder.Build();
  FakeView view{original};
  view.failGuardedRun = static_cast<int>(c.runs);
  view.flushFails = c.flush == Flush::Fails;
  EXPECT_EQ(UpdateDumpModulesInView(view, kIdentity), c.status);
  EXPECT_EQ(view.flushes, c.flushes);
  EXPECT_TRUE(test::SameBytes(
      view.bytes,
      Expected(builder, original, {LaidOutRecord(0, 0), LaidOutRecord(0, 2)},
               c.records == Records::Written ? FileStatus::Ok : FileStatus::BadFormat, kIdentity)));
}

// An update runs two guarded pieces of work: it reads (finding the matches), then writes.
INSTANTIATE_TEST_SUITE_P(
    Failures, UpdateDumpModulesViewTest,
    testing::Values(ViewFailureCase{"FaultWhileReading", GuardedRun::FirstFaults, Flush::Works,
                                    FileStatus::BadFormat, Records::Unchanged, 0},
                    ViewFailureCase{"FaultWhileWriting", GuardedRun::SecondFaults, Flush::Works,
                                    FileStatus::CannotWrite, Records::Unchanged, 0},
                    ViewFailureCase{"FlushFails", GuardedRun::AllRun, Flush::Fails,
                                    FileStatus::CannotWrite, Records::Written, 1},
                    ViewFailureCase{"AllWell", GuardedRun::AllRun, Flush::Works, FileStatus::Ok,
                                    Records::Written, 1}),
    test::RowName());

}  // namespace
}  // namespace corvinade
