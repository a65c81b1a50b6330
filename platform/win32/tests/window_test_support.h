// A window class whose procedure records every message it gets, for the window, message
// and timer tests.
#pragma once

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/win32/windows.h"

namespace win32test {

// Creates windows whose procedure stores each message from WM_NCCREATE on in a Recorder, then lets
// the test's handler or DefWindowProcW answer it. createRecordingWindow passes the Recorder as the
// creation parameter, WM_NCCREATE moves it into the window's user data, and later messages find it
// there. The window holds a bare pointer, so the Recorder must outlive it. A mutex guards the
// list, so one thread can read it while another records.
struct Received {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD thread;  // the thread the procedure ran on
};

class Recorder {
 public:
  // Answers a message instead of DefWindowProc when it returns a value.
  using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;
  // Not covered by lock_, so set it while no other thread can dispatch to the window. An empty
  // optional falls through to DefWindowProcW, while a returned 0 counts as an answer.
  Handler handler;

  void record(const Received& r) {
    std::lock_guard<std::mutex> g(lock_);
    got_.push_back(r);
  }
  std::vector<Received> all() const {
    std::lock_guard<std::mutex> g(lock_);
    return got_;
  }
  std::vector<UINT> messages() const {
    std::vector<UINT> ids;
    for (const Received& r : all()) ids.push_back(r.message);
    return ids;
  }
  std::vector<Received> of(UINT message) const {
    std::vector<Received> out;
    for (const Received& r : all())
      if (r.message == message) out.push_back(r);
    return out;
  }
  size_t count(UINT message) const { return of(message).size(); }
  void clear() {
    std::lock_guard<std::mutex> g(lock_);
    got_.clear();
  }

 private:
  mutable std::mutex lock_;
  std::vector<Received> got_;
};

inline LRESULT CALLBACK recordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* recorder = reinterpret_cast<Recorder*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Null before WM_NCCREATE has stored the pointer; those messages go to the default procedure
  // unrecorded.
  if (recorder) {
    // Recording comes first and releases the lock before the handler runs, so a handler may send
    // further messages without deadlock, and they are listed after this one.
    recorder->record(Received{hwnd, message, wParam, lParam, GetCurrentThreadId()});
    if (recorder->handler) {
      if (std::optional<LRESULT> r = recorder->handler(hwnd, message, wParam, lParam)) return *r;
    }
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The recording class, registered on first use with 16 extra window bytes.
inline LPCWSTR recordingClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = recordingProc;
    wc.cbWndExtra = 16;
    wc.lpszClassName = u"TkRecordingWindow";
    RegisterClassExW(&wc);
  });
  return u"TkRecordingWindow";
}

inline HWND createRecordingWindow(Recorder* recorder, DWORD style = WS_OVERLAPPEDWINDOW, HWND parent = nullptr,
                                  RECT r = RECT{10, 20, 310, 220}) {
  return CreateWindowExW(0, recordingClass(), u"recorded", style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         parent, nullptr, nullptr, recorder);
}

inline bool contains(const std::vector<UINT>& ids, UINT message) {
  return std::find(ids.begin(), ids.end(), message) != ids.end();
}

}  // namespace win32test
