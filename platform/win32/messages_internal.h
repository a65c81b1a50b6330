// Window-manager state shared by the window, message-queue and timer parts of the stand-in.
//
// All of it is guarded by the dispatcher lock of sync.h (win32::DispatchLock). Like the
// one lock of the Windows window manager, it makes a post, a send, or a wait for input
// together with handles see one consistent state. No procedure (window, timer, hook) is
// ever called while it is held.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/messages.h"
#include "platform/win32/sync.h"
#include "platform/win32/timers.h"
#include "platform/win32/window.h"

namespace win32 {

struct WindowClass {
  ATOM atom = 0;
  std::u16string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int classExtra = 0;
  int windowExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON iconSmall = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::u16string menuName;
  int windows = 0;  // live windows of the class
};

struct WindowObject {
  HWND hwnd = nullptr;
  DWORD threadId = 0;
  std::shared_ptr<WindowClass> windowClass;
  WNDPROC proc = nullptr;
  HWND parent = nullptr;  // of a child window
  HWND owner = nullptr;   // of any other window
  bool messageOnly = false;
  DWORD style = 0;
  DWORD exStyle = 0;
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  HINSTANCE instance = nullptr;
  std::u16string text;
  RECT rect{};  // window rectangle: screen coordinates, or the parent's client coordinates
  std::vector<unsigned char> extra;
  int showState = SW_SHOWNORMAL;  // SW_SHOWNORMAL, SW_SHOWMINIMIZED or SW_SHOWMAXIMIZED
  bool destroying = false;
  RECT update{};  // bounding rectangle of the update region, client coordinates
  bool erase = false;
  WindowCounters counters;
  HMENU systemMenu = nullptr;
  HMENU menuBar = nullptr;
};

struct TimerRecord {
  HWND hwnd;
  UINT_PTR id;
  UINT periodMs;
  uint64_t due;  // clock nanoseconds
  TIMERPROC proc;
  bool expired;  // due, and already announced as new input (QS_TIMER)
};

// A message sent from another thread, until its thread has answered.
class SentMessage : public Waitable {
 public:
  MSG msg{};
  LRESULT result = 0;
  bool done = false;
  bool signalledLocked() const override { return done; }
};

// The message queue of one thread. Only its own thread waits on it; it sets waitMask and
// waitForPresent just before each wait.
class ThreadQueue : public Waitable {
 public:
  explicit ThreadQueue(DWORD id) : threadId(id) {}
  bool signalledLocked() const override;
  // QS_* kinds of input the queue holds now.
  DWORD presentBitsLocked() const;

  const DWORD threadId;
  bool alive = true;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> incoming;
  bool quitPosted = false;
  int quitCode = 0;
  std::vector<TimerRecord> timers;
  DWORD changeBits = 0;  // kinds of input that arrived since the thread last looked
  DWORD waitMask = 0;
  bool waitForPresent = false;
  bool waitingInLoop = false;  // blocked in GetMessage
  uint64_t lastLook = 0;       // clock time of the last look at the queue
  HWND capture = nullptr;
  HWND focus = nullptr;
};

// --- messages.cpp
// The calling thread's queue, created on first use. Takes the dispatcher lock itself.
ThreadQueue& currentQueue();
ThreadQueue* queueOfThreadLocked(DWORD threadId);  // live queues only
// The calling thread's queue under the lock, or null before it has one.
ThreadQueue* currentQueueLocked();
POINT cursorPositionLocked();
void setCursorPositionLocked(POINT p);

// --- window.cpp
WindowObject* liveWindowLocked(HWND hwnd);  // null for a window that does not exist (any more)
// Whether a message for target passes a GetMessage/PeekMessage window filter.
bool windowMatchesFilterLocked(HWND filter, HWND target);
// The first window of the thread that is visible and has an update region, or null.
HWND windowToPaintLocked(DWORD threadId, HWND filter);
// Calls the window's procedure on the calling thread; 0 for a window that is gone.
LRESULT callWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Forgets the windows of a thread that ends (their procedures are not called any more).
void forgetThreadWindowsLocked(DWORD threadId);

// --- window_menus.cpp
HMENU createSystemMenuLocked(DWORD style, UINT classStyle);
void destroyMenuLocked(HMENU menu);
// Whether the menu holds the command as an item that is neither greyed nor disabled.
bool menuCommandEnabledLocked(HMENU menu, UINT command);

// --- timers.cpp
// Marks timers that became due as new input (QS_TIMER in the change bits).
void noteExpiredTimersLocked(ThreadQueue& q, uint64_t now);
bool hasDueTimerLocked(const ThreadQueue& q, uint64_t now);
// The WM_TIMER of the earliest due timer that passes the filter; when taken, the timer
// is due again one period later.
bool takeTimerMessageLocked(ThreadQueue& q, HWND filter, bool remove, uint64_t now, MSG* out);
// The earliest due time still ahead, or UINT64_MAX.
uint64_t nextTimerDueLocked(const ThreadQueue& q, uint64_t now);
void dropWindowTimersLocked(ThreadQueue& q, HWND hwnd);
bool timerProcValidLocked(const ThreadQueue& q, HWND hwnd, UINT_PTR id, TIMERPROC proc);

// Class and message names compare without regard to the case of ASCII letters.
std::u16string lowerAscii(std::u16string s);

// UTF-8 text of the A functions to UTF-16 and back.
std::u16string wideText(LPCSTR text);
std::string narrowText(const std::u16string& text);

}  // namespace win32
