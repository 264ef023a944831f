// A real minidump writer for the tests: Windows's own MiniDumpWriteDump (Wine's, under
// Wine), run on a process of ours.
//
//   corvinade_dump_writer.exe OUTPUT_FOLDER
//
// starts itself again as a child, which loads corvinade_test_module.dll (and keeps it) and
// loads and frees corvinade_test_unloaded.dll, then waits. With the child's threads
// suspended, it writes one dump of the child for each type below into OUTPUT_FOLDER
// (NAME.dmp), and lists in OUTPUT_FOLDER/dumps.txt, one line a type, the name and "ok", or
// "refused" and the error that the writer gave. It exits with 0 when it could do all that,
// whatever the writer refused. Its first act is a line on standard output: a start that
// printed nothing ran none of its code, which is how the Wine wrapper tells Wine's failed
// start (tests/harness/failed_starts.h).
#include <windows.h>

#include <dbghelp.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/harness/failed_starts.h"

namespace {

struct DumpType {
  const char* name;
  MINIDUMP_TYPE type;
};

const DumpType kDumpTypes[] = {
    {"normal", MiniDumpNormal},
    {"full-memory", MiniDumpWithFullMemory},
    {"unloaded-modules", MiniDumpWithUnloadedModules},
    {"data-segments-and-handles",
     static_cast<MINIDUMP_TYPE>(MiniDumpWithDataSegs | MiniDumpWithHandleData)},
    {"thread-and-memory-info",
     static_cast<MINIDUMP_TYPE>(MiniDumpWithThreadInfo | MiniDumpWithFullMemoryInfo)},
    {"indirectly-referenced-memory", MiniDumpWithIndirectlyReferencedMemory},
};

int Fail(const char* what) {
  std::fprintf(stderr, "corvinade_dump_writer: %s failed, error %lu\n", what, ::GetLastError());
  return 1;
}

// The child: the modules that the dumps must show, then a signal to the parent, then a wait
// that the parent ends by terminating it.
int RunChild(HANDLE ready) {
  if (::LoadLibraryW(L"corvinade_test_module.dll") == nullptr) {
    return Fail("loading corvinade_test_module.dll");
  }
  const HMODULE unloaded = ::LoadLibraryW(L"corvinade_test_unloaded.dll");
  if (unloaded == nullptr || !::FreeLibrary(unloaded)) {
    return Fail("loading and freeing corvinade_test_unloaded.dll");
  }
  ::SetEvent(ready);
  ::Sleep(INFINITE);
  return 0;
}

// Suspends (or resumes) every thread of process `id`.
void SuspendThreads(DWORD id, bool suspend) {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return;
  }
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Thread32First(snapshot, &entry); more;
       more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != id) {
      continue;
    }
    const HANDLE thread = ::OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
    if (thread != nullptr) {
      suspend ? ::SuspendThread(thread) : ::ResumeThread(thread);
      ::CloseHandle(thread);
    }
  }
  ::CloseHandle(snapshot);
}

int RunParent(const std::string& folder) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE ready = ::CreateEventW(&inheritable, TRUE, FALSE, nullptr);
  if (ready == nullptr) {
    return Fail("CreateEventW");
  }
  wchar_t self[MAX_PATH];
  if (::GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) {
    return Fail("GetModuleFileNameW");
  }
  std::wstring commandLine = L"corvinade_dump_writer.exe --child " +
                             std::to_wstring(reinterpret_cast<std::uintptr_t>(ready));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  // Wine's failed start of the child is made again, as the tests' every start is.
  std::string failure;
  if (!corvinade::test::CreateProcessUnderTheRule(self, &commandLine[0], TRUE, &startup, &child,
                                                  "corvinade_dump_writer.exe --child", failure)) {
    std::fprintf(stderr, "corvinade_dump_writer: starting its child: %s\n", failure.c_str());
    return 1;
  }
  const HANDLE waits[2] = {ready, child.hProcess};
  if (::WaitForMultipleObjects(2, waits, FALSE, 60000) != WAIT_OBJECT_0) {
    ::TerminateProcess(child.hProcess, 1);
    std::fprintf(stderr, "corvinade_dump_writer: the child did not get ready\n");
    return 1;
  }
  SuspendThreads(child.dwProcessId, true);

  const std::string listPath = folder + "\\dumps.txt";
  FILE* list = std::fopen(listPath.c_str(), "w");
  if (list == nullptr) {
    ::TerminateProcess(child.hProcess, 1);
    return Fail(("creating " + listPath).c_str());
  }
  for (const DumpType& dump : kDumpTypes) {
    const std::string path = folder + "\\" + dump.name + ".dmp";
    const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      ::TerminateProcess(child.hProcess, 1);
      return Fail(("creating " + path).c_str());
    }
    const BOOL written = ::MiniDumpWriteDump(child.hProcess, child.dwProcessId, file, dump.type,
                                             nullptr, nullptr, nullptr);
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    if (written) {
      std::fprintf(list, "%s ok\n", dump.name);
    } else {
      ::DeleteFileA(path.c_str());
      std::fprintf(list, "%s refused 0x%08lX\n", dump.name, error);
    }
  }
  std::fclose(list);
  ::TerminateProcess(child.hProcess, 0);
  ::WaitForSingleObject(child.hProcess, 10000);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--child") {
    return RunChild(reinterpret_cast<HANDLE>(std::stoull(argv[2])));
  }
  std::puts("corvinade_dump_writer: started");
  std::fflush(stdout);
  if (argc != 2) {
    std::fprintf(stderr, "usage: corvinade_dump_writer OUTPUT_FOLDER\n");
    return 2;
  }
  return RunParent(argv[1]);
}
