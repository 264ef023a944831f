// What the tests ask of, and do to, their own process on Windows.
#include <windows.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "tests/support/this_process.h"

namespace corvinade::test {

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

}  // namespace corvinade::test
