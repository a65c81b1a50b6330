// The headset views' log sink: the renderer's message sink (may be none) behind a lock, so
// that the UI, draw and upload threads can report through it.
#pragma once

#include "foundation/locks.h"
#include "foundation/progress.h"
#include "platform/gpu/glew.h"

class VRViewLogger {
 public:
  static constexpr int kTextSize = 1024;

  void setCallback(TUtils::ProgressCallback* sink);
  // Formats into 1024 bytes and hands the text to the sink at level; nothing without a sink.
  void log(int level, const char* format, ...) TK_PRINTF_FORMAT(3, 4);
  void error(const char* format, ...) TK_PRINTF_FORMAT(2, 3);
  void warning(const char* format, ...) TK_PRINTF_FORMAT(2, 3);
  void debug(const char* format, ...) TK_PRINTF_FORMAT(2, 3);
  // The GL debug-output callback; userParam is the logger.
  static void GLAPIENTRY debugGLCallback(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                         const GLchar* message, const void* userParam);

 protected:
  void logv(int level, const char* format, va_list args);

  TUtils::ProgressCallback* sink_ = nullptr;
  TUtils::CriticalSection lock_;
};
