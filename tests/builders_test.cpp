// The test support's own rules: a label that names what was never laid out is an error,
// and a failed comparison names the field where the bytes differ.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/support/builders.h"
#include "tests/support/same_bytes.h"
#include "tests/support/table.h"

namespace corvinade::test {
namespace {

// One stream, then one module list of two records.
MinidumpBuilder TwoStreams() {
  // Its directory has two entries and its one module list two records, so each unplaced case below
  // names the first thing just past them, and each difference case sets a field that exists.
  return BuildDump({{OtherStream(kSystemInfoStream, Bytes(20, 0x77)),
                     ModuleList({{kCrashExeStamp}, {0x59B0D8F3}})}});
}

// A field of the dump to set, and the text that the resulting logic_error must contain.
struct UnplacedCase : Row {
  Field field;
  std::string says;
};

class UnplacedLabelTest : public testing::TestWithParam<UnplacedCase> {};

TEST_P(UnplacedLabelTest, IsAnErrorNotAZero) {
  const UnplacedCase& c = GetParam();
  MinidumpBuilder dump = TwoStreams();
  // Set only records the value and Build resolves its label, so the error may come from either
  // call; reaching the end of the try means that neither threw.
  try {
    dump.Set(c.field, 1);
    dump.Build();
    ADD_FAILURE() << "the dump was built";
  } catch (const std::logic_error& error) {
    EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
  }
}

// The last row points four bytes below offset zero, where no byte of any file lies.
INSTANTIATE_TEST_SUITE_P(
    Labels, UnplacedLabelTest,
    testing::Values(
        UnplacedCase{"ThirdEntry", Entry(2).Rva, "the directory has 2 entries"},
        UnplacedCase{"ThirdRecord", LaidOutRecord(0, 2).SizeOfImage, "the list has 2 records"},
        UnplacedCase{"SecondList", LaidOutList(1).NumberOfModules, "the dump has 1 module lists"},
        UnplacedCase{"StreamOfAThirdEntry", ListOfEntry(2).NumberOfModules,
                     "the directory has 2 entries"},
        UnplacedCase{"BeforeTheFile", {FileStart() - 4}, "before the file's start"}),
    RowName());

struct DifferenceCase : Row {
  Field field;
  std::string names;
};

class DifferenceTest : public testing::TestWithParam<DifferenceCase> {};

TEST_P(DifferenceTest, NamesTheField) {
  const DifferenceCase& c = GetParam();
  MinidumpBuilder dump = TwoStreams();
  // This is built before the Set, so it and the second build differ only in the four bytes of the
  // chosen field.
  const Bytes expected = dump.Build();
  dump.Set(c.field, 0xFFFFFFFF);
  const std::string difference = Difference(dump.Build(), expected);
  EXPECT_NE(difference.find(c.names), std::string::npos) << difference;
  // Difference gives an empty string for equal bytes.
  EXPECT_EQ(Difference(expected, expected), "");
}

INSTANTIATE_TEST_SUITE_P(
    Fields, DifferenceTest,
    testing::Values(
        DifferenceCase{"HeaderField", Header.NumberOfStreams, "header, NumberOfStreams"},
        DifferenceCase{"EntryField", Entry(1).Rva, "directory entry 1, Rva"},
        DifferenceCase{"ListCount", LaidOutList(0).NumberOfModules,
                       "entry 1's module list, NumberOfModules"},
        DifferenceCase{"RecordField", LaidOutRecord(0, 1).CheckSum,
                       "entry 1's module list, record 1, CheckSum"},
        DifferenceCase{
            "OtherStream", {Stream(0) + 4}, "no header, directory entry or module list"}),
    RowName());

}  // namespace
}  // namespace corvinade::test
