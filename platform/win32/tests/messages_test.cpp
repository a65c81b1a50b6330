// Message queues: posting, peeking and filtering, WM_QUIT, sending across threads, waits
// for input together with handles.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/tests/window_test_support.h"
#include "platform/win32/windows.h"

namespace {

using win32test::createRecordingWindow;
using win32test::Recorder;

// Drops whatever earlier tests left in the calling thread's queue.
void drainQueue() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
}

TEST(MessagesQueue, PostedMessagesInOrderWithPeekAndFilters) {
  drainQueue();
  Recorder log;
  HWND h = createRecordingWindow(&log, WS_POPUP);
  for (UINT i = 0; i < 5; ++i) ASSERT_TRUE(PostMessageW(h, WM_USER + i, i, -static_cast<LPARAM>(i)));
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP, 7, 8));
  EXPECT_EQ(win32::postedMessageCount(GetCurrentThreadId()), 6u);

  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_USER);
  EXPECT_EQ(win32::postedMessageCount(GetCurrentThreadId()), 6u);  // still there
  // A range filter takes the first message inside the range, leaving the others in order.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_EQ(m.lParam, -3);
  EXPECT_EQ(m.hwnd, h);
  // (HWND)-1 takes thread messages only.
  ASSERT_TRUE(PeekMessageW(&m, reinterpret_cast<HWND>(static_cast<intptr_t>(-1)), 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_APP);
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_EQ(DispatchMessageW(&m), 0);  // nothing to dispatch a thread message to

  std::vector<WPARAM> order;
  while (PeekMessageW(&m, h, 0, 0, PM_REMOVE)) {
    order.push_back(m.wParam);
    DispatchMessageW(&m);
  }
  EXPECT_EQ(order, (std::vector<WPARAM>{0, 1, 2, 4}));
  EXPECT_EQ(log.count(WM_USER + 4), 1u);

  DestroyWindow(h);
  EXPECT_FALSE(PeekMessageW(&m, h, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(MessagesQueue, QuitComesAfterPostedMessages) {
  drainQueue();
  PostQuitMessage(3);
  PostThreadMessageW(GetCurrentThreadId(), WM_USER, 1, 0);
  MSG m;
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER);
  EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), FALSE);
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));  // taken once

  // WM_QUIT passes any range filter; the helpers leave it queued.
  PostQuitMessage(4);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER, WM_USER, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(win32::dispatchPendingMessages(), 0);
  EXPECT_FALSE(win32::pumpMessagesUntil([] { return false; }, 1000));  // returns at once
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, 4u);
  EXPECT_EQ(GetMessageW(nullptr, nullptr, 0, 0), -1);
}

TEST(MessagesQueue, TranslatedCharacterIsTheNextMessage) {
  drainQueue();
  Recorder log;
  HWND h = createRecordingWindow(&log, WS_POPUP);
  log.clear();
  PostMessageW(h, WM_KEYDOWN, 'Q', 0x10001);
  PostMessageW(h, WM_USER, 0, 0);
  EXPECT_EQ(win32::dispatchPendingMessages(), 3);
  EXPECT_EQ(log.messages(), (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_USER}));
  EXPECT_EQ(log.of(WM_CHAR)[0].wParam, static_cast<WPARAM>('q'));
  const MSG shift{h, WM_KEYDOWN, VK_SHIFT, 0, 0, {0, 0}};
  EXPECT_FALSE(TranslateMessage(&shift));
  DestroyWindow(h);
}

TEST(MessagesQueue, RegisteredMessagesAndQuota) {
  const UINT a = RegisterWindowMessageW(u"TkJx.Refresh");
  EXPECT_GE(a, 0xC000u);
  EXPECT_EQ(RegisterWindowMessageA("tkjx.refresh"), a);
  EXPECT_NE(RegisterWindowMessageA("TkJx.Other"), a);
  EXPECT_EQ(RegisterWindowMessageW(u""), 0u);

  drainQueue();
  const DWORD self = GetCurrentThreadId();
  int posted = 0;
  while (PostThreadMessageW(self, WM_USER, 0, 0) && posted < 20000) ++posted;
  EXPECT_EQ(posted, 10000);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
  drainQueue();
  EXPECT_TRUE(PostThreadMessageW(self, WM_USER, 0, 0));
  drainQueue();
}

TEST(MessagesWait, InputSinceTheLastLookAndSignalledHandles) {
  drainQueue();
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
  PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_PAINT), WAIT_TIMEOUT);  // not in the mask
  EXPECT_EQ(GetQueueStatus(QS_ALLINPUT), static_cast<DWORD>((QS_POSTMESSAGE << 16) | QS_POSTMESSAGE));
  EXPECT_EQ(GetQueueStatus(QS_ALLINPUT), static_cast<DWORD>(QS_POSTMESSAGE << 16));  // no longer new

  // A look at the queue makes the waiting message old, as on Windows ...
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER + 1, PM_NOREMOVE) == FALSE);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
  // ... unless the wait asks for any input in the queue.
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0 + 1);

  SetEvent(event);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0);

  std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS, event);
  EXPECT_EQ(MsgWaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x1234));
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &bogus, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(event);
  drainQueue();
}

// ---------------------------------------------------------------------------------------
// Across threads.

TEST(ThreadsMessages, PostsFromSeveralThreadsKeepEachSendersOrder) {
  drainQueue();
  Recorder log;
  HWND h = createRecordingWindow(&log, WS_POPUP);
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t)
    senders.emplace_back([h, t] {
      for (int i = 0; i < kEach; ++i) PostMessageW(h, WM_USER, static_cast<WPARAM>(t), i);
    });
  for (std::thread& s : senders) s.join();
  while (win32::dispatchPendingMessages() > 0) {
  }
  std::vector<LPARAM> last(kThreads, -1);
  size_t n = 0;
  for (const win32test::Received& r : log.of(WM_USER)) {
    EXPECT_EQ(r.thread, GetCurrentThreadId());
    EXPECT_EQ(r.lParam, last[r.wParam] + 1);
    last[r.wParam] = r.lParam;
    ++n;
  }
  EXPECT_EQ(n, size_t(kThreads * kEach));
  DestroyWindow(h);
}

TEST(ThreadsMessages, SendWaitsForTheOwnerLoopAndReturnsTheAnswer) {
  drainQueue();
  Recorder log;
  log.handler = [](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
    if (m == WM_USER) return static_cast<LRESULT>(w) + l;
    return std::nullopt;
  };
  HWND h = createRecordingWindow(&log, WS_POPUP);
  std::atomic<bool> returned{false};
  LRESULT answer = 0;
  std::thread sender([&] {
    PostMessageW(h, WM_USER + 1, 0, 0);  // posted before the send: handled after it
    answer = SendMessageW(h, WM_USER, 40, 2);
    returned = true;
  });
  // The send waits in this thread's queue and cannot return before this thread looks at it.
  while ((HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) == 0) Sleep(1);
  Sleep(5);
  EXPECT_FALSE(returned.load());
  MSG m;
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));  // handles the sent message first, then returns the post
  EXPECT_EQ(m.message, WM_USER + 1);
  sender.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(answer, 42);
  ASSERT_EQ(log.count(WM_USER), 1u);
  EXPECT_EQ(log.of(WM_USER)[0].thread, GetCurrentThreadId());  // on the owner thread
  EXPECT_FALSE(InSendMessage());
  DestroyWindow(h);
}

TEST(ThreadsMessages, BlockedSenderHandlesWhatIsSentToIt) {
  drainQueue();
  // The worker owns a window and sends to the main thread's window, whose procedure sends
  // back to the worker's window while the worker is still waiting.
  Recorder mainLog, workerLog;
  workerLog.handler = [](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_USER + 2) return static_cast<LRESULT>(w) * 10;
    return std::nullopt;
  };
  std::atomic<HWND> workerWindow{nullptr};
  mainLog.handler = [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_USER + 1) {
      EXPECT_TRUE(InSendMessage());
      return SendMessageW(workerWindow, WM_USER + 2, w, 0) + 1;
    }
    return std::nullopt;
  };
  HWND mainWindow = createRecordingWindow(&mainLog, WS_POPUP);
  LRESULT answer = 0;
  std::thread worker([&] {
    HWND own = createRecordingWindow(&workerLog, WS_POPUP);
    workerWindow = own;
    answer = SendMessageW(mainWindow, WM_USER + 1, 7, 0);
    DestroyWindow(own);
  });
  EXPECT_TRUE(win32::pumpMessagesUntil([&] { return mainLog.count(WM_USER + 1) == 1; }, 5000));
  worker.join();
  EXPECT_EQ(answer, 71);
  ASSERT_EQ(workerLog.count(WM_USER + 2), 1u);
  EXPECT_NE(workerLog.of(WM_USER + 2)[0].thread, GetCurrentThreadId());
  DestroyWindow(mainWindow);
}

TEST(ThreadsMessages, SendWithTimeoutAndEarlyReply) {
  drainQueue();
  Recorder log;
  std::atomic<bool> replied{false};
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  log.handler = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_USER + 5) {
      ReplyMessage(55);  // the sender goes on while this procedure still runs
      replied = true;
      WaitForSingleObject(release, 5000);
      return 99;  // dropped: the reply was given
    }
    return 17;
  };
  HWND h = createRecordingWindow(&log, WS_POPUP);

  // Nobody looks at the queue: the send gives up, the message stays queued.
  DWORD_PTR result = 1;
  std::thread timedOut([&] {
    EXPECT_EQ(SendMessageTimeoutW(h, WM_USER + 4, 0, 0, SMTO_NORMAL, 30, &result), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  });
  timedOut.join();
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(log.count(WM_USER + 4), 0u);
  win32::dispatchPendingMessages();
  EXPECT_EQ(log.count(WM_USER + 4), 1u);  // handled late; its answer is dropped

  LRESULT early = 0;
  std::thread sender([&] {
    early = SendMessageW(h, WM_USER + 5, 0, 0);
    SetEvent(release);
  });
  EXPECT_TRUE(win32::pumpMessagesUntil([&] { return replied.load(); }, 5000));
  sender.join();
  EXPECT_EQ(early, 55);
  CloseHandle(release);
  DestroyWindow(h);
}

TEST(ThreadsMessages, HungOwnerAndEndedOwnerRelease) {
  drainQueue();
  win32::FrozenClock clock;
  Recorder log;
  HWND h = createRecordingWindow(&log, WS_POPUP);
  MSG m;
  PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
  std::thread quick([&] {
    DWORD_PTR r = 0;
    clock.advanceMilliseconds(6000);  // the owner has not looked at its queue for 6 s
    EXPECT_EQ(SendMessageTimeoutW(h, WM_USER, 0, 0, SMTO_ABORTIFHUNG, 5000, &r), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  });
  quick.join();
  EXPECT_EQ(log.count(WM_USER), 0u);
  DestroyWindow(h);

  // A thread that ends lets go of the senders waiting for its windows.
  Recorder workerLog;
  std::atomic<HWND> workerWindow{nullptr};
  std::thread worker([&] {
    workerWindow = createRecordingWindow(&workerLog, WS_POPUP);
    while ((HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) == 0) Sleep(1);
  });
  while (!workerWindow) Sleep(1);
  EXPECT_EQ(SendMessageW(workerWindow, WM_USER, 0, 0), 0);
  worker.join();
  EXPECT_EQ(workerLog.count(WM_USER), 0u);
  EXPECT_FALSE(IsWindow(workerWindow));  // windows end with their thread
}

TEST(ThreadsMessages, ThreadMessagesAndOtherThreadsWindows) {
  drainQueue();
  std::atomic<DWORD> id{0};
  std::atomic<bool> ready{false};
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  MSG got{};
  std::thread worker([&] {
    id = GetCurrentThreadId();
    WaitForSingleObject(go, 5000);
    MSG m;
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    ready = true;
    GetMessageW(&got, nullptr, 0, 0);  // blocks until the post arrives
  });
  while (!id) Sleep(1);
  EXPECT_FALSE(PostThreadMessageW(id, WM_USER, 1, 2));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  SetEvent(go);
  while (!ready) Sleep(1);
  Sleep(5);
  EXPECT_TRUE(PostThreadMessageW(id, WM_APP + 3, 1, 2));
  worker.join();
  EXPECT_EQ(got.message, WM_APP + 3);
  EXPECT_EQ(got.lParam, 2);
  CloseHandle(go);

  // A window of another thread cannot be dispatched to from here.
  Recorder log;
  std::atomic<HWND> other{nullptr};
  std::atomic<bool> checked{false};
  std::thread owner([&] {
    other = createRecordingWindow(&log, WS_POPUP);
    while (!checked) Sleep(1);
    DestroyWindow(other);
  });
  while (!other) Sleep(1);
  const MSG m{other, WM_USER, 0, 0, 0, {0, 0}};
  EXPECT_EQ(DispatchMessageW(&m), 0);
  EXPECT_EQ(GetLastError(), ERROR_WINDOW_OF_OTHER_THREAD);
  EXPECT_FALSE(DestroyWindow(other));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  checked = true;
  owner.join();
  EXPECT_EQ(log.count(WM_USER), 0u);
}

// The wait of a session end: the render thread posts to the window and ends; the main
// thread waits for it in 200 ms steps and dispatches between the steps.
TEST(ThreadsMessages, MsgWaitWakesOnPostsAndOnTheEndOfAThread) {
  drainQueue();
  Recorder log;
  HWND h = createRecordingWindow(&log, WS_POPUP);
  HANDLE proceed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  struct Job {
    HWND h;
    HANDLE proceed;
  } job{h, proceed};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* j = static_cast<Job*>(p);
        for (int i = 0; i < 3; ++i) {
          PostMessageW(j->h, WM_TKJX_IMAGE_UPDATED, MAKEWPARAM(i, 0), 0);
          WaitForSingleObject(j->proceed, 5000);
        }
        return 0;
      },
      &job, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  int wokenByInput = 0;
  for (;;) {
    const DWORD r = MsgWaitForMultipleObjects(1, &thread, FALSE, 200, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) break;
    ASSERT_NE(r, WAIT_FAILED);
    if (r == WAIT_OBJECT_0 + 1) ++wokenByInput;
    if (win32::dispatchPendingMessages() > 0) SetEvent(proceed);
  }
  EXPECT_GE(wokenByInput, 3);
  EXPECT_EQ(log.count(WM_TKJX_IMAGE_UPDATED), 3u);
  CloseHandle(thread);
  CloseHandle(proceed);
  DestroyWindow(h);
}

TEST(ThreadsMessages, MsgWaitWakesOnAnEventSetElsewhere) {
  drainQueue();
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::thread setter([event] {
    Sleep(10);
    SetEvent(event);
  });
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 5000, QS_ALLINPUT), WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // the wait took the auto-reset event
  CloseHandle(event);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The hand-overs of an interactive session together: the host's window is subclassed
// with a 16 ms timer; a render thread posts image updates with packed rectangles; a
// watcher thread sends a changed-file record and waits for the answer; the session end
// aborts the render thread and waits for it while dispatching.

constexpr UINT_PTR kFlushTimer = 22136;
WNDPROC g_hostProc = nullptr;
struct SessionLog {
  std::atomic<int> timerTicks{0};
  std::vector<RECT> updates;  // main thread only
  std::atomic<void*> changedRecord{nullptr};
  std::atomic<DWORD> fileThread{0};
} g_session;

LRESULT CALLBACK activeShadeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam != kFlushTimer) break;
      ++g_session.timerTicks;
      return 0;
    case WM_TKJX_IMAGE_UPDATED:
      g_session.updates.push_back(RECT{static_cast<LONG>(lParam >> 32), static_cast<LONG>(lParam & 0xFFFFFFFF),
                                       static_cast<LONG>(wParam >> 32), static_cast<LONG>(wParam & 0xFFFFFFFF)});
      return 0;
    case WM_TKJX_FILE_CHANGED:
      g_session.changedRecord = reinterpret_cast<void*>(lParam);
      g_session.fileThread = GetCurrentThreadId();
      return 1;
    default: break;
  }
  return CallWindowProcW(g_hostProc, hwnd, message, wParam, lParam);
}

struct RenderJob {
  HWND window;
  HANDLE abort;
};

DWORD WINAPI renderThread(LPVOID p) {
  auto* job = static_cast<RenderJob*>(p);
  for (int pass = 0; pass < 5; ++pass) {
    const WPARAM wp = (static_cast<WPARAM>(640) << 32) + static_cast<WPARAM>(48 * (pass + 1));
    const LPARAM lp = (static_cast<LPARAM>(0) << 32) + 48 * pass;
    PostMessageW(job->window, WM_TKJX_IMAGE_UPDATED, wp, lp);
  }
  WaitForSingleObject(job->abort, INFINITE);  // the engine blocks until it is aborted
  return 0;
}

struct FileRecord {
  int id;
};

unsigned watcherThread(void* p) {
  static FileRecord record{7};
  return static_cast<unsigned>(
      SendMessageW(static_cast<HWND>(p), WM_TKJX_FILE_CHANGED, 0, reinterpret_cast<LPARAM>(&record)));
}

TEST(ThreadsMessagesSession, HandOversOfAnInteractiveSession) {
  drainQueue();
  g_session.timerTicks = 0;
  g_session.updates.clear();
  g_session.changedRecord = nullptr;
  win32::FrozenClock clock;
  Recorder host;
  HWND h = createRecordingWindow(&host, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  win32::dispatchPendingMessages();

  g_hostProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_WNDPROC));
  SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(activeShadeProc));
  ASSERT_EQ(SetTimer(h, kFlushTimer, 16, nullptr), kFlushTimer);

  RenderJob job{h, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  HANDLE render = CreateThread(nullptr, 0, renderThread, &job, 0, nullptr);
  const uintptr_t watcher = _beginthreadex(nullptr, 0, watcherThread, h, 0, nullptr);
  ASSERT_NE(render, nullptr);
  ASSERT_NE(watcher, 0u);

  // Whatever fails below, the render thread is aborted and both threads are waited for
  // before the window and the job they use go away.
  struct ThreadsEnd {
    RenderJob& job;
    HANDLE render;
    uintptr_t watcher;
    ~ThreadsEnd() {
      SetEvent(job.abort);
      while (WaitForSingleObject(render, 0) != WAIT_OBJECT_0 ||
             WaitForSingleObject(reinterpret_cast<HANDLE>(watcher), 0) != WAIT_OBJECT_0)
        win32::pumpMessagesUntil([] { return false; }, 5);
      CloseHandle(render);
      CloseHandle(reinterpret_cast<HANDLE>(watcher));
      CloseHandle(job.abort);
    }
  } threadsEnd{job, render, watcher};

  // Real time bounds the wait, generously: a loaded machine may not run the threads for a while.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int advances = 0;
  while ((g_session.updates.size() < 5 || !g_session.changedRecord) && std::chrono::steady_clock::now() < giveUp) {
    clock.advanceMilliseconds(16);
    ++advances;
    win32::pumpMessagesUntil([] { return false; }, 1);
  }
  ASSERT_EQ(g_session.updates.size(), 5u);
  ASSERT_NE(g_session.changedRecord.load(), nullptr);
  for (int pass = 0; pass < 5; ++pass) {
    EXPECT_EQ(g_session.updates[pass].top, 48 * pass);
    EXPECT_EQ(g_session.updates[pass].bottom, 48 * (pass + 1));
    EXPECT_EQ(g_session.updates[pass].right, 640);
  }
  EXPECT_EQ(static_cast<FileRecord*>(g_session.changedRecord.load())->id, 7);
  EXPECT_EQ(g_session.fileThread.load(), GetCurrentThreadId());
  EXPECT_GE(g_session.timerTicks.load(), 1);
  EXPECT_LE(g_session.timerTicks.load(), advances);

  // Session end: abort, then wait in 200 ms steps, dispatching between them.
  SetEvent(job.abort);
  PostMessageW(h, WM_USER + 9, 0, 0);  // reaches the host's own procedure through the subclass
  for (;;) {
    const DWORD r = MsgWaitForMultipleObjects(1, &render, FALSE, 200, QS_ALLINPUT);
    ASSERT_NE(r, WAIT_FAILED);
    if (r == WAIT_OBJECT_0) break;
    win32::dispatchPendingMessages();
  }
  win32::dispatchPendingMessages();
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(watcher), 5000), WAIT_OBJECT_0);
  DWORD answer = 0;
  GetExitCodeThread(reinterpret_cast<HANDLE>(watcher), &answer);
  EXPECT_EQ(answer, 1u);  // the send returned the procedure's answer
  EXPECT_EQ(host.count(WM_USER + 9), 1u);
  EXPECT_EQ(host.count(WM_TKJX_IMAGE_UPDATED), 0u);  // consumed by the subclass

  // Restoring the window: the timer ends and the saved procedure is back.
  EXPECT_TRUE(KillTimer(h, kFlushTimer));
  SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_hostProc));
  EXPECT_TRUE(win32::timersOf(h).empty());
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_WNDPROC)), g_hostProc);
  DestroyWindow(h);
}
