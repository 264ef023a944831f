// The Windows backend of MappedFile: CreateFileW, CreateFileMappingW and MapViewOfFile over
// the whole file, FlushViewOfFile followed by FlushFileBuffers, and containment of the
// faults that an access to the view can raise.
#include <windows.h>

#include <cstdint>

#include "imagefiles/mapped_file.h"

namespace corvinade {

namespace {

HANDLE AsHandle(std::intptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}

std::intptr_t FromHandle(HANDLE handle) {
  return reinterpret_cast<std::intptr_t>(handle);
}

// What a fault that the guard contains looks like: an access violation or an in-page
// error (the file's bytes could not be read or written) at an address inside the view.
bool IsFaultInView(const EXCEPTION_RECORD& record, std::uintptr_t viewStart,
                   std::uintptr_t viewEnd) {
  if (record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION &&
      record.ExceptionCode != EXCEPTION_IN_PAGE_ERROR) {
    return false;
  }
  if (record.NumberParameters < 2) {
    return false;
  }
  const std::uintptr_t address = record.ExceptionInformation[1];
  return address >= viewStart && address < viewEnd;
}

}  // namespace

FileStatus MappedFile::Open(const NativeChar* path, MapAccess access) {
  Release();
  const bool writable = access == MapAccess::ReadWrite;
  const HANDLE file = ::CreateFileW(path, writable ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return FileStatus::CannotOpen;
  }
  file_ = FromHandle(file);

  // Size 0 maps the whole file; an empty file cannot be mapped and fails here.
  const HANDLE mapping =
      ::CreateFileMappingW(file, nullptr, writable ? PAGE_READWRITE : PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) {
    Release();
    return FileStatus::CannotOpen;
  }
  mapping_ = FromHandle(mapping);

  void* view = ::MapViewOfFile(mapping, writable ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) {
    Release();
    return FileStatus::CannotOpen;
  }
  view_ = static_cast<std::uint8_t*>(view);

  // The length is the file's, taken now that the mapping exists: Windows then refuses to
  // cut the file below the mapping's size. The view's region bounds it too, in case the
  // file grew between the two calls.
  LARGE_INTEGER size{};
  MEMORY_BASIC_INFORMATION region{};
  if (!::GetFileSizeEx(file, &size) || size.QuadPart <= 0 ||
      ::VirtualQuery(view, &region, sizeof region) == 0) {
    Release();
    return FileStatus::CannotOpen;
  }
  const auto fileLength = static_cast<std::uint64_t>(size.QuadPart);
  const auto regionLength = static_cast<std::uint64_t>(region.RegionSize);
  length_ = fileLength < regionLength ? fileLength : regionLength;
  return FileStatus::Ok;
}

bool MappedFile::Flush() {
  // FlushViewOfFile only hands the pages to the system; FlushFileBuffers waits until the
  // file's bytes are on the disk. Success is reported only after both.
  return view_ != nullptr && ::FlushViewOfFile(view_, 0) != 0 &&
         ::FlushFileBuffers(AsHandle(file_)) != 0;
}

void MappedFile::Release() {
  if (view_ != nullptr) {
    ::UnmapViewOfFile(view_);
    view_ = nullptr;
    length_ = 0;
  }
  if (mapping_ != 0) {
    ::CloseHandle(AsHandle(mapping_));
    mapping_ = 0;
  }
  if (file_ != -1) {
    ::CloseHandle(AsHandle(file_));
    file_ = -1;
  }
}

#if defined(_MSC_VER)

// MSVC and clang-cl: structured exception handling does the job directly. The filter
// takes only faults inside the view; anything else goes on to crash as a bug should.
bool MappedFile::RunGuardedImpl(void (*work)(void*), void* context) {
  const auto viewStart = reinterpret_cast<std::uintptr_t>(view_);
  const auto viewEnd = viewStart + static_cast<std::uintptr_t>(length_);
  __try {
    work(context);
  } __except (IsFaultInView(*GetExceptionInformation()->ExceptionRecord, viewStart, viewEnd)
                  ? EXCEPTION_EXECUTE_HANDLER
                  : EXCEPTION_CONTINUE_SEARCH) {
    return false;
  }
  return true;
}

#else

// mingw-w64 GCC has no __try. A vectored exception handler, installed only while the work
// runs, sees every fault first. For one inside the view it does not resume the faulting
// code: it points the thread at LandAfterFault, a function of its own, on a fresh stack
// slot below the faulting frame, and asks the system to continue there. LandAfterFault
// then leaves by __builtin_longjmp to the __builtin_setjmp point in RunUntilFault.
//
// Why this holds on x86 and x86-64, with or without a frame pointer: the resume point is
// one that the compiler made itself. __builtin_setjmp saves the frame address, the stack
// pointer and the address of its own receiver, and the compiler compiles the receiver as
// the target of a non-local jump, reloading whatever it needs and assuming every register
// clobbered. Nothing is taken from a frame-pointer chain or from registers captured at
// some earlier moment. The handler only sets the instruction and stack pointers, whose
// meaning the processor fixes. The frames that the jump abandons (the work's) own nothing
// with a destructor: the callers keep all their storage outside the work. Faults outside
// the view are passed on untouched. The tool is single-threaded and guards do not nest.
namespace {

struct FaultGuard {
  void* resume[5];  // __builtin_setjmp's buffer: five words on every target
  std::uintptr_t viewStart;
  std::uintptr_t viewEnd;
};
FaultGuard* volatile activeGuard = nullptr;

// Entered only by the exception handler's redirection, never called.
[[noreturn]] __attribute__((noinline)) void LandAfterFault() {
  __builtin_longjmp(activeGuard->resume, 1);
}

// Below the faulting frame, clear of anything the fault left on the stack.
constexpr std::uintptr_t kLandingGap = 512;

LONG CALLBACK OnException(EXCEPTION_POINTERS* exception) {
  FaultGuard* guard = activeGuard;
  if (guard == nullptr ||
      !IsFaultInView(*exception->ExceptionRecord, guard->viewStart, guard->viewEnd)) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  CONTEXT& context = *exception->ContextRecord;
  const auto landing = reinterpret_cast<std::uintptr_t>(&LandAfterFault);
  // As at the entry of a called function: the stack 16-byte aligned before the call
  // pushed its return address.
#if defined(__x86_64__)
  context.Rsp = ((context.Rsp - kLandingGap) & ~DWORD64{15}) - 8;
  context.Rip = landing;
#elif defined(__i386__)
  context.Esp = ((context.Esp - kLandingGap) & ~DWORD{15}) - 4;
  context.Eip = static_cast<DWORD>(landing);
#else
#error "the fault guard knows the x86 and x86-64 register contexts only"
#endif
  return EXCEPTION_CONTINUE_EXECUTION;
}

// Runs the work with `guard` armed. Returns true when the work returned, false when
// LandAfterFault jumped back here. Nothing is assigned between the two.
__attribute__((noinline)) bool RunUntilFault(FaultGuard& guard, void (*work)(void*),
                                             void* context) {
  if (__builtin_setjmp(guard.resume) != 0) {
    return false;
  }
  work(context);
  return true;
}

}  // namespace

bool MappedFile::RunGuardedImpl(void (*work)(void*), void* context) {
  FaultGuard guard{};
  guard.viewStart = reinterpret_cast<std::uintptr_t>(view_);
  guard.viewEnd = guard.viewStart + static_cast<std::uintptr_t>(length_);

  void* const handler = ::AddVectoredExceptionHandler(1, OnException);
  if (handler == nullptr) {
    return false;
  }
  activeGuard = &guard;
  const bool completed = RunUntilFault(guard, work, context);
  activeGuard = nullptr;
  ::RemoveVectoredExceptionHandler(handler);
  return completed;
}

#endif

}  // namespace corvinade
