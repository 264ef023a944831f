// Temporary directories, the read-only attribute and cut files on Windows.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "tests/support/test_files.h"

namespace corvinade::test {

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  wchar_t base[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
  if (length == 0 || length > MAX_PATH) {
    throw std::runtime_error("GetTempPathW failed");
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring path = std::wstring(base) + L"corvinade-test-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter++);
    if (::CreateDirectoryW(path.c_str(), nullptr)) {
      path_ = path;
      return;
    }
  }
  throw std::runtime_error("CreateDirectoryW failed");
}

TempDir::~TempDir() {
  // Tests leave read-only files behind; Windows deletes them only without that attribute.
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  // With the \\?\ prefix, so that files below a path of 260 characters or more go too.
  std::filesystem::remove_all(L"\\\\?\\" + path_, error);
}

bool ReadOnlyAttributeIsEnforced(const NativeString& readOnlyFile) {
  const HANDLE file = ::CreateFileW(readOnlyFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return true;
  }
  ::CloseHandle(file);
  return false;
}

namespace {

// Whether this program runs under Wine, whose ntdll says its version.
bool UnderWine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Under Wine, the Linux path of a Windows one; "" where Wine cannot name it.
std::string UnixPathUnderWine(const std::wstring& path) {
  using GetUnixFileName = char*(__cdecl*)(const wchar_t*);
  const auto get = reinterpret_cast<GetUnixFileName>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (get == nullptr) {
    return std::string();
  }
  char* unixPath = get(path.c_str());
  if (unixPath == nullptr) {
    return std::string();
  }
  std::string result = unixPath;
  ::HeapFree(::GetProcessHeap(), 0, unixPath);
  return result;
}

}  // namespace

// Windows refuses to shrink a mapped file (ERROR_USER_MAPPED_FILE), so the file is cut
// from outside Windows: under Wine, by Linux's truncate. Wine starts Linux programs, but
// splits their command line at spaces, ignoring quotes, and its handle for them cannot be
// waited on, so the size is watched instead, until the test's deadline.
std::string CutFile(const NativeString& path, std::uint64_t length) {
  if (!UnderWine()) {
    return "cut-mapped-file";
  }
  const std::string unixPath = UnixPathUnderWine(path);
  if (unixPath.empty()) {
    return "wine-unix-paths";
  }
  if (unixPath.find(' ') != std::string::npos) {
    throw std::runtime_error("Wine cannot hand truncate a path with spaces: " + unixPath);
  }
  std::wstring commandLine = L"truncate -s " + std::to_wstring(length) + L" " +
                             std::wstring(unixPath.begin(), unixPath.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(L"Z:\\usr\\bin\\truncate", &commandLine[0], nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &process)) {
    throw std::runtime_error("Wine could not start Linux's truncate");
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  while (true) {
    std::error_code error;
    if (std::filesystem::file_size(path, error) == length && !error) {
      return "";
    }
    ::Sleep(10);
  }
}

}  // namespace corvinade::test
