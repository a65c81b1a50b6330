// Per-thread message queues: posting, sending across threads, the message loop functions
// and waits for input together with handles.
#include "platform/win32/messages.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "platform/win32/clock.h"
#include "platform/win32/messages_internal.h"
#include "platform/win32/text.h"
#include "platform/win32/thread.h"

namespace win32 {

namespace {

// Gives threads message queues, made on first use by currentQueue and retired when the thread
// ends, and builds the Win32 message calls on them. A post goes into the target's posted list. A
// send to another thread puts a shared SentMessage into the target's incoming list and waits for
// the answer; the receiver runs it from inside its own GetMessage, PeekMessage or waiting send.
// Queue state changes under DispatchLock, which is released before window procedures run, as they
// may call back into these functions.
constexpr size_t kPostedLimit = 10000;                // as the Windows default quota
constexpr uint64_t kHungNanoseconds = 5000000000ull;  // SMTO_ABORTIFHUNG's limit
using Steady = std::chrono::steady_clock;

// The Locked suffix marks functions that are called with DispatchLock held.
std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>>& queuesLocked() {
  static auto* q = new std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>>;  // used until exit
  return *q;
}

// One position shared by all threads; it is copied into each message as it is built.
POINT& cursorLocked() {
  static POINT p{0, 0};
  return p;
}

// Ends a thread's queue with its thread: senders waiting for it get 0, its windows go.
void retireQueue(const std::shared_ptr<ThreadQueue>& q) {
  {
    DispatchLock g;
    // Code that still holds the shared pointer can tell from this flag that the thread is gone;
    // queueOfThreadLocked checks it as well.
    q->alive = false;
    queuesLocked().erase(q->threadId);
    for (auto& sent : q->incoming) sent->done = true;
    q->incoming.clear();
    q->posted.clear();
    q->timers.clear();
    forgetThreadWindowsLocked(q->threadId);
  }
  notifyWaiters();
}

// As a thread_local, it is destroyed at thread exit and retires the queue then. A thread that made
// no queue has a null pointer here and nothing to retire.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (queue) retireQueue(queue);
  }
};
thread_local QueueHolder t_queue;

// Messages from other threads this thread is handling, innermost last.
thread_local std::vector<std::shared_ptr<SentMessage>> t_handling;

// A min and max of 0 let every message through. The filter does not apply to sent messages, and
// WM_QUIT ignores the window and range but still needs QS_POSTMESSAGE in kinds.
struct Filter {
  HWND hwnd;
  UINT min;
  UINT max;
  DWORD kinds;  // QS_* bits
};

bool inRange(const Filter& f, UINT message) {
  return (f.min == 0 && f.max == 0) || (message >= f.min && message <= f.max);
}

// Null and -1 are not windows but Win32's special filters: any window of the thread, and messages
// posted to the thread itself.
bool filterWindowValidLocked(HWND filter) {
  return !filter || filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1)) || liveWindowLocked(filter);
}

// Sent means that the caller must run the message after releasing the lock and then look again;
// Message means that the output MSG has been filled.
enum class Found { Nothing, Sent, Message };

// One look at the queue in the order of GetMessage: a sent message, posted messages,
// WM_QUIT, WM_PAINT, then WM_TIMER.
Found lookLocked(ThreadQueue& q, const Filter& f, bool remove, MSG* out, std::shared_ptr<SentMessage>* sent) {
  const uint64_t now = clockNanoseconds();
  noteExpiredTimersLocked(q, now);
  // Whatever is queued now counts as seen, so a wait that goes by changeBits wakes only for input
  // that comes after this look.
  q.changeBits = 0;
  q.lastLook = now;
  // Sent messages come off the queue whatever the filter, even for a look that removes nothing,
  // because a sender is waiting for them.
  if (!q.incoming.empty()) {
    *sent = q.incoming.front();
    q.incoming.pop_front();
    return Found::Sent;
  }
  if (f.kinds & QS_POSTMESSAGE) {
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
      // Messages that do not match stay where they are, so their order is kept for a later look.
      if (!inRange(f, it->message) || !windowMatchesFilterLocked(f.hwnd, it->hwnd)) continue;
      *out = *it;
      if (remove) q.posted.erase(it);
      return Found::Message;
    }
    if (q.quitPosted) {  // whatever the filter, as on Windows
      *out = MSG{nullptr,
                 WM_QUIT,
                 static_cast<WPARAM>(static_cast<intptr_t>(q.quitCode)),
                 0,
                 static_cast<DWORD>(now / 1000000u),
                 cursorLocked()};
      if (remove) q.quitPosted = false;
      return Found::Message;
    }
  }
  if ((f.kinds & QS_PAINT) && inRange(f, WM_PAINT)) {
    if (HWND h = windowToPaintLocked(q.threadId, f.hwnd)) {
      *out = MSG{h, WM_PAINT, 0, 0, static_cast<DWORD>(now / 1000000u), cursorLocked()};
      return Found::Message;  // stays until the window is validated
    }
  }
  if ((f.kinds & QS_TIMER) && inRange(f, WM_TIMER) && takeTimerMessageLocked(q, f.hwnd, remove, now, out))
    return Found::Message;
  return Found::Nothing;
}

void answer(SentMessage& sent, LRESULT result) {
  {
    DispatchLock g;
    // ReplyMessage may have answered already, and the retiring of a queue also sets done; the
    // first answer stands.
    if (!sent.done) {
      sent.result = result;
      sent.done = true;
    }
  }
  notifyWaiters();
}

// Runs a message sent from another thread; the sender is released even when the
// procedure throws.
void handleSent(const std::shared_ptr<SentMessage>& sent) {
  // The destructor runs on a normal return and during unwinding alike. If the procedure throws,
  // result is still 0 and the sender gets that.
  struct Release {
    const std::shared_ptr<SentMessage>& sent;
    LRESULT result = 0;
    ~Release() {
      t_handling.pop_back();
      answer(*sent, result);
    }
  } release{sent};
  t_handling.push_back(sent);
  release.result = callWindow(sent->msg.hwnd, sent->msg.message, sent->msg.wParam, sent->msg.lParam);
}

void handleIncoming(ThreadQueue& q) {
  // Messages are taken one at a time and run without the lock, since a procedure may itself send
  // or look at the queue and so change the list.
  for (;;) {
    std::shared_ptr<SentMessage> sent;
    {
      DispatchLock g;
      if (q.incoming.empty()) return;
      sent = q.incoming.front();
      q.incoming.pop_front();
    }
    handleSent(sent);
  }
}

DWORD remainingMs(Steady::time_point deadline, DWORD ms) {
  // With INFINITE the callers compute a deadline that means nothing, so it must not be consulted.
  if (ms == INFINITE) return INFINITE;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
  return left <= 0 ? 0 : static_cast<DWORD>(left);
}

// How long a loop may wait before the next timer is due: on a frozen clock nobody can
// say, so the loop looks again every millisecond.
DWORD timerWaitMs(uint64_t nextDue) {
  if (nextDue == UINT64_MAX) return INFINITE;
  if (clockFrozen()) return 1;
  const uint64_t now = clockNanoseconds();
  if (nextDue <= now) return 0;
  // Rounds up: 1,500,000 ns gives a wait of 2 ms. Rounding down would wake the loop before the
  // timer is due and make it spin on waits of 0 ms.
  const uint64_t ms = (nextDue - now + 999999u) / 1000000u;
  // The cap keeps a very distant timer from being taken for an endless wait.
  return static_cast<DWORD>(std::min<uint64_t>(ms, INFINITE - 1));
}

// Waits until the sent message is answered, handling what is sent to this thread
// meanwhile (unless SMTO_BLOCK). False when the time ran out first.
bool waitForAnswer(ThreadQueue& me, const std::shared_ptr<SentMessage>& sent, UINT flags, DWORD ms) {
  const Steady::time_point deadline = Steady::now() + std::chrono::milliseconds(ms == INFINITE ? 0 : ms);
  const bool block = (flags & SMTO_BLOCK) != 0;
  for (;;) {
    // Two threads that send to each other would otherwise each wait for the other for good.
    if (!block) handleIncoming(me);
    {
      DispatchLock g;
      if (sent->done) return true;
      // Looks again under the lock, since a message may have arrived after handleIncoming
      // returned. One that arrives later still ends the wait, because waitForPresent makes the
      // queue signalled for as long as incoming is not empty.
      if (!block && !me.incoming.empty()) continue;
      me.waitMask = QS_SENDMESSAGE;
      me.waitForPresent = true;
    }
    const DWORD left = remainingMs(deadline, ms);
    // With SMTO_BLOCK only the answer can end the wait; otherwise the thread's own queue can too,
    // so that incoming sends get handled.
    std::vector<HandleObject*> objects{sent.get()};
    if (!block) objects.push_back(&me);
    // A timeout counts only once the deadline has really passed; an early one goes round again.
    // The final look at done accepts an answer that came in just at the end.
    if (waitForObjects(objects, false, left) == WAIT_TIMEOUT && left != INFINITE && remainingMs(deadline, ms) == 0) {
      DispatchLock g;
      return sent->done;
    }
  }
}

// Sends to a window of another thread. ok is false when the send failed or timed out.
LRESULT sendAcross(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, DWORD ms, bool* ok) {
  *ok = false;
  ThreadQueue& me = currentQueue();
  auto sent = std::make_shared<SentMessage>();
  const DWORD now = GetTickCount();
  const uint64_t clock = clockNanoseconds();
  DWORD error = ERROR_SUCCESS;
  {
    DispatchLock g;
    // Looked up again because send released the lock after finding the owner, and the window may
    // have been destroyed since.
    WindowObject* w = liveWindowLocked(hwnd);
    ThreadQueue* target = w ? queueOfThreadLocked(w->threadId) : nullptr;
    if (!target) {
      error = ERROR_INVALID_WINDOW_HANDLE;
    } else if ((flags & SMTO_ABORTIFHUNG) && !target->waitingInLoop && clock - target->lastLook > kHungNanoseconds) {
      error = ERROR_TIMEOUT;
    } else {
      sent->msg = MSG{hwnd, message, wParam, lParam, now, cursorLocked()};
      target->incoming.push_back(sent);
      target->changeBits |= QS_SENDMESSAGE;
    }
  }
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return 0;
  }
  notifyWaiters();
  // A message that timed out is not withdrawn: the receiver may still run it later. Shared
  // ownership keeps it valid after the sender has left.
  if (!waitForAnswer(me, sent, flags, ms)) {
    SetLastError(ERROR_TIMEOUT);
    return 0;
  }
  *ok = true;
  DispatchLock g;
  return sent->result;
}

// Sends on the window's own thread directly, across threads through its queue.
LRESULT send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, DWORD ms, bool* ok) {
  DWORD owner = 0;
  {
    DispatchLock g;
    if (WindowObject* w = liveWindowLocked(hwnd)) owner = w->threadId;
  }
  if (owner == 0) {
    *ok = false;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // A send within the thread is a plain call: it overtakes everything posted, and the flags and
  // the timeout have no effect on it.
  if (owner == GetCurrentThreadId()) {
    *ok = true;
    return callWindow(hwnd, message, wParam, lParam);
  }
  return sendAcross(hwnd, message, wParam, lParam, flags, ms, ok);
}

// Queues a message for a window or a thread. When hwnd is given, its owner replaces the threadId
// argument; otherwise threadId picks the queue, and a thread without one gives
// ERROR_INVALID_THREAD_ID. With front set, the message goes ahead of all that is already posted.
BOOL postTo(DWORD threadId, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool front = false) {
  const DWORD now = GetTickCount();
  DWORD error = ERROR_SUCCESS;
  {
    DispatchLock g;
    if (hwnd) {
      WindowObject* w = liveWindowLocked(hwnd);
      threadId = w ? w->threadId : 0;
      if (!w) error = ERROR_INVALID_WINDOW_HANDLE;
    }
    ThreadQueue* q = error == ERROR_SUCCESS ? queueOfThreadLocked(threadId) : nullptr;
    if (error == ERROR_SUCCESS && !q) {
      error = hwnd ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_THREAD_ID;
    } else if (q && q->posted.size() >= kPostedLimit) {
      error = ERROR_NOT_ENOUGH_QUOTA;
    } else if (q) {
      MSG m{hwnd, message, wParam, lParam, now, cursorLocked()};
      if (front)
        q->posted.push_front(m);
      else
        q->posted.push_back(m);
      q->changeBits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    }
  }
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  notifyWaiters();
  return TRUE;
}

BOOL peek(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT flags) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ThreadQueue& q = currentQueue();
  // The high word of the flags may narrow the look to certain QS_* kinds; 0 there means all kinds.
  const DWORD kinds = (flags >> 16) ? (flags >> 16) : QS_ALLINPUT;
  const Filter f{hwnd, filterMin, filterMax, kinds};
  for (;;) {
    std::shared_ptr<SentMessage> sent;
    Found found;
    {
      DispatchLock g;
      if (!filterWindowValidLocked(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
      }
      found = lookLocked(q, f, (flags & PM_REMOVE) != 0, msg, &sent);
    }
    // The procedure may have posted, removed or destroyed anything, so the queue is looked at
    // afresh. The caller sees only the outcome after all sent messages have run.
    if (found == Found::Sent) {
      handleSent(sent);
      continue;
    }
    return found == Found::Message;
  }
}

// The character a key-down stands for, without shift state: letters come out lower-case.
WCHAR characterOfKey(WPARAM key) {
  if (key >= 'A' && key <= 'Z') return static_cast<WCHAR>(key - 'A' + 'a');
  if (key >= '0' && key <= '9') return static_cast<WCHAR>(key);
  switch (key) {
    case VK_SPACE: return u' ';
    case VK_RETURN: return u'\r';
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_ESCAPE: return 27;
    default: return 0;
  }
}

}  // namespace

// Only A to Z are folded; other letters, accented ones included, keep their case.
std::u16string lowerAscii(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

// Signals either on anything present or only on what is new since the last look. A posted message
// that was peeked but left queued has its change bit cleared: a wait for new input sleeps on,
// while a wait with waitForPresent ends at once.
bool ThreadQueue::signalledLocked() const {
  const DWORD bits = waitForPresent ? presentBitsLocked() : changeBits;
  return (bits & waitMask) != 0;
}

DWORD ThreadQueue::presentBitsLocked() const {
  DWORD bits = 0;
  if (!posted.empty() || quitPosted) bits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  if (!incoming.empty()) bits |= QS_SENDMESSAGE;
  if (windowToPaintLocked(threadId, nullptr)) bits |= QS_PAINT;
  if (hasDueTimerLocked(*this, clockNanoseconds())) bits |= QS_TIMER;
  return bits;
}

ThreadQueue& currentQueue() {
  // No lock is needed for this test because t_queue belongs to the calling thread. The registry
  // entry is what lets other threads find the queue.
  if (!t_queue.queue) {
    auto q = std::make_shared<ThreadQueue>(GetCurrentThreadId());
    {
      DispatchLock g;
      q->lastLook = clockNanoseconds();
      queuesLocked()[q->threadId] = q;
    }
    t_queue.queue = q;
  }
  return *t_queue.queue;
}

// Unlike currentQueue, this makes no queue and gives null when the thread has none.
ThreadQueue* currentQueueLocked() { return t_queue.queue.get(); }

// The pointer may be used only while the lock is held, unless it is the caller's own queue:
// retireQueue drops the registry's reference when the owner thread ends.
ThreadQueue* queueOfThreadLocked(DWORD threadId) {
  auto it = queuesLocked().find(threadId);
  return it != queuesLocked().end() && it->second->alive ? it->second.get() : nullptr;
}

POINT cursorPositionLocked() { return cursorLocked(); }
void setCursorPositionLocked(POINT p) { cursorLocked() = p; }

std::u16string wideText(LPCSTR text) { return text ? widenFileName(text) : std::u16string(); }
std::string narrowText(const std::u16string& text) { return narrowFileName(text.c_str()); }

int dispatchPendingMessages() {
  int n = 0;
  MSG m;
  // Looks without removing so that WM_QUIT stays queued for an outer loop.
  while (PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE) && m.message != WM_QUIT) {
    // The second look can come up empty, because it may first run a sent message whose procedure
    // takes the posted one away.
    if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) break;
    if (m.message == WM_QUIT) {  // arrived between the two looks: leave it queued
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
    ++n;
  }
  return n;
}

// Dispatches messages until done() holds; false means that the time ran out or WM_QUIT is waiting.
// The quit message is left queued, and done() is asked before it is looked for, so a finished
// condition wins over a quit.
bool pumpMessagesUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const Steady::time_point deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done()) return true;
    dispatchPendingMessages();
    if (done()) return true;
    MSG m;
    if (PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) && m.message == WM_QUIT) return false;
    const DWORD left = remainingMs(deadline, timeoutMs);
    if (left == 0) return done();
    // Short slices: done() may turn true without any message arriving.
    MsgWaitForMultipleObjectsEx(0, nullptr, std::min<DWORD>(left, 5), QS_ALLINPUT, 0);
  }
}

bool hasMessageQueue(DWORD threadId) {
  DispatchLock g;
  return queueOfThreadLocked(threadId) != nullptr;
}

size_t postedMessageCount(DWORD threadId) {
  DispatchLock g;
  ThreadQueue* q = queueOfThreadLocked(threadId);
  return q ? q->posted.size() : 0;
}

}  // namespace win32

using win32::DispatchLock;

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // currentQueue makes the caller's queue if needed, so a first post to oneself finds a target.
  if (!hwnd) return win32::postTo(win32::currentQueue().threadId, nullptr, message, wParam, lParam);
  return win32::postTo(0, hwnd, message, wParam, lParam);
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostMessageW(hwnd, message, wParam, lParam);
}

// The target must already have a queue. This call does not make one for another thread and fails
// with ERROR_INVALID_THREAD_ID until that thread has used a function that does.
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  return win32::postTo(threadId, nullptr, message, wParam, lParam);
}

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostThreadMessageW(threadId, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
  win32::ThreadQueue& q = win32::currentQueue();
  {
    DispatchLock g;
    // Quit is a flag and not a queued message: it does not count towards the limit, a second call
    // just replaces the exit code, and matching posted messages are delivered first.
    q.quitPosted = true;
    q.quitCode = exitCode;
    q.changeBits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  }
  win32::notifyWaiters();
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  bool ok;
  return win32::send(hwnd, message, wParam, lParam, SMTO_NORMAL, INFINITE, &ok);
}

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessageW(hwnd, message, wParam, lParam);
}

LRESULT SendMessageTimeoutW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            PDWORD_PTR result) {
  bool ok;
  // SMTO_NOTIMEOUTIFNOTHUNG: a thread that keeps looking at its queue is never hung here
  // while it waits in its loop, so the send waits for it.
  const DWORD ms = (flags & SMTO_NOTIMEOUTIFNOTHUNG) ? INFINITE : timeoutMs;
  LRESULT r = win32::send(hwnd, message, wParam, lParam, flags, ms, &ok);
  // A failure and a genuine result of 0 both store 0; the return value tells them apart.
  if (result) *result = ok ? static_cast<DWORD_PTR>(r) : 0;
  return ok ? 1 : 0;
}

LRESULT SendMessageTimeoutA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            PDWORD_PTR result) {
  return SendMessageTimeoutW(hwnd, message, wParam, lParam, flags, timeoutMs, result);
}

// Sends within one thread bypass t_handling, so only messages from other threads count here.
BOOL InSendMessage() { return win32::t_handling.empty() ? FALSE : TRUE; }

// Releases the sender of the innermost message while its procedure goes on running. The value that
// the procedure returns later is dropped, since answer finds done already set.
BOOL ReplyMessage(LRESULT result) {
  if (win32::t_handling.empty()) return FALSE;
  win32::SentMessage& sent = *win32::t_handling.back();
  {
    DispatchLock g;
    if (sent.done) return FALSE;
    sent.result = result;
    sent.done = true;
  }
  win32::notifyWaiters();
  return TRUE;
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  win32::ThreadQueue& q = win32::currentQueue();
  const win32::Filter f{hwnd, filterMin, filterMax, QS_ALLINPUT};
  for (;;) {
    std::shared_ptr<win32::SentMessage> sent;
    win32::Found found;
    uint64_t nextDue = UINT64_MAX;
    {
      DispatchLock g;
      if (!win32::filterWindowValidLocked(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
      }
      found = win32::lookLocked(q, f, true, msg, &sent);
      if (found == win32::Found::Nothing) {
        nextDue = win32::nextTimerDueLocked(q, win32::clockNanoseconds());
        // Set under the same lock as the empty look, so a message that arrives before the wait
        // begins still leaves a change bit and ends it at once. Waiting for present input would
        // spin here whenever a queued message does not match the filter.
        q.waitMask = QS_ALLINPUT;
        q.waitForPresent = false;
        q.waitingInLoop = true;
      }
    }
    if (found == win32::Found::Sent) {
      win32::handleSent(sent);
      continue;
    }
    if (found == win32::Found::Message) return msg->message == WM_QUIT ? FALSE : TRUE;
    // Why the wait ended does not matter, since the next round looks at everything again. The
    // timeout makes the loop return when a timer falls due.
    win32::waitForObjects({&q}, false, win32::timerWaitMs(nextDue));
    DispatchLock g;
    q.waitingInLoop = false;
  }
}

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  return GetMessageW(msg, hwnd, filterMin, filterMax);
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  return win32::peek(msg, hwnd, filterMin, filterMax, removeFlags);
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  return win32::peek(msg, hwnd, filterMin, filterMax, removeFlags);
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  const WCHAR c = win32::characterOfKey(msg->wParam);
  // Keys without a character, such as the arrows, produce no WM_CHAR.
  if (!c) return FALSE;
  // The character is the next message the thread reads, as on Windows.
  const UINT message = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  return win32::postTo(win32::currentQueue().threadId, msg->hwnd, message, c, msg->lParam, true);
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  win32::ThreadQueue& q = win32::currentQueue();
  // Must come before the test for a null window, because a timer with a procedure need not belong
  // to a window.
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    // Only a procedure of one of the thread's own timers is called.
    TIMERPROC proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    bool valid;
    {
      DispatchLock g;
      valid = win32::timerProcValidLocked(q, msg->hwnd, msg->wParam, proc);
    }
    // Called without the lock, so the procedure may set or kill timers and send messages.
    if (valid) proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  // Messages posted to the thread itself have no window procedure to go to.
  if (!msg->hwnd) return 0;
  DWORD error = ERROR_SUCCESS;
  {
    DispatchLock g;
    win32::WindowObject* w = win32::liveWindowLocked(msg->hwnd);
    if (!w)
      error = ERROR_INVALID_WINDOW_HANDLE;
    else if (w->threadId != q.threadId)
      error = ERROR_WINDOW_OF_OTHER_THREAD;
  }
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return 0;
  }
  return win32::callWindow(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DispatchMessageA(const MSG* msg) { return DispatchMessageW(msg); }

// Returns the kinds present in the high word and, in the low word, those among them that are new.
// With an old posted message and a newly due timer, the high word has both bits and the low word
// only QS_TIMER.
DWORD GetQueueStatus(UINT flags) {
  win32::ThreadQueue& q = win32::currentQueue();
  DispatchLock g;
  win32::noteExpiredTimersLocked(q, win32::clockNanoseconds());
  const DWORD present = q.presentBitsLocked() & flags;
  const DWORD added = q.changeBits & present;
  // Only the kinds asked about become old; the rest still count as new for a later call or wait.
  q.changeBits &= ~flags;
  return (present << 16) | added;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask) {
  return MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wakeMask, waitAll ? MWMO_WAITALL : 0);
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask, DWORD flags) {
  // One of the wait slots is kept for the thread's own queue, which is added after the caller's
  // handles.
  if (count > MAXIMUM_WAIT_OBJECTS - 1 || (count > 0 && !handles)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<win32::HandleObject*> objects;
  for (DWORD i = 0; i < count; ++i) {
    win32::HandleObject* o = win32::handleObject(handles[i]);
    if (!o) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects.push_back(o);
  }
  win32::ThreadQueue& q = win32::currentQueue();
  objects.push_back(&q);
  const bool waitAll = (flags & MWMO_WAITALL) != 0;
  const win32::Steady::time_point deadline =
      win32::Steady::now() + std::chrono::milliseconds(milliseconds == INFINITE ? 0 : milliseconds);
  for (;;) {
    uint64_t nextDue = UINT64_MAX;
    {
      DispatchLock g;
      const uint64_t now = win32::clockNanoseconds();
      win32::noteExpiredTimersLocked(q, now);
      // Without QS_TIMER in the mask, a due timer must not cut the wait short, so nextDue stays at
      // its no-timer value.
      if (wakeMask & QS_TIMER) nextDue = win32::nextTimerDueLocked(q, now);
      q.waitMask = wakeMask;
      // With MWMO_INPUTAVAILABLE, input that was seen earlier but left queued ends the wait too.
      q.waitForPresent = (flags & MWMO_INPUTAVAILABLE) != 0;
    }
    // The last round waits 0 ms, after the timers were looked at once more.
    const DWORD left = win32::remainingMs(deadline, milliseconds);
    // INFINITE is the largest DWORD, so min picks whichever limit is finite. An endless wait with
    // a timer due in 20 ms sleeps 20 ms, and the next round then notes the expired timer.
    const DWORD r = win32::waitForObjects(objects, waitAll, std::min(left, win32::timerWaitMs(nextDue)));
    if (r != WAIT_TIMEOUT) return r;  // WAIT_OBJECT_0 + count is the queue
    if (left == 0) return WAIT_TIMEOUT;
  }
}

UINT RegisterWindowMessageW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  static auto* names = new std::map<std::u16string, UINT>;
  const std::u16string key = win32::lowerAscii(name);
  DispatchLock g;
  auto it = names->find(key);
  if (it != names->end()) return it->second;
  // Entries are not removed, so the map's size is the next free number: the first name gets
  // 0xC000, the second 0xC001. The range up to 0xFFFF holds 16384 names, and a known name gets its
  // old number back whatever its ASCII case.
  const UINT id = 0xC000u + static_cast<UINT>(names->size());
  if (id > 0xFFFFu) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  (*names)[key] = id;
  return id;
}

UINT RegisterWindowMessageA(LPCSTR name) {
  // Passed on as null so that the wide version sets the error.
  if (!name) return RegisterWindowMessageW(nullptr);
  const std::u16string wide = win32::wideText(name);
  return RegisterWindowMessageW(wide.c_str());
}
