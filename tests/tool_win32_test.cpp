// End to end on Windows: the cases of its own that the tool test (tool_test.cpp) runs here,
// and a few that need the Windows API. The output is UTF-8 on a pipe, with "\r\n" line breaks.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/processes.h"
#include "tests/support/tool_scene.h"

namespace corvinade::test {
namespace {

// A folder in the scene whose path, with the \\?\ prefix, is over 300 characters long;
// made when first asked for.
std::wstring LongPathIn(const Scene& s) {
  std::wstring path = L"\\\\?\\" + s.dir.Path();
  for (const wchar_t letter : {L'a', L'b', L'c'}) {
    path += L"\\" + std::wstring(100, letter);
    ::CreateDirectoryW(path.c_str(), nullptr);
  }
  return path;
}

INSTANTIATE_TEST_SUITE_P(WindowsArguments, ToolTest,
                         testing::Values(ToolCase{
                             "UsageNamesTheProgramWithoutItsDirectories", NoArguments,
                             Says(UsageOf("my-corvinade.exe")), 1, DumpAfter::Unchanged,
                             ArgumentZero{ArgumentZero::Named,
                                          L"C:\\d\u00e9bug tools\\my-corvinade.exe"}}),
                         RowName());

INSTANTIATE_TEST_SUITE_P(WindowsFiles, ToolTest,
                         testing::Values(ToolCase{"DumpIsTheNullDevice",
                                                  [](Scene& s) {
                                                    return Args{L"NUL", s.exe};
                                                  },
                                                  Says(CannotOpen("NUL")), 1}),
                         RowName());

// Windows paths: a drive letter and backslashes, forward slashes, and names outside ASCII,
// which reach the output as UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Paths, ToolTest,
    testing::Values(
        ToolCase{"DriveLetterAndBackslashesShowOnlyTheFileName",
                 [](Scene& s) {
                   const std::wstring exe =
                       s.Add(L"bin\\other.exe", PeBuilder().Identity(0x1234, 1, 2).Build());
                   EXPECT_EQ(exe.substr(1, 2), L":\\") << "the temporary folder has a drive letter";
                   return Args{s.dump, exe};
                 },
                 Says(NotFound("other.exe")), 1},
        ToolCase{"ForwardSlashesSeparateToo",
                 [](Scene& s) {
                   s.Add(L"bin\\other.exe", PeBuilder().Identity(0x1234, 1, 2).Build());
                   return Args{s.dump, s.dir / L"bin/other.exe"};
                 },
                 Says(NotFound("other.exe")), 1},
        // Only the first letter of a path came out when a wide "%s" was read as narrow.
        ToolCase{"NonAsciiNameIsPrintedWhole",
                 [](Scene& s) {
                   ::CreateDirectoryW((s.dir / L"r\u00e9pertoire %s").c_str(), nullptr);
                   return Args{s.dump, s.Add(L"r\u00e9pertoire %s\\\u00e4pp \u65e5\u672c %s%n.exe",
                                             PeBuilder().Identity(7, 1, 2).Build())};
                 },
                 Says(NotFound("\xC3\xA4pp \xE6\x97\xA5\xE6\x9C\xAC %s%n.exe")), 1},
        ToolCase{"NonAsciiPathInFullMessage",
                 [](Scene& s) {
                   return Args{s.dir / L"\u00fcn\u00efc\u00f6d\u00e9.dmp", s.exe};
                 },
                 [](const Scene& s) {
                   return CannotOpen(Printed(s.dir.Path()) +
                                     "\\\xC3\xBCn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9.dmp");
                 },
                 1},
        ToolCase{"NonAsciiDumpIsUpdated",
                 [](Scene& s) {
                   const std::wstring dump = s.dir / L"\u00fcn\u00efc\u00f6d\u00e9 100%s.dmp";
                   ::MoveFileW(s.dump.c_str(), dump.c_str());
                   s.dump = dump;
                   return Args{dump, s.exe};
                 },
                 Says(kUpdated), 0, DumpAfter::Updated},
        // Beyond MAX_PATH (260 characters), given with the \\?\ prefix, which
        // every Windows takes. (Without it, such a path opens only where Windows
        // has long paths enabled; the manifest declares the tool long-path aware.)
        ToolCase{"LongPathIsUpdated",
                 [](Scene& s) {
                   const std::wstring dump = LongPathIn(s) + L"\\crash.dmp";
                   EXPECT_GT(dump.size(), 260u);
                   EXPECT_TRUE(::MoveFileW(s.dump.c_str(), dump.c_str()));
                   s.dump = dump;
                   return Args{dump, s.exe};
                 },
                 Says(kUpdated), 0, DumpAfter::Updated},
        ToolCase{
            "LongPathIsPrintedWhole",
            [](Scene& s) {
              return Args{s.dump, LongPathIn(s) + L"\\missing.exe"};
            },
            [](const Scene& s) { return CannotOpen(Printed(LongPathIn(s) + L"\\missing.exe")); },
            1}),
    RowName());

INSTANTIATE_TEST_SUITE_P(
    WindowsFiles, ToolObstacleTest,
    testing::Values(ObstacleCase{"ReadOnlyAttribute",
                                 [](Scene& s) {
                                   const std::wstring dump = s.dump;
                                   ::SetFileAttributesW(dump.c_str(), FILE_ATTRIBUTE_READONLY);
                                   return Obstacle{
                                       [dump] {
                                         ::SetFileAttributesW(dump.c_str(), FILE_ATTRIBUTE_NORMAL);
                                       },
                                       ReadOnlyAttributeIsEnforced(dump) ? ""
                                                                         : "read-only-attribute"};
                                 },
                                 Blocked::Dump},
                    // Opened here with no sharing at all: the tool's open must fail, not wait.
                    ObstacleCase{"DumpHeldWithoutSharing",
                                 [](Scene& s) {
                                   const HANDLE held =
                                       ::CreateFileW(s.dump.c_str(), GENERIC_READ, 0, nullptr,
                                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                                   if (held == INVALID_HANDLE_VALUE) {
                                     ADD_FAILURE() << "the test could not hold the dump open";
                                   }
                                   return Obstacle{[held] { ::CloseHandle(held); }, ""};
                                 },
                                 Blocked::Dump}),
    RowName());

}  // namespace

}  // namespace corvinade::test
