// What the tests ask of, and do to, their own process: its memory's protection, its open
// descriptors or handles, and on Windows its imports.
#ifndef CORVINADE_TESTS_SUPPORT_THIS_PROCESS_H
#define CORVINADE_TESTS_SUPPORT_THIS_PROCESS_H

#include <cstddef>
#include <cstdint>

#include "imagefiles/native_string.h"

namespace corvinade::test {

// The size of a page of memory, and a change of the protection of the whole pages that
// hold [address, address + length), as another part of a program (or a debugger) might
// make to a view. Throws when the system refuses.
enum class PageAccess { None, ReadOnly, ReadWrite };
std::uint64_t PageSize();
void ProtectPages(std::uint8_t* address, std::uint64_t length, PageAccess access);

// How many descriptors (POSIX) or handles (Windows) this process has open: a failed open
// must leave the count as it found it.
std::size_t OpenHandleCount();

#ifdef _WIN32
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

#endif

}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_SUPPORT_THIS_PROCESS_H
