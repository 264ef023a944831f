/*
 * Names the structure under a byte offset of a minidump or PE file, and reports where two byte
 * vectors differ. DescribeOffset chooses a reading from the file's first bytes and passes the
 * offset to DescribeInDump or DescribeInExecutable. Those read the file's own header, directory
 * and e_lfanew, so a cut or edited file is described by what it states. Difference walks both
 * files, groups differing bytes into runs within one field of `expected`, and names each run with
 * DescribeOffset.
 */
#include "tests/support/dump_diff.h"

#include <algorithm>
#include <cstdio>

namespace corvinade::test {
namespace {

// True when `width` bytes from `at` lie in the file; subtracting only after checking `at` keeps
// the sum from overflowing. With 10 bytes, `at` 8 and `width` 4 it is false.
bool Fits(const Bytes& file, std::uint64_t at, std::uint64_t width) {
  return at <= file.size() && width <= file.size() - at;
}

std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// Names the record field that holds byte `within` of a record. For example, 17 falls in 16..19,
// TimeDateStamp, and anything from 24 on is the trailing version and debug part.
const char* RecordField(std::uint64_t within) {
  if (within < kRecordSizeOfImage)
    return "BaseOfImage";
  if (within < kRecordCheckSum)
    return "SizeOfImage";
  if (within < kRecordTimeDateStamp)
    return "CheckSum";
  if (within < kRecordModuleNameRva)
    return "TimeDateStamp";
  if (within < kRecordModuleNameRva + 4)
    return "ModuleNameRva";
  return "version and debug information";
}

std::string DescribeInDump(const Bytes& dump, std::uint64_t offset) {
  // One name for each 4 bytes of the 32-byte header, so offset / 4 indexes it; Flags is 8 bytes
  // and takes two slots.
  static const char* const kHeaderFields[] = {
      "Signature", "Version",       "NumberOfStreams", "StreamDirectoryRva",
      "CheckSum",  "TimeDateStamp", "Flags",           "Flags"};
  if (offset < kHeaderSize) {
    return std::string("header, ") + kHeaderFields[offset / 4];
  }
  std::vector<std::string> found;
  const std::uint64_t streams = Get32(dump, kNumberOfStreams);
  const std::uint64_t directory = Get32(dump, kStreamDirectoryRva);
  // Only entries lying wholly in the file are read, so a NumberOfStreams or StreamDirectoryRva
  // that overshoots the file cannot send Get32 past its end.
  const std::uint64_t fit =
      directory > dump.size() ? 0 : std::min(streams, (dump.size() - directory) / kEntrySize);
  if (offset >= directory && offset < directory + kEntrySize * fit) {
    static const char* const kEntryFields[] = {"StreamType", "DataSize", "Rva"};
    const std::uint64_t entry = (offset - directory) / kEntrySize;
    found.push_back("directory entry " + std::to_string(entry) + ", " +
                    kEntryFields[(offset - directory) % kEntrySize / 4]);
  }
  std::size_t more = 0;
  for (std::uint64_t i = 0; i < fit; ++i) {
    const std::uint64_t entry = directory + kEntrySize * i;
    const std::uint64_t rva = Get32(dump, entry + kEntryRva);
    // Only module list entries whose Rva leaves room for a count, and lies at or before the
    // offset, can hold it.
    if (Get32(dump, entry) != kModuleListStream || !Fits(dump, rva, 4) || offset < rva) {
      continue;
    }
    const std::uint32_t count = Get32(dump, rva);
    // A list reads as padded when its entry's DataSize equals a padded list of its own count, so
    // two entries naming one list may place its records 4 bytes apart.
    const bool padded = Get32(dump, entry + kEntryDataSize) == PaddedListSize(count);
    const std::uint64_t first = rva + (padded ? kPaddedRecords : kPlainRecords);
    const std::string list = "entry " + std::to_string(i) + "'s module list, ";
    std::string here;
    if (offset < rva + 4) {
      here = list + "NumberOfModules";
    } else if (offset < first) {
      here = list + "padding";
    } else if ((offset - first) / kRecordSize < count) {
      const std::uint64_t record = (offset - first) / kRecordSize;
      here = list + "record " + std::to_string(record) + ", " +
             RecordField((offset - first) % kRecordSize);
    }
    if (!here.empty()) {
      // At most three places are named, the directory entry included; the rest are only counted.
      if (found.size() < 3) {
        found.push_back(here);
      } else {
        ++more;
      }
    }
  }
  if (found.empty()) {
    return "no header, directory entry or module list";
  }
  std::string text = found[0];
  for (std::size_t i = 1; i < found.size(); ++i) {
    text += "; " + found[i];
  }
  if (more > 0) {
    text += "; and " + std::to_string(more) + " more lists";
  }
  return text;
}

std::string DescribeInExecutable(const Bytes& exe, std::uint64_t offset) {
  if (offset < 2)
    return "DOS header, e_magic";
  // e_lfanew is named before the file is checked to hold it.
  if (offset >= kELfanew && offset < kELfanew + 4)
    return "DOS header, e_lfanew";
  if (!Fits(exe, kELfanew, 4))
    return "DOS header";
  const std::uint64_t nt = Get32(exe, kELfanew);
  const struct {
    std::uint64_t at;
    const char* name;
  } fields[] = {{0, "NT headers, Signature"},
                {kFileTimeDateStamp, "file header, TimeDateStamp"},
                {kOptionalSizeOfImage, "optional header, SizeOfImage"},
                {kOptionalCheckSum, "optional header, CheckSum"}};
  for (const auto& field : fields) {
    if (offset >= nt + field.at && offset < nt + field.at + 4) {
      return field.name;
    }
  }
  // Magic is the optional header's first 2 bytes.
  if (offset >= nt + kOptionalHeader && offset < nt + kOptionalHeader + 2) {
    return "optional header, Magic";
  }
  return "no identity field";
}

}  // namespace

std::string DescribeOffset(const Bytes& file, std::uint64_t offset) {
  // Requires a whole header, which DescribeInDump reads without checking, and the minidump
  // signature read little-endian.
  if (Fits(file, 0, kHeaderSize) && Get32(file, 0) == 0x504D444D) {
    return DescribeInDump(file, offset);
  }
  if (Fits(file, 0, 2) && file[0] == 'M' && file[1] == 'Z') {
    return DescribeInExecutable(file, offset);
  }
  return "a file that is neither a minidump nor an executable";
}

std::string Difference(const Bytes& actual, const Bytes& expected) {
  constexpr int kShown = 6;
  std::string text;
  if (actual.size() != expected.size()) {
    text += "the file has " + std::to_string(actual.size()) + " bytes; it must have " +
            std::to_string(expected.size()) + "\n";
  }
  const std::uint64_t common = std::min(actual.size(), expected.size());
  std::uint64_t differing = 0;
  std::uint64_t notShown = 0;
  int shown = 0;
  for (std::uint64_t at = 0; at < common;) {
    if (actual[at] == expected[at]) {
      ++at;
      continue;
    }
    // After six runs, differing bytes are only counted, one at a time.
    if (shown == kShown) {
      // Only counted: naming a field walks the whole directory.
      ++differing;
      ++notShown;
      ++at;
      continue;
    }
    // A run of differing bytes within one field.
    const std::string field = DescribeOffset(expected, at);
    std::uint64_t end = at + 1;
    // A run ends at a matching byte, at 8 bytes, or where the field's name changes. For example,
    // if the directory starts at 0x20 and bytes 0x20..0x27 differ, StreamType and DataSize come
    // out as two lines of 4 bytes.
    while (end < common && actual[end] != expected[end] && end - at < 8 &&
           DescribeOffset(expected, end) == field) {
      ++end;
    }
    differing += end - at;
    ++shown;
    std::string was, must;
    for (std::uint64_t b = at; b < end; ++b) {
      char pair[4];
      std::snprintf(pair, sizeof pair, " %02X", actual[b]);
      was += pair;
      std::snprintf(pair, sizeof pair, " %02X", expected[b]);
      must += pair;
    }
    text += "at " + Hex(at) + " (" + field + "):" + was + ", must be" + must + "\n";
    at = end;
  }
  if (notShown > 0) {
    text += "and " + std::to_string(notShown) + " bytes more\n";
  }
  if (!text.empty()) {
    // The total counts every differing byte of the common length, shown or not, so a size
    // difference alone reads "0 bytes differ" followed by the size line.
    text = std::to_string(differing) + " bytes differ\n" + text;
  }
  return text;
}

}  // namespace corvinade::test
