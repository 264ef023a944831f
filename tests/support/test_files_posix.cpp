// Temporary directories and cut files on POSIX.
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "tests/support/test_files.h"

namespace corvinade::test {

TempDir::TempDir() {
  std::string pattern = "/tmp/corvinade-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // Tests may leave read-only files and directories behind; chmod first so rm works.
  const std::string command = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
  if (std::system(command.c_str()) != 0) {
    // Nothing more to do: the directory is under /tmp.
  }
}

std::string CutFile(const NativeString& path, std::uint64_t length) {
  if (::truncate(path.c_str(), static_cast<off_t>(length)) != 0) {
    throw std::runtime_error("truncate failed");
  }
  return "";
}

}  // namespace corvinade::test
