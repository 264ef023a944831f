// Child processes on Windows: started with CreateProcessW, their output collected in
// files that are read once they have ended.
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/processes.h"

namespace corvinade::test {

bool CanStartWithoutArgumentZero() {
  return true;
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

// The process that RunProgramWithArgv has started and not yet waited for; null when none.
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

namespace {
// The job that this program and every process that it starts are in; it kills them all
// when its last handle, this program's, closes.
HANDLE job = nullptr;
}  // namespace

void EndWithThisProgram() {
  job = ::CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job == nullptr ||
      !::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
      !::AssignProcessToJobObject(job, ::GetCurrentProcess())) {
    throw std::runtime_error("cannot put the test program in a job that ends its processes");
  }
}

int EndProcessesLeftRunning() {
  // The list's header, then one entry a process.
  constexpr DWORD kMaxListed = 256;
  std::vector<unsigned char> buffer(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) +
                                    kMaxListed * sizeof(ULONG_PTR));
  auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
  if (job == nullptr || !::QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                                     static_cast<DWORD>(buffer.size()), nullptr)) {
    return 0;
  }
  const std::size_t idsAt = offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, ProcessIdList);
  int found = 0;
  for (DWORD i = 0; i < list->NumberOfProcessIdsInList && i < kMaxListed; ++i) {
    ULONG_PTR listed = 0;
    std::memcpy(&listed, buffer.data() + idsAt + i * sizeof listed, sizeof listed);
    const DWORD id = static_cast<DWORD>(listed);
    if (id == ::GetCurrentProcessId()) {
      continue;
    }
    ++found;
    const HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    if (process != nullptr) {
      ::TerminateProcess(process, 3);
      ::WaitForSingleObject(process, INFINITE);
      ::CloseHandle(process);
    }
  }
  return found;
}

ProcessResult RunProgramWithArgv(const NativeString& program,
                                 const std::vector<NativeString>& argv) {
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
  // Until the program ends; the test's deadline kills a program that does not.
  ::WaitForSingleObject(process.hProcess, INFINITE);
  SetRunningChild(nullptr);
  result.standardOutput = ReadWhole(output.value);
  result.standardError = ReadWhole(errors.value);
  DWORD exitCode = 0;
  ::GetExitCodeProcess(process.hProcess, &exitCode);
  result.exitStatus = static_cast<int>(exitCode);
  return result;
}

}  // namespace corvinade::test
