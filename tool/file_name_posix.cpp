// On POSIX a path's only separator is "/"; its bytes are otherwise taken as they are.
#include <cstring>

#include "tool/file_name.h"

namespace corvinade {

const NativeChar* FindFileName(const NativeChar* path) {
  const NativeChar* lastSeparator = std::strrchr(path, '/');
  return lastSeparator == nullptr ? path : lastSeparator + 1;
}

}  // namespace corvinade
