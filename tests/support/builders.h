// Builders for the test inputs: minidumps and PE headers.
//
// A dump is laid out from streams, and every structure and field that the builder lays out
// has a label: a place named by what lies there, which holds whatever offset the layout
// gives it. A field can hold a number or a label (the offset of what it names), so a row
// states a dump as a base and the few fields that it changes:
//
//   MinidumpBuilder dump;
//   dump.AddStream(kSystemInfoStream, Bytes(20, 0x77))
//       .AddModuleList({TestModule{kCrashExeStamp}, TestModule{0x59B0D8F3}});
//   dump.Set(Entry(1).Rva, FileEnd() - 3);             // the list's count is cut short
//   Bytes bytes = dump.Build();
//   dump.Offset(LaidOutRecord(0, 0).TimeDateStamp);            // where the first stamp lies
//
// The same as data, which is how the tables write it (BuildDump):
//
//   DumpPlan{{OtherStream(kSystemInfoStream, Bytes(20, 0x77)),
//             ModuleList({TestModule{kCrashExeStamp}, TestModule{0x59B0D8F3}})},
//            {{Entry(1).Rva, FileEnd() - 3}}}
//
// Sizes, counts and offsets come from the layout unless a row sets them. A label that names
// something never laid out (a fifth entry of four) is an error, not a zero.
//
// The builders spell every offset out themselves, with the names below, and never include
// the product's layout constants, so a wrong offset in the product cannot slip into the
// fixtures. Every field that the product should leave alone holds a distinctive value, so
// that a write to the wrong place shows.
#ifndef CORVINADE_TESTS_SUPPORT_BUILDERS_H
#define CORVINADE_TESTS_SUPPORT_BUILDERS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvinade::test {

using Bytes = std::vector<std::uint8_t>;

// The stamp that the fixtures' matching modules carry: crash.exe's, of the shared test data,
// so that built files and the real pair agree.
constexpr std::uint32_t kCrashExeStamp = 0x5AB38077;

// The minidump layout. MINIDUMP_HEADER: Signature, Version, NumberOfStreams,
// StreamDirectoryRva, CheckSum, TimeDateStamp, Flags (8 bytes).
constexpr std::uint64_t kHeaderSize = 32;
constexpr std::uint64_t kNumberOfStreams = 8;
constexpr std::uint64_t kStreamDirectoryRva = 12;
// MINIDUMP_DIRECTORY, an entry of the directory: StreamType, DataSize, Rva.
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
// MINIDUMP_MODULE, a record: BaseOfImage (8 bytes), SizeOfImage, CheckSum, TimeDateStamp,
// ModuleNameRva, then version and debug information that the product never reads.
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

// ---- Labels ----

// A place in a dump, named by what lies there, and a distance from it. Resolved when the
// dump is laid out; one that names what was never laid out is an error.
class Label {
 public:
  enum class Anchor {
    FileStart,   // offset 0
    FileEnd,     // the end of what was laid out
    Piece,       // the start of the `index`-th piece (streams and unlisted bytes, in order)
    ModuleList,  // the start of the `index`-th module list laid out
    Record,      // record `record` of the `index`-th module list, padded or not
    Entry,       // the `index`-th directory entry
    Stream,      // where the `index`-th directory entry's Rva points, as edits leave it
    Name,        // the `index`-th module name, laid out after the pieces
  };
  constexpr explicit Label(Anchor anchor, std::size_t index = 0, std::size_t record = 0,
                           std::int64_t distance = 0)
      : anchor_(anchor), index_(index), record_(record), distance_(distance) {}
  constexpr Label operator+(std::int64_t more) const {
    return Label(anchor_, index_, record_, distance_ + more);
  }
  constexpr Label operator-(std::int64_t less) const { return *this + -less; }
  constexpr Label operator+(std::uint64_t more) const {
    return *this + static_cast<std::int64_t>(more);
  }
  constexpr Label operator-(std::uint64_t less) const {
    return *this - static_cast<std::int64_t>(less);
  }
  constexpr Label operator+(int more) const { return *this + std::int64_t{more}; }
  constexpr Label operator-(int less) const { return *this - std::int64_t{less}; }
  constexpr Anchor anchor() const { return anchor_; }
  constexpr std::size_t index() const { return index_; }
  constexpr std::size_t record() const { return record_; }
  constexpr std::int64_t distance() const { return distance_; }
  // "module list 0, record 1 + 16", for messages.
  std::string Describe() const;

 private:
  Anchor anchor_;
  std::size_t index_;
  std::size_t record_;
  std::int64_t distance_;
};

// A field: a label and how many bytes lie there.
struct Field {
  Label at;
  int width = 4;
  // The file's length, as a field: setting it cuts the file there (or pads it with zeros).
  bool fileLength = false;
};

constexpr Label FileStart() {
  return Label(Label::Anchor::FileStart);
}
constexpr Label FileEnd() {
  return Label(Label::Anchor::FileEnd);
}
constexpr Label Piece(std::size_t index) {
  return Label(Label::Anchor::Piece, index);
}
// Where the `entry`-th directory entry's Rva points, as the row's edits leave it.
constexpr Label Stream(std::size_t entry) {
  return Label(Label::Anchor::Stream, entry);
}

struct HeaderFields {
  Field Signature{FileStart() + 0};
  Field Version{FileStart() + 4};
  Field NumberOfStreams{FileStart() + kNumberOfStreams};
  Field StreamDirectoryRva{FileStart() + kStreamDirectoryRva};
  Field CheckSum{FileStart() + 16};
  Field TimeDateStamp{FileStart() + 20};
  Field Flags{FileStart() + 24, 8};
};
inline constexpr HeaderFields Header{};

// The file's length: {FileLength, FileEnd() - 1} cuts off its last byte.
inline constexpr Field FileLength{FileEnd(), 0, true};

struct EntryFields {
  Label start;
  Field StreamType;
  Field DataSize;
  Field Rva;
};
constexpr EntryFields Entry(std::size_t entry) {
  const Label start(Label::Anchor::Entry, entry);
  return {start, {start + 0}, {start + kEntryDataSize}, {start + kEntryRva}};
}

struct RecordFields {
  Label start;
  Field BaseOfImage;
  Field SizeOfImage;
  Field CheckSum;
  Field TimeDateStamp;
  Field ModuleNameRva;
  Label end;
};
constexpr RecordFields RecordAt(Label start) {
  return {start,
          {start + 0, 8},
          {start + kRecordSizeOfImage},
          {start + kRecordCheckSum},
          {start + kRecordTimeDateStamp},
          {start + kRecordModuleNameRva},
          start + kRecordSize};
}
// Two numberings, each by its name: Entry, Stream and ListOfEntry count directory entries;
// LaidOutList and LaidOutRecord count the module lists as they were laid out, in the order
// in which they were added, whichever entries name them.
//
// Record `record` of the `list`-th module list laid out, where its padding puts it.
constexpr RecordFields LaidOutRecord(std::size_t list, std::size_t record) {
  return RecordAt(Label(Label::Anchor::Record, list, record));
}

struct ListFields {
  Label start;
  Field NumberOfModules;
  // Record `record` as a plain list lays it out from `start`: beyond the count too, where a
  // next record would lie.
  constexpr RecordFields PlainRecord(std::uint64_t record) const {
    return RecordAt(start + kPlainRecords + kRecordSize * record);
  }
};
constexpr ListFields ListAt(Label start) {
  return {start, {start}};
}
// The `list`-th module list laid out.
constexpr ListFields LaidOutList(std::size_t list) {
  return ListAt(Label(Label::Anchor::ModuleList, list));
}
// What the `entry`-th directory entry names, read as a plain module list.
constexpr ListFields ListOfEntry(std::size_t entry) {
  return ListAt(Stream(entry));
}

// What a field holds: a number, or a label's offset.
class Value {
 public:
  constexpr Value(std::uint32_t number) : number_(number) {}
  constexpr Value(int number) : number_(static_cast<std::uint32_t>(number)) {}
  constexpr Value(Label label) : isLabel_(true), label_(label) {}
  constexpr bool IsLabel() const { return isLabel_; }
  constexpr std::uint32_t number() const { return number_; }
  constexpr const Label& label() const { return label_; }

 private:
  bool isLabel_ = false;
  std::uint32_t number_ = 0;
  Label label_ = FileStart();
};

// A row's change to its base: a field and what it holds.
struct Edit {
  Field field;
  Value value;
};

struct TestModule {
  std::uint32_t timeDateStamp;
  std::uint32_t sizeOfImage = 0x00ADA542;
  std::uint32_t checkSum = 0xB1054D2A;
  // With a name, the record points at it and its other fields are zero, as a real
  // writer's would be, so that general minidump tools can read it. Without one, every
  // byte the product must not touch holds a distinctive value.
  std::u16string name = {};
};

// Whether a module list has 4 bytes of padding before its records.
enum class ListLayout { Plain, Padded };

class MinidumpBuilder {
 public:
  // A stream with its directory entry, whose DataSize is the stream's size: a module list
  // (padded or plain), or any other stream.
  MinidumpBuilder& AddModuleList(std::vector<TestModule> modules,
                                 ListLayout layout = ListLayout::Plain);
  MinidumpBuilder& AddStream(std::uint32_t type, Bytes data);

  // Bytes that no entry names yet, laid out after the header, the directory and the pieces
  // added before them; or, with `at`, at that offset of the file, zeros filling the gap.
  Label Append(Bytes bytes);
  Label AppendAt(std::uint64_t at, Bytes bytes);
  // A directory entry naming `at`. Without a DataSize, `at` must be the start of a piece,
  // whose size it takes. Entries are listed in the order added; the header's
  // NumberOfStreams counts them.
  MinidumpBuilder& AddEntry(std::uint32_t type, Label at);
  MinidumpBuilder& AddEntry(std::uint32_t type, Label at, Value dataSize);

  // A field's value, over whatever the layout put there. A directory entry's field changes
  // the entry itself: after {Entry(1).Rva, x}, Stream(1) is x.
  MinidumpBuilder& Set(const Field& field, const Value& value);

  Bytes Build() const;
  // Where a label lies in what Build() returns.
  std::uint64_t Offset(const Label& label) const;
  std::uint64_t Offset(const Field& field) const { return Offset(field.at); }
  std::uint64_t Offset(const RecordFields& record) const { return Offset(record.start); }

 private:
  struct PieceData {
    Bytes bytes;
    std::uint64_t at = kNext;  // where it must start, or kNext
    bool moduleList = false;
    bool padded = false;
    std::size_t records = 0;
  };
  struct DirectoryEntry {
    Value type;
    Value dataSize;
    Value rva;
  };
  struct Layout {
    std::vector<std::uint64_t> pieces;
    std::vector<std::uint64_t> names;
    std::uint64_t end = 0;
  };
  static constexpr std::uint64_t kNext = ~std::uint64_t{0};

  Layout LayOut() const;
  std::uint64_t Resolve(const Label& label, const Layout& layout) const;
  std::uint32_t Resolve32(const Value& value, const Layout& layout) const;
  const PieceData& ModuleListPiece(std::size_t list, std::uint64_t& offset,
                                   const Layout& layout) const;

  std::vector<PieceData> pieces_;
  std::vector<std::u16string> names_;
  std::vector<DirectoryEntry> entries_;
  std::vector<Edit> nameRvas_;  // each named record's ModuleNameRva, at its name
  std::vector<Edit> edits_;
};

// ---- Dumps as data ----

// A stream of a dump, as a table row writes it.
struct StreamPlan {
  enum class Kind { ModuleList, Other, Unlisted, EntryAt, AlternatingEntries };
  Kind kind;
  std::vector<TestModule> modules = {};
  ListLayout layout = ListLayout::Plain;
  std::uint32_t type = kModuleListStream;
  Bytes bytes = {};
  Label at = FileStart();
  Value dataSize = 0u;
  bool dataSizeStated = false;
  std::uint32_t entries = 0;  // AlternatingEntries: how many
  std::uint32_t records = 0;  // AlternatingEntries: the list's
};
StreamPlan ModuleList(std::vector<TestModule> modules);
StreamPlan PaddedModuleList(std::vector<TestModule> modules);
StreamPlan OtherStream(std::uint32_t type, Bytes bytes);
// Bytes that no entry of their own names: a pool for entries that name places inside it.
StreamPlan Unlisted(Bytes bytes);
// One more module list entry, naming `at`, with the DataSize given or, at a piece's start,
// the piece's size.
StreamPlan ModuleListEntryAt(Label at);
StreamPlan ModuleListEntryAt(Label at, Value dataSize);

// `entries` module list entries, all naming the list of `records` records at `at`, with
// the DataSize of a plain list and of a padded one in turn, `first` first. (One row, however
// many entries: a table's rows are all made when its program starts.)
StreamPlan ModuleListEntriesAt(Label at, std::uint32_t entries, std::uint32_t records,
                               ListLayout first);

// A dump as data: its streams in order, then the changes made to them.
struct DumpPlan {
  std::vector<StreamPlan> streams;
  std::vector<Edit> edits = {};
};
MinidumpBuilder BuildDump(const DumpPlan& plan);

// A dump whose directory has `entries` module list entries all naming one list of
// `records` records. Alternate entries, the first one if `paddedFirst`, give the list a
// padded DataSize, so that their records start 4 bytes later and overlap the others' out
// of step. Every `matchEvery`-th record carries `stamp` where a plain list reads it and
// where a padded list reads it, so that both readings match it and their writes cross; the
// record half-way between two of those carries it only where a padded list reads it.
//
//   SharedListDump(SharedList().Entries(2).Records(12).MatchEvery(3))
class SharedList {
 public:
  SharedList& Entries(std::uint32_t entries) {
    entries_ = entries;
    return *this;
  }
  SharedList& Records(std::uint32_t records) {
    records_ = records;
    return *this;
  }
  SharedList& MatchEvery(std::uint32_t matchEvery) {
    matchEvery_ = matchEvery;
    return *this;
  }
  SharedList& PaddedFirst() {
    first_ = ListLayout::Padded;
    return *this;
  }

 private:
  friend DumpPlan SharedListDump(const SharedList& shared);
  std::uint32_t entries_ = 1;
  std::uint32_t records_ = 1;
  std::uint32_t matchEvery_ = 1;
  ListLayout first_ = ListLayout::Plain;
};
DumpPlan SharedListDump(const SharedList& shared);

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
  std::uint32_t timeDateStamp_ = kCrashExeStamp;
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
ThirdPageFile DumpWithListOnTheThirdPage(std::uint64_t page);
ThirdPageFile ExecutableWithHeadersOnTheThirdPage(std::uint64_t page);

}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_SUPPORT_BUILDERS_H
