// ProgressCallback: how long operations report messages and progress and learn whether to
// stop. One message sink takes a level and a printf-style text; the formatted defaults
// format into 512 characters and hand the text to the sink at a fixed level.
#pragma once

#include <cstdarg>

#include "foundation/debugprint.h"
#include "foundation/exceptions.h"

namespace TUtils {

// Message levels of the sink.
enum ProgressLevel {
  kLevelErrorList = 0,  // error(const ErrorCode&)
  kLevelError = 9998,   // error(format, ...)
  kLevelWarning = 19998,
  kLevelInfo = 20000,     // info, print
  kLevelThreads = 30000,  // progress notes of the thread manager
  kLevelDebug = 39998,
};

// The declaration order of the virtual operations is part of the interface (the host and
// the renderer core call through it). Operations named host* belong to the host's
// callback: nothing in the library calls them. The interface has no virtual destructor:
// it is never deleted through this type.
class ProgressCallback {
 public:
  static constexpr int kMessageSize = 512;  // formatted messages of this length or more are dropped

  virtual int hostQuery0() = 0;
  virtual int hostQuery1() = 0;
  virtual void setProgressMax(int total) = 0;
  virtual int getProgressMax() = 0;
  virtual void setProgress(int value) = 0;
  virtual int getProgress() = 0;
  virtual void hostNotify0() = 0;
  virtual void setProgressText(const char* text) = 0;
  // Non-zero when the work is to stop.
  virtual int getAbort() = 0;
  virtual int hostQuery2() = 0;
  virtual void setAbort(int value) = 0;
  // Non-zero when the calling thread must keep processing window messages while it waits.
  virtual int needsMessagePump() = 0;
  // Processes the calling thread's pending window messages.
  virtual void processMessages() = 0;
  virtual void hostNotify1() = 0;
  virtual void hostNotify2() = 0;
  // Sends text unformatted at the information level; returns this callback for chaining.
  virtual ProgressCallback& print(const char* text);
  // The message sink. The library always passes tag 0.
  virtual void logMessage(int tag, int level, const char* format, ...) TK_PRINTF_FORMAT(4, 5) = 0;
  virtual void hostNotify3() = 0;
  virtual void hostNotify4() = 0;
  // Called before a thread manager starts the threads of a job, and after they all ended.
  virtual void beginThreads() = 0;
  virtual void endThreads() = 0;
  virtual void hostNotify5() = 0;
  virtual void hostNotify6() = 0;
  // Four hooks without arguments; they do nothing by default.
  virtual void hook0() {}
  virtual void hook1() {}
  virtual void hook2() {}
  virtual void hook3() {}
  // Formatted defaults: the message goes to the sink at kLevelDebug, kLevelWarning,
  // kLevelError and kLevelInfo, or is dropped whole when it needs 512 characters or more.
  virtual void debug(const char* format, ...) TK_PRINTF_FORMAT(2, 3);
  virtual void warning(const char* format, ...) TK_PRINTF_FORMAT(2, 3);
  // The error chain's text (cut to 511 characters) at kLevelErrorList.
  virtual void error(const ErrorCode& errors);
  virtual void error(const char* format, ...) TK_PRINTF_FORMAT(2, 3);
  virtual void info(const char* format, ...) TK_PRINTF_FORMAT(2, 3);
  // Called after the last message of a batch; does nothing by default.
  virtual void flushMessages() {}

 protected:
  ProgressCallback() = default;
  ProgressCallback(const ProgressCallback&) = default;
  ProgressCallback& operator=(const ProgressCallback&) = default;
  ~ProgressCallback() = default;

  // Formats into 512 characters and sends the text at level, unless it did not fit.
  void sendFormatted(int level, const char* format, va_list args);
};

// Answers 0 and ignores every operation that the library gives no default; derive from
// it to handle only some of them (tests, internal callers).
class NullProgressCallback : public ProgressCallback {
 public:
  int hostQuery0() override { return 0; }
  int hostQuery1() override { return 0; }
  void setProgressMax(int) override {}
  int getProgressMax() override { return 0; }
  void setProgress(int) override {}
  int getProgress() override { return 0; }
  void hostNotify0() override {}
  void setProgressText(const char*) override {}
  int getAbort() override { return 0; }
  int hostQuery2() override { return 0; }
  void setAbort(int) override {}
  int needsMessagePump() override { return 0; }
  void processMessages() override {}
  void hostNotify1() override {}
  void hostNotify2() override {}
  void logMessage(int, int, const char*, ...) override {}
  void hostNotify3() override {}
  void hostNotify4() override {}
  void beginThreads() override {}
  void endThreads() override {}
  void hostNotify5() override {}
  void hostNotify6() override {}
};

}  // namespace TUtils
