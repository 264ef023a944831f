// On Windows the shell's own function finds the name, after "\" or "/", as Explorer does.
#include <shlwapi.h>
#include <windows.h>

#include "tool/file_name.h"

namespace corvinade {

const NativeChar* FindFileName(const NativeChar* path) {
  return ::PathFindFileNameW(path);
}

}  // namespace corvinade
