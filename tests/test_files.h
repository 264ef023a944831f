// Files, real test data and child processes for the tests.
#ifndef CORVINADE_TESTS_TEST_FILES_H
#define CORVINADE_TESTS_TEST_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "imagefiles/native_string.h"
#include "tests/builders.h"

namespace corvinade::test {

// Paths are the platform's own strings, as the tool takes them: bytes on POSIX, wide
// characters on Windows. Native() turns ASCII test text into one.
NativeString Native(const std::string& ascii);
// How the tool prints such a path: its bytes on POSIX (which may be any bytes), and the
// same characters in UTF-8 on Windows, where only ASCII is taken. Tests spell out the
// UTF-8 of other characters themselves, so that the tool's own conversion does not check
// itself.
std::string Printed(const NativeString& path);

// The platform's directory separator, and the line break that the tool's output uses.
#ifdef _WIN32
constexpr NativeChar kSeparator = L'\\';
inline const std::string kLineBreak = "\r\n";
#else
constexpr NativeChar kSeparator = '/';
inline const std::string kLineBreak = "\n";
#endif

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const NativeString& Path() const { return path_; }
  // `name` inside the directory; "/" in `name` separates directories.
  NativeString operator/(const std::string& name) const;
#ifdef _WIN32
  NativeString operator/(const std::wstring& name) const {
    return path_ + kSeparator + name;
  }
#endif

 private:
  NativeString path_;
};

void WriteFile(const NativeString& path, const Bytes& bytes);
Bytes ReadFile(const NativeString& path);

// The real files under the shared test data, or "" when they are not beside the project
// (as in a user's clone). Tests that need them skip then.
NativeString TestDataDir();
// `relative` ("pe/crash.exe") inside TestDataDir().
NativeString TestDataFile(const std::string& relative);
#define CORVINADE_REQUIRE_TEST_DATA()                                                        \
  do {                                                                                       \
    if (::corvinade::test::TestDataDir().empty()) {                                          \
      GTEST_SKIP() << "the shared test data (../shared/testdata beside the project) is not " \
                      "here; real-file cases skipped";                                       \
    }                                                                                        \
  } while (0)

#ifdef _WIN32
// Whether a file with the read-only attribute refuses to open for writing here. Windows
// refuses; Wine keeps the attribute as a Linux file mode, which root passes.
bool ReadOnlyAttributeIsEnforced(const NativeString& readOnlyFile);
// Points this program's own import of `function` from `dll` at `replacement` while it
// lives, so that the program's calls to that system function fail on purpose: the way to
// make FlushViewOfFile or FlushFileBuffers fail on a disk that works. Throws when the
// program does not import the function.
class ScopedImportPatch {
 public:
  ScopedImportPatch(const char* dll, const char* function, const void* replacement);
  ~ScopedImportPatch();
  ScopedImportPatch(const ScopedImportPatch&) = delete;
  ScopedImportPatch& operator=(const ScopedImportPatch&) = delete;

 private:
  const void** slot_ = nullptr;
  const void* original_ = nullptr;
};

#define CORVINADE_REQUIRE_READ_ONLY_ATTRIBUTE(path)                                           \
  do {                                                                                        \
    if (!::corvinade::test::ReadOnlyAttributeIsEnforced(path)) {                              \
      GTEST_SKIP() << "the read-only attribute is not enforced here (Wine run by root keeps " \
                      "it as a file mode, which root passes)";                                \
    }                                                                                         \
  } while (0)
#endif

// The size of a page of memory, and a change of the protection of the whole pages that
// hold [address, address + length), as another part of a program (or a debugger) might
// make to a view. Throws when the system refuses.
enum class PageAccess { None, ReadOnly, ReadWrite };
std::uint64_t PageSize();
void ProtectPages(std::uint8_t* address, std::uint64_t length, PageAccess access);

// How many descriptors (POSIX) or handles (Windows) this process has open: a failed open
// must leave the count as it found it.
std::size_t OpenHandleCount();

struct ProcessResult {
  int exitStatus = -1;  // -1 when the process did not exit normally
  int signal = 0;       // the signal that ended it, if one did
  bool timedOut = false;
  std::string standardOutput;
  std::string standardError;
};

// Runs `argv` (argv[0] is the program's path) with no standard input, collecting its
// output as bytes. A run that takes longer than `timeoutSeconds` is killed and marked
// timedOut.
ProcessResult RunProcess(const std::vector<NativeString>& argv, int timeoutSeconds = 20);

// Whether one of the runners above has started a program and not yet waited for it, and
// kills that program if there is one. Both are safe to call from a signal handler: for a
// test that overruns its deadline while a tool it started spins.
bool ChildIsRunning();
void KillRunningChild();

// What the tool prints first on every run.
inline const std::string kBanner =
    "Corvinade v 1.0  Copyright (c) 2026 The Corvinade developers" + kLineBreak + kLineBreak;

// The built tool, and the same run with the given argument vector as seen by the program
// (argument 0 included), which may be empty.
NativeString ToolPath();
ProcessResult RunToolWithArgv(const NativeString& program, const std::vector<NativeString>& argv,
                              int timeoutSeconds = 20);

#ifndef _WIN32
// Where a program's standard output goes: a pipe that the test reads; a pipe whose reader
// has gone before the program starts; a closed descriptor; /dev/full, where every write
// fails.
enum class StandardOutput { Read, PipeWithoutReader, Closed, Full };
ProcessResult RunToolWithOutput(const NativeString& program, const std::vector<NativeString>& argv,
                                StandardOutput output, int timeoutSeconds = 20);

// The command that starts a program of this build, to put before it where another program
// (setpriv, say) starts it: empty natively; in a cross build, the emulator
// (qemu-aarch64 -L <sysroot>). The runners above use it by themselves.
std::vector<std::string> EmulatorCommand();
#endif
// Gives the running test `seconds` from now before its program stops it, in place of the
// deadline that every test has (watchdog.cpp, part of every test program). For the few
// tests that are slow by design.
void ExtendTestDeadline(int seconds);

// The path of the running test program, to start it again as a child.
NativeString TestProgramPath();

// False where programs of this build can only start with an argument 0 (under qemu-user).
bool CanStartWithoutArgumentZero();

}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_TEST_FILES_H
