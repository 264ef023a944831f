// Files for the tests: paths, temporary directories, file contents and the real test data.
#ifndef CORVINADE_TESTS_SUPPORT_TEST_FILES_H
#define CORVINADE_TESTS_SUPPORT_TEST_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "imagefiles/native_string.h"
#include "tests/support/builders.h"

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
// (as in a user's clone). Tests that need them skip then, or fail under CI: the macros
// below use CORVINADE_CANNOT_RUN_HERE (the lines "testdata" and "read-only-attribute" of
// tests/harness/requirements.cmake), so a file that uses them includes cannot_run_here.h.
NativeString TestDataDir();
// Where the build looks for it (-DCORVINADE_SHARED_DIR), to say so.
const char* TestDataPath();
// `relative` ("pe/crash.exe") inside TestDataDir().
NativeString TestDataFile(const std::string& relative);
#define CORVINADE_REQUIRE_TEST_DATA()                                                 \
  do {                                                                                \
    if (::corvinade::test::TestDataDir().empty()) {                                   \
      CORVINADE_CANNOT_RUN_HERE("testdata")                                           \
          << "Looked for " << ::corvinade::test::TestDataPath() << "/PROVENANCE.md."; \
    }                                                                                 \
  } while (0)

#ifdef _WIN32
// Whether a file with the read-only attribute refuses to open for writing here. Windows
// refuses; Wine keeps the attribute as a Linux file mode, which root passes.
bool ReadOnlyAttributeIsEnforced(const NativeString& readOnlyFile);
#define CORVINADE_REQUIRE_READ_ONLY_ATTRIBUTE(path)              \
  do {                                                           \
    if (!::corvinade::test::ReadOnlyAttributeIsEnforced(path)) { \
      CORVINADE_CANNOT_RUN_HERE("read-only-attribute");          \
    }                                                            \
  } while (0)
#endif

// Cuts the file at `path` to `length` bytes from outside this program, as another process
// could at any moment, even while this program has it mapped. Returns "", or where that
// cannot be done, the requirement of tests/harness/requirements.cmake that it lacks: on Windows
// itself, which refuses to shrink a mapped file, "cut-mapped-file"; under Wine, which can have
// Linux cut it, "wine-unix-paths" if Wine cannot name the file's Linux path. Throws when
// it should be possible and fails.
std::string CutFile(const NativeString& path, std::uint64_t length);

}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_SUPPORT_TEST_FILES_H
