// The parts of the test files that are the same on every platform.
#include "tests/support/test_files.h"
#include "tests/support/test_paths.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace corvinade::test {

// Each byte becomes one native character, widened unchanged on Windows.
NativeString Native(const std::string& ascii) {
  return NativeString(ascii.begin(), ascii.end());
}

std::string Printed(const NativeString& path) {
  std::string bytes;
  for (const NativeChar character : path) {
    // Only where NativeChar is wide: there a character of 0x80 or more would not fit in one byte
    // unchanged, while on POSIX every byte passes as it is.
    if (sizeof(NativeChar) > 1 && static_cast<std::uint32_t>(character) >= 0x80) {
      throw std::invalid_argument("Printed() takes only ASCII wide text");
    }
    bytes += static_cast<char>(character);
  }
  return bytes;
}

namespace {

// `base`, a separator, then `relative` with each "/" turned into the platform's separator.
NativeString Join(const NativeString& base, const std::string& relative) {
  NativeString path = base + kSeparator;
  for (const char character : relative) {
    // For example, a base of "/tmp/x" and "bin/app.exe" give "/tmp/x/bin/app.exe", and on Windows
    // the "/" becomes "\".
    path += character == '/' ? kSeparator : static_cast<NativeChar>(character);
  }
  return path;
}

}  // namespace

NativeString TempDir::operator/(const std::string& name) const {
  return Join(path_, name);
}

void WriteFile(const NativeString& path, const Bytes& bytes) {
  // trunc drops any earlier contents; a failed open also leaves the stream failed, so the one
  // check below covers both the open and the write.
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write a test file");
  }
}

Bytes ReadFile(const NativeString& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read a test file");
  }
  // istreambuf_iterator takes raw bytes, whitespace included, with no formatting.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

NativeString TestDataDir() {
  const NativeString dir = Native(paths::kTestData);
  std::error_code error;
  // A directory without PROVENANCE.md counts as absent; the error_code overload returns false
  // instead of throwing when the path cannot be read.
  return std::filesystem::is_regular_file(std::filesystem::path(dir + kSeparator) / "PROVENANCE.md",
                                          error)
             ? dir
             : NativeString();
}

const char* TestDataPath() {
  return paths::kTestData;
}

NativeString TestDataFile(const std::string& relative) {
  // With no test data found, the result is only a separator and `relative`.
  return Join(TestDataDir(), relative);
}

}  // namespace corvinade::test
