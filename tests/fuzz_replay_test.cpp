// The fuzzers' checks, run on every test run over the real test files and over every
// input that a fuzzer once failed on (tests/fuzz_findings/).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/checks.h"
#include "tests/harness/cannot_run_here.h"
#include "tests/support/builders.h"
#include "tests/support/test_files.h"
#include "tests/support/test_paths.h"

namespace corvinade {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

// The files of a folder, but for its notes; a folder that cannot be read is a failure,
// not a folder with nothing to check.
std::vector<fs::path> FilesIn(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator entry(dir, error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->is_regular_file() && entry->path().extension() != ".md") {
      files.push_back(entry->path());
    }
  }
  if (error) {
    ADD_FAILURE() << "cannot read " << dir << ": " << error.message();
  }
  return files;
}

Bytes WithIdentity(std::uint32_t stamp, const Bytes& dump) {
  Bytes input(12, 0);
  test::Put32(input, 0, stamp);
  test::Put32(input, 4, 0x00C0FFEE);
  test::Put32(input, 8, 0x00FACADE);
  input.insert(input.end(), dump.begin(), dump.end());
  return input;
}

// Every kept finding passes the checks: among them, the same bytes as a plain walk and a
// second run that changes nothing.
TEST(FuzzChecksReplayTest, KeptFindingsPassTheFuzzChecks) {
  const fs::path findings = test::paths::kFuzzFindings;
  ASSERT_TRUE(fs::is_directory(findings)) << findings;
  for (const fs::path& file : FilesIn(findings / "pe")) {
    const Bytes input = test::ReadFile(file.native());
    EXPECT_EQ(fuzz::CheckPeIdentityInput(input.data(), input.size()), nullptr) << file;
  }
  for (const fs::path& file : FilesIn(findings / "dump")) {
    const Bytes input = test::ReadFile(file.native());
    EXPECT_EQ(fuzz::CheckDumpModulesInput(input.data(), input.size()), nullptr) << file;
  }
}

// Every real executable, and every real dump with stamp 0 and with stamps found in the real
// dumps, passes the same checks.
TEST(FuzzChecksReplayTest, RealFilesPassTheFuzzChecks) {
  CORVINADE_REQUIRE_TEST_DATA();
  const fs::path data = test::TestDataDir();
  const std::vector<fs::path> executables = FilesIn(data / "pe");
  const std::vector<fs::path> dumps = FilesIn(data / "minidumps");
  ASSERT_FALSE(executables.empty());
  ASSERT_FALSE(dumps.empty());
  for (const fs::path& file : executables) {
    const Bytes input = test::ReadFile(file.native());
    EXPECT_EQ(fuzz::CheckPeIdentityInput(input.data(), input.size()), nullptr) << file;
  }
  for (const fs::path& file : dumps) {
    const Bytes dump = test::ReadFile(file.native());
    for (const std::uint32_t stamp : {0u, test::kCrashExeStamp, 0x6375A6FFu, 0x411096AEu}) {
      const Bytes input = WithIdentity(stamp, dump);
      EXPECT_EQ(fuzz::CheckDumpModulesInput(input.data(), input.size()), nullptr)
          << file << " with stamp " << stamp;
    }
  }
}

}  // namespace
}  // namespace corvinade
