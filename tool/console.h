// What the tool needs from the platform's console; one source file a platform.
#ifndef CORVINADE_TOOL_CONSOLE_H
#define CORVINADE_TOOL_CONSOLE_H

#include "imagefiles/native_string.h"

namespace corvinade {

// Writes `text` to standard output with one write. A failure to print is not examined.
void WriteToStandardOutput(const NativeString& text);

}  // namespace corvinade

#endif  // CORVINADE_TOOL_CONSOLE_H
