/*
 * Builds test inputs byte by byte: minidumps through MinidumpBuilder and PE images through
 * PeBuilder, all little-endian via Put16, Put32, Put64 and Get32. A MinidumpBuilder collects
 * pieces, directory entries, module names and edits, keeping positions symbolic as Labels; LayOut
 * assigns offsets, Resolve turns a Label into an offset against that layout, and Build writes
 * header, pieces, entries, names and then edits, in that order. DumpPlan and StreamPlan describe a
 * dump as data, and BuildDump replays a plan on a builder, streams first and edits after. Misused
 * labels end in std::logic_error.
 */
#include "tests/support/builders.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace corvinade::test {

// Low byte first; at() throws std::out_of_range for an offset past the end rather than writing
// beyond the buffer.
void Put16(Bytes& bytes, std::uint64_t offset, std::uint16_t value) {
  bytes.at(offset) = static_cast<std::uint8_t>(value);
  bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void Put32(Bytes& bytes, std::uint64_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// Bytes 01 02 03 04 read as 0x04030201.
std::uint32_t Get32(const Bytes& bytes, std::uint64_t offset) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    value |= std::uint32_t{bytes.at(offset + i)} << (8 * i);
  }
  return value;
}

namespace {

// Low half at offset, high half at offset + 4.
void Put64(Bytes& bytes, std::uint64_t offset, std::uint64_t value) {
  Put32(bytes, offset, static_cast<std::uint32_t>(value));
  Put32(bytes, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace

// Words for error messages: a Record label for list 0, record 2, distance -4 reads "module list 0,
// record 2 - 4".
std::string Label::Describe() const {
  std::string text;
  switch (anchor_) {
    case Anchor::FileStart:
      text = "the file's start";
      break;
    case Anchor::FileEnd:
      text = "the file's end";
      break;
    case Anchor::Piece:
      text = "piece " + std::to_string(index_);
      break;
    case Anchor::ModuleList:
      text = "module list " + std::to_string(index_);
      break;
    case Anchor::Record:
      text = "module list " + std::to_string(index_) + ", record " + std::to_string(record_);
      break;
    case Anchor::Entry:
      text = "directory entry " + std::to_string(index_);
      break;
    case Anchor::Stream:
      text = "the stream of directory entry " + std::to_string(index_);
      break;
    case Anchor::Name:
      text = "module name " + std::to_string(index_);
      break;
  }
  if (distance_ != 0) {
    text +=
        (distance_ > 0 ? " + " : " - ") + std::to_string(distance_ > 0 ? distance_ : -distance_);
  }
  return text;
}

namespace {

// Each label error in a plan ends here, carrying the label's description.
[[noreturn]] void NeverLaidOut(const Label& label, const std::string& why) {
  throw std::logic_error("label \"" + label.Describe() + "\": " + why);
}

}  // namespace

// Name RVAs are unknown until layout, so each named module queues an edit that points its record's
// name field at a Name label.
MinidumpBuilder& MinidumpBuilder::AddModuleList(std::vector<TestModule> modules,
                                                ListLayout layout) {
  const bool padded = layout == ListLayout::Padded;
  const std::uint64_t first = padded ? kPaddedRecords : kPlainRecords;
  PieceData list;
  list.bytes = Bytes(first + kRecordSize * modules.size(), 0);
  list.at = kNext;
  list.moduleList = true;
  list.padded = padded;
  list.records = modules.size();
  Put32(list.bytes, 0, static_cast<std::uint32_t>(modules.size()));
  if (padded) {
    Put32(list.bytes, 4, 0xDDDDDDDD);
  }
  std::size_t listIndex = 0;
  // This list's index among module lists is the count of module list pieces added before it, the
  // index Record labels use.
  for (const PieceData& piece : pieces_) {
    listIndex += piece.moduleList ? 1 : 0;
  }
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const std::uint64_t record = first + kRecordSize * i;
    // Fields the product never touches get values that differ per record and per field.
    for (std::uint64_t b = 0; b < kRecordSize; ++b) {
      // Record 1, byte 2 becomes 0x40 + 3 + 2 = 0x45, wrapping at 256; the fields set below
      // overwrite parts of this pattern.
      list.bytes[record + b] = static_cast<std::uint8_t>(0x40 + 3 * i + b);
    }
    Put64(list.bytes, record + 0, 0x00007FF6ADA50000ull + (i << 20));  // BaseOfImage
    Put32(list.bytes, record + kRecordSizeOfImage, modules[i].sizeOfImage);
    Put32(list.bytes, record + kRecordCheckSum, modules[i].checkSum);
    Put32(list.bytes, record + kRecordTimeDateStamp, modules[i].timeDateStamp);
    if (!modules[i].name.empty()) {
      // From the name RVA field to the record's end the bytes become zero; Build fills the RVA in
      // once the names have offsets.
      std::fill(list.bytes.begin() + record + kRecordModuleNameRva,
                list.bytes.begin() + record + kRecordSize, 0);
      nameRvas_.push_back(Edit{LaidOutRecord(listIndex, i).ModuleNameRva,
                               Label(Label::Anchor::Name, names_.size())});
      names_.push_back(modules[i].name);
    }
  }
  pieces_.push_back(std::move(list));
  // The entry's DataSize is the piece's full size, which includes the padding of a padded list.
  return AddEntry(kModuleListStream, Piece(pieces_.size() - 1));
}

MinidumpBuilder& MinidumpBuilder::AddStream(std::uint32_t type, Bytes data) {
  return AddEntry(type, Append(std::move(data)));
}

Label MinidumpBuilder::Append(Bytes bytes) {
  return AppendAt(kNext, std::move(bytes));
}

// kNext places the piece right after what precedes it; any other value is an absolute offset that
// LayOut checks.
Label MinidumpBuilder::AppendAt(std::uint64_t at, Bytes bytes) {
  PieceData piece;
  piece.bytes = std::move(bytes);
  piece.at = at;
  pieces_.push_back(std::move(piece));
  return Piece(pieces_.size() - 1);
}

MinidumpBuilder& MinidumpBuilder::AddEntry(std::uint32_t type, Label at) {
  // Only a label at a piece's start has a known size to take DataSize from; other labels need the
  // overload with an explicit DataSize.
  if (at.anchor() != Label::Anchor::Piece || at.distance() != 0 || at.index() >= pieces_.size()) {
    NeverLaidOut(at, "an entry that names no piece's start must state its DataSize");
  }
  return AddEntry(type, at, static_cast<std::uint32_t>(pieces_[at.index()].bytes.size()));
}

MinidumpBuilder& MinidumpBuilder::AddEntry(std::uint32_t type, Label at, Value dataSize) {
  entries_.push_back(DirectoryEntry{type, dataSize, at});
  return *this;
}

// A 4-byte field at an entry's type, DataSize or RVA replaces the entry's own value, so later
// resolution, such as a Stream label reading that RVA, sees it; every other field becomes an edit
// that Build applies last.
MinidumpBuilder& MinidumpBuilder::Set(const Field& field, const Value& value) {
  const Label& at = field.at;
  if (at.anchor() == Label::Anchor::Entry) {
    if (at.index() >= entries_.size()) {
      NeverLaidOut(at, "the directory has " + std::to_string(entries_.size()) + " entries");
    }
    DirectoryEntry& entry = entries_[at.index()];
    // A negative distance becomes a huge number here and so matches no member.
    const std::uint64_t within = static_cast<std::uint64_t>(at.distance());
    Value* member = within == 0                ? &entry.type
                    : within == kEntryDataSize ? &entry.dataSize
                    : within == kEntryRva      ? &entry.rva
                                               : nullptr;
    if (member != nullptr && field.width == 4) {
      *member = value;
      return *this;
    }
  }
  edits_.push_back(Edit{field, value});
  return *this;
}

MinidumpBuilder::Layout MinidumpBuilder::LayOut() const {
  // The header, then the directory, then the pieces one after another, each at its own
  // offset where it has one, then the module names.
  Layout layout;
  std::uint64_t size = kHeaderSize + kEntrySize * entries_.size();
  for (const PieceData& piece : pieces_) {
    if (piece.at != kNext) {
      // Pieces keep the order they were added in; an explicit offset may leave a zero-filled gap
      // but never reach back over earlier bytes.
      if (piece.at < size) {
        throw std::logic_error("a piece's offset lies inside what is laid out before it");
      }
      size = piece.at;
    }
    layout.pieces.push_back(size);
    size += piece.bytes.size();
  }
  for (const std::u16string& name : names_) {
    layout.names.push_back(size);
    // A MINIDUMP_STRING: 4-byte length, two bytes per UTF-16 unit and a 2-byte NUL, so "a.exe"
    // takes 4 + 10 + 2 = 16 bytes.
    size += 4 + 2 * name.size() + 2;
  }
  layout.end = size;
  return layout;
}

const MinidumpBuilder::PieceData& MinidumpBuilder::ModuleListPiece(std::size_t list,
                                                                   std::uint64_t& offset,
                                                                   const Layout& layout) const {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    // List 1 is the second piece flagged as a module list, wherever it sits among other pieces.
    if (pieces_[i].moduleList && seen++ == list) {
      offset = layout.pieces[i];
      return pieces_[i];
    }
  }
  // Reached only when fewer module lists exist than asked for; NeverLaidOut throws, so no return
  // follows.
  NeverLaidOut(Label(Label::Anchor::ModuleList, list),
               "the dump has " + std::to_string(seen) + " module lists");
}

std::uint64_t MinidumpBuilder::Resolve(const Label& label, const Layout& layout) const {
  std::uint64_t base = 0;
  switch (label.anchor()) {
    case Label::Anchor::FileStart:
      break;
    case Label::Anchor::FileEnd:
      base = layout.end;
      break;
    case Label::Anchor::Piece:
      if (label.index() >= layout.pieces.size()) {
        NeverLaidOut(label, "the dump has " + std::to_string(layout.pieces.size()) + " pieces");
      }
      base = layout.pieces[label.index()];
      break;
    case Label::Anchor::ModuleList:
      // Only the piece's offset is needed here.
      ModuleListPiece(label.index(), base, layout);
      break;
    case Label::Anchor::Record: {
      const PieceData& list = ModuleListPiece(label.index(), base, layout);
      if (label.record() >= list.records) {
        NeverLaidOut(label, "the list has " + std::to_string(list.records) + " records");
      }
      // The list's start, plus the count and any padding, plus kRecordSize per earlier record.
      base += (list.padded ? kPaddedRecords : kPlainRecords) + kRecordSize * label.record();
      break;
    }
    case Label::Anchor::Entry:
      if (label.index() >= entries_.size()) {
        NeverLaidOut(label, "the directory has " + std::to_string(entries_.size()) + " entries");
      }
      base = kHeaderSize + kEntrySize * label.index();
      break;
    case Label::Anchor::Stream:
      if (label.index() >= entries_.size()) {
        NeverLaidOut(label, "the directory has " + std::to_string(entries_.size()) + " entries");
      }
      // The entry's RVA may itself be a label and is resolved recursively; Set may have replaced
      // it.
      base = Resolve32(entries_[label.index()].rva, layout);
      break;
    case Label::Anchor::Name:
      if (label.index() >= layout.names.size()) {
        NeverLaidOut(label, "no such module name");
      }
      base = layout.names[label.index()];
      break;
  }
  // A negative distance names bytes before the anchor: piece 0 - 4 is the four bytes just before
  // piece 0.
  const std::int64_t offset = static_cast<std::int64_t>(base) + label.distance();
  if (offset < 0) {
    NeverLaidOut(label, "it lies before the file's start");
  }
  return static_cast<std::uint64_t>(offset);
}

std::uint32_t MinidumpBuilder::Resolve32(const Value& value, const Layout& layout) const {
  if (!value.IsLabel()) {
    return value.number();
  }
  const std::uint64_t offset = Resolve(value.label(), layout);
  // Entries and edits hold 32 bits, so a label beyond that range is refused rather than truncated.
  if (offset > 0xFFFFFFFFu) {
    NeverLaidOut(value.label(), "its offset does not fit a 32-bit field");
  }
  return static_cast<std::uint32_t>(offset);
}

// Lays out afresh on each call, so entries added later move every piece, and an offset taken
// earlier may no longer hold.
std::uint64_t MinidumpBuilder::Offset(const Label& label) const {
  return Resolve(label, LayOut());
}

Bytes MinidumpBuilder::Build() const {
  const Layout layout = LayOut();
  Bytes bytes(layout.end, 0);
  Put32(bytes, 0, 0x504D444D);  // "MDMP"
  Put32(bytes, 4, 0x0000A793);  // Version
  Put32(bytes, kNumberOfStreams, static_cast<std::uint32_t>(entries_.size()));
  Put32(bytes, kStreamDirectoryRva, static_cast<std::uint32_t>(kHeaderSize));
  Put32(bytes, 16, 0x1234ABCD);             // CheckSum
  Put32(bytes, 20, 0x5E5E5E5E);             // TimeDateStamp
  Put64(bytes, 24, 0x0000000000001234ull);  // Flags
  // Pieces are copied before entries and edits, which may therefore overwrite bytes inside them.
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    std::copy(pieces_[i].bytes.begin(), pieces_[i].bytes.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(layout.pieces[i]));
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const std::uint64_t entry = kHeaderSize + kEntrySize * i;
    Put32(bytes, entry + 0, Resolve32(entries_[i].type, layout));
    Put32(bytes, entry + kEntryDataSize, Resolve32(entries_[i].dataSize, layout));
    Put32(bytes, entry + kEntryRva, Resolve32(entries_[i].rva, layout));
  }
  // Module names, as MINIDUMP_STRINGs: byte length, UTF-16LE, NUL.
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const std::uint64_t at = layout.names[i];
    // The length counts bytes without the NUL, which stays zero from the buffer's initial fill.
    Put32(bytes, at, static_cast<std::uint32_t>(2 * names_[i].size()));
    for (std::size_t c = 0; c < names_[i].size(); ++c) {
      Put16(bytes, at + 4 + 2 * c, static_cast<std::uint16_t>(names_[i][c]));
    }
  }
  std::vector<const Edit*> lengths;
  // Name RVAs are written first, so a plan's edit to the same field overrides them.
  for (const std::vector<Edit>* edits : {&nameRvas_, &edits_}) {
    for (const Edit& edit : *edits) {
      if (edit.field.fileLength) {
        lengths.push_back(&edit);
        continue;
      }
      const std::uint64_t at = Resolve(edit.field.at, layout);
      const std::uint32_t value = Resolve32(edit.value, layout);
      if (edit.field.width == 8) {
        // An 8-byte field gets a 32-bit value, so its high half is zero.
        Put64(bytes, at, value);
      } else {
        Put32(bytes, at, value);
      }
    }
  }
  // The file's length last, once everything is written.
  for (const Edit* length : lengths) {
    // Truncates or zero-extends after everything else; a label length resolves against the layout,
    // so FileEnd - 4 drops the last four bytes. With several, the last wins.
    bytes.resize(Resolve32(length->value, layout), 0);
  }
  return bytes;
}

StreamPlan ModuleList(std::vector<TestModule> modules) {
  StreamPlan stream{StreamPlan::Kind::ModuleList};
  stream.modules = std::move(modules);
  return stream;
}

StreamPlan PaddedModuleList(std::vector<TestModule> modules) {
  StreamPlan stream = ModuleList(std::move(modules));
  stream.layout = ListLayout::Padded;
  return stream;
}

StreamPlan OtherStream(std::uint32_t type, Bytes bytes) {
  StreamPlan stream{StreamPlan::Kind::Other};
  stream.type = type;
  stream.bytes = std::move(bytes);
  return stream;
}

StreamPlan Unlisted(Bytes bytes) {
  StreamPlan stream{StreamPlan::Kind::Unlisted};
  stream.bytes = std::move(bytes);
  return stream;
}

StreamPlan ModuleListEntryAt(Label at) {
  StreamPlan stream{StreamPlan::Kind::EntryAt};
  stream.at = at;
  return stream;
}

// dataSizeStated makes BuildDump pass this DataSize instead of taking the piece's size.
StreamPlan ModuleListEntryAt(Label at, Value dataSize) {
  StreamPlan stream = ModuleListEntryAt(at);
  stream.dataSize = dataSize;
  stream.dataSizeStated = true;
  return stream;
}

StreamPlan ModuleListEntriesAt(Label at, std::uint32_t entries, std::uint32_t records,
                               ListLayout first) {
  StreamPlan stream{StreamPlan::Kind::AlternatingEntries};
  stream.at = at;
  stream.entries = entries;
  stream.records = records;
  stream.layout = first;
  return stream;
}

MinidumpBuilder BuildDump(const DumpPlan& plan) {
  MinidumpBuilder dump;
  for (const StreamPlan& stream : plan.streams) {
    switch (stream.kind) {
      case StreamPlan::Kind::ModuleList:
        dump.AddModuleList(stream.modules, stream.layout);
        break;
      case StreamPlan::Kind::Other:
        dump.AddStream(stream.type, stream.bytes);
        break;
      case StreamPlan::Kind::Unlisted:
        dump.Append(stream.bytes);
        break;
      case StreamPlan::Kind::AlternatingEntries:
        for (std::uint32_t i = 0; i < stream.entries; ++i) {
          // All entries point at one label and differ only in DataSize: with first Padded, entries
          // 0 and 2 read it padded and entry 1 plain; with first Plain, the reverse.
          const bool padded = (i % 2 == 1) != (stream.layout == ListLayout::Padded);
          dump.AddEntry(kModuleListStream, stream.at,
                        padded ? PaddedListSize(stream.records) : PlainListSize(stream.records));
        }
        break;
      case StreamPlan::Kind::EntryAt:
        if (stream.dataSizeStated) {
          dump.AddEntry(kModuleListStream, stream.at, stream.dataSize);
        } else {
          dump.AddEntry(kModuleListStream, stream.at);
        }
        break;
    }
  }
  // Edits follow every stream, so the entries whose fields Set replaces directly already exist.
  for (const Edit& edit : plan.edits) {
    dump.Set(edit.field, edit.value);
  }
  return dump;
}

DumpPlan SharedListDump(const SharedList& shared) {
  // The list: NumberOfModules, the records, and 4 bytes more for a padded reading's last.
  const std::uint32_t records = shared.records_;
  // Sized for the padded reading, which reaches past the plain reading's last record.
  Bytes list(PaddedListSize(records), 0);
  Put32(list, 0, records);
  constexpr std::uint64_t kPaddedShift = kPaddedRecords - kPlainRecords;
  for (std::uint32_t j = 0; j < records; ++j) {
    const std::uint64_t record = kPlainRecords + kRecordSize * j;
    for (std::uint64_t field = 0; field < kRecordSize; field += 4) {
      // Every 4-byte field of record j holds 0x0B000000 + j; record 3 reads 0x0B000003 throughout.
      Put32(list, record + field, 0x0B000000u + j);
    }
    if (j % shared.matchEvery_ == 0) {
      Put32(list, record + kRecordTimeDateStamp, kCrashExeStamp);  // a plain list's
    }
    // The padded reading sees each record shifted by kPaddedShift; with matchEvery_ 4, the plain
    // reading matches records 0, 4, 8 and the padded one 0, 2, 4, 6, 8.
    if (j % shared.matchEvery_ == 0 || j % shared.matchEvery_ == shared.matchEvery_ / 2) {
      Put32(list, record + kPaddedShift + kRecordTimeDateStamp, kCrashExeStamp);  // a padded list's
    }
  }
  // The list is an unlisted piece 0; only the entries pointing at it make it a module list.
  return DumpPlan{{Unlisted(std::move(list)),
                   ModuleListEntriesAt(Piece(0), shared.entries_, records, shared.first_)}};
}

PeBuilder& PeBuilder::NtHeadersAt(std::uint32_t eLfanew) {
  eLfanew_ = eLfanew;
  return *this;
}

PeBuilder& PeBuilder::Magic(std::uint16_t magic) {
  magic_ = magic;
  return *this;
}

PeBuilder& PeBuilder::Identity(std::uint32_t timeDateStamp, std::uint32_t sizeOfImage,
                               std::uint32_t checkSum) {
  timeDateStamp_ = timeDateStamp;
  sizeOfImage_ = sizeOfImage;
  checkSum_ = checkSum;
  return *this;
}

PeBuilder& PeBuilder::Length(std::uint64_t length) {
  lengthSet_ = true;
  length_ = length;
  return *this;
}

Bytes PeBuilder::Build() const {
  // IMAGE_DOS_HEADER (64 bytes), then at e_lfanew: "PE\0\0", IMAGE_FILE_HEADER (20 bytes),
  // and an optional header of 224 (PE32) or 240 (PE32+) bytes.
  // The rest of the DOS header holds a pattern, the NT headers a section-less image that
  // general PE tools can read.
  const bool plus = magic_ == 0x20B;
  const std::uint64_t optionalSize = plus ? kPe32PlusOptionalHeaderSize : kPe32OptionalHeaderSize;
  const std::uint64_t nt = eLfanew_;
  const std::uint64_t fullLength = nt + kOptionalHeader + optionalSize;
  // Never shorter than the 64-byte DOS header, even when e_lfanew is small.
  Bytes bytes(fullLength < 64 ? 64 : fullLength, 0);
  // The pattern stops at e_lfanew, so it never runs into the NT headers.
  for (std::size_t i = 0; i < 64 && i < nt; ++i) {
    bytes[i] = static_cast<std::uint8_t>(0x90 + i);
  }
  Put16(bytes, 0, 0x5A4D);                       // "MZ"
  Put32(bytes, nt + 0, 0x00004550);              // "PE\0\0"
  Put16(bytes, nt + 4, plus ? 0x8664 : 0x014C);  // Machine
  Put32(bytes, nt + kFileTimeDateStamp, timeDateStamp_);
  Put16(bytes, nt + 20, static_cast<std::uint16_t>(optionalSize));
  Put16(bytes, nt + 22, plus ? 0x0022 : 0x0102);  // Characteristics: executable
  const std::uint64_t optional = nt + kOptionalHeader;
  Put16(bytes, optional + 0, magic_);
  Put32(bytes, optional + 32, 0x1000);  // SectionAlignment
  Put32(bytes, optional + 36, 0x200);   // FileAlignment
  Put16(bytes, optional + 40, 6);       // MajorOperatingSystemVersion
  Put16(bytes, optional + 48, 6);       // MajorSubsystemVersion
  Put32(bytes, nt + kOptionalSizeOfImage, sizeOfImage_);
  Put32(bytes, optional + 60, 0x200);  // SizeOfHeaders
  Put32(bytes, nt + kOptionalCheckSum, checkSum_);
  Put16(bytes, optional + 68, 3);                  // Subsystem: console
  // PE32+ has wider fields before NumberOfRvaAndSizes, so the field sits 16 bytes further on.
  Put32(bytes, optional + (plus ? 108 : 92), 16);  // NumberOfRvaAndSizes
  // Last, so that it wins where tiny images overlap the NT headers with the DOS header.
  Put32(bytes, kELfanew, eLfanew_);
  if (lengthSet_) {
    // Applied after all headers are written, so a short length can cut header fields off.
    bytes.resize(length_, 0);
  }
  return bytes;
}

ThirdPageFile ExecutableWithHeadersOnTheThirdPage(std::uint64_t page) {
  // The third page begins at 2 * page; with page 4096 the NT headers start at offset 8192.
  return {PeBuilder().NtHeadersAt(static_cast<std::uint32_t>(2 * page)).Build(), 2 * page};
}

ThirdPageFile DumpWithListOnTheThirdPage(std::uint64_t page) {
  MinidumpBuilder dump;
  dump.AddStream(kSystemInfoStream, Bytes(2 * page, 0x11))
      .AddModuleList({TestModule{kCrashExeStamp}});
  // The system info stream of 2 * page bytes comes first, pushing the module list after it; the
  // second value is that list's offset, taken from entry 1's RVA.
  return {dump.Build(), dump.Offset(Stream(1))};
}

}  // namespace corvinade::test
