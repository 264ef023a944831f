#include "imagefiles/dump_modules.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <utility>

#include "tests/builders.h"
#include "tests/reference_walk.h"
#include "tests/table.h"
#include "tests/test_files.h"

namespace corvinade {
namespace {

using test::Bytes;
using test::Get32;
using test::kEntryDataSize;
using test::kEntryRva;
using test::kModuleListStream;
using test::kPlainRecords;
using test::kRecordSize;
using test::kRecordTimeDateStamp;
using test::kSystemInfoStream;
using test::kThreadListStream;
using test::MinidumpBuilder;
using test::PaddedListSize;
using test::PlainListSize;
using test::Put32;
using test::TestModule;

constexpr std::uint32_t kStamp = 0x5AB38077;
constexpr std::uint32_t kOther = 0x59B0D8F3;
constexpr ImageIdentity kIdentity{kStamp, 0x00C0FFEE, 0x00FACADE};

// A dump and the offsets of the records that an update must patch.
struct Fixture {
  Bytes dump;
  std::vector<std::uint64_t> patched;
};

// The dump as it must be after an update that returned `status`: on Ok, exactly the 8
// bytes after BaseOfImage of each patched record hold the identity; otherwise unchanged.
Bytes Expected(const Fixture& fixture, FileStatus status, const ImageIdentity& identity) {
  Bytes expected = fixture.dump;
  if (status == FileStatus::Ok) {
    for (const std::uint64_t record : fixture.patched) {
      Put32(expected, record + test::kRecordSizeOfImage, identity.SizeOfImage);
      Put32(expected, record + test::kRecordCheckSum, identity.CheckSum);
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

struct DumpCase : test::Row {
  std::function<Fixture()> make;
  FileStatus status;
  ImageIdentity identity = kIdentity;
};

class UpdateDumpModulesTest : public testing::TestWithParam<DumpCase> {};

TEST_P(UpdateDumpModulesTest, ChangesExactlyTheMatchingRecords) {
  const DumpCase& c = GetParam();
  const Fixture fixture = c.make();
  Bytes dump = fixture.dump;
  EXPECT_EQ(UpdateDumpModulesInBytes(MutableBytes(dump.data(), dump.size()), c.identity), c.status);
  EXPECT_EQ(dump, Expected(fixture, c.status, c.identity));

  // Through a view: the same result and bytes, and a flush exactly when records changed.
  FakeView view{fixture.dump};
  EXPECT_EQ(UpdateDumpModulesInView(view, c.identity), c.status);
  EXPECT_EQ(view.bytes, Expected(fixture, c.status, c.identity));
  EXPECT_EQ(view.flushes, c.status == FileStatus::Ok ? 1 : 0);
}

// One list of three modules, the first and last carrying `kStamp` (duplicate matches).
Fixture TwoMatchesInOneList() {
  MinidumpBuilder b;
  b.AddModuleList({TestModule{kStamp}, TestModule{kOther}, TestModule{kStamp}});
  return {b.Build(), {b.RecordOffset(0, 0), b.RecordOffset(0, 2)}};
}

// A one-list dump whose file is then cut or whose fields are then changed by `edit`.
Fixture Edited(std::function<void(Bytes&, const MinidumpBuilder&)> edit) {
  MinidumpBuilder b;
  b.AddStream(kSystemInfoStream, Bytes(20, 0x77))
      .AddModuleList({TestModule{kStamp}, TestModule{kOther}});
  Fixture f{b.Build(), {b.RecordOffset(0, 0)}};
  edit(f.dump, b);
  return f;
}

// In Edited() dumps the module list is the second stream.
constexpr std::uint64_t kListDataSize = MinidumpBuilder::DirectoryEntryOffset(1) + kEntryDataSize;
constexpr std::uint64_t kListRva = MinidumpBuilder::DirectoryEntryOffset(1) + kEntryRva;

INSTANTIATE_TEST_SUITE_P(
    Walks, UpdateDumpModulesTest,
    testing::Values(
        DumpCase{"DuplicateMatchesInOneList", TwoMatchesInOneList, FileStatus::Ok},
        DumpCase{"TwoModuleListsBothWalked",
                 [] {
                   MinidumpBuilder b;
                   b.AddModuleList({TestModule{kOther}, TestModule{kStamp}})
                       .AddStream(kThreadListStream, Bytes(16, 0x33))
                       .AddModuleList({TestModule{kStamp}});
                   return Fixture{b.Build(), {b.RecordOffset(0, 1), b.RecordOffset(1, 0)}};
                 },
                 FileStatus::Ok},
        DumpCase{"RecordAlreadyHoldsTheValues",
                 [] {
                   MinidumpBuilder b;
                   b.AddModuleList({TestModule{kStamp, kIdentity.SizeOfImage, kIdentity.CheckSum}});
                   return Fixture{b.Build(), {b.RecordOffset(0, 0)}};
                 },
                 FileStatus::Ok},
        DumpCase{"ZeroStampMatchesZero",
                 [] {
                   MinidumpBuilder b;
                   b.AddModuleList({TestModule{0}, TestModule{kOther}, TestModule{0}});
                   return Fixture{b.Build(), {b.RecordOffset(0, 0), b.RecordOffset(0, 2)}};
                 },
                 FileStatus::Ok, ImageIdentity{0, 0x1000, 0x2000}},
        DumpCase{"EmptyListBesideAMatchingOne",
                 [] {
                   MinidumpBuilder b;
                   b.AddModuleList({}).AddModuleList({TestModule{kStamp}});
                   return Fixture{b.Build(), {b.RecordOffset(1, 0)}};
                 },
                 FileStatus::Ok},
        DumpCase{"NoRecordMatches",
                 [] {
                   MinidumpBuilder b;
                   b.AddModuleList({TestModule{kOther}, TestModule{0}});
                   return Fixture{b.Build(), {}};
                 },
                 FileStatus::ModuleNotFound},
        DumpCase{"NoStreams",
                 [] {
                   return Fixture{MinidumpBuilder().Build(), {}};
                 },
                 FileStatus::ModuleNotFound},
        DumpCase{"NoModuleListStream",
                 [] {
                   MinidumpBuilder b;
                   // A stream of another type whose bytes look like a matching list.
                   Bytes lookalike(PlainListSize(1), 0);
                   Put32(lookalike, 0, 1);
                   Put32(lookalike, kPlainRecords + kRecordTimeDateStamp, kStamp);
                   b.AddStream(kThreadListStream, lookalike);
                   return Fixture{b.Build(), {}};
                 },
                 FileStatus::ModuleNotFound},
        DumpCase{"EmptyModuleList",
                 [] {
                   return Fixture{MinidumpBuilder().AddModuleList({}).Build(), {}};
                 },
                 FileStatus::ModuleNotFound},
        // DataSize is not a bound: the records are taken by the count.
        DumpCase{"DataSizeSmallerThanTheRecords",
                 [] {
                   return Edited(
                       [](Bytes& d, const MinidumpBuilder&) { Put32(d, kListDataSize, 4); });
                 },
                 FileStatus::Ok},
        // A list padded to 8 bytes before its records, as its DataSize says.
        DumpCase{"PaddedListMatchesItsRealRecords",
                 [] {
                   MinidumpBuilder b;
                   b.AddModuleList({TestModule{kOther, 0x2000, 0}, TestModule{kStamp, 0x3000, 0}},
                                   /*padded=*/true);
                   return Fixture{b.Build(), {b.RecordOffset(0, 1)}};
                 },
                 FileStatus::Ok},
        // Read as a plain list, each "stamp" would be the real CheckSum, 0, and the write
        // would land on BaseOfImage and SizeOfImage.
        DumpCase{"PaddedListIsNotMisreadFromItsPadding",
                 [] {
                   MinidumpBuilder b;
                   b.AddModuleList({TestModule{kOther, 0x2000, 0}, TestModule{kStamp, 0x3000, 0}},
                                   /*padded=*/true);
                   return Fixture{b.Build(), {}};
                 },
                 FileStatus::ModuleNotFound, ImageIdentity{0, 0x1000, 0x2000}},
        // Only the exact DataSize of a padded list means padding; one more is the plain
        // layout.
        DumpCase{"DataSizeOneOverPaddedMeansPlain",
                 [] {
                   MinidumpBuilder b;
                   const auto list =
                       b.AppendModuleList({TestModule{kOther, 0x2000, kStamp}}, /*padded=*/true);
                   b.Entry(kModuleListStream, PaddedListSize(1) + 1, list);
                   // Read as plain, the record's stamp is the real record's CheckSum.
                   return Fixture{b.Build(), {b.Offset(list + kPlainRecords)}};
                 },
                 FileStatus::Ok},
        // The DataSize of a padded list of two records, but the count gives one, of which it
        // is not the padded size: the record lies where a plain list's does.
        DumpCase{"DataSizeOfAPaddedListOfAnotherCountMeansPlain",
                 [] {
                   MinidumpBuilder b;
                   const auto list = b.AppendModuleList({TestModule{kStamp}});
                   b.Entry(kModuleListStream, PaddedListSize(2), list)
                       .AddStream(kSystemInfoStream, Bytes(2 * kRecordSize, 0x77));
                   return Fixture{b.Build(), {b.RecordOffset(0, 0)}};
                 },
                 FileStatus::Ok},
        // Two entries name one list that ends where another stream begins, and that
        // stream holds the stamp where a next record would hold it. The sweep must close
        // both entries' lists at their common end, and read nothing past it.
        DumpCase{"ListNamedTwiceEndsForBothEntries",
                 [] {
                   MinidumpBuilder b;
                   Bytes after(kRecordSize, 0x77);
                   Put32(after, kRecordTimeDateStamp, kStamp);
                   const auto list = b.AppendModuleList({TestModule{kOther}});
                   b.Entry(kModuleListStream, PlainListSize(1), list)
                       .AddStream(kSystemInfoStream, after)
                       .Entry(kModuleListStream, PlainListSize(1), list);
                   return Fixture{b.Build(), {}};
                 },
                 FileStatus::ModuleNotFound},
        // The matches are decided on the dump as it was: list B's one record starts 8
        // bytes before a matched record of list A, so its stamp is A's SizeOfImage. Once A
        // is written, that stamp would read as a match and B's write would hit A's
        // BaseOfImage.
        DumpCase{"MatchesDecidedBeforeAnyWrite",
                 [] {
                   MinidumpBuilder b;
                   const auto a =
                       b.AppendModuleList({TestModule{kOther}, TestModule{kStamp, 0x1234, 0x5678}});
                   const auto a1 = a + kPlainRecords + kRecordSize;
                   const auto listB = a1 - (kRecordTimeDateStamp - test::kRecordSizeOfImage) -
                                      static_cast<std::int64_t>(kPlainRecords);
                   b.Entry(kModuleListStream, PlainListSize(2), a)
                       .Entry(kModuleListStream, 0, listB)
                       .Put32At(listB, 1);
                   return Fixture{b.Build(), {b.RecordOffset(0, 1)}};
                 },
                 FileStatus::Ok, ImageIdentity{kStamp, kStamp, 0x00FACADE}}),
    test::RowName());

// Malformed dumps: every one must give BadFormat and leave every byte as it was, even
// when a matching record lies before the fault (the dump here matches record 0).
INSTANTIATE_TEST_SUITE_P(
    Malformed, UpdateDumpModulesTest,
    testing::Values(
        DumpCase{"NotMdmp",
                 [] {
                   return Edited([](Bytes& d, const MinidumpBuilder&) { Put32(d, 0, 0x504D444E); });
                 },
                 FileStatus::BadFormat},
        DumpCase{"ThreeBytes",
                 [] {
                   return Fixture{Bytes{'M', 'D', 'M'}, {}};
                 },
                 FileStatus::BadFormat},
        DumpCase{"HeaderOneByteShort",
                 [] {
                   Bytes d = MinidumpBuilder().Build();
                   d.resize(15);
                   return Fixture{d, {}};
                 },
                 FileStatus::BadFormat},
        DumpCase{"DirectoryOneByteShort",
                 [] {
                   return Edited([](Bytes& d, const MinidumpBuilder&) {
                     Put32(d, test::kStreamDirectoryRva,
                           static_cast<std::uint32_t>(d.size() - 2 * test::kEntrySize + 1));
                   });
                 },
                 FileStatus::BadFormat},
        DumpCase{"DirectoryPastEnd",
                 [] {
                   return Edited([](Bytes& d, const MinidumpBuilder&) {
                     Put32(d, test::kStreamDirectoryRva, static_cast<std::uint32_t>(d.size() + 1));
                   });
                 },
                 FileStatus::BadFormat},
        DumpCase{"HugeNumberOfStreams",
                 [] {
                   return Edited([](Bytes& d, const MinidumpBuilder&) {
                     Put32(d, test::kNumberOfStreams, 0xFFFFFFFF);
                   });
                 },
                 FileStatus::BadFormat},
        // 12 x 0x15555556 wraps to 8 in 32 bits.
        DumpCase{"DirectorySizeWrapsIn32Bits",
                 [] {
                   return Edited([](Bytes& d, const MinidumpBuilder&) {
                     Put32(d, test::kNumberOfStreams, 0x15555556);
                   });
                 },
                 FileStatus::BadFormat},
        DumpCase{"ListRvaPastEnd",
                 [] {
                   return Edited([](Bytes& d, const MinidumpBuilder&) {
                     Put32(d, kListRva, static_cast<std::uint32_t>(d.size()));
                   });
                 },
                 FileStatus::BadFormat},
        DumpCase{"ListCountOneByteShort",
                 [] {
                   return Edited([](Bytes& d, const MinidumpBuilder&) {
                     Put32(d, kListRva, static_cast<std::uint32_t>(d.size() - 3));
                   });
                 },
                 FileStatus::BadFormat},
        DumpCase{"ListRvaNearTopOf32Bits",
                 [] {
                   return Edited(
                       [](Bytes& d, const MinidumpBuilder&) { Put32(d, kListRva, 0xFFFFFFFE); });
                 },
                 FileStatus::BadFormat},
        DumpCase{"LastRecordOneByteShort",
                 [] { return Edited([](Bytes& d, const MinidumpBuilder&) { d.pop_back(); }); },
                 FileStatus::BadFormat},
        DumpCase{"HugeNumberOfModules",
                 [] {
                   return Edited([](Bytes& d, const MinidumpBuilder& b) {
                     Put32(d, b.StreamOffset(1), 0xFFFFFFFF);
                   });
                 },
                 FileStatus::BadFormat},
        // 108 x 0x025ED098 is 2^32 + 32: a 32-bit extent check would see 32 bytes.
        DumpCase{"ListExtentWrapsIn32Bits",
                 [] {
                   return Edited([](Bytes& d, const MinidumpBuilder& b) {
                     Put32(d, b.StreamOffset(1), 0x025ED098);
                   });
                 },
                 FileStatus::BadFormat},
        DumpCase{"SecondListPastEndAfterAMatch",
                 [] {
                   MinidumpBuilder b;
                   b.AddModuleList({TestModule{kStamp}}).AddModuleList({TestModule{kStamp}});
                   Bytes d = b.Build();
                   Put32(d, MinidumpBuilder::DirectoryEntryOffset(1) + kEntryRva, 0x7FFFFFFF);
                   return Fixture{d, {}};
                 },
                 FileStatus::BadFormat}),
    test::RowName());

// The edge cases where nothing is read: an empty directory anywhere, an empty list at the
// very end of the file.
TEST(UpdateDumpModulesEdgeTest, EmptyStructuresAreNeverRead) {
  Bytes header = MinidumpBuilder().Build();
  header.resize(16);
  Put32(header, test::kStreamDirectoryRva, 0xFFFFFFF0);  // no streams, directory far outside
  ModuleListWalk walk;
  EXPECT_EQ(FindMatchingModules(ConstBytes(header.data(), header.size()), kStamp, walk),
            FileStatus::ModuleNotFound);

  // A padded, empty list whose count is the file's last four bytes: its records would
  // start past the end, but there are none.
  MinidumpBuilder b;
  b.AddModuleList({}, /*padded=*/true);
  Bytes d = b.Build();
  d.resize(d.size() - 4);
  EXPECT_EQ(Get32(d, MinidumpBuilder::DirectoryEntryOffset(0) + kEntryDataSize), PaddedListSize(0));
  EXPECT_EQ(FindMatchingModules(ConstBytes(d.data(), d.size()), kStamp, walk),
            FileStatus::ModuleNotFound);
  EXPECT_TRUE(walk.recordOffsets.empty());
}

// Dumps whose lists are named many times, overlap, or overlap out of step (a padded and a
// plain reading of one list lie 4 bytes apart, so their writes cross): the update must
// leave exactly the bytes that a plain walk of every list in turn leaves.
struct PlainWalkCase : test::Row {
  std::function<Bytes()> make;
};

class UpdateDumpModulesPlainWalkTest : public testing::TestWithParam<PlainWalkCase> {};

TEST_P(UpdateDumpModulesPlainWalkTest, LeavesTheBytesOfAPlainWalk) {
  const Bytes original = GetParam().make();
  Bytes expected = original;
  const test::ReferenceResult reference =
      test::ReferenceUpdate(expected, kStamp, kIdentity.SizeOfImage, kIdentity.CheckSum);
  Bytes dump = original;
  const FileStatus status =
      UpdateDumpModulesInBytes(MutableBytes(dump.data(), dump.size()), kIdentity);
  EXPECT_EQ(static_cast<int>(status), reference == test::ReferenceResult::Ok          ? 0
                                      : reference == test::ReferenceResult::BadFormat ? 2
                                                                                      : 3);
  EXPECT_TRUE(dump == expected) << "the bytes differ from a plain walk's";
  EXPECT_NE(original, expected) << "the case must change something to show anything";
}

// A list named twice more, once from its second record and once from its third, with
// NumberOfModules taken from inside the records before them.
Bytes ListNamedFromInsideItself(bool laterEntriesFirst) {
  MinidumpBuilder b;
  const auto list = b.AppendModuleList(
      {TestModule{kStamp}, TestModule{kStamp}, TestModule{kOther}, TestModule{kStamp}});
  b.Entry(kModuleListStream, PlainListSize(4), list);
  // Each count is the last four bytes of the record before.
  for (const std::int64_t from :
       laterEntriesFirst ? std::vector<std::int64_t>{2, 1} : std::vector<std::int64_t>{1, 2}) {
    const auto count = list + static_cast<std::int64_t>(kPlainRecords + kRecordSize * from) - 4;
    b.Entry(kModuleListStream, 0, count).Put32At(count, 2);
  }
  return b.Build();
}

// A module list that a directory entry names within one pool of record bytes: its first
// record lies `shift` bytes past the start of pool record `slot` (so lists with different
// shifts lie on different grids of records), and it holds `count` records. Its count is the
// four bytes before its first record.
struct PoolList {
  std::uint64_t shift;
  std::uint64_t slot;
  std::uint32_t count;
};

// A dump whose directory names `lists` in the order given, with the stamp in the records
// `matched` (as {shift, slot}) and a distinctive value in every other field of the pool.
Bytes ListsInOnePool(const std::vector<PoolList>& lists,
                     const std::vector<std::pair<std::uint64_t, std::uint64_t>>& matched) {
  constexpr std::uint64_t kSlots = 16;
  constexpr std::uint64_t kRecords = 8;  // room before them for a first list's count
  Bytes pool(kRecords + kRecordSize * (kSlots + 1), 0);
  for (std::uint64_t at = 0; at + 4 <= pool.size(); at += 4) {
    Put32(pool, at, 0x0C000000u + static_cast<std::uint32_t>(at));
  }
  std::vector<std::uint64_t> fixed;  // the bytes that counts and stamps occupy
  auto claim = [&](std::uint64_t at, std::uint32_t value) {
    for (const std::uint64_t other : fixed) {
      if (at < other + 4 && other < at + 4) {
        throw std::logic_error("a count or stamp lies on another one");
      }
    }
    fixed.push_back(at);
    Put32(pool, at, value);
  };
  for (const PoolList& list : lists) {
    claim(kRecords + list.shift + kRecordSize * list.slot - 4, list.count);
  }
  for (const auto& [shift, slot] : matched) {
    claim(kRecords + shift + kRecordSize * slot + kRecordTimeDateStamp, kStamp);
  }
  MinidumpBuilder b;
  const auto records = b.Append(std::move(pool)) + kRecords;
  for (const PoolList& list : lists) {
    b.Entry(kModuleListStream, PlainListSize(list.count),
            records + static_cast<std::int64_t>(list.shift + kRecordSize * list.slot - 4));
  }
  return b.Build();
}

INSTANTIATE_TEST_SUITE_P(
    Overlaps, UpdateDumpModulesPlainWalkTest,
    testing::Values(
        PlainWalkCase{"PlainThenPadded", [] { return test::SharedListDump(2, 12, kStamp, 3); }},
        PlainWalkCase{"PlainPaddedPlain", [] { return test::SharedListDump(3, 12, kStamp, 2); }},
        PlainWalkCase{"EveryRecordMatchesBothWays",
                      [] { return test::SharedListDump(4, 9, kStamp, 1); }},
        PlainWalkCase{"PaddedLast",
                      [] { return test::SharedListDump(2, 10, kStamp, 2, /*paddedFirst=*/true); }},
        PlainWalkCase{"ListNamedFromInsideItself", [] { return ListNamedFromInsideItself(false); }},
        PlainWalkCase{"ListNamedFromInsideItselfReversed",
                      [] { return ListNamedFromInsideItself(true); }},
        // Lists on one grid, named in another order than the file's: a later entry names
        // a list that starts earlier, and a list opens while others are open.
        PlainWalkCase{"LaterEntryNamesAnEarlierList",
                      [] {
                        return ListsInOnePool({{0, 6, 4}, {0, 0, 8}, {0, 2, 2}},
                                              {{0, 1}, {0, 3}, {0, 6}, {0, 7}, {0, 9}});
                      }},
        // Lists on three grids, interleaved in the file and in the directory, whose
        // matched records cross: what a plain walk leaves in the crossing bytes depends
        // on which list it walks last.
        PlainWalkCase{
            "InterleavedGrids",
            [] {
              return ListsInOnePool(
                  {{0, 0, 10}, {4, 2, 4}, {0, 12, 3}, {8, 1, 3}, {4, 8, 5}},
                  {{0, 3}, {4, 3}, {8, 2}, {0, 2}, {0, 13}, {4, 12}, {8, 3}, {0, 9}, {4, 9}});
            }},
        // Matched records that overlap out of step, where the directory's order is not
        // the order in which the lists start: the list that starts later comes first, and
        // a third entry names part of it again after the other.
        PlainWalkCase{
            "OutOfStepAgainstTheStartOrder",
            [] {
              return ListsInOnePool({{4, 0, 6}, {0, 0, 6}}, {{4, 2}, {0, 2}, {4, 4}, {0, 4}});
            }},
        PlainWalkCase{"OutOfStepNamedAgainAfterTheOther",
                      [] {
                        return ListsInOnePool({{4, 0, 6}, {0, 0, 6}, {4, 2, 2}},
                                              {{4, 2}, {0, 2}, {4, 4}, {0, 4}, {4, 3}, {0, 3}});
                      }},
        // Thousands of entries naming one list, alternately plain and padded: each record
        // position is named by every entry, and the matched records of the two readings
        // cross. What this costs the update, against a plain walk, is measured by the
        // benchmark (bench/walk_benchmark.cpp, HostileDirectory), not here.
        PlainWalkCase{"HostileDirectory",
                      [] { return test::SharedListDump(3000, 1000, kStamp, 7); }},
        // The list named last ends first, while two others stay open on its grid, named in
        // the opposite order to where they start: the sweep must drop the ended list from
        // its heap with the heap's own ordering, or it credits the next records to the
        // wrong list. A matched record of theirs crosses, out of step, a matched record of
        // another grid whose entry lies between theirs, so the credit decides which write
        // comes last.
        PlainWalkCase{
            "LastNamedListEndsFirstWhileTwoStayOpen",
            [] {
              return ListsInOnePool({{0, 2, 6}, {4, 4, 1}, {0, 0, 8}, {0, 1, 2}}, {{0, 4}, {4, 4}});
            }}),
    test::RowName());

struct ViewFailureCase : test::Row {
  int failGuardedRun;
  bool flushFails;
  FileStatus status;
  bool changed;
  int flushes;
};

class UpdateDumpModulesViewTest : public testing::TestWithParam<ViewFailureCase> {};

TEST_P(UpdateDumpModulesViewTest, ReportsFaultsAndFailedFlushes) {
  const ViewFailureCase& c = GetParam();
  const Fixture fixture = TwoMatchesInOneList();
  FakeView view{fixture.dump};
  view.failGuardedRun = c.failGuardedRun;
  view.flushFails = c.flushFails;
  EXPECT_EQ(UpdateDumpModulesInView(view, kIdentity), c.status);
  EXPECT_EQ(view.flushes, c.flushes);
  EXPECT_EQ(view.bytes,
            Expected(fixture, c.changed ? FileStatus::Ok : FileStatus::BadFormat, kIdentity));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, UpdateDumpModulesViewTest,
    testing::Values(ViewFailureCase{"FaultWhileReading", 1, false, FileStatus::BadFormat, false, 0},
                    ViewFailureCase{"FaultWhileWriting", 2, false, FileStatus::CannotWrite, false,
                                    0},
                    ViewFailureCase{"FlushFails", 0, true, FileStatus::CannotWrite, true, 1},
                    ViewFailureCase{"AllWell", 0, false, FileStatus::Ok, true, 1}),
    test::RowName());

}  // namespace
}  // namespace corvinade
