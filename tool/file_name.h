// The file-name part of a path, as the messages quote it; one source file a platform.
#ifndef CORVINADE_TOOL_FILE_NAME_H
#define CORVINADE_TOOL_FILE_NAME_H

#include "imagefiles/native_string.h"

namespace corvinade {

// The text after the last directory separator of `path`, or all of it when it has none.
// Points into `path`.
const NativeChar* FindFileName(const NativeChar* path);

}  // namespace corvinade

#endif  // CORVINADE_TOOL_FILE_NAME_H
