// The library's defaults of the progress and message sink.
#include "foundation/progress.h"

#include <cstdarg>

#include "platform/win32/crt.h"

namespace TUtils {

// Turns the convenience calls into logMessage calls at fixed levels. The printf-style ones pass
// their arguments to sendFormatted, which formats once and forwards the result through "%s", so a
// '%' in the finished text is not read as a format again.
void ProgressCallback::sendFormatted(int level, const char* format, va_list args) {
  char buffer[kMessageSize] = {};
  const int n = _vsnprintf(buffer, sizeof buffer, format, args);
  // A message that does not fit is dropped whole rather than cut.
  if (n < 0 || n >= kMessageSize) return;
  logMessage(0, level, "%s", buffer);
}

ProgressCallback& ProgressCallback::print(const char* text) {
  // A null text is sent as an empty message.
  logMessage(0, kLevelInfo, "%s", text ? text : "");
  return *this;
}

void ProgressCallback::debug(const char* format, ...) {
  va_list args;
  va_start(args, format);
  sendFormatted(kLevelDebug, format, args);
  va_end(args);
}

void ProgressCallback::warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  sendFormatted(kLevelWarning, format, args);
  va_end(args);
}

void ProgressCallback::error(const ErrorCode& errors) {
  char buffer[kMessageSize] = {};
  errors.getErrorString(buffer, sizeof buffer);
  // No length test here, unlike sendFormatted: the sink is called even when the text was cut or is
  // empty.
  logMessage(0, kLevelErrorList, "%s", buffer);
}

void ProgressCallback::error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  sendFormatted(kLevelError, format, args);
  va_end(args);
}

void ProgressCallback::info(const char* format, ...) {
  va_list args;
  va_start(args, format);
  sendFormatted(kLevelInfo, format, args);
  va_end(args);
}

}  // namespace TUtils
