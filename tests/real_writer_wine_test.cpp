// Dumps that Wine's MiniDumpWriteDump wrote at test time, run by corvinade_dump_writer.exe
// (dump_writer_win32.cpp) on a child process with a DLL of ours loaded, for six dump types.
// A test fixture writes them once per test run into the build folder. The real-world fact
// each row rests on: the tool, given the module's own file, gives back the record that the
// writer wrote, and changes nothing else.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/harness/cannot_run_here.h"
#include "tests/support/builders.h"
#include "tests/support/processes.h"
#include "tests/support/real_writers.h"
#include "tests/support/same_bytes.h"
#include "tests/support/table.h"
#include "tests/support/test_files.h"
#include "tests/support/test_paths.h"
#include "tests/support/tool_scene.h"
#include "tests/support/yaml_lines.h"

namespace corvinade::test {
namespace {

std::string Hex(std::uint32_t value) {
  std::ostringstream out;
  out << "0x" << std::uppercase << std::hex << value;
  return out.str();
}

// The Windows tool's banner: the same text, with Windows line breaks.
std::string WindowsBanner() {
  std::string banner;
  for (const char character : kBanner) {
    banner += character == '\n' ? std::string("\r\n") : std::string(1, character);
  }
  return banner;
}

const std::string kWindowsBuild = paths::kWindowsBuild;
const std::string kWindowsDumps = paths::kWindowsDumps;

// A way to run the tool: the Windows tool under Wine, or this build's.
struct Runner : Row {
  bool windows;
};
const Runner kRunners[] = {{"WindowsTool", true}, {"ThisBuildsTool", false}};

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

// The dump types that the writer program writes.
const DumpType kDumpTypes[] = {{"Normal", "normal"},
                               {"FullMemory", "full-memory"},
                               {"UnloadedModules", "unloaded-modules"},
                               {"DataSegmentsAndHandles", "data-segments-and-handles"},
                               {"ThreadAndMemoryInfo", "thread-and-memory-info"},
                               {"IndirectlyReferencedMemory", "indirectly-referenced-memory"}};

class WineWriterTest : public testing::TestWithParam<std::tuple<DumpType, Runner>> {};
class WineWriterReadBackTest : public testing::TestWithParam<DumpType> {};

// In a copy of the dump, the records of the writer's executable and of the DLL get
// another SizeOfImage and CheckSum, as re-signing or post-processing would leave them. The
// tool, given the executable and then the DLL, must give back the writer's file byte for
// byte: the Windows tool under Wine and this build's alike (each a row). An executable of another
// build (another stamp) is not found, and changes nothing. Wine's dump of a type, and the records
// in it of our two modules, the writer's executable and its DLL, each with a stamp that no other
// record carries. Says why the row cannot run where Wine refused the type or gave those records no
// stamps of their own.
struct WineDump {
  Bytes original;
  std::vector<ModuleRecord> modules;
  std::vector<ModuleRecord> ours;
  // Empty when the dump was read; otherwise why not, and the requirement of
  // tests/harness/requirements.cmake that this machine lacks for it (nullptr: nothing lacks, the
  // test has failed).
  std::string missing;
  const char* lacking = nullptr;
};

WineDump ReadWineDump(const std::string& type) {
  WineDump dump;
  if (kWindowsBuild.empty()) {
    dump.missing = paths::kWindowsMissing;
    dump.lacking = "windows-build";
    return dump;
  }
  const std::string status = WriterStatus(type);
  if (status.empty()) {
    dump.missing = "no word from the writer about " + type + " in " + kWindowsDumps +
                   "/dumps.txt: did the fixture real-writers.WriteWindowsDumps run?";
    return dump;
  }
  if (status != "ok") {
    dump.missing = "Wine refused this dump type: " + status;
    dump.lacking = "wine-dump-type";
    return dump;
  }
  dump.original = ReadFile(kWindowsDumps + "/" + type + ".dmp");
  dump.modules = ReadModules(dump.original);
  for (const char* name : {"corvinade_dump_writer.exe", "corvinade_test_module.dll"}) {
    auto found = std::find_if(dump.modules.begin(), dump.modules.end(),
                              [&](const ModuleRecord& module) { return module.name == name; });
    if (found == dump.modules.end() || CountStamp(dump.modules, found->timeDateStamp) != 1) {
      dump.missing = "Wine's " + type + " dump has no record of " + name +
                     " with a stamp of its own, so the tool cannot be checked on it";
      dump.lacking = "wine-dump-type";
      return dump;
    }
    dump.ours.push_back(*found);
  }
  return dump;
}

// Ends the test where Wine's dump could not be read: a skip for what this machine lacks,
// otherwise a failure.
#define END_UNLESS_READ(dump)                                    \
  if (!(dump).missing.empty()) {                                 \
    if ((dump).lacking == nullptr) {                             \
      FAIL() << (dump).missing;                                  \
    }                                                            \
    CORVINADE_CANNOT_RUN_HERE((dump).lacking) << (dump).missing; \
  }

TEST_P(WineWriterTest, ToolRestoresTheWritersRecordsAndNothingElse) {
  const std::string type = std::get<0>(GetParam()).type;
  const Runner& runner = std::get<1>(GetParam());
  const WineDump wine = ReadWineDump(type);
  END_UNLESS_READ(wine);
  const Bytes& original = wine.original;
  const std::string exePath = kWindowsBuild + "/tests/corvinade_dump_writer.exe";
  const std::string dllPath = kWindowsBuild + "/tests/corvinade_test_module.dll";
  Bytes altered = original;
  for (const ModuleRecord& module : wine.ours) {
    Put32(altered, module.offset + kRecordSizeOfImage, module.sizeOfImage + 0x1000);
    Put32(altered, module.offset + kRecordCheckSum, module.checkSum ^ 0x00C0FFEE);
  }
  const Bytes otherBuild = PeBuilder().Identity(AbsentStamp(wine.modules), 0x9000, 0x1234).Build();

  const std::string banner = runner.windows ? WindowsBanner() : kBanner;
  SharedDir dir;
  const std::string dump = dir.Add(type + ".dmp", altered);
  for (const std::string& module : {exePath, dllPath}) {
    const ProcessResult result = RunToolWith(runner, dump, module);
    EXPECT_EQ(result.standardOutput, banner + kUpdated);
    EXPECT_EQ(result.exitStatus, 0);
  }
  EXPECT_TRUE(SameBytes(ReadFile(dump), original)) << "the writer's file did not come back";

  const std::string other = dir.Add("other.exe", otherBuild);
  const ProcessResult result = RunToolWith(runner, dump, other);
  EXPECT_EQ(result.standardOutput, banner + NotFound("other.exe"));
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(SameBytes(ReadFile(dump), original)) << "a dump without a match must not change";
}

INSTANTIATE_TEST_SUITE_P(Types, WineWriterTest,
                         testing::Combine(testing::ValuesIn(kDumpTypes),
                                          testing::ValuesIn(kRunners)),
                         RowName());

// An independent reader's view of a patched dump: LLVM's obj2yaml must see the new size
// and checksum in the executable's record, and every other record and stream as before.
TEST_P(WineWriterReadBackTest, LlvmSeesOnlyTheExecutablesNewIdentity) {
  CORVINADE_REQUIRE("obj2yaml");
  const std::string type = GetParam().type;
  const WineDump wine = ReadWineDump(type);
  END_UNLESS_READ(wine);
  const Bytes& original = wine.original;
  const std::vector<ModuleRecord>& ours = wine.ours;
  SharedDir dir;
  const std::string dump = dir.Add(type + ".dmp", original);
  const std::string before = ReadBackWithLlvm(dump);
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

INSTANTIATE_TEST_SUITE_P(Types, WineWriterReadBackTest, testing::ValuesIn(kDumpTypes), RowName());

}  // namespace
}  // namespace corvinade::test

// Compiled as one file with the other tests of its program.
#undef END_UNLESS_READ
