// Debugger output of the Win32 stand-in: OutputDebugString and a capture for tests.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/win32types.h"

// Sends the text to the debugger. Without a capture in force it goes to standard error when
// the environment variable TK_DEBUG_OUTPUT is set to a non-empty value, and nowhere otherwise
// (as on Windows with no debugger attached).
void OutputDebugStringA(LPCSTR text);
void OutputDebugStringW(LPCWSTR text);
// True while a capture is in force (a debugger is listening).
BOOL IsDebuggerPresent();

namespace win32 {

// While alive, records every debugger output text of every thread. Captures nest; the
// innermost one receives the texts.
class DebugOutputCapture {
 public:
  DebugOutputCapture();
  DebugOutputCapture(const DebugOutputCapture&) = delete;
  DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;
  ~DebugOutputCapture();

  // The texts received so far, one entry per call, in order.
  std::vector<std::string> texts() const;
  // All texts joined.
  std::string joined() const;
  void clear();

 private:
  friend void ::OutputDebugStringA(LPCSTR);
  DebugOutputCapture* previous_;
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

}  // namespace win32
