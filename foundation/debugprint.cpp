// Debugger output and bounded formatting over the C runtime's _vsnprintf.
#include "foundation/debugprint.h"

#include <cstdarg>

#include "platform/win32/crt.h"
#include "platform/win32/debugapi.h"

namespace TUtils {

// Formats printf-style text with _vsnprintf, for the debugger or a caller's buffer, and secures
// the terminator that _vsnprintf omits when the text fills its limit.
void debugPrintf(const char* format, ...) {
  char text[4096] = {};
  va_list args;
  va_start(args, format);
  _vsnprintf(text, sizeof text - 1, format, args);
  va_end(args);
  OutputDebugStringA(text);
}

int safeSnprintf(char* buffer, int size, const char* format, ...) {
  if (size < 1) return 0;
  va_list args;
  va_start(args, format);
  int n = _vsnprintf(buffer, size_t(size), format, args);
  va_end(args);
  buffer[size - 1] = 0;
  // A text of exactly size characters loses its last one to the terminator, so it counts as cut.
  return n < 0 || n >= size ? -1 : n;
}

}  // namespace TUtils
