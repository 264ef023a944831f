// The Windows parts of the test support: temporary directories and child processes.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "tests/test_files.h"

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

bool CanStartWithoutArgumentZero() {
  return true;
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

// Writes `value` into a slot of the import address table, which the loader leaves
// read-only.
void WriteImportSlot(const void** slot, const void* value) {
  DWORD protection = 0;
  if (!::VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) {
    throw std::runtime_error("VirtualProtect failed on the import address table");
  }
  *slot = value;
  ::VirtualProtect(slot, sizeof *slot, protection, &protection);
}

}  // namespace

ScopedImportPatch::ScopedImportPatch(const char* dll, const char* function,
                                     const void* replacement) {
  auto* const base = reinterpret_cast<std::uint8_t*>(::GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* module =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       imports.VirtualAddress != 0 && module->Name != 0; ++module) {
    if (::lstrcmpiA(reinterpret_cast<const char*>(base + module->Name), dll) != 0) {
      continue;
    }
    const auto* names =
        reinterpret_cast<const IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
    auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
        continue;
      }
      const auto* name =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(name->Name), function) == 0) {
        slot_ = reinterpret_cast<const void**>(&addresses->u1.Function);
        original_ = *slot_;
        WriteImportSlot(slot_, replacement);
        return;
      }
    }
  }
  throw std::runtime_error(std::string("this program does not import ") + function);
}

ScopedImportPatch::~ScopedImportPatch() {
  WriteImportSlot(slot_, original_);
}

NativeString TestProgramPath() {
  std::wstring path(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) {
    throw std::runtime_error("GetModuleFileNameW failed");
  }
  path.resize(length);
  return path;
}

std::size_t OpenHandleCount() {
  DWORD count = 0;
  if (::GetProcessHandleCount(::GetCurrentProcess(), &count) && count != 0) {
    return count;
  }
  // Wine answers 0. Count the handle values that name an open handle instead: handles are
  // multiples of 4, and Wine gives out the lowest free one, so a test program's few dozen
  // handles all lie below 1024.
  std::size_t open = 0;
  DWORD flags = 0;
  for (ULONG_PTR value = 4; value < 1024; value += 4) {
    open += ::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != 0;
  }
  return open;
}

std::uint64_t PageSize() {
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  return info.dwPageSize;
}

void ProtectPages(std::uint8_t* address, std::uint64_t length, PageAccess access) {
  const DWORD protection = access == PageAccess::None       ? PAGE_NOACCESS
                           : access == PageAccess::ReadOnly ? PAGE_READONLY
                                                            : PAGE_READWRITE;
  DWORD previous = 0;
  if (!::VirtualProtect(address, static_cast<SIZE_T>(length), protection, &previous)) {
    throw std::runtime_error("VirtualProtect failed");
  }
}

namespace {

// One argument quoted so that the C run-time's parser gives it back unchanged.
std::wstring QuoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t character : argument) {
    if (character == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them.
    quoted.append(character == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += character;
  }
  quoted.append(2 * backslashes, L'\\');
  quoted += L'"';
  return quoted;
}

struct Handle {
  HANDLE value = nullptr;
  ~Handle() {
    if (value != nullptr && value != INVALID_HANDLE_VALUE) {
      ::CloseHandle(value);
    }
  }
};

// A temporary file for one of a child's output streams, which the child inherits. A file,
// not a pipe: a pipe is read until every process that holds it has closed it, and a helper
// process that Wine starts on a program's behalf may hold it for as long as Wine runs. A
// file is read once the child has ended, whoever else holds it.
HANDLE CreateOutputFile() {
  wchar_t directory[MAX_PATH + 1];
  wchar_t path[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, directory);
  if (length == 0 || length > MAX_PATH || ::GetTempFileNameW(directory, L"out", 0, path) == 0) {
    throw std::runtime_error("GetTempFileNameW failed");
  }
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE file = ::CreateFileW(
      path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot create a file for a child's output");
  }
  return file;
}

// Everything written to `file`, from its start.
std::string ReadWhole(HANDLE file) {
  std::string contents;
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
    throw std::runtime_error("SetFilePointerEx failed");
  }
  char buffer[4096];
  DWORD read = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    contents.append(buffer, read);
  }
  return contents;
}

// The process that RunToolWithArgv has started and not yet waited for; null when none.
// The deadline's thread kills it while the lock is held, so that the handle cannot be
// closed, and its value taken by another handle, meanwhile.
HANDLE volatile runningChild = nullptr;
SRWLOCK runningChildLock = SRWLOCK_INIT;

void SetRunningChild(HANDLE child) {
  ::AcquireSRWLockExclusive(&runningChildLock);
  runningChild = child;
  ::ReleaseSRWLockExclusive(&runningChildLock);
}

}  // namespace

bool ChildIsRunning() {
  return runningChild != nullptr;
}

void KillRunningChild() {
  ::AcquireSRWLockExclusive(&runningChildLock);
  if (runningChild != nullptr) {
    ::TerminateProcess(runningChild, 3);
  }
  ::ReleaseSRWLockExclusive(&runningChildLock);
}

ProcessResult RunToolWithArgv(const NativeString& program, const std::vector<NativeString>& argv,
                              int timeoutSeconds) {
  std::wstring commandLine;
  for (const std::wstring& argument : argv) {
    commandLine += (commandLine.empty() ? L"" : L" ") + QuoteArgument(argument);
  }

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle output{CreateOutputFile()};
  Handle errors{CreateOutputFile()};
  Handle input;
  input.value = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inheritable, OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.value;
  startup.hStdOutput = output.value;
  startup.hStdError = errors.value;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &process)) {
    throw std::runtime_error("CreateProcessW failed");
  }
  Handle processHandle{process.hProcess};
  Handle threadHandle{process.hThread};
  SetRunningChild(process.hProcess);

  ProcessResult result;
  if (::WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeoutSeconds) * 1000) !=
      WAIT_OBJECT_0) {
    result.timedOut = true;
    ::TerminateProcess(process.hProcess, 255);
    ::WaitForSingleObject(process.hProcess, INFINITE);
  }
  SetRunningChild(nullptr);
  result.standardOutput = ReadWhole(output.value);
  result.standardError = ReadWhole(errors.value);
  DWORD exitCode = 0;
  ::GetExitCodeProcess(process.hProcess, &exitCode);
  result.exitStatus = static_cast<int>(exitCode);
  return result;
}

}  // namespace corvinade::test
