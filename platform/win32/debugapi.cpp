// Debugger output of the Win32 stand-in.
#include "platform/win32/debugapi.h"

#include <cstdio>
#include <cstdlib>

#include "platform/win32/text.h"

namespace {

// The function-local static is built on first use, so code that runs before main can already take
// the lock. It guards g_capture and the previous_ links.
std::mutex& captureMutex() {
  static std::mutex m;
  return m;
}
win32::DebugOutputCapture* g_capture = nullptr;

// The variable is read once, at the first text that finds no capture; later changes to it have no
// effect.
bool toStandardError() {
  static const bool on = [] {
    const char* v = std::getenv("TK_DEBUG_OUTPUT");
    return v && *v;
  }();
  return on;
}

}  // namespace

void OutputDebugStringA(LPCSTR text) {
  if (!text) return;
  // captureMutex is taken before the capture's own mutex_, and holding it keeps the destructor
  // from unlinking the capture while the text is appended.
  std::lock_guard<std::mutex> lock(captureMutex());
  if (g_capture) {
    std::lock_guard<std::mutex> own(g_capture->mutex_);
    g_capture->texts_.emplace_back(text);
  } else if (toStandardError()) {
    std::fputs(text, stderr);
  }
}

void OutputDebugStringW(LPCWSTR text) {
  if (text) OutputDebugStringA(win32::narrowFileName(text).c_str());
}

BOOL IsDebuggerPresent() {
  std::lock_guard<std::mutex> lock(captureMutex());
  return g_capture ? TRUE : FALSE;
}

namespace win32 {

DebugOutputCapture::DebugOutputCapture() {
  std::lock_guard<std::mutex> lock(captureMutex());
  previous_ = g_capture;
  g_capture = this;
}

DebugOutputCapture::~DebugOutputCapture() {
  std::lock_guard<std::mutex> lock(captureMutex());
  // Captures end in reverse order; unlink this one wherever it stands.
  if (g_capture == this) {
    g_capture = previous_;
  } else {
    // With captures A, B, C nested in that order, destroying B first makes C's previous_ point to
    // A, while C stays in force.
    for (DebugOutputCapture* c = g_capture; c; c = c->previous_)
      if (c->previous_ == this) {
        c->previous_ = previous_;
        break;
      }
  }
}

std::vector<std::string> DebugOutputCapture::texts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return texts_;
}

std::string DebugOutputCapture::joined() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string all;
  for (const std::string& t : texts_) all += t;
  return all;
}

void DebugOutputCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  texts_.clear();
}

}  // namespace win32
