// What the tests of real dump writers share: a reader of the module records that a writer
// wrote, and a folder that the Windows tool can write to. The writers are Wine's
// MiniDumpWriteDump (real_writer_wine_test.cpp) and LLDB's (real_writer_lldb_test.cpp).
#ifndef CORVINADE_TESTS_SUPPORT_REAL_WRITERS_H
#define CORVINADE_TESTS_SUPPORT_REAL_WRITERS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/builders.h"
#include "tests/support/test_files.h"

namespace corvinade::test {

// A module record of a dump, as a reader of the format sees it, with its name.
struct ModuleRecord {
  std::uint64_t offset;
  std::uint32_t sizeOfImage;
  std::uint32_t checkSum;
  std::uint32_t timeDateStamp;
  std::string name;  // the file-name part of the module's path, as ASCII
};

// The module records of every module list of `dump`. The writers here write plain lists,
// and every structure lies within the file; anything else throws.
std::vector<ModuleRecord> ReadModules(const Bytes& dump);

std::size_t CountStamp(const std::vector<ModuleRecord>& modules, std::uint32_t stamp);
// A stamp that no record of `modules` carries.
std::uint32_t AbsentStamp(const std::vector<ModuleRecord>& modules);

// A scratch folder that the Windows tool can write to: Wine runs it as an unprivileged
// user when the tests run as root.
struct SharedDir {
  TempDir dir;
  SharedDir();
  std::string Add(const std::string& name, const Bytes& bytes) const;
};

}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_SUPPORT_REAL_WRITERS_H
