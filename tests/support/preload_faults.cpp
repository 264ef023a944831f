// A test-only shared library for LD_PRELOAD, never part of the tool: it makes the system
// fail the tool in the ways that the environment asks for, at the call that fails, with no
// hook in the tool itself. Without these variables it changes nothing.
//
// CORVINADE_TEST_TRUNCATE_PATH=PATH and CORVINADE_TEST_TRUNCATE_TO=N: right after the
// process maps PATH, PATH is cut to N bytes, as another process could at any moment. That
// puts the shrink deterministically between mapping and walking.
//
// CORVINADE_TEST_MSYNC_FAIL_FROM=N: a synchronous msync (MS_SYNC) whose range reaches the
// bytes from offset N on of the last file mapped for writing fails with EIO, as when the
// disk cannot take those pages. With N = 0 every flush of that file fails; with a later
// offset, a flush that leaves the later pages out succeeds where it should not.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// <sys/mman.h> is left out: its declaration of mmap would clash with the one below.
constexpr int kProtWrite = 0x2;
constexpr int kMapShared = 0x01;
constexpr int kMsSync = 4;
void* const kMapFailed = reinterpret_cast<void*>(-1);

// The last file view mapped for writing.
std::uintptr_t writableStart = 0;
std::uintptr_t writableEnd = 0;

void TruncateIfTarget(int fd) {
  const char* target = ::getenv("CORVINADE_TEST_TRUNCATE_PATH");
  const char* length = ::getenv("CORVINADE_TEST_TRUNCATE_TO");
  if (fd < 0 || target == nullptr || length == nullptr) {
    return;
  }
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char mapped[PATH_MAX];
  const ssize_t size = ::readlink(link, mapped, sizeof mapped - 1);
  char wanted[PATH_MAX];
  if (size <= 0 || ::realpath(target, wanted) == nullptr) {
    return;
  }
  mapped[size] = '\0';
  if (std::strcmp(mapped, wanted) == 0) {
    if (::truncate(wanted, static_cast<off_t>(std::strtoll(length, nullptr, 10))) != 0) {
      std::abort();
    }
  }
}

bool MsyncMustFail(void* address, std::size_t length, int flags) {
  const char* from = ::getenv("CORVINADE_TEST_MSYNC_FAIL_FROM");
  if (from == nullptr || (flags & kMsSync) == 0 || writableStart == 0) {
    return false;
  }
  const std::uintptr_t failing = writableStart + std::strtoull(from, nullptr, 10);
  const auto start = reinterpret_cast<std::uintptr_t>(address);
  return failing < writableEnd && start < writableEnd && start + length > failing;
}

}  // namespace

extern "C" void* mmap(void* address, size_t length, int protection, int flags, int fd,
                      off_t offset) {
  using MmapFunction = void* (*)(void*, size_t, int, int, int, off_t);
  static const auto real = reinterpret_cast<MmapFunction>(::dlsym(RTLD_NEXT, "mmap"));
  void* view = real(address, length, protection, flags, fd, offset);
  if (view == kMapFailed) {
    return view;
  }
  if (fd >= 0 && (protection & kProtWrite) != 0 && (flags & kMapShared) != 0) {
    writableStart = reinterpret_cast<std::uintptr_t>(view);
    writableEnd = writableStart + length;
  }
  TruncateIfTarget(fd);
  return view;
}

extern "C" void* mmap64(void* address, size_t length, int protection, int flags, int fd,
                        off_t offset) {
  return mmap(address, length, protection, flags, fd, offset);
}

extern "C" int msync(void* address, size_t length, int flags) {
  if (MsyncMustFail(address, length, flags)) {
    errno = EIO;
    return -1;
  }
  using MsyncFunction = int (*)(void*, size_t, int);
  static const auto real = reinterpret_cast<MsyncFunction>(::dlsym(RTLD_NEXT, "msync"));
  return real(address, length, flags);
}
