// Paths and texts in the platform's own characters.
#ifndef CORVINADE_IMAGEFILES_NATIVE_STRING_H
#define CORVINADE_IMAGEFILES_NATIVE_STRING_H

#include <string>

namespace corvinade {

// A path in the platform's own characters, exactly as the user gave it: never converted,
// trimmed or resolved. Windows hands the program wide strings; POSIX hands it bytes.
#ifdef _WIN32
using NativeChar = wchar_t;
#define CORVINADE_NATIVE_TEXT(text) L##text
#else
using NativeChar = char;
#define CORVINADE_NATIVE_TEXT(text) text
#endif
using NativeString = std::basic_string<NativeChar>;

}  // namespace corvinade

#endif  // CORVINADE_IMAGEFILES_NATIVE_STRING_H
