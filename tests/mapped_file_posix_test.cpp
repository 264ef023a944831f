// The POSIX side of the file mapping: signal handlers around the view, and faults.
#include "imagefiles/mapped_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "imagefiles/dump_modules.h"
#include "imagefiles/pe_identity.h"
#include "tests/builders.h"
#include "tests/test_files.h"

namespace corvinade {
namespace {

using test::Bytes;
using test::TempDir;

// The second page of a file mapped beyond its end (set by the test below).
volatile std::uint8_t* volatile strayBusAddress = nullptr;

// What the marker handlers saw, and what they repair so that a stray fault's access can
// run again: a page without access, and a file mapped beyond its end.
volatile sig_atomic_t busMarks = 0;
volatile sig_atomic_t segvMarks = 0;
void* volatile strayPage = nullptr;
volatile int strayFile = -1;

void RepairStrayFaults() {
  if (strayPage != nullptr) {
    ::mprotect(strayPage, static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)),
               PROT_READ | PROT_WRITE);
  }
  if (strayFile >= 0 && ::ftruncate(strayFile, 2 * ::sysconf(_SC_PAGESIZE)) != 0) {
    ::_exit(3);
  }
}

// Installs a handler of our own for each signal, a different one for each, so that the
// test can tell whether the guard put each back and which one a signal reached.
struct ScopedMarkerHandlers {
  static void MarkBus(int) {
    busMarks = busMarks + 1;
    RepairStrayFaults();
  }
  static void MarkSegv(int) {
    segvMarks = segvMarks + 1;
    RepairStrayFaults();
  }
  struct sigaction oldBus {};
  struct sigaction oldSegv {};
  ScopedMarkerHandlers() {
    busMarks = 0;
    segvMarks = 0;
    struct sigaction marker {};
    sigemptyset(&marker.sa_mask);
    marker.sa_handler = MarkBus;
    ::sigaction(SIGBUS, &marker, &oldBus);
    marker.sa_handler = MarkSegv;
    ::sigaction(SIGSEGV, &marker, &oldSegv);
  }
  ~ScopedMarkerHandlers() {
    ::sigaction(SIGBUS, &oldBus, nullptr);
    ::sigaction(SIGSEGV, &oldSegv, nullptr);
  }
  static bool InPlace() {
    struct sigaction bus {};
    struct sigaction segv {};
    ::sigaction(SIGBUS, nullptr, &bus);
    ::sigaction(SIGSEGV, nullptr, &segv);
    return bus.sa_handler == MarkBus && segv.sa_handler == MarkSegv;
  }
};

// Signals that are not a fault of the view, during a guarded run: a fault elsewhere in
// memory, or a signal sent rather than raised by an access. Each must reach the action
// that was in place before the guard, that signal's own, exactly once; and the guard
// must stay armed, so that a fault of the view afterwards is still contained.
struct ForeignSignalCase {
  const char* name;
  void (*cause)();
  int busMarks;
  int segvMarks;
};

void PrintTo(const ForeignSignalCase& c, std::ostream* out) {
  *out << c.name;
}

class MappedFileForeignSignalTest : public testing::TestWithParam<ForeignSignalCase> {};

TEST_P(MappedFileForeignSignalTest, ReachesThePreviousActionOnceAndLeavesTheGuardArmed) {
  const ForeignSignalCase& c = GetParam();
  const long page = ::sysconf(_SC_PAGESIZE);
  TempDir dir;
  // A page of memory without access: a write to it raises SIGSEGV.
  strayPage = ::mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(strayPage, MAP_FAILED);
  // Another file, mapped for two pages but one page long: reading its second page raises
  // SIGBUS.
  const std::string shortPath = dir / "short.bin";
  test::WriteFile(shortPath, Bytes(page, 5));
  strayFile = ::open(shortPath.c_str(), O_RDWR);
  ASSERT_GE(strayFile, 0);
  void* shortView = ::mmap(nullptr, 2 * page, PROT_READ, MAP_SHARED, strayFile, 0);
  ASSERT_NE(shortView, MAP_FAILED);
  strayBusAddress = static_cast<volatile std::uint8_t*>(shortView) + page;

  const std::string path = dir / "data.bin";
  test::WriteFile(path, Bytes(64, 0x42));
  MappedFile file;
  ASSERT_EQ(file.Open(path.c_str(), MapAccess::ReadOnly), FileStatus::Ok);
  {
    ScopedMarkerHandlers markers;
    bool causeReturned = false;
    auto work = [&] {
      c.cause();
      causeReturned = true;
      file.Data()[0] = 0;  // a fault of the view: read-only
    };
    EXPECT_FALSE(file.RunGuarded(work)) << "the view's fault must still be contained";
    EXPECT_TRUE(causeReturned);
    EXPECT_EQ(busMarks, c.busMarks);
    EXPECT_EQ(segvMarks, c.segvMarks);
    EXPECT_TRUE(ScopedMarkerHandlers::InPlace()) << "the previous handlers must be back";
  }
  ::munmap(shortView, 2 * page);
  ::close(strayFile);
  strayFile = -1;
  ::munmap(strayPage, page);
  strayPage = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, MappedFileForeignSignalTest,
    testing::Values(ForeignSignalCase{"FaultElsewhereSigsegv",
                                      [] { *static_cast<volatile std::uint8_t*>(strayPage) = 1; },
                                      0, 1},
                    ForeignSignalCase{"FaultElsewhereSigbus",
                                      [] { static_cast<void>(*strayBusAddress); }, 1, 0},
                    ForeignSignalCase{"SentSigsegv", [] { ::raise(SIGSEGV); }, 0, 1},
                    ForeignSignalCase{"SentSigbus", [] { ::raise(SIGBUS); }, 1, 0}),
    [](const testing::TestParamInfo<ForeignSignalCase>& info) { return info.param.name; });

// The file shrinks under the view, as when another process truncates it: reading past
// the new end faults, and the fault becomes BadFormat instead of a crash.
TEST(MappedFileGuardTest, ReadingPastATruncatedEndIsBadFormatNotACrash) {
  const long page = ::sysconf(_SC_PAGESIZE);
  TempDir dir;

  // A dump whose module list starts on the third page.
  test::MinidumpBuilder builder;
  builder.AddStream(7, Bytes(2 * page, 0x11)).AddModuleList({test::TestModule{0x5AB38077}});
  const std::string dumpPath = dir / "crash.dmp";
  test::WriteFile(dumpPath, builder.Build());
  // An executable whose NT headers are on the third page.
  const std::string exePath = dir / "app.exe";
  test::WriteFile(exePath, test::PeBuilder().NtHeadersAt(2 * page).Build());

  ScopedMarkerHandlers markers;
  {
    MappedFile dump;
    ASSERT_EQ(dump.Open(dumpPath.c_str(), MapAccess::ReadWrite), FileStatus::Ok);
    ASSERT_EQ(::truncate(dumpPath.c_str(), page), 0);
    EXPECT_EQ(UpdateDumpModulesInView(dump, ImageIdentity{0x5AB38077, 1, 2}),
              FileStatus::BadFormat);
    EXPECT_TRUE(ScopedMarkerHandlers::InPlace()) << "the previous handlers must be back";

    MappedFile exe;
    ASSERT_EQ(exe.Open(exePath.c_str(), MapAccess::ReadOnly), FileStatus::Ok);
    ASSERT_EQ(::truncate(exePath.c_str(), page), 0);
    ImageIdentity identity;
    EXPECT_EQ(ReadImageIdentityFromView(exe, identity), FileStatus::BadFormat);
    EXPECT_TRUE(ScopedMarkerHandlers::InPlace());

    // The guard works again after a fault: the signal is not left blocked.
    bool ran = false;
    auto work = [&] { ran = exe.Data()[0] == 'M'; };
    EXPECT_TRUE(exe.RunGuarded(work));
    EXPECT_TRUE(ran);
  }
  EXPECT_EQ(test::ReadFile(dumpPath).size(), static_cast<std::size_t>(page));
}

// A fault that has nothing to do with the view is a bug, and must still crash.
TEST(MappedFileGuardDeathTest, FaultsOutsideTheViewAreNotContained) {
  TempDir dir;
  const std::string path = dir / "data.bin";
  test::WriteFile(path, Bytes(64, 1));
  auto run = [&] {
    MappedFile file;
    if (file.Open(path.c_str(), MapAccess::ReadOnly) != FileStatus::Ok) {
      return;
    }
    void* elsewhere = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    auto work = [&] { *static_cast<volatile std::uint8_t*>(elsewhere) = 1; };
    file.RunGuarded(work);
  };
  // Killed by SIGSEGV, or reported and ended by a sanitizer that handles it.
  EXPECT_DEATH(run(), "");
}

}  // namespace
}  // namespace corvinade
