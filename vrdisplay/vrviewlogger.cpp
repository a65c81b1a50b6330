// The headset views' logger.
#include "vrdisplay/vrviewlogger.h"

#include <cstdio>

// Swaps the sink under the lock that logv holds while it delivers, so once this returns no message
// is still on its way to the previous sink; null turns logging off.
void VRViewLogger::setCallback(TUtils::ProgressCallback* sink) {
  TUtils::CriticalSectionLock l(&lock_);
  sink_ = sink;
}

// The level methods and the GL callback all end here. Text beyond 1023 characters is cut off.
void VRViewLogger::logv(int level, const char* format, va_list args) {
  TUtils::CriticalSectionLock l(&lock_);
  if (!sink_) return;
  char text[kTextSize];
  vsnprintf(text, sizeof text, format, args);
  text[kTextSize - 1] = 0;
  // The finished text goes through "%s" because a percent sign in it would otherwise be read as a
  // conversion.
  sink_->logMessage(0, level, "%s", text);
}

void VRViewLogger::log(int level, const char* format, ...) {
  va_list a;
  va_start(a, format);
  logv(level, format, a);
  va_end(a);
}

void VRViewLogger::error(const char* format, ...) {
  va_list a;
  va_start(a, format);
  logv(TUtils::kLevelError, format, a);
  va_end(a);
}

void VRViewLogger::warning(const char* format, ...) {
  va_list a;
  va_start(a, format);
  logv(TUtils::kLevelWarning, format, a);
  va_end(a);
}

void VRViewLogger::debug(const char* format, ...) {
  va_list a;
  va_start(a, format);
  logv(TUtils::kLevelDebug, format, a);
  va_end(a);
}

void GLAPIENTRY VRViewLogger::debugGLCallback(GLenum, GLenum, GLuint, GLenum, GLsizei, const GLchar* message,
                                              const void* userParam) {
  // userParam must have been a VRViewLogger* when it became void*: VRViewBase adds virtual
  // functions, so its logger base may sit at another address than the view.
  auto* logger = static_cast<VRViewLogger*>(const_cast<void*>(userParam));
  if (logger) logger->debug("%s: Message from OpenGL: %s", "VRViewLogger::debugGLCallback", message ? message : "");
}
