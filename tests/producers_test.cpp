// Dumps that real writers made at test time, not files of ours or of anyone's test data:
//
// - Wine's MiniDumpWriteDump, run by corvinade_dump_writer.exe (dump_writer_win32.cpp) on
//   a child process with a DLL of ours loaded, for six dump types. A test fixture writes
//   them once per test run into the build folder.
// - LLDB's minidump writer, on a live Linux process started here.
//
// The real-world fact each row rests on: the tool, given the module's own file, gives back
// the record that the writer wrote, and changes nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/builders.h"
#include "tests/cannot_run_here.h"
#include "tests/deadline.h"
#include "tests/processes.h"
#include "tests/reference_walk.h"
#include "tests/table.h"
#include "tests/test_files.h"
#include "tests/tool_scene.h"

extern char** environ;

namespace corvinade::test {
namespace {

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
      for (std::uint32_t k = 0; k + 1 < length; k += 2) {
        const unsigned unit = dump[name + 4 + k] | (dump[name + 5 + k] << 8);
        path += unit < 0x80 ? static_cast<char>(unit) : '?';
      }
      module.name = path.substr(path.find_last_of("/\\") + 1);
      modules.push_back(module);
    }
  }
  return modules;
}

// LLVM's obj2yaml reading of the dump at `path`, an independent reader of the format; ""
// where obj2yaml was not found.
std::string ReadBackWithLlvm(const std::string& path) {
  if (Found("obj2yaml").empty()) {
    return "";
  }
  const ProcessResult result = RunProgram({Found("obj2yaml"), path});
  if (result.exitStatus != 0) {
    throw std::runtime_error("obj2yaml could not read " + path + ": " + result.standardError);
  }
  return result.standardOutput;
}

// The lines of obj2yaml's reading, without the "Size of Image" and "Checksum" lines of the
// record of module `name`, which go to `removed`.
std::vector<std::string> WithoutIdentityOf(const std::string& yaml, const std::string& name,
                                           std::vector<std::string>& removed) {
  std::vector<std::string> lines;
  std::istringstream in(yaml);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t item = lines[i].find("- Base of Image:");
    if (item == std::string::npos) {
      kept.push_back(lines[i]);
      continue;
    }
    // A module record: its lines are indented past its dash.
    std::size_t end = i + 1;
    while (end < lines.size() && lines[end].find_first_not_of(' ') > item) {
      ++end;
    }
    bool named = false;
    for (std::size_t k = i; k < end; ++k) {
      named = named || (lines[k].find("Module Name:") != std::string::npos &&
                        lines[k].find("\\" + name + "'") != std::string::npos);
    }
    for (std::size_t k = i; k < end; ++k) {
      const std::size_t text = lines[k].find_first_not_of(" -");
      const bool identity = lines[k].compare(text, 14, "Size of Image:") == 0 ||
                            lines[k].compare(text, 9, "Checksum:") == 0;
      (named && identity ? removed : kept).push_back(lines[k]);
    }
    i = end - 1;
  }
  return kept;
}

std::string Hex(std::uint32_t value) {
  std::ostringstream out;
  out << "0x" << std::uppercase << std::hex << value;
  return out.str();
}

std::size_t CountStamp(const std::vector<ModuleRecord>& modules, std::uint32_t stamp) {
  return static_cast<std::size_t>(
      std::count_if(modules.begin(), modules.end(),
                    [stamp](const ModuleRecord& module) { return module.timeDateStamp == stamp; }));
}

// A stamp that no record of `modules` carries.
std::uint32_t AbsentStamp(const std::vector<ModuleRecord>& modules) {
  std::uint32_t stamp = 0x0BAD5EED;
  while (CountStamp(modules, stamp) != 0) {
    ++stamp;
  }
  return stamp;
}

// A scratch folder that the Windows tool can write to: Wine runs it as an unprivileged
// user when the tests run as root.
struct SharedDir {
  TempDir dir;
  SharedDir() { ::chmod(dir.Path().c_str(), 0777); }
  std::string Add(const std::string& name, const Bytes& bytes) const {
    const std::string path = dir / name;
    WriteFile(path, bytes);
    ::chmod(path.c_str(), 0666);
    return path;
  }
};

// The Windows tool's banner: the same text, with Windows line breaks.
std::string WindowsBanner() {
  std::string banner;
  for (const char character : kBanner) {
    banner += character == '\n' ? std::string("\r\n") : std::string(1, character);
  }
  return banner;
}

// ---- Wine's MiniDumpWriteDump ------------------------------------------------------------

const std::string kWindowsBuild = CORVINADE_WINDOWS_BUILD_DIR;
const std::string kWindowsDumps = CORVINADE_WINDOWS_DUMPS_DIR;

// A way to run the tool: the Windows tool under Wine, or this build's.
struct Runner {
  const char* name;
  bool windows;
};

ProcessResult RunToolWith(const Runner& runner, const std::string& dump, const std::string& exe) {
  if (!runner.windows) {
    return RunToolProgram({ToolPath(), dump, exe});
  }
  // Under Wine, drive Z: is the Linux root.
  return RunToolProgram({kWindowsBuild + "/run-under-wine.sh", kWindowsBuild + "/corvinade.exe",
                         "Z:" + dump, "Z:" + exe});
}

// What the writer said of each dump type: "ok", or "refused" and the error.
std::string WriterStatus(const std::string& type) {
  std::ifstream list(kWindowsDumps + "/dumps.txt");
  std::string line;
  while (std::getline(list, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();  // a Windows text file
    }
    if (line.rfind(type + " ", 0) == 0) {
      return line.substr(type.size() + 1);
    }
  }
  return "";
}

// A dump type, as the writer program takes it.
struct DumpType : Row {
  const char* type;
};

class WineWriterTest : public testing::TestWithParam<DumpType> {};

// In a copy of the dump, the records of the writer's executable and of the DLL get
// another SizeOfImage and CheckSum, as re-signing or post-processing would leave them. The
// tool, given the executable and then the DLL, must give back the writer's file byte for
// byte: the Windows tool under Wine and this build's alike. An executable of another build
// (another stamp) is not found, and changes nothing.
TEST_P(WineWriterTest, ToolRestoresTheWritersRecordsAndNothingElse) {
  if (kWindowsBuild.empty()) {
    CORVINADE_CANNOT_RUN_HERE("windows-build") << CORVINADE_WINDOWS_MISSING;
  }
  AllowSlowTest();
  const std::string type = GetParam().type;
  const std::string status = WriterStatus(type);
  ASSERT_NE(status, "") << "no word from the writer about " << type << " in " << kWindowsDumps
                        << "/dumps.txt: did the fixture producers.WriteWindowsDumps run?";
  if (status != "ok") {
    CORVINADE_CANNOT_RUN_HERE("wine-dump-type") << "Wine refused this dump type: " << status;
  }
  const Bytes original = ReadFile(kWindowsDumps + "/" + type + ".dmp");
  const std::vector<ModuleRecord> modules = ReadModules(original);
  const std::string exePath = kWindowsBuild + "/tests/corvinade_dump_writer.exe";
  const std::string dllPath = kWindowsBuild + "/tests/corvinade_test_module.dll";
  // What the row needs from Wine's dump: one record for each of our two modules, whose
  // stamps no other record carries.
  std::vector<ModuleRecord> ours;
  for (const char* name : {"corvinade_dump_writer.exe", "corvinade_test_module.dll"}) {
    auto found = std::find_if(modules.begin(), modules.end(),
                              [&](const ModuleRecord& module) { return module.name == name; });
    if (found == modules.end() || CountStamp(modules, found->timeDateStamp) != 1) {
      CORVINADE_CANNOT_RUN_HERE("wine-dump-type")
          << "Wine's " << type << " dump has no record of " << name
          << " with a stamp of its own, so the tool cannot be checked on it";
    }
    ours.push_back(*found);
  }
  Bytes altered = original;
  for (const ModuleRecord& module : ours) {
    Put32(altered, module.offset + kRecordSizeOfImage, module.sizeOfImage + 0x1000);
    Put32(altered, module.offset + kRecordCheckSum, module.checkSum ^ 0x00C0FFEE);
  }
  const Bytes otherBuild = PeBuilder().Identity(AbsentStamp(modules), 0x9000, 0x1234).Build();

  for (const Runner& runner :
       {Runner{"the Windows tool", true}, Runner{"this build's tool", false}}) {
    SCOPED_TRACE(runner.name);
    const std::string banner = runner.windows ? WindowsBanner() : kBanner;
    SharedDir dir;
    const std::string dump = dir.Add(type + ".dmp", altered);
    for (const std::string& module : {exePath, dllPath}) {
      const ProcessResult result = RunToolWith(runner, dump, module);
      EXPECT_EQ(result.standardOutput, banner + kUpdated);
      EXPECT_EQ(result.exitStatus, 0);
    }
    EXPECT_TRUE(ReadFile(dump) == original) << "the writer's file did not come back";

    const std::string other = dir.Add("other.exe", otherBuild);
    const ProcessResult result = RunToolWith(runner, dump, other);
    EXPECT_EQ(result.standardOutput, banner + NotFound("other.exe"));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(ReadFile(dump) == original) << "a dump without a match must not change";
  }

  // An independent reader's view of a patched dump: LLVM's obj2yaml must see the new size
  // and checksum in the executable's record, and every other record and stream as before.
  SharedDir dir;
  const std::string dump = dir.Add(type + ".dmp", original);
  const std::string before = ReadBackWithLlvm(dump);
  if (before.empty()) {
    CORVINADE_CANNOT_RUN_HERE("obj2yaml")
        << "The tool's checks above ran, but the patched dump was not read back.";
  }
  const std::uint32_t size = 0x00ADA000;
  const std::uint32_t checkSum = 0x00B1054D;
  const std::string patch =
      dir.Add("patch.exe", PeBuilder().Identity(ours[0].timeDateStamp, size, checkSum).Build());
  EXPECT_EQ(RunToolProgram({ToolPath(), dump, patch}).standardOutput, kBanner + kUpdated);
  std::vector<std::string> removedBefore;
  std::vector<std::string> removedAfter;
  const std::vector<std::string> keptBefore =
      WithoutIdentityOf(before, ours[0].name, removedBefore);
  const std::vector<std::string> keptAfter =
      WithoutIdentityOf(ReadBackWithLlvm(dump), ours[0].name, removedAfter);
  ASSERT_EQ(removedAfter.size(), 2u);
  EXPECT_NE(removedAfter[0].find("Size of Image:   " + Hex(size)), std::string::npos)
      << removedAfter[0];
  EXPECT_NE(removedAfter[1].find("Checksum:        " + Hex(checkSum)), std::string::npos)
      << removedAfter[1];
  // Every other line is as it was, but for a hex dump that shows the file's bytes where
  // the record lies, which then shows the record's new eight bytes: obj2yaml shows a
  // thread's stack whose memory has RVA 0, as in a full-memory dump, as the file's first
  // bytes.
  auto hexBytes = [](std::uint32_t low, std::uint32_t high) {
    std::ostringstream out;
    for (const std::uint32_t value : {low, high}) {
      for (int shift = 0; shift < 32; shift += 8) {
        out << std::uppercase << std::hex << ((value >> shift & 0xFF) < 16 ? "0" : "")
            << (value >> shift & 0xFF);
      }
    }
    return out.str();
  };
  const std::string oldBytes = hexBytes(ours[0].sizeOfImage, ours[0].checkSum);
  const std::string newBytes = hexBytes(size, checkSum);
  ASSERT_EQ(keptBefore.size(), keptAfter.size()) << "obj2yaml sees other lines after the update";
  for (std::size_t i = 0; i < keptBefore.size(); ++i) {
    if (keptBefore[i] == keptAfter[i]) {
      continue;
    }
    std::string expected = keptBefore[i];
    const std::size_t at = expected.find(oldBytes);
    if (at != std::string::npos && expected.find("Content:") != std::string::npos) {
      expected.replace(at, oldBytes.size(), newBytes);
    }
    EXPECT_EQ(keptAfter[i], expected) << "obj2yaml sees a change beyond the executable's size "
                                         "and checksum, in line "
                                      << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Types, WineWriterTest,
    testing::Values(DumpType{"Normal", "normal"}, DumpType{"FullMemory", "full-memory"},
                    DumpType{"UnloadedModules", "unloaded-modules"},
                    DumpType{"DataSegmentsAndHandles", "data-segments-and-handles"},
                    DumpType{"ThreadAndMemoryInfo", "thread-and-memory-info"},
                    DumpType{"IndirectlyReferencedMemory", "indirectly-referenced-memory"}),
    RowName());

// ---- LLDB's minidump writer --------------------------------------------------------------

// A child process that waits, ended when the object goes.
class SleepingChild {
 public:
  SleepingChild() {
    char program[] = "/bin/sleep";
    char seconds[] = "60";
    char* const argv[] = {program, seconds, nullptr};
    if (::posix_spawn(&pid_, program, nullptr, nullptr, argv, environ) != 0) {
      pid_ = -1;
    }
  }
  ~SleepingChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// LLDB 14 writes a minidump of a live process with --style=stack (full and modified-memory
// fail in LLDB 14); it gives every module record one TimeDateStamp, the time of the dump.
// Given a PE with the first record's stamp, the tool must leave the bytes that a plain walk
// of the same file leaves; a PE with another stamp finds nothing.
TEST(LldbWriterTest, ToolLeavesThePlainWalksBytes) {
  CORVINADE_REQUIRE("lldb");
  AllowSlowTest();
  SleepingChild child;
  ASSERT_GT(child.Pid(), 0);
  SharedDir dir;
  const std::string written = dir.dir / "lldb.dmp";
  const ProcessResult lldb =
      RunProgram({Found("lldb"), "--batch", "--no-lldbinit", "-p", std::to_string(child.Pid()),
                  "-o", "process save-core --plugin-name=minidump --style=stack " + written});
  if (::access(written.c_str(), R_OK) != 0) {
    CORVINADE_CANNOT_RUN_HERE("lldb-dump")
        << "LLDB wrote no dump here: " << lldb.standardOutput << lldb.standardError;
  }
  const Bytes original = ReadFile(written);
  const std::vector<ModuleRecord> modules = ReadModules(original);
  if (modules.empty()) {
    CORVINADE_CANNOT_RUN_HERE("lldb-dump")
        << "LLDB's dump has no module record to check the tool on";
  }
  const std::uint32_t stamp = modules.front().timeDateStamp;

  const std::string dump = dir.Add("dump.dmp", original);
  const std::string exe =
      dir.Add("matching.exe", PeBuilder().Identity(stamp, 0xADA542, 0xB1054D2A).Build());
  ProcessResult result = RunToolProgram({ToolPath(), dump, exe});
  EXPECT_EQ(result.standardOutput, kBanner + kUpdated);
  Bytes expected = original;
  ASSERT_EQ(ReferenceUpdate(expected, stamp, 0xADA542, 0xB1054D2A), FileStatus::Ok);
  EXPECT_TRUE(ReadFile(dump) == expected) << "the bytes differ from a plain walk's";

  WriteFile(dump, original);
  const std::string other =
      dir.Add("other.exe", PeBuilder().Identity(AbsentStamp(modules), 1, 2).Build());
  result = RunToolProgram({ToolPath(), dump, other});
  EXPECT_EQ(result.standardOutput, kBanner + NotFound("other.exe"));
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(ReadFile(dump) == original);
}

}  // namespace
}  // namespace corvinade::test
