// A test-only shared library for LD_PRELOAD: every msync that asks to wait for the write
// (MS_SYNC) fails with EIO, as it does when the disk cannot take the pages. Other calls go
// to the real msync.
//
// With CORVINADE_TEST_MSYNC_FAIL_FROM=N, only an msync whose range reaches the bytes from
// offset N on of the last file mapped for writing fails, as when only a later page of the
// file cannot be written: a flush that leaves those bytes out then succeeds.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// <sys/mman.h> is left out: its declaration of mmap would clash with the one below.
constexpr int kProtWrite = 0x2;
constexpr int kMapShared = 0x01;
constexpr int kMsSync = 4;
void* const kMapFailed = reinterpret_cast<void*>(-1);

std::uintptr_t writableStart = 0;
std::uintptr_t writableEnd = 0;

bool MustFail(void* address, std::size_t length, int flags) {
  if ((flags & kMsSync) == 0) {
    return false;
  }
  const char* from = std::getenv("CORVINADE_TEST_MSYNC_FAIL_FROM");
  if (from == nullptr) {
    return true;
  }
  const std::uintptr_t failing = writableStart + std::strtoull(from, nullptr, 10);
  const auto start = reinterpret_cast<std::uintptr_t>(address);
  return writableStart != 0 && failing < writableEnd && start < writableEnd &&
         start + length > failing;
}

}  // namespace

extern "C" int msync(void* address, size_t length, int flags) {
  if (MustFail(address, length, flags)) {
    errno = EIO;
    return -1;
  }
  using MsyncFunction = int (*)(void*, size_t, int);
  static const auto real = reinterpret_cast<MsyncFunction>(::dlsym(RTLD_NEXT, "msync"));
  return real(address, length, flags);
}

extern "C" void* mmap(void* address, size_t length, int protection, int flags, int fd,
                      off_t offset) {
  using MmapFunction = void* (*)(void*, size_t, int, int, int, off_t);
  static const auto real = reinterpret_cast<MmapFunction>(::dlsym(RTLD_NEXT, "mmap"));
  void* view = real(address, length, protection, flags, fd, offset);
  if (view != kMapFailed && fd >= 0 && (protection & kProtWrite) != 0 &&
      (flags & kMapShared) != 0) {
    writableStart = reinterpret_cast<std::uintptr_t>(view);
    writableEnd = writableStart + length;
  }
  return view;
}

extern "C" void* mmap64(void* address, size_t length, int protection, int flags, int fd,
                        off_t offset) {
  return mmap(address, length, protection, flags, fd, offset);
}
