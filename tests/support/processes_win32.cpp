// Child processes on Windows: started with CreateProcessW, their output collected in
// files that are read once they have ended.
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/harness/failed_starts.h"
#include "tests/support/processes.h"
#include "tests/support/test_files.h"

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

}  // namespace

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
  // GoogleTest removes the premature-exit file that it was named at the end of its tests: a
  // test program that a test starts must not take away this one's proof that it has not
  // reached its own end. GoogleTest read the name when this program started.
  ::SetEnvironmentVariableW(L"TEST_PREMATURE_EXIT_FILE", nullptr);
  // Wine's failed start (ERROR_INTERNAL_ERROR: the new process ended before any code of it
  // ran) is made again, by the rule of tests/harness/failed_starts.h; no other failure is.
  std::string failure;
  if (!CreateProcessUnderTheRule(program.c_str(), &commandLine[0], TRUE, &startup, &process,
                                 Printed(program), failure)) {
    throw std::runtime_error(failure);
  }
  Handle processHandle{process.hProcess};
  Handle threadHandle{process.hThread};
  ProcessResult result;
  // Until the program ends, or its time (if it has one) is up: then it is ended.
  const int seconds = LongestRunSeconds();
  const bool killed =
      ::WaitForSingleObject(process.hProcess, seconds > 0 ? static_cast<DWORD>(seconds) * 1000
                                                          : INFINITE) == WAIT_TIMEOUT;
  if (killed) {
    ::TerminateProcess(process.hProcess, 1);
    ::WaitForSingleObject(process.hProcess, INFINITE);
  }
  result.standardOutput = ReadWhole(output.value);
  result.standardError = ReadWhole(errors.value);
  if (killed) {
    result.standardError += "\n[ KILLED   ] the program did not end within " +
                            std::to_string(seconds) + " s, and was ended\n";
  }
  DWORD exitCode = 0;
  ::GetExitCodeProcess(process.hProcess, &exitCode);
  result.exitStatus = static_cast<int>(exitCode);
  return result;
}

}  // namespace corvinade::test
