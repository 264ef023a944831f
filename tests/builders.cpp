/*
 * Test builders that lay out minidump and PE executable images as byte vectors. MinidumpBuilder
 * records pieces (raw bytes or module lists), directory entries and 32-bit patches, each referring
 * to a piece by Label. Build then writes the header, places the pieces, fills the directory,
 * appends module names and applies the patches last. PeBuilder writes the header fields the
 * identity reader uses and can cut or pad the file to a chosen length.
 */
#include "tests/builders.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace corvinade::test {

// Little-endian, low byte first. at() throws std::out_of_range if either byte lies past the end,
// so a test that writes beyond its buffer fails instead of growing it.
void Put16(Bytes& bytes, std::uint64_t offset, std::uint16_t value) {
  bytes.at(offset) = static_cast<std::uint8_t>(value);
  bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void Put32(Bytes& bytes, std::uint64_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

std::uint32_t Get32(const Bytes& bytes, std::uint64_t offset) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    value |= std::uint32_t{bytes.at(offset + i)} << (8 * i);
  }
  return value;
}

namespace {

void Put64(Bytes& bytes, std::uint64_t offset, std::uint64_t value) {
  Put32(bytes, offset, static_cast<std::uint32_t>(value));
  Put32(bytes, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace

MinidumpBuilder::Label MinidumpBuilder::Append(Bytes bytes) {
  return AppendAt(kNext, std::move(bytes));
}

// Where `at` lies is checked only by Build. The label names the piece by its index in append
// order.
MinidumpBuilder::Label MinidumpBuilder::AppendAt(std::uint64_t at, Bytes bytes) {
  Piece piece;
  piece.bytes = std::move(bytes);
  piece.at = at;
  pieces_.push_back(std::move(piece));
  return Label{pieces_.size() - 1};
}

MinidumpBuilder::Label MinidumpBuilder::AppendModuleList(std::vector<TestModule> modules,
                                                         bool padded) {
  // A padded list leaves a gap after NumberOfModules, so its records start later. Record i begins
  // at first + kRecordSize * i within the list.
  const std::uint64_t first = padded ? kPaddedRecords : kPlainRecords;
  Piece list;
  list.bytes = Bytes(first + kRecordSize * modules.size(), 0);
  list.moduleList = true;
  Put32(list.bytes, 0, static_cast<std::uint32_t>(modules.size()));
  if (padded) {
    Put32(list.bytes, 4, 0xDDDDDDDD);
  }
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const std::uint64_t record = first + kRecordSize * i;
    list.recordStarts.push_back(record);
    // Fields the product never touches get values that differ per record and per field.
    for (std::uint64_t b = 0; b < kRecordSize; ++b) {
      list.bytes[record + b] = static_cast<std::uint8_t>(0x40 + 3 * i + b);
    }
    // Bases are 1 MiB apart; for example, record 2 gets 0x00007FF6ADA50000 + 0x200000.
    Put64(list.bytes, record + 0, 0x00007FF6ADA50000ull + (i << 20));  // BaseOfImage
    Put32(list.bytes, record + kRecordSizeOfImage, modules[i].sizeOfImage);
    Put32(list.bytes, record + kRecordCheckSum, modules[i].checkSum);
    Put32(list.bytes, record + kRecordTimeDateStamp, modules[i].timeDateStamp);
    // With a name, the bytes from ModuleNameRva to the record's end are zeroed, and Build later
    // stores the name's offset there. Without one the filler stays, RVA field included.
    if (!modules[i].name.empty()) {
      std::fill(list.bytes.begin() + record + kRecordModuleNameRva,
                list.bytes.begin() + record + kRecordSize, 0);
    }
    // Pushed for every record, empty or not, so names[m] lines up with recordStarts[m].
    list.names.push_back(modules[i].name);
  }
  pieces_.push_back(std::move(list));
  return Label{pieces_.size() - 1};
}

// Entries go into the directory in call order. dataSize is kept as given, so a test can declare a
// size that disagrees with the piece.
MinidumpBuilder& MinidumpBuilder::Entry(std::uint32_t type, std::uint32_t dataSize, Label at) {
  entries_.push_back(DirectoryEntry{type, dataSize, at});
  return *this;
}

MinidumpBuilder& MinidumpBuilder::Put32At(Label at, std::uint32_t value) {
  values_.push_back(Value{at, value});
  return *this;
}

MinidumpBuilder& MinidumpBuilder::AddModuleList(std::vector<TestModule> modules, bool padded) {
  // count is taken first because modules is moved on the next line.
  const std::size_t count = modules.size();
  const Label list = AppendModuleList(std::move(modules), padded);
  return Entry(kModuleListStream, padded ? PaddedListSize(count) : PlainListSize(count), list);
}

MinidumpBuilder& MinidumpBuilder::AddStream(std::uint32_t type, Bytes data) {
  const std::uint32_t size = static_cast<std::uint32_t>(data.size());
  return Entry(type, size, Append(std::move(data)));
}

Bytes MinidumpBuilder::Build() {
  // The header, then the directory, then the pieces one after another, each at its own
  // offset where it has one.
  Bytes bytes(DirectoryEntryOffset(entries_.size()), 0);
  Put32(bytes, 0, 0x504D444D);  // "MDMP"
  Put32(bytes, 4, 0x0000A793);  // Version
  Put32(bytes, kNumberOfStreams, static_cast<std::uint32_t>(entries_.size()));
  // The directory begins right after the header. The buffer was sized to end where one more entry
  // would begin, which is the directory's end.
  Put32(bytes, kStreamDirectoryRva, static_cast<std::uint32_t>(kHeaderSize));
  Put32(bytes, 16, 0x1234ABCD);             // CheckSum
  Put32(bytes, 20, 0x5E5E5E5E);             // TimeDateStamp
  Put64(bytes, 24, 0x0000000000001234ull);  // Flags

  // Offsets are recomputed on every Build, and Offset, StreamOffset and RecordOffset read them, so
  // those calls need a Build first.
  pieceOffsets_.clear();
  for (const Piece& piece : pieces_) {
    if (piece.at != kNext) {
      // For example, with 100 bytes laid out, a piece asking for 120 is preceded by 20 zero bytes,
      // and one asking for 96 throws.
      if (piece.at < bytes.size()) {
        throw std::logic_error("a piece's offset lies inside what is laid out before it");
      }
      bytes.resize(piece.at, 0);
    }
    pieceOffsets_.push_back(bytes.size());
    bytes.insert(bytes.end(), piece.bytes.begin(), piece.bytes.end());
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const std::uint64_t entry = DirectoryEntryOffset(i);
    Put32(bytes, entry + 0, entries_[i].type);
    Put32(bytes, entry + kEntryDataSize, entries_[i].dataSize);
    Put32(bytes, entry + kEntryRva, static_cast<std::uint32_t>(Offset(entries_[i].at)));
  }
  // Module names, as MINIDUMP_STRINGs (byte length, UTF-16LE, NUL) after the pieces.
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    for (std::size_t m = 0; m < pieces_[i].names.size(); ++m) {
      const std::u16string& name = pieces_[i].names[m];
      // A record without a name keeps its filler in the ModuleNameRva field.
      if (name.empty()) {
        continue;
      }
      // For example, the name "ab" takes 10 bytes: the length field holding 4, four UTF-16 bytes,
      // and a two-byte NUL that the length does not count.
      const std::uint64_t at = bytes.size();
      bytes.resize(at + 4 + 2 * name.size() + 2, 0);
      Put32(bytes, at, static_cast<std::uint32_t>(2 * name.size()));
      for (std::size_t c = 0; c < name.size(); ++c) {
        Put16(bytes, at + 4 + 2 * c, static_cast<std::uint16_t>(name[c]));
      }
      Put32(bytes, pieceOffsets_[i] + pieces_[i].recordStarts[m] + kRecordModuleNameRva,
            static_cast<std::uint32_t>(at));
    }
  }
  // Patches come last, so they overwrite any header, directory, record or name bytes at the same
  // place.
  for (const Value& value : values_) {
    Put32(bytes, Offset(value.at), value.value);
  }
  return bytes;
}

// distance is signed, so a label can point before its piece. at() throws for a piece index that
// Build has not laid out.
std::uint64_t MinidumpBuilder::Offset(Label label) const {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(pieceOffsets_.at(label.piece)) +
                                    label.distance);
}

std::uint64_t MinidumpBuilder::StreamOffset(std::size_t entry) const {
  return Offset(entries_.at(entry).at);
}

std::uint64_t MinidumpBuilder::RecordOffset(std::size_t list, std::size_t module) const {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    // seen counts module-list pieces only, because the && skips the increment for other pieces. So
    // `list` is an index among module lists in append order.
    if (pieces_[i].moduleList && seen++ == list) {
      return pieceOffsets_.at(i) + pieces_[i].recordStarts.at(module);
    }
  }
  throw std::out_of_range("no such module list");
}

// One list piece is shared by `entries` directory entries whose declared sizes alternate between
// the plain and the padded reading. The same bytes are thus read with two record alignments.
Bytes SharedListDump(std::uint32_t entries, std::uint32_t records, std::uint32_t stamp,
                     std::uint32_t matchEvery, bool paddedFirst) {
  // The list: NumberOfModules, the records, and 4 bytes more for a padded reading's last.
  Bytes list(PaddedListSize(records), 0);
  Put32(list, 0, records);
  constexpr std::uint64_t kPaddedShift = kPaddedRecords - kPlainRecords;
  for (std::uint32_t j = 0; j < records; ++j) {
    const std::uint64_t record = kPlainRecords + kRecordSize * j;
    for (std::uint64_t field = 0; field < kRecordSize; field += 4) {
      Put32(list, record + field, 0x0B000000u + j);
    }
    // For example, with matchEvery 4, a plain reading finds the stamp in records 0 and 4, and a
    // padded reading in records 0, 2, 4 and 6.
    if (j % matchEvery == 0) {
      Put32(list, record + kRecordTimeDateStamp, stamp);  // a plain list's
    }
    if (j % matchEvery == 0 || j % matchEvery == matchEvery / 2) {
      Put32(list, record + kPaddedShift + kRecordTimeDateStamp, stamp);  // a padded list's
    }
  }
  MinidumpBuilder dump;
  const MinidumpBuilder::Label at = dump.Append(std::move(list));
  for (std::uint32_t i = 0; i < entries; ++i) {
    // With paddedFirst true, entries 0, 2, 4 and so on are padded. With false, entries 1, 3, 5 and
    // so on are.
    const bool padded = (i % 2 == 1) != paddedFirst;
    dump.Entry(kModuleListStream, padded ? PaddedListSize(records) : PlainListSize(records), at);
  }
  return dump.Build();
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
  // Only 0x20B selects the PE32+ sizes and fields; any other magic, valid or not, gets the PE32
  // layout.
  const std::uint64_t optionalSize = plus ? kPe32PlusOptionalHeaderSize : kPe32OptionalHeaderSize;
  const std::uint64_t nt = eLfanew_;
  const std::uint64_t fullLength = nt + kOptionalHeader + optionalSize;
  Bytes bytes(fullLength < 64 ? 64 : fullLength, 0);
  // The pattern stops at nt, so it never covers NT headers that begin inside the DOS header.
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
  Put32(bytes, optional + (plus ? 108 : 92), 16);  // NumberOfRvaAndSizes
  // Last, so that it wins where tiny images overlap the NT headers with the DOS header.
  Put32(bytes, kELfanew, eLfanew_);
  // Applied after every write: a shorter length cuts header fields off, and a longer one pads with
  // zeros.
  if (lengthSet_) {
    bytes.resize(length_, 0);
  }
  return bytes;
}

ThirdPageFile StructuresOnTheThirdPage(bool executable, std::uint64_t page) {
  // The NT headers start at 2 * page, on the third page, and that offset is returned.
  if (executable) {
    return {PeBuilder().NtHeadersAt(static_cast<std::uint32_t>(2 * page)).Build(), 2 * page};
  }
  // The system-info stream's 2 * page bytes push the module list, appended after it, past the
  // header, the directory and the first two pages.
  MinidumpBuilder builder;
  builder.AddStream(kSystemInfoStream, Bytes(2 * page, 0x11))
      .AddModuleList({TestModule{0x5AB38077}});
  Bytes bytes = builder.Build();
  // StreamOffset(1), the module list's entry, is read only after Build, which it needs.
  return {std::move(bytes), builder.StreamOffset(1)};
}

}  // namespace corvinade::test
