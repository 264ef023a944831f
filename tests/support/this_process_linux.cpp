// What the tests ask of, and do to, their own process on POSIX.
#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/this_process.h"

namespace corvinade::test {

std::size_t OpenHandleCount() {
  DIR* const fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) {
    throw std::runtime_error("cannot list /proc/self/fd");
  }
  std::size_t count = 0;
  while (const dirent* entry = ::readdir(fds)) {
    // Skips "." and "..", leaving one entry per open descriptor, including the one that opendir
    // holds while listing.
    count += entry->d_name[0] != '.';
  }
  ::closedir(fds);
  return count;
}

std::uint64_t PageSize() {
  return static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

void ProtectPages(std::uint8_t* address, std::uint64_t length, PageAccess access) {
  const std::uintptr_t page = PageSize();
  // mprotect needs a page-aligned start, so the address is rounded down: with 4096-byte pages,
  // address 0x5010 and length 0x20 give start 0x5000 and a length of 0x30, which covers that whole
  // page.
  const auto start = reinterpret_cast<std::uintptr_t>(address) / page * page;
  const auto end = reinterpret_cast<std::uintptr_t>(address) + length;
  const int protection = access == PageAccess::None       ? PROT_NONE
                         : access == PageAccess::ReadOnly ? PROT_READ
                                                          : PROT_READ | PROT_WRITE;
  if (::mprotect(reinterpret_cast<void*>(start), end - start, protection) != 0) {
    throw std::runtime_error("mprotect failed");
  }
}

}  // namespace corvinade::test
