/*
 * Reads back the module records that a real writer put in a dump, on top of the reference walk's
 * list reading, and rejects anything a plain writer would not write. Small helpers count records
 * by TimeDateStamp, pick a stamp that no record carries, and place files in a folder that any user
 * may write.
 */
#include "tests/support/real_writers.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "tests/support/reference_walk.h"

namespace corvinade::test {

// The module records of every module list of `dump`. The writers here write plain lists,
// and every structure lies within the file; anything else throws.
std::vector<ModuleRecord> ReadModules(const Bytes& dump) {
  const std::runtime_error unexpected("the dump is not what the writer should have written");
  auto need = [&](std::uint64_t offset, std::uint64_t width) {
    if (offset > dump.size() || width > dump.size() - offset) {
      throw unexpected;
    }
  };
  const std::optional<std::vector<ListReading>> lists = ReadModuleLists(dump);
  if (!lists) {
    throw unexpected;
  }
  std::vector<ModuleRecord> modules;
  for (const ListReading& list : *lists) {
    // Any DataSize other than a plain list's for this count throws.
    if (list.dataSize != PlainListSize(list.numberOfModules)) {
      throw std::runtime_error("a module list that is not plain");
    }
    for (std::uint32_t j = 0; j < list.numberOfModules; ++j) {
      const std::uint64_t record = list.Record(j);
      ModuleRecord module{record, Get32(dump, record + kRecordSizeOfImage),
                          Get32(dump, record + kRecordCheckSum),
                          Get32(dump, record + kRecordTimeDateStamp), ""};
      // MINIDUMP_STRING: a length in bytes, then UTF-16.
      const std::uint32_t name = Get32(dump, record + kRecordModuleNameRva);
      need(name, 4);
      const std::uint32_t length = Get32(dump, name);
      need(name + 4, length);
      std::string path;
      // Only whole UTF-16 units are read, and an odd last byte is dropped: length 10 gives k = 0,
      // 2, 4, 6, 8. Units of 0x80 and above become '?'.
      for (std::uint32_t k = 0; k + 1 < length; k += 2) {
        const unsigned unit = dump[name + 4 + k] | (dump[name + 5 + k] << 8);
        path += unit < 0x80 ? static_cast<char>(unit) : '?';
      }
      // With no separator, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path
      // stays; "C:\\m\\lib.so" gives "lib.so".
      module.name = path.substr(path.find_last_of("/\\") + 1);
      modules.push_back(module);
    }
  }
  return modules;
}

std::size_t CountStamp(const std::vector<ModuleRecord>& modules, std::uint32_t stamp) {
  return static_cast<std::size_t>(
      std::count_if(modules.begin(), modules.end(),
                    [stamp](const ModuleRecord& module) { return module.timeDateStamp == stamp; }));
}

std::uint32_t AbsentStamp(const std::vector<ModuleRecord>& modules) {
  // Counts up from a fixed start, wrapping past the top, until no record carries the stamp.
  std::uint32_t stamp = 0x0BAD5EED;
  while (CountStamp(modules, stamp) != 0) {
    ++stamp;
  }
  return stamp;
}

// Opened to every user, so an unprivileged writer can create files here.
SharedDir::SharedDir() {
  ::chmod(dir.Path().c_str(), 0777);
}

std::string SharedDir::Add(const std::string& name, const Bytes& bytes) const {
  const std::string path = dir / name;
  WriteFile(path, bytes);
  ::chmod(path.c_str(), 0666);
  return path;
}

}  // namespace corvinade::test
