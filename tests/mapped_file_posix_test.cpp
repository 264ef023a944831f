// The POSIX side of the file mapping: signal handlers around the view, and faults.
#include "imagefiles/mapped_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "imagefiles/dump_modules.h"
#include "imagefiles/pe_identity.h"
#include "tests/support/builders.h"
#include "tests/support/table.h"
#include "tests/support/test_files.h"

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

// Faults that are not the view's, during a guarded run: an access elsewhere in memory. Each
// must reach the action that was in place before the guard, that signal's own, exactly
// once; and the guard must stay armed, so that a fault of the view afterwards is still
// contained.
struct ForeignSignalCase : test::Row {
  void (*cause)();
  int busMarks;
  int segvMarks;
};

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
                                      [] { static_cast<void>(*strayBusAddress); }, 1, 0}),
    test::RowName());

// A signal that is sent (by raise, kill or sigqueue, so si_code <= 0) while the guard is
// armed must get exactly what it would get without the guard, whatever action was in
// place before: ignored, a plain handler called once, or an SA_SIGINFO handler called once
// with the sender's siginfo_t and a context. That holds even when the sender queues a
// siginfo_t whose address lies inside the view: only the hardware's own report of an
// access (si_code > 0) is a fault of the view. The guard stays armed afterwards.
enum class PreviousAction { Ignore, Handler, InfoHandler };

// The columns of the tables of sent signals.
struct SignalColumn : test::Row {
  int number;
};
const SignalColumn kSignals[] = {{"Sigbus", SIGBUS}, {"Sigsegv", SIGSEGV}};

struct ActionColumn : test::Row {
  PreviousAction action;
};
const ActionColumn kActions[] = {{"Ignored", PreviousAction::Ignore},
                                 {"Handler", PreviousAction::Handler},
                                 {"InfoHandler", PreviousAction::InfoHandler}};

struct Sender : test::Row {
  // Sends `signal` to this thread; `view` is an address inside the view.
  void (*send)(int signal, void* view);
  int code;                   // the si_code that the receiver must see
  bool sendsAddress = false;  // the siginfo_t carries `view` as its address
};

constexpr int kQueuedValue = 0x5EED;

const Sender kSenders[] = {
    {"Raise", [](int signal, void*) { ::raise(signal); }, SI_TKILL},
    {"Kill", [](int signal, void*) { ::kill(::getpid(), signal); }, SI_USER},
    {"Sigqueue",
     [](int signal, void*) {
       sigval value{};
       value.sival_int = kQueuedValue;
       ::sigqueue(::getpid(), signal, value);
     },
     SI_QUEUE},
    {"QueuedWithAnAddressInTheView",
     [](int signal, void* view) {
       siginfo_t info{};
       info.si_signo = signal;
       info.si_code = SI_QUEUE;
       info.si_addr = view;
       ::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), ::gettid(), signal, &info);
     },
     SI_QUEUE, true},
};

// What the test's own handlers saw.
volatile sig_atomic_t handlerCalls = 0;
volatile sig_atomic_t infoCalls = 0;
volatile int seenSignal = 0;
volatile int seenCode = 0;
volatile pid_t seenPid = 0;
volatile int seenValue = 0;
void* volatile seenAddress = nullptr;
volatile bool seenContext = false;

void CountCall(int) {
  handlerCalls = handlerCalls + 1;
}

void RecordInfo(int signal, siginfo_t* info, void* context) {
  infoCalls = infoCalls + 1;
  seenSignal = signal;
  seenCode = info->si_code;
  seenContext = context != nullptr;
  // si_addr shares its bytes with si_pid and si_uid: each sender fills one of them.
  seenAddress = info->si_addr;
  seenPid = info->si_pid;
  seenValue = info->si_value.sival_int;
}

using SentSignalCase = std::tuple<SignalColumn, ActionColumn, Sender>;

class MappedFileSentSignalTest : public testing::TestWithParam<SentSignalCase> {};

TEST_P(MappedFileSentSignalTest, GetsWhatItWouldGetWithoutTheGuard) {
  // Named copies: a lambda cannot capture a structured binding in C++17.
  const int signal = std::get<0>(GetParam()).number;
  const PreviousAction previous = std::get<1>(GetParam()).action;
  const Sender sender = std::get<2>(GetParam());
  TempDir dir;
  const std::string path = dir / "data.bin";
  test::WriteFile(path, Bytes(64, 0x42));
  MappedFile file;
  ASSERT_EQ(file.Open(path.c_str(), MapAccess::ReadOnly), FileStatus::Ok);

  handlerCalls = 0;
  infoCalls = 0;
  seenSignal = seenCode = seenValue = 0;
  seenPid = 0;
  seenAddress = nullptr;
  seenContext = false;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  if (previous == PreviousAction::Ignore) {
    action.sa_handler = SIG_IGN;
  } else if (previous == PreviousAction::Handler) {
    action.sa_handler = CountCall;
  } else {
    action.sa_sigaction = RecordInfo;
    action.sa_flags = SA_SIGINFO;
  }
  struct sigaction saved {};
  ASSERT_EQ(::sigaction(signal, &action, &saved), 0);

  std::uint8_t* const inView = file.Data() + 8;
  bool continued = false;
  auto work = [&] {
    sender.send(signal, inView);
    continued = true;
  };
  EXPECT_TRUE(file.RunGuarded(work)) << "a sent signal is not a fault of the view";
  EXPECT_TRUE(continued) << "the work must go on after the signal";
  EXPECT_EQ(handlerCalls, previous == PreviousAction::Handler ? 1 : 0);
  EXPECT_EQ(infoCalls, previous == PreviousAction::InfoHandler ? 1 : 0);
  if (previous == PreviousAction::InfoHandler) {
    EXPECT_EQ(seenSignal, signal);
    EXPECT_EQ(seenCode, sender.code) << "the handler must get the sender's siginfo_t";
    EXPECT_TRUE(seenContext);
    if (sender.sendsAddress) {
      EXPECT_EQ(seenAddress, inView);
    } else {
      EXPECT_EQ(seenPid, ::getpid());
    }
    if (sender.code == SI_QUEUE && !sender.sendsAddress) {
      EXPECT_EQ(seenValue, kQueuedValue);
    }
  }

  // The guard is still armed for the view, and the test's action is back afterwards.
  auto fault = [&] { file.Data()[0] = 0; };
  EXPECT_FALSE(file.RunGuarded(fault));
  struct sigaction now {};
  ::sigaction(signal, nullptr, &now);
  EXPECT_EQ(reinterpret_cast<void*>(now.sa_handler), reinterpret_cast<void*>(action.sa_handler));
  ::sigaction(signal, &saved, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Senders, MappedFileSentSignalTest,
                         testing::Combine(testing::ValuesIn(kSignals), testing::ValuesIn(kActions),
                                          testing::ValuesIn(kSenders)),
                         test::RowName());

// With the default action in place, a sent signal ends the process by that very signal,
// whether a guard is armed or none is (the guard must have put the default back).
struct GuardColumn : test::Row {
  bool armed;
};
using DefaultActionCase = std::tuple<SignalColumn, GuardColumn>;

class MappedFileSentSignalDeathTest : public testing::TestWithParam<DefaultActionCase> {};

TEST_P(MappedFileSentSignalDeathTest, EndsTheProcessByThatSignal) {
  const int signal = std::get<0>(GetParam()).number;
  const bool armed = std::get<1>(GetParam()).armed;
  TempDir dir;
  const std::string path = dir / "data.bin";
  test::WriteFile(path, Bytes(64, 1));
  auto run = [&] {
    // In the child: no core file. (A child that never ends holds the test until CTest's
    // TIMEOUT, which ends it with the test.)
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::signal(signal, SIG_DFL);
    MappedFile file;
    if (file.Open(path.c_str(), MapAccess::ReadOnly) != FileStatus::Ok) {
      ::_exit(2);
    }
    auto work = [&] {
      if (armed) {
        ::raise(signal);
      }
    };
    file.RunGuarded(work);
    if (!armed) {
      ::raise(signal);
    }
    ::_exit(0);  // survived: the test fails
  };
  EXPECT_EXIT(run(), testing::KilledBySignal(signal), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, MappedFileSentSignalDeathTest,
                         testing::Combine(testing::ValuesIn(kSignals),
                                          testing::Values(GuardColumn{"NoGuard", false},
                                                          GuardColumn{"GuardArmed", true})),
                         test::RowName());

// A one-page file mapped so that the page right after its view has no access at all.
struct ViewBeforeATrap {
  std::unique_ptr<MappedFile> file;
  void* trap = nullptr;  // the inaccessible page; null when no such place was found
  std::vector<std::unique_ptr<MappedFile>> misses;  // views that landed elsewhere
};

// Where a view lands is the system's choice. So the space just below a page reserved
// here is made free, and the file is mapped again and again (each earlier view kept, so
// that the next one lands elsewhere) until a view lands there; or, where the system leaves
// the space after a new view free (as QEMU does), that space becomes the trap.
ViewBeforeATrap MapBeforeAnInaccessiblePage(const std::string& path) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  ViewBeforeATrap result;
  auto* reserved = static_cast<std::uint8_t*>(
      ::mmap(nullptr, 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (reserved == MAP_FAILED) {
    return result;
  }
  ::munmap(reserved, page);
  void* const reservedTrap = reserved + page;
  for (int attempt = 0; attempt < 256; ++attempt) {
    auto file = std::make_unique<MappedFile>();
    if (file->Open(path.c_str(), MapAccess::ReadOnly) != FileStatus::Ok) {
      break;
    }
    std::uint8_t* const after = file->Data() + file->Length();
    void* const trap = after == reservedTrap
                           ? reservedTrap
                           : ::mmap(after, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (trap == after) {
      if (trap != reservedTrap) {
        ::munmap(reservedTrap, page);
      }
      result.file = std::move(file);
      result.trap = trap;
      return result;
    }
    if (trap != MAP_FAILED) {
      ::munmap(trap, page);
    }
    result.misses.push_back(std::move(file));
  }
  ::munmap(reservedTrap, page);
  return result;
}

// The guard's bounds are the view's exactly: a fault on the first byte past the view is
// not the view's, and goes to the action that was there before (which here makes the page
// accessible, so that the access then succeeds).
TEST(MappedFileGuardTest, AFaultJustPastTheViewIsNotContained) {
  const long page = ::sysconf(_SC_PAGESIZE);
  TempDir dir;
  const std::string path = dir / "page.bin";
  test::WriteFile(path, Bytes(page, 0x42));
  ViewBeforeATrap view = MapBeforeAnInaccessiblePage(path);
  ASSERT_NE(view.trap, nullptr) << "could not map the file right before an inaccessible page";
  MappedFile& file = *view.file;
  ASSERT_EQ(file.Length(), static_cast<std::uint64_t>(page));
  ASSERT_EQ(static_cast<void*>(file.Data() + file.Length()), view.trap);

  strayPage = view.trap;
  {
    ScopedMarkerHandlers markers;
    bool continued = false;
    auto work = [&] {
      static_cast<void>(*static_cast<volatile std::uint8_t*>(view.trap));
      continued = true;
    };
    EXPECT_TRUE(file.RunGuarded(work)) << "the fault past the view must not be contained";
    EXPECT_TRUE(continued);
    EXPECT_EQ(segvMarks, 1) << "the previous SIGSEGV action must get the fault, once";
    EXPECT_EQ(busMarks, 0);
  }
  strayPage = nullptr;
  ::munmap(view.trap, page);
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
