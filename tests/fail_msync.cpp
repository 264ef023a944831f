// A test-only shared library for LD_PRELOAD: every msync that asks to wait for the write
// (MS_SYNC) fails with EIO, as it does when the disk cannot take the pages. Other calls go
// to the real msync.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstddef>

extern "C" int msync(void* address, size_t length, int flags) {
  if ((flags & MS_SYNC) != 0) {
    errno = EIO;
    return -1;
  }
  using MsyncFunction = int (*)(void*, size_t, int);
  static const auto real = reinterpret_cast<MsyncFunction>(::dlsym(RTLD_NEXT, "msync"));
  return real(address, length, flags);
}
