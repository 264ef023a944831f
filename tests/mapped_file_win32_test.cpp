// The Windows side of the file mapping: sharing, the read-only attribute, exceptions raised
// in and around the view, and failed flushes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "imagefiles/dump_modules.h"
#include "imagefiles/mapped_file.h"
#include "imagefiles/pe_identity.h"
#include "tests/harness/cannot_run_here.h"
#include "tests/support/builders.h"
#include "tests/support/table.h"
#include "tests/support/test_files.h"
#include "tests/support/this_process.h"

namespace corvinade {
namespace {

using test::Bytes;
using test::TempDir;

TEST(MappedFileWin32Test, ReadOnlyAttributeRefusesWritingButNotReading) {
  TempDir dir;
  const std::wstring path = dir / "data.bin";
  test::WriteFile(path, Bytes(64, 7));
  ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  CORVINADE_REQUIRE_READ_ONLY_ATTRIBUTE(path);
  MappedFile file;
  EXPECT_EQ(file.Open(path.c_str(), MapAccess::ReadWrite), FileStatus::CannotOpen);
  EXPECT_EQ(file.Data(), nullptr);
  EXPECT_EQ(file.Open(path.c_str(), MapAccess::ReadOnly), FileStatus::Ok);
  EXPECT_EQ(file.Length(), 64u);
}

// Both modes share reading and writing: an open MappedFile does not keep others out,
// and another process's handle that shares both does not keep the tool out.
TEST(MappedFileWin32Test, SharesReadingAndWritingWithOthers) {
  TempDir dir;
  const std::wstring path = dir / "data.bin";
  test::WriteFile(path, Bytes(64, 7));
  MappedFile dump;
  ASSERT_EQ(dump.Open(path.c_str(), MapAccess::ReadWrite), FileStatus::Ok);
  const HANDLE other =
      ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(other, INVALID_HANDLE_VALUE);
  MappedFile second;
  EXPECT_EQ(second.Open(path.c_str(), MapAccess::ReadWrite), FileStatus::Ok);
  ::CloseHandle(other);

  // A handle that shares nothing keeps it out.
  second.Release();
  dump.Release();
  const HANDLE exclusive = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  EXPECT_EQ(dump.Open(path.c_str(), MapAccess::ReadOnly), FileStatus::CannotOpen);
  ::CloseHandle(exclusive);
}

// What the guard sees of an exception, delivered by RaiseException during the guarded
// work: a code and the first parameters, as the system gives them for a hardware fault
// (for an access violation or in-page error: read or write, then the address). Only an
// access violation or in-page error at an address inside the view is the view's fault and
// ends the work. Anything else goes on to whoever handles exceptions after the guard, and
// the guard does not resume anything: here the program's unhandled-exception filter takes
// it and continues after RaiseException, as a debugger or a crash reporter might.
struct RaisedCase : test::Row {
  DWORD code;
  DWORD readOrWrite;
  std::int64_t offset;  // of the address from the view's start; the view's end if kPastEnd
  bool contained;
};

constexpr std::int64_t kPastEnd = INT64_MAX;

volatile LONG passedOn = 0;
volatile DWORD passedCode = 0;

LONG WINAPI ContinueAfterRaise(EXCEPTION_POINTERS* exception) {
  passedOn = passedOn + 1;
  passedCode = exception->ExceptionRecord->ExceptionCode;
  return EXCEPTION_CONTINUE_EXECUTION;
}

class MappedFileRaisedExceptionTest : public testing::TestWithParam<RaisedCase> {};

TEST_P(MappedFileRaisedExceptionTest, OnlyAFaultInsideTheViewIsContained) {
  const RaisedCase& c = GetParam();
  TempDir dir;
  const std::wstring path = dir / "data.bin";
  test::WriteFile(path, Bytes(100, 0x42));
  MappedFile file;
  ASSERT_EQ(file.Open(path.c_str(), MapAccess::ReadOnly), FileStatus::Ok);
  const auto start = reinterpret_cast<std::uintptr_t>(file.Data());
  const std::uintptr_t address = c.offset == kPastEnd
                                     ? start + static_cast<std::uintptr_t>(file.Length())
                                     : start + static_cast<std::uintptr_t>(c.offset);

  passedOn = 0;
  passedCode = 0;
  const LPTOP_LEVEL_EXCEPTION_FILTER previous = ::SetUnhandledExceptionFilter(ContinueAfterRaise);
  bool continued = false;
  auto work = [&] {
    const ULONG_PTR parameters[3] = {c.readOrWrite, address, 0xC0000185};  // an I/O error
    ::RaiseException(c.code, 0, 3, parameters);
    continued = true;
  };
  const bool completed = file.RunGuarded(work);
  ::SetUnhandledExceptionFilter(previous);

  EXPECT_EQ(completed, !c.contained);
  EXPECT_EQ(continued, !c.contained);
  EXPECT_EQ(passedOn, c.contained ? 0 : 1) << "the exception must reach the next handler once";
  if (!c.contained) {
    EXPECT_EQ(passedCode, c.code);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Exceptions, MappedFileRaisedExceptionTest,
    testing::Values(
        RaisedCase{"InPageErrorInTheView", EXCEPTION_IN_PAGE_ERROR, 0, 8, true},
        RaisedCase{"AccessViolationAtTheFirstByte", EXCEPTION_ACCESS_VIOLATION, 1, 0, true},
        RaisedCase{"AccessViolationAtTheLastByte", EXCEPTION_ACCESS_VIOLATION, 0, 99, true},
        RaisedCase{
            {"AccessViolationJustPastTheEnd"}, EXCEPTION_ACCESS_VIOLATION, 1, kPastEnd, false},
        RaisedCase{"InPageErrorJustBeforeTheStart", EXCEPTION_IN_PAGE_ERROR, 0, -1, false},
        RaisedCase{"SoftwareExceptionAtAnAddressInTheView", 0xE0C0FFEE, 1, 8, false}),
    test::RowName());

// The update is reported only once the changed bytes are on the disk: FlushViewOfFile
// hands the pages to the system, FlushFileBuffers waits for the disk. When either fails,
// the result is CannotWrite. The program's own import of the function is pointed at one
// that fails, for the length of the update.
struct FlushCase : test::Row {
  const char* function;
  const void* failing;
};

volatile LONG failedFlushes = 0;

BOOL WINAPI FailFlushViewOfFile(LPCVOID, SIZE_T) {
  failedFlushes = failedFlushes + 1;
  ::SetLastError(ERROR_IO_DEVICE);
  return FALSE;
}

BOOL WINAPI FailFlushFileBuffers(HANDLE) {
  failedFlushes = failedFlushes + 1;
  ::SetLastError(ERROR_IO_DEVICE);
  return FALSE;
}

class MappedFileFlushTest : public testing::TestWithParam<FlushCase> {};

TEST_P(MappedFileFlushTest, AFailedFlushIsCannotWrite) {
  const FlushCase& c = GetParam();
  TempDir dir;
  test::MinidumpBuilder builder;
  builder.AddModuleList({test::TestModule{test::kCrashExeStamp}});
  const std::wstring path = dir / "crash.dmp";
  test::WriteFile(path, builder.Build());
  const ImageIdentity identity{test::kCrashExeStamp, 0x9000, 0x1234};

  MappedFile dump;
  ASSERT_EQ(dump.Open(path.c_str(), MapAccess::ReadWrite), FileStatus::Ok);
  failedFlushes = 0;
  {
    test::ScopedImportPatch patch("kernel32.dll", c.function, c.failing);
    EXPECT_EQ(UpdateDumpModulesInView(dump, identity), FileStatus::CannotWrite);
  }
  EXPECT_EQ(failedFlushes, 1) << c.function << " must have been called, and failed";
  // With the function as it is, the same update succeeds: the failure was the flush's.
  EXPECT_EQ(UpdateDumpModulesInView(dump, identity), FileStatus::Ok);
}

INSTANTIATE_TEST_SUITE_P(
    Flushes, MappedFileFlushTest,
    testing::Values(FlushCase{"FlushViewOfFileFails", "FlushViewOfFile",
                              reinterpret_cast<const void*>(&FailFlushViewOfFile)},
                    FlushCase{"FlushFileBuffersFails", "FlushFileBuffers",
                              reinterpret_cast<const void*>(&FailFlushFileBuffers)}),
    test::RowName());

}  // namespace
}  // namespace corvinade
