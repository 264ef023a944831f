// Builders for the test inputs: minidumps and PE headers.
//
//   MinidumpBuilder dump;
//   dump.AddModuleList({TestModule{0x5AB38077, 0x9000, 0}});
//   Bytes bytes = dump.Build();
//   Get32(bytes, dump.RecordOffset(0, 0) + kRecordTimeDateStamp);  // 0x5AB38077
//
// Any layout, hostile ones included, from pieces and labels: a piece is bytes laid out
// after the directory, a label a place in a piece, whose offset Build() fills in.
//
//   MinidumpBuilder dump;
//   const auto list = dump.Append(listBytes);   // NumberOfModules, then records
//   dump.Entry(kModuleListStream, PlainListSize(3), list);
//   // Another entry, whose count is the first record's last four bytes, set to 1.
//   const auto second = list + kPlainRecords + kRecordSize - 4;
//   dump.Entry(kModuleListStream, PlainListSize(1), second).Put32At(second, 1);
//
// They spell every offset out themselves, with the names below, and never include the
// product's layout constants, so a wrong offset in the product cannot slip into the
// fixtures. Every field that the product should leave alone holds a distinctive value, so
// that a write to the wrong place shows.
#ifndef CORVINADE_TESTS_BUILDERS_H
#define CORVINADE_TESTS_BUILDERS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvinade::test {

using Bytes = std::vector<std::uint8_t>;

// The minidump layout. MINIDUMP_HEADER: Signature, Version, then these two.
constexpr std::uint64_t kHeaderSize = 32;
constexpr std::uint64_t kNumberOfStreams = 8;
constexpr std::uint64_t kStreamDirectoryRva = 12;
// MINIDUMP_DIRECTORY, an entry of the directory: StreamType, then these two.
constexpr std::uint64_t kEntrySize = 12;
constexpr std::uint64_t kEntryDataSize = 4;
constexpr std::uint64_t kEntryRva = 8;
// Stream types.
constexpr std::uint32_t kThreadListStream = 3;
constexpr std::uint32_t kModuleListStream = 4;
constexpr std::uint32_t kSystemInfoStream = 7;
// MINIDUMP_MODULE_LIST: NumberOfModules, then the records; in a padded list, as some
// 64-bit writers make them, 4 bytes of padding come between.
constexpr std::uint64_t kPlainRecords = 4;
constexpr std::uint64_t kPaddedRecords = 8;
// MINIDUMP_MODULE, a record: BaseOfImage (8 bytes), then these.
constexpr std::uint64_t kRecordSize = 108;
constexpr std::uint64_t kRecordSizeOfImage = 8;
constexpr std::uint64_t kRecordCheckSum = 12;
constexpr std::uint64_t kRecordTimeDateStamp = 16;
constexpr std::uint64_t kRecordModuleNameRva = 20;
// The DataSize of a list of `records` records.
constexpr std::uint32_t PlainListSize(std::uint64_t records) {
  return static_cast<std::uint32_t>(kPlainRecords + kRecordSize * records);
}
constexpr std::uint32_t PaddedListSize(std::uint64_t records) {
  return static_cast<std::uint32_t>(kPaddedRecords + kRecordSize * records);
}

// The PE layout. IMAGE_DOS_HEADER: e_lfanew, the offset of the NT headers.
constexpr std::uint64_t kELfanew = 60;
// From the NT headers: "PE\0\0", IMAGE_FILE_HEADER (20 bytes) with TimeDateStamp, then the
// optional header with Magic, SizeOfImage and CheckSum.
constexpr std::uint64_t kFileTimeDateStamp = 8;
constexpr std::uint64_t kOptionalHeader = 24;
constexpr std::uint64_t kOptionalSizeOfImage = kOptionalHeader + 56;
constexpr std::uint64_t kOptionalCheckSum = kOptionalHeader + 64;
constexpr std::uint64_t kPe32OptionalHeaderSize = 224;
constexpr std::uint64_t kPe32PlusOptionalHeaderSize = 240;

void Put16(Bytes& bytes, std::uint64_t offset, std::uint16_t value);
void Put32(Bytes& bytes, std::uint64_t offset, std::uint32_t value);
std::uint32_t Get32(const Bytes& bytes, std::uint64_t offset);

struct TestModule {
  std::uint32_t timeDateStamp;
  std::uint32_t sizeOfImage = 0x00ADA542;
  std::uint32_t checkSum = 0xB1054D2A;
  // With a name, the record points at it and its other fields are zero, as a real
  // writer's would be, so that general minidump tools can read it. Without one, every
  // byte the product must not touch holds a distinctive value.
  std::u16string name = {};
};

class MinidumpBuilder {
 public:
  // A place in the dump: a piece and a distance from its start, which may lie outside it.
  struct Label {
    std::size_t piece;
    std::int64_t distance = 0;
    Label operator+(std::int64_t more) const { return Label{piece, distance + more}; }
    Label operator-(std::int64_t less) const { return Label{piece, distance - less}; }
  };

  // A piece of the body, laid out after the header, the directory and the pieces added
  // before it; or, with `at`, at that offset of the file, zeros filling the gap.
  Label Append(Bytes bytes);
  Label AppendAt(std::uint64_t at, Bytes bytes);
  // A module list as a piece, plain or padded. Its records are what RecordOffset() counts.
  Label AppendModuleList(std::vector<TestModule> modules, bool padded = false);
  // A directory entry: StreamType, DataSize and, as Rva, the offset of `at`. Entries are
  // listed in the order added; the header's NumberOfStreams counts them.
  MinidumpBuilder& Entry(std::uint32_t type, std::uint32_t dataSize, Label at);
  // A value written at `at` once everything is laid out, over whatever lies there.
  MinidumpBuilder& Put32At(Label at, std::uint32_t value);

  // A module list with its entry, whose DataSize says whether the list is padded.
  MinidumpBuilder& AddModuleList(std::vector<TestModule> modules, bool padded = false);
  // Any other stream, with its entry.
  MinidumpBuilder& AddStream(std::uint32_t type, Bytes data);

  Bytes Build();

  // Where Build() put things. The directory follows the header.
  static constexpr std::uint64_t DirectoryEntryOffset(std::size_t entry) {
    return kHeaderSize + kEntrySize * entry;
  }
  std::uint64_t Offset(Label label) const;
  // Where the `entry`-th directory entry's Rva points.
  std::uint64_t StreamOffset(std::size_t entry) const;
  // Offset of module `module` of the `list`-th list that AppendModuleList made.
  std::uint64_t RecordOffset(std::size_t list, std::size_t module) const;

 private:
  static constexpr std::uint64_t kNext = ~std::uint64_t{0};
  struct Piece {
    Bytes bytes;
    std::uint64_t at = kNext;                 // where it must start, or kNext
    std::vector<std::uint64_t> recordStarts;  // a module list's, within the piece
    std::vector<std::u16string> names;        // one a record; empty: none
    bool moduleList = false;
  };
  struct DirectoryEntry {
    std::uint32_t type;
    std::uint32_t dataSize;
    Label at;
  };
  struct Value {
    Label at;
    std::uint32_t value;
  };
  std::vector<Piece> pieces_;
  std::vector<DirectoryEntry> entries_;
  std::vector<Value> values_;
  std::vector<std::uint64_t> pieceOffsets_;
};

// A dump whose directory has `entries` module list entries all naming one list of
// `records` records. Alternate entries, the first one if `paddedFirst`, give the list a
// padded DataSize, so that their records start 4 bytes later and overlap the others' out
// of step. Every `matchEvery`-th
// record carries `stamp` where a plain list reads it and where a padded list reads it, so
// that both readings match it and their writes cross; the record half-way between two of
// those carries it only where a padded list reads it.
Bytes SharedListDump(std::uint32_t entries, std::uint32_t records, std::uint32_t stamp,
                     std::uint32_t matchEvery, bool paddedFirst = false);

class PeBuilder {
 public:
  // Where the NT headers are unless NtHeadersAt() moves them.
  static constexpr std::uint32_t kDefaultNtHeaders = 0x80;

  PeBuilder& NtHeadersAt(std::uint32_t eLfanew);
  PeBuilder& Magic(std::uint16_t magic);
  PeBuilder& Identity(std::uint32_t timeDateStamp, std::uint32_t sizeOfImage,
                      std::uint32_t checkSum);
  // Cut the file to `length` bytes (or pad it with zeros).
  PeBuilder& Length(std::uint64_t length);
  Bytes Build() const;

 private:
  std::uint32_t eLfanew_ = kDefaultNtHeaders;
  std::uint16_t magic_ = 0x10B;
  std::uint32_t timeDateStamp_ = 0x5AB38077;
  std::uint32_t sizeOfImage_ = 0x9000;
  std::uint32_t checkSum_ = 0x0001D0C5;
  bool lengthSet_ = false;
  std::uint64_t length_ = 0;
};

// A dump, or an executable, whose structures start on the third page of `page` bytes:
// the module list after a stream of two pages, or the NT headers at two pages. What lies
// before them can be read while what lies after is cut off or made inaccessible.
struct ThirdPageFile {
  Bytes bytes;
  std::uint64_t structures;  // where they start
};
ThirdPageFile StructuresOnTheThirdPage(bool executable, std::uint64_t page);

}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_BUILDERS_H
