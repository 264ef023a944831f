#include "imagefiles/mapped_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "imagefiles/dump_modules.h"
#include "imagefiles/pe_identity.h"
#include "tests/harness/cannot_run_here.h"
#include "tests/support/builders.h"
#include "tests/support/same_bytes.h"
#include "tests/support/table.h"
#include "tests/support/test_files.h"
#include "tests/support/this_process.h"

namespace corvinade {
namespace {

using test::Bytes;
using test::TempDir;

struct OpenCase : test::Row {
  NativeString (*make)(const TempDir& dir);  // returns the path to open
};

class MappedFileOpenTest : public testing::TestWithParam<OpenCase> {};

// Whatever was acquired before the failure is released at once: the count of open
// descriptors or handles is taken while the MappedFile still exists.
TEST_P(MappedFileOpenTest, CannotOpenWhatIsNotANonEmptyRegularFile) {
  TempDir dir;
  const NativeString path = GetParam().make(dir);
  for (const MapAccess access : {MapAccess::ReadOnly, MapAccess::ReadWrite}) {
    const std::size_t handles = test::OpenHandleCount();
    MappedFile file;
    EXPECT_EQ(file.Open(path.c_str(), access), FileStatus::CannotOpen);
    EXPECT_EQ(file.Data(), nullptr);
    EXPECT_EQ(file.Length(), 0u);
    EXPECT_EQ(test::OpenHandleCount(), handles) << "something acquired was not released";
  }
}

const OpenCase kOpenCases[] = {
    OpenCase{"Missing", [](const TempDir& d) { return d / "missing.dmp"; }},
    OpenCase{"Directory", [](const TempDir& d) { return d.Path(); }},
    OpenCase{"EmptyFile",
             [](const TempDir& d) {
               const NativeString path = d / "empty.dmp";
               test::WriteFile(path, Bytes{});
               return path;
             }},
    OpenCase{"EmptyPath", [](const TempDir&) { return NativeString(); }},
#ifdef _WIN32
    // The null device opens, but cannot be mapped.
    OpenCase{"NulDevice", [](const TempDir&) { return NativeString(L"NUL"); }}
#else
    OpenCase{"Fifo",
             [](const TempDir& d) {
               const NativeString path = d / "fifo";
               EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
               return path;
             }},
    OpenCase{"DevNull", [](const TempDir&) { return NativeString("/dev/null"); }},
    // A regular file of 4096 bytes that opens, but that the system refuses to map
    // (ENODEV): sysfs maps none of its attribute files.
    OpenCase{"FileThatCannotBeMapped",
             [](const TempDir&) { return NativeString("/sys/devices/system/cpu/online"); }}
#endif
};

INSTANTIATE_TEST_SUITE_P(Paths, MappedFileOpenTest, testing::ValuesIn(kOpenCases), test::RowName());

TEST(MappedFileTest, ViewsTheWholeFileAndFlushesWritesToIt) {
  TempDir dir;
  const NativeString path = dir / "data.bin";
  Bytes bytes(3 * 4096 + 5);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7);
  }
  test::WriteFile(path, bytes);
  {
    MappedFile file;
    ASSERT_EQ(file.Open(path.c_str(), MapAccess::ReadWrite), FileStatus::Ok);
    ASSERT_EQ(file.Length(), bytes.size());
    EXPECT_EQ(Bytes(file.Data(), file.Data() + file.Length()), bytes);
    file.Data()[file.Length() - 1] = 0xA5;
    EXPECT_TRUE(file.Flush());
    bytes.back() = 0xA5;
    EXPECT_EQ(test::ReadFile(path), bytes) << "a flushed write must be in the file";
  }
  EXPECT_EQ(test::ReadFile(path), bytes) << "the length must not change";
}

// Writing to a view mapped for reading faults inside the view on every platform, its first
// and last bytes included: the guard contains it, the file keeps its bytes, and the guard
// works again afterwards.
// A byte of the view, written where the view may not be written.
struct ViewByte : test::Row {
  std::size_t offset;
};

class MappedFileViewFaultTest : public testing::TestWithParam<ViewByte> {};

TEST_P(MappedFileViewFaultTest, AFaultInsideTheViewEndsTheWorkAndIsContained) {
  TempDir dir;
  const NativeString path = dir / "data.bin";
  test::WriteFile(path, Bytes(100, 0x42));
  MappedFile file;
  ASSERT_EQ(file.Open(path.c_str(), MapAccess::ReadOnly), FileStatus::Ok);

  volatile int stepsAfterTheFault = 0;
  auto write = [&] {
    file.Data()[GetParam().offset] = 0;
    stepsAfterTheFault = stepsAfterTheFault + 1;
  };
  EXPECT_FALSE(file.RunGuarded(write));
  EXPECT_EQ(stepsAfterTheFault, 0) << "the work must stop at the faulting access";
  // A second fault in the same process is contained as the first was: the way out of the
  // first left nothing behind (on POSIX, the signal blocked in the handler is unblocked).
  EXPECT_FALSE(file.RunGuarded(write));
  EXPECT_EQ(stepsAfterTheFault, 0);

  bool read = false;
  auto readFirst = [&] { read = file.Data()[99] == 0x42; };
  EXPECT_TRUE(file.RunGuarded(readFirst));
  EXPECT_TRUE(read);
  file.Release();
  EXPECT_EQ(test::ReadFile(path), Bytes(100, 0x42));
}

INSTANTIATE_TEST_SUITE_P(Offsets, MappedFileViewFaultTest,
                         testing::Values(ViewByte{"FirstByte", 0}, ViewByte{"Byte10", 10},
                                         ViewByte{"LastByte", 99}),
                         test::RowName());

// What happens to the file's bytes from its third page on while it is mapped: a page of
// the view made unreadable or read-only, as another part of the program or a debugger
// might do, or the file cut there, as another process might do. This provokes the guard's
// faults on every platform: real Windows refuses to shrink a mapped file, but not to
// change a page's protection. Reading such bytes is BadFormat; writing them is
// CannotWrite; never Ok. Nothing is written, a value that the caller held across the
// guarded work is intact, and the guard works again afterwards.
// What becomes of the pages from the third on, where the structures lie.
enum class PagesFromTheThird { Unreadable, ReadOnly, CutOff };
// Which work runs on the file: reading an executable's identity, or updating a dump.
enum class FileKind { Dump, Executable };

struct ProtectionCase : test::Row {
  FileKind file;
  PagesFromTheThird pages;
  FileStatus status;
};

class MappedFileProtectionTest : public testing::TestWithParam<ProtectionCase> {};

TEST_P(MappedFileProtectionTest, AnObstacleEndsTheWorkWithoutSuccess) {
  const ProtectionCase& c = GetParam();
  const std::uint64_t page = test::PageSize();
  TempDir dir;
  const bool executable = c.file == FileKind::Executable;
  const NativeString path = dir / (executable ? "app.exe" : "crash.dmp");
  const test::ThirdPageFile file = executable ? test::ExecutableWithHeadersOnTheThirdPage(page)
                                              : test::DumpWithListOnTheThirdPage(page);
  ASSERT_GE(file.structures, 2 * page);
  test::WriteFile(path, file.bytes);

  MappedFile view;
  ASSERT_EQ(view.Open(path.c_str(), executable ? MapAccess::ReadOnly : MapAccess::ReadWrite),
            FileStatus::Ok);
  const std::uint64_t from = file.structures;
  Bytes expected = file.bytes;
  if (c.pages == PagesFromTheThird::CutOff) {
    const std::string lacking = test::CutFile(path, 2 * page);
    if (!lacking.empty()) {
      CORVINADE_CANNOT_RUN_HERE(lacking.c_str());
    }
    expected.resize(2 * page);
  } else {
    test::ProtectPages(view.Data() + from, view.Length() - from,
                       c.pages == PagesFromTheThird::Unreadable ? test::PageAccess::None
                                                                : test::PageAccess::ReadOnly);
  }
  // Held in this frame across the guarded work, and checked after the fault.
  const std::uint64_t held = view.Length() * 0x9E3779B97F4A7C15ull;
  ImageIdentity identity{1, 2, 3};
  auto run = [&] {
    return executable
               ? ReadImageIdentityFromView(view, identity)
               : UpdateDumpModulesInView(view, ImageIdentity{test::kCrashExeStamp, 0x9000, 7});
  };
  EXPECT_EQ(run(), c.status);
  EXPECT_EQ(held, std::uint64_t{file.bytes.size()} * 0x9E3779B97F4A7C15ull);
  EXPECT_EQ(identity.TimeDateStamp, 1u) << "the identity must be left as it was";
  // The same obstacle again, in the same process: the guard contains the second fault as
  // it did the first (on POSIX, the way out of the first left no signal blocked).
  EXPECT_EQ(run(), c.status);

  // The guard works again after a fault.
  bool ran = false;
  auto work = [&] { ran = view.Data()[0] == file.bytes[0]; };
  EXPECT_TRUE(view.RunGuarded(work));
  EXPECT_TRUE(ran);

  if (c.pages != PagesFromTheThird::CutOff) {
    test::ProtectPages(view.Data() + from, view.Length() - from,
                       executable ? test::PageAccess::ReadOnly : test::PageAccess::ReadWrite);
  }
  view.Release();
  EXPECT_TRUE(test::SameBytes(test::ReadFile(path), expected));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, MappedFileProtectionTest,
    testing::Values(ProtectionCase{"DumpListUnreadable", FileKind::Dump,
                                   PagesFromTheThird::Unreadable, FileStatus::BadFormat},
                    ProtectionCase{"DumpRecordsReadOnly", FileKind::Dump,
                                   PagesFromTheThird::ReadOnly, FileStatus::CannotWrite},
                    ProtectionCase{"ExecutableHeadersUnreadable", FileKind::Executable,
                                   PagesFromTheThird::Unreadable, FileStatus::BadFormat},
                    ProtectionCase{"DumpCutShort", FileKind::Dump, PagesFromTheThird::CutOff,
                                   FileStatus::BadFormat},
                    ProtectionCase{"ExecutableCutShort", FileKind::Executable,
                                   PagesFromTheThird::CutOff, FileStatus::BadFormat}),
    test::RowName());

}  // namespace
}  // namespace corvinade
