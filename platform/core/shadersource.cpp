// Shader text formatted into a growing string.
#include "platform/core/shadersource.h"

#include <cstdarg>
#include <cstdio>

namespace TUtils {

void TeskShaderSource::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args, so a second pass needs its own copy, taken beforehand.
  va_copy(again, args);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    text_.append(small, static_cast<size_t>(n));
  } else if (n > 0) {
    size_t at = text_.size();
    // The extra byte holds the terminator: 300 characters need 301, then the text is trimmed to
    // 300.
    text_.resize(at + static_cast<size_t>(n) + 1);
    std::vsnprintf(&text_[at], static_cast<size_t>(n) + 1, format, again);
    text_.resize(at + static_cast<size_t>(n));
  }
  va_end(again);
}

}  // namespace TUtils
