// printf-style formatting of host wide text (UTF-16), as the host's wide printf does:
// %s and %ls take UTF-16 text, %hs and %S take 8-bit text, numbers as in C.
#pragma once

#include <cstdarg>
#include <string>

namespace maxsdk {

std::u16string formatWide(const char16_t* format, va_list args);
std::u16string formatWideArgs(const char16_t* format, ...);
std::u16string utf8ToUtf16(const std::string& s);
std::string utf16ToUtf8(const std::u16string& s);
std::string utf16ToUtf8(const char16_t* s);

}  // namespace maxsdk
