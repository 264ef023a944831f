// Faults from outside, end to end on the built tool: the dump shrinks under the mapping,
// the disk has no room for a write, and another process writes the dump meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "imagefiles/image_identity.h"
#include "tests/harness/cannot_run_here.h"
#include "tests/support/builders.h"
#include "tests/support/processes.h"
#include "tests/support/reference_walk.h"
#include "tests/support/same_bytes.h"
#include "tests/support/table.h"
#include "tests/support/test_files.h"
#include "tests/support/test_paths.h"
#include "tests/support/tool_scene.h"

namespace corvinade {
namespace {

using test::BadFormat;
using test::Bytes;
using test::kBanner;
using test::TempDir;

#if defined(__SANITIZE_ADDRESS__)
#define CORVINADE_TEST_ADDRESS_SANITIZER
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVINADE_TEST_ADDRESS_SANITIZER
#endif
#endif

constexpr std::uint32_t kStamp = test::kCrashExeStamp;
constexpr ImageIdentity kExeIdentity{kStamp, 0x9000, 0x1234};
constexpr std::uint64_t kPage = 4096;

// A directory with a dump of the given bytes and an executable whose stamp is kStamp.
struct DumpAndExe {
  TempDir dir;
  std::string dump = dir / "crash.dmp";
  std::string exe = dir / "app.exe";
  explicit DumpAndExe(const Bytes& dumpBytes) {
    test::WriteFile(dump, dumpBytes);
    test::WriteFile(exe, test::PeBuilder()
                             .Identity(kExeIdentity.TimeDateStamp, kExeIdentity.SizeOfImage,
                                       kExeIdentity.CheckSum)
                             .Build());
  }
};

// Sets environment variables for the processes started while it lives.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::vector<std::pair<std::string, std::string>> variables)
      : variables_(std::move(variables)) {
    for (const auto& [name, value] : variables_) {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& variable : variables_) {
      ::unsetenv(variable.first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::string>> variables_;
};

// The environment that preloads the fault library (preload_faults.cpp) into the tool,
// with the variables that tell it what to do. A sanitizer build must accept a library
// loaded before its own runtime.
std::vector<std::pair<std::string, std::string>> PreloadFaults(
    std::vector<std::pair<std::string, std::string>> what) {
  what.emplace_back("LD_PRELOAD", test::paths::kPreloadFaults);
  what.emplace_back("ASAN_OPTIONS", "verify_asan_link_order=0");
  return what;
}

// Another process cuts the file to its first page between the tool's mapping and its walk.
// The preloaded library does the cutting right after the mmap call, so the moment is always
// the same; the tool itself has no hook. The cut falls at different moments of the work.
// Each must end as BadFormat with nothing written, and, in a sanitizer build, with no leak
// on standard error.
enum class CutDump {
  // A first list before the cut, then, past a stream of two pages, a second list beyond it:
  // the cut comes while the lists are collected, one of them already held.
  ListsOnBothSides,
  // One list of 100 records, whose count and first records lie before the cut and the rest
  // after it: the cut comes in the middle of the sweep over the records.
  RecordsOnBothSides,
};
enum class CutFile { Dump, Executable };

struct CutCase : test::Row {
  CutDump dump;
  CutFile cut;
};

class FileCutShortTest : public testing::TestWithParam<CutCase> {};

TEST_P(FileCutShortTest, AfterMappingIsBadFormat) {
  const CutCase& c = GetParam();
  test::MinidumpBuilder builder;
  if (c.dump == CutDump::ListsOnBothSides) {
    builder.AddModuleList({test::TestModule{0x22}})
        .AddStream(test::kSystemInfoStream, Bytes(2 * kPage, 0x11))
        .AddModuleList({test::TestModule{kStamp}});
    ASSERT_GT(builder.Offset(test::Stream(2)), kPage);
  } else {
    builder.AddModuleList(std::vector<test::TestModule>(100, test::TestModule{kStamp}));
    ASSERT_LT(builder.Offset(test::LaidOutRecord(0, 1)), kPage);
    ASSERT_GT(builder.Offset(test::LaidOutRecord(0, 99)), 2 * kPage);
  }
  DumpAndExe files(builder.Build());
  if (c.cut == CutFile::Executable) {
    // The executable's headers lie on its third page.
    test::WriteFile(files.exe, test::ExecutableWithHeadersOnTheThirdPage(kPage).bytes);
  }
  const std::string cut = c.cut == CutFile::Dump ? files.dump : files.exe;
  const Bytes before = test::ReadFile(cut);

  ScopedEnvironment environment(
      PreloadFaults({{"CORVINADE_TEST_TRUNCATE_PATH", cut},
                     {"CORVINADE_TEST_TRUNCATE_TO", std::to_string(kPage)}}));
  // The tool's own entry and code, linked so that a library can be preloaded into it.
  const test::ProcessResult result =
      test::RunToolProgram({test::paths::kPreloadableTool, files.dump, files.exe});
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.standardOutput, kBanner + BadFormat(cut));
  EXPECT_TRUE(test::SameBytes(test::ReadFile(cut), Bytes(before.begin(), before.begin() + kPage)))
      << "the preloaded library must have cut the file, and nothing may be written";
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, FileCutShortTest,
    testing::Values(CutCase{"WhileTheListsAreCollected", CutDump::ListsOnBothSides, CutFile::Dump},
                    CutCase{"InTheSweepOverTheRecords", CutDump::RecordsOnBothSides, CutFile::Dump},
                    CutCase{"InTheExecutablesHeaders", CutDump::ListsOnBothSides,
                            CutFile::Executable}),
    test::RowName());

// The system cannot write the updated pages to the file: a preloaded test library
// (preload_faults.cpp) fails a synchronous msync with EIO, either every one, or only one whose
// range reaches past the file's first page, as when a later page cannot be written. The
// records that match lie on several pages, so a flush that covers only some of the changed
// bytes succeeds where it should not. The tool must say that it could not write, not that
// it updated the dump.
struct FlushFailureCase : test::Row {
  std::vector<std::pair<std::string, std::string>> environment;
};

class FailedFlushTest : public testing::TestWithParam<FlushFailureCase> {};

TEST_P(FailedFlushTest, IsCannotWrite) {
  test::MinidumpBuilder builder;
  builder.AddModuleList(std::vector<test::TestModule>(120, test::TestModule{kStamp}));
  ASSERT_GT(builder.Offset(test::LaidOutRecord(0, 119)), 2 * kPage)
      << "the matches must span several pages";
  DumpAndExe files(builder.Build());

  ScopedEnvironment scoped(PreloadFaults(GetParam().environment));
  const test::ProcessResult result =
      test::RunToolProgram({test::paths::kPreloadableTool, files.dump, files.exe});
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.standardOutput, kBanner + test::CannotWrite(files.dump));
}

INSTANTIATE_TEST_SUITE_P(
    Flushes, FailedFlushTest,
    testing::Values(FlushFailureCase{"EveryFlushFails", {{"CORVINADE_TEST_MSYNC_FAIL_FROM", "0"}}},
                    FlushFailureCase{"PagesPastTheFirstFail",
                                     {{"CORVINADE_TEST_MSYNC_FAIL_FROM", std::to_string(kPage)}}}),
    test::RowName());

// A hostile directory whose module lists need more memory than the process may have: two
// million entries that all name one list, in a 24 MB dump. Run with an address-space limit
// of the dump's size and 32 MB more, the tool must say that the dump is malformed: not
// crash, and not report that no module matched. Without the limit the same dump updates,
// so the failure is the limit's. (QEMU ignores RLIMIT_AS for the program it runs, so under
// QEMU the program's address space is limited by QEMU's own -R.)
TEST(FaultInjectionTest, DirectoryNeedingMoreMemoryThanAllowedIsBadFormat) {
#ifdef CORVINADE_TEST_ADDRESS_SANITIZER
  CORVINADE_CANNOT_RUN_HERE("address-space-limit")
      << "AddressSanitizer reserves terabytes of address space when the tool "
         "starts, so the tool cannot run under an address-space limit";
#endif
  CORVINADE_REQUIRE("prlimit");
  const Bytes original =
      test::BuildDump(test::SharedListDump(test::SharedList().Entries(2'000'000))).Build();
  DumpAndExe files(original);
  const std::string& dump = files.dump;
  const std::string limit = std::to_string(original.size() + (32u << 20));

  for (const bool limited : {false, true}) {
    SCOPED_TRACE(limited ? "with the limit" : "without a limit");
    test::WriteFile(dump, original);
    std::vector<std::string> argv;
    const std::vector<std::string> emulator = test::QemuCommand();
    if (!limited) {
      argv = {test::ToolPath()};
    } else if (emulator.empty()) {
      argv = {test::Found("prlimit"), "--as=" + limit, "--", test::ToolPath()};
    } else {
      argv = emulator;
      argv.insert(argv.end(), {"-R", limit, test::ToolPath()});
    }
    argv.insert(argv.end(), {dump, files.exe});
    const test::ProcessResult result = test::RunToolProgram(argv);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, limited ? 1 : 0);
    EXPECT_EQ(result.standardOutput, kBanner + (limited ? BadFormat(dump) : test::kUpdated));
    if (limited) {
      EXPECT_TRUE(test::SameBytes(test::ReadFile(dump), original))
          << "a malformed dump must not be changed";
    }
  }
}

// A small ext4 file system on a loop device, mounted while the object lives.
class ScopedLoopFileSystem {
 public:
  explicit ScopedLoopFileSystem(const TempDir& dir)
      : image_(dir / "fs.img"), mountPoint_(dir / "mnt") {
    const std::string commands = "truncate -s 8M '" + image_ + "' && mkdir '" + mountPoint_ +
                                 "' && mkfs.ext4 -q -F -b 4096 -m 0 '" + image_ +
                                 "' >/dev/null 2>&1 && mount -o loop '" + image_ + "' '" +
                                 mountPoint_ + "' 2>/dev/null";
    mounted_ = std::system(commands.c_str()) == 0;
  }
  ~ScopedLoopFileSystem() {
    if (mounted_) {
      const std::string command = "umount '" + mountPoint_ + "'";
      if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "could not unmount " << mountPoint_;
      }
    }
  }
  bool Mounted() const { return mounted_; }
  const std::string& Path() const { return mountPoint_; }

 private:
  std::string image_;
  std::string mountPoint_;
  bool mounted_ = false;
};

void WriteAt(int fd, std::uint64_t offset, const Bytes& bytes) {
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
            static_cast<ssize_t>(bytes.size()));
}

// The disk is full and the record's page was never written: reading it gives zeros,
// but writing it needs a block that the file system cannot give. The write faults, and
// the tool says it could not write, leaving the file as it was.
TEST(FaultInjectionTest, NoRoomForTheWriteIsCannotWrite) {
  if (::geteuid() != 0) {
    CORVINADE_CANNOT_RUN_HERE("root") << "Mounting a small file system to fill needs root.";
  }
  CORVINADE_REQUIRE("mkfs.ext4");
  CORVINADE_REQUIRE("mount");
  {}
  TempDir dir;
  ScopedLoopFileSystem fileSystem(dir);
  if (!fileSystem.Mounted()) {
    CORVINADE_CANNOT_RUN_HERE("loop-mount")
        << "Could not make and mount an ext4 file system on a loop device here.";
  }
  // One record whose written fields start on page 8, a hole; its count sits on page 7.
  // Every field of the record is zero, its stamp included.
  const std::uint64_t record = 8 * kPage - 8;
  test::MinidumpBuilder builder;
  builder
      .AddEntry(test::kModuleListStream,
                builder.AppendAt(record - test::kPlainRecords, Bytes(test::PlainListSize(1), 0)))
      .Set(test::ListOfEntry(0).NumberOfModules, 1);
  const Bytes bytes = builder.Build();

  const std::string dump = fileSystem.Path() + "/crash.dmp";
  const int fd = ::open(dump.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  WriteAt(fd, 0, Bytes(bytes.begin(), bytes.begin() + 8 * kPage));
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
  ASSERT_EQ(::fsync(fd), 0);
  ::close(fd);
  const Bytes before = test::ReadFile(dump);

  // Fill the file system to the last byte. (It has no reserve for root.)
  const std::string filler = fileSystem.Path() + "/filler";
  const int fill = ::open(filler.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fill, 0);
  const Bytes block(64 * 1024, 'x');
  for (std::size_t size = block.size(); size >= 1; size /= 2) {
    while (::write(fill, block.data(), size) == static_cast<ssize_t>(size)) {
    }
  }
  ::fsync(fill);
  ::close(fill);

  const std::string exe = dir / "app.exe";
  test::WriteFile(exe, test::PeBuilder().Identity(0, 0x9000, 0x1234).Build());  // stamp 0
  const test::ProcessResult result = test::RunToolProgram({test::ToolPath(), dump, exe});
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.standardOutput, kBanner + test::CannotWrite(dump));
  EXPECT_TRUE(test::SameBytes(test::ReadFile(dump), before));
}

// Another process keeps rewriting the dump while the tool runs, again and again: the
// list's count (sometimes absurd), the second record's stamp (sometimes matching) and
// another stream. There is no locking, so any outcome message may come; but the tool
// never crashes and writes nothing but the two fields of the records in the list.
TEST(FaultInjectionTest, ConcurrentWriterNeverCausesACrashOrAStrayWrite) {
  test::MinidumpBuilder builder;
  builder.AddStream(test::kSystemInfoStream, Bytes(256, 0x11))
      .AddModuleList({test::TestModule{kStamp}, test::TestModule{0x22}, test::TestModule{0x33}});
  const Bytes original = builder.Build();
  DumpAndExe files(original);
  const std::string& dump = files.dump;
  const std::string& exe = files.exe;

  const std::uint64_t count = builder.Offset(test::LaidOutList(0).NumberOfModules);
  const std::uint64_t stamp1 = builder.Offset(test::LaidOutRecord(0, 1).TimeDateStamp);
  const std::uint64_t other = builder.Offset(test::Stream(0));
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  // Ends the writer however this test ends, a failed assertion included.
  struct KillOnExit {
    pid_t pid;
    ~KillOnExit() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  };
  if (writer == 0) {
    const int fd = ::open(dump.c_str(), O_WRONLY);
    const std::uint32_t counts[] = {3, 0xFFFFFFFF, 2, 0};
    const std::uint32_t stamps[] = {kStamp, 0x22};
    for (std::uint32_t i = 0;; ++i) {
      const std::uint32_t value = counts[i % 4];
      const std::uint32_t stamp = stamps[i % 2];
      const std::uint8_t noise = static_cast<std::uint8_t>(i);
      if (::pwrite(fd, &value, 4, static_cast<off_t>(count)) != 4 ||
          ::pwrite(fd, &stamp, 4, static_cast<off_t>(stamp1)) != 4 ||
          ::pwrite(fd, &noise, 1, static_cast<off_t>(other + i % 256)) != 1) {
        ::_exit(1);
      }
    }
  }
  const KillOnExit killWriter{writer};

  const std::string outcomes[] = {test::kUpdated, BadFormat(dump), test::NotFound("app.exe")};
  int runs = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < end || runs < 50) {
    const test::ProcessResult result = test::RunToolProgram({test::ToolPath(), dump, exe});
    ++runs;
    ASSERT_EQ(result.signal, 0) << "run " << runs;
    bool known = false;
    for (const std::string& outcome : outcomes) {
      known = known || result.standardOutput == kBanner + outcome;
    }
    ASSERT_TRUE(known) << result.standardOutput;
    ASSERT_EQ(result.exitStatus, result.standardOutput == kBanner + outcomes[0] ? 0 : 1);
  }
  ::kill(writer, SIGKILL);  // stop writing before the file is compared

  // Every byte is as it was, but for what the writer wrote and the records' two fields,
  // which hold either their old values or the executable's; the third record never
  // matched, so it never changed.
  const Bytes after = test::ReadFile(dump);
  ASSERT_EQ(after.size(), original.size());
  Bytes allowed = original;
  auto takeFromAfter = [&](std::uint64_t at, std::uint64_t width) {
    std::copy(after.begin() + static_cast<std::ptrdiff_t>(at),
              after.begin() + static_cast<std::ptrdiff_t>(at + width),
              allowed.begin() + static_cast<std::ptrdiff_t>(at));
  };
  takeFromAfter(count, 4);
  takeFromAfter(stamp1, 4);
  takeFromAfter(other, 256);
  for (std::size_t j = 0; j < 2; ++j) {
    SCOPED_TRACE("record " + std::to_string(j));
    const std::uint64_t sizeOfImage = builder.Offset(test::LaidOutRecord(0, j).SizeOfImage);
    const std::uint64_t checkSum = builder.Offset(test::LaidOutRecord(0, j).CheckSum);
    const std::uint32_t size = test::Get32(after, sizeOfImage);
    const std::uint32_t sum = test::Get32(after, checkSum);
    EXPECT_TRUE(size == test::Get32(original, sizeOfImage) || size == kExeIdentity.SizeOfImage);
    EXPECT_TRUE(sum == test::Get32(original, checkSum) || sum == kExeIdentity.CheckSum);
    takeFromAfter(sizeOfImage, 4);
    takeFromAfter(checkSum, 4);
  }
  EXPECT_TRUE(test::SameBytes(after, allowed));
  std::cout << "[          ] " << runs << " runs against a concurrent writer\n";
}

}  // namespace
}  // namespace corvinade
