// printf-style output to the debugger and bounded formatting that always terminates.
#pragma once

#define TK_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))

namespace TUtils {

// Formats at most 4095 characters and sends them to the debugger (OutputDebugStringA).
// No line end is added.
void debugPrintf(const char* format, ...) TK_PRINTF_FORMAT(1, 2);

// Formats into size characters and always terminates the buffer (size >= 1). Returns the
// characters written, or -1 when the text did not fit (or the format was invalid); size < 1
// writes nothing and returns 0.
int safeSnprintf(char* buffer, int size, const char* format, ...) TK_PRINTF_FORMAT(3, 4);

}  // namespace TUtils
