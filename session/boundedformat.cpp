// Bounded wide formatting.
#include "session/boundedformat.h"

#include <cstdarg>
#include <string>

#include "platform/maxsdk/wideformat.h"

// Bounds come from the caller's size: the whole text is formatted first, then at most size - 1
// characters are copied, so size 4 and "abcde" give "abc" and -1.
int formatWide(char16_t* buffer, int size, const char16_t* format, ...) {
  if (size < 1 || !buffer) return 0;
  buffer[0] = 0;
  va_list args;
  va_start(args, format);
  const std::u16string text = maxsdk::formatWide(format, args);
  va_end(args);
  const size_t room = static_cast<size_t>(size) - 1;
  const size_t n = text.size() < room ? text.size() : room;
  text.copy(buffer, n);
  buffer[n] = 0;
  return text.size() > room ? -1 : static_cast<int>(n);
}
