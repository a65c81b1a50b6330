// Critical sections, events, waits, interlocked operations and TLS slots of the stand-in.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/windows.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point t) { return std::chrono::duration_cast<milliseconds>(Clock::now() - t).count(); }

// Ties the section to a scope, so a test that returns early still deletes it. Threads using it
// must be joined before the scope ends.
struct Cs {
  CRITICAL_SECTION cs;
  Cs() { InitializeCriticalSectionAndSpinCount(&cs, 2000); }
  ~Cs() { DeleteCriticalSection(&cs); }
};

TEST(SyncCriticalSection, TryEnterFromAnotherThreadFailsWhileHeld) {
  Cs c;
  EnterCriticalSection(&c.cs);
  // Starts as TRUE so that FALSE can only come from the refused call.
  BOOL other = TRUE;
  // If TryEnter waited, the join would never return: the lock is held until after it.
  std::thread t([&] { other = TryEnterCriticalSection(&c.cs); });
  t.join();
  EXPECT_EQ(other, FALSE);
  LeaveCriticalSection(&c.cs);

  // With the section free, the same call must succeed. The thread that took it has to leave it
  // too, since ownership belongs to that thread.
  std::thread t2([&] {
    other = TryEnterCriticalSection(&c.cs);
    if (other) LeaveCriticalSection(&c.cs);
  });
  t2.join();
  EXPECT_EQ(other, TRUE);
}

TEST(SyncCriticalSection, OwnerReentersAndMustLeaveAsOften) {
  Cs c;
  EXPECT_EQ(c.cs.SpinCount, 2000u);
  EnterCriticalSection(&c.cs);
  // A successful try by the owner counts as an entry like any other, so these three calls bring
  // the recursion count to 3.
  EXPECT_TRUE(TryEnterCriticalSection(&c.cs));
  EnterCriticalSection(&c.cs);
  EXPECT_EQ(c.cs.RecursionCount, 3);
  // The owner is recorded as the kernel's thread id, not as a pthread handle.
  EXPECT_EQ(c.cs.OwningThread, static_cast<DWORD>(gettid()));

  // Probes from a new thread, because the calling thread would simply re-enter its own section.
  // Whatever the probe takes it gives back, so it leaves the section as it found it.
  auto otherCanTake = [&] {
    BOOL r = FALSE;
    std::thread t([&] {
      r = TryEnterCriticalSection(&c.cs);
      if (r) LeaveCriticalSection(&c.cs);
    });
    t.join();
    return r != FALSE;
  };
  LeaveCriticalSection(&c.cs);
  LeaveCriticalSection(&c.cs);
  EXPECT_FALSE(otherCanTake());  // still entered once
  LeaveCriticalSection(&c.cs);
  EXPECT_EQ(c.cs.OwningThread, 0u);
  EXPECT_TRUE(otherCanTake());
}

TEST(SyncCriticalSection, LeaveByANonOwnerDoesNotRelease) {
  Cs c;
  EnterCriticalSection(&c.cs);
  // Joined within the statement, so the count can be read afterwards without a race.
  std::thread([&] { LeaveCriticalSection(&c.cs); }).join();
  EXPECT_EQ(c.cs.RecursionCount, 1);
  BOOL r = TRUE;
  std::thread([&] { r = TryEnterCriticalSection(&c.cs); }).join();
  EXPECT_EQ(r, FALSE);
  LeaveCriticalSection(&c.cs);
}

TEST(SyncCriticalSection, SerialisesThreads) {
  for (DWORD spin : {0u, 2000u}) {
    CRITICAL_SECTION cs;
    InitializeCriticalSectionAndSpinCount(&cs, spin);
    long counter = 0;  // deliberately not atomic: the lock must protect it
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([&] {
        for (int k = 0; k < 20000; ++k) {
          EnterCriticalSection(&cs);
          // Read and write are separate steps: two threads inside at once could both read 10 and
          // both store 11. Four threads of 20000 rounds reach 80000 only if no update is lost.
          counter = counter + 1;
          LeaveCriticalSection(&cs);
        }
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 80000) << "spin " << spin;
    DeleteCriticalSection(&cs);
  }
}

TEST(SyncEvent, ManualResetStaysSignalledUntilReset) {
  // The second argument selects manual reset and the third the initial state, here not signalled.
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(e));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(e));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(e));
}

TEST(SyncEvent, AutoResetReleasesOneWaitPerSignal) {
  // Created already signalled, so the first wait succeeds without SetEvent and takes the signal
  // with it.
  HANDLE e = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  SetEvent(e);
  SetEvent(e);  // not counted: still one release
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  CloseHandle(e);
}

TEST(SyncEvent, AutoResetWakesExactlyOneOfSeveralWaiters) {
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::atomic<int> woken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i)
    threads.emplace_back([&] {
      // Long enough to see the signal sent after about 30 ms, yet bounded, so the two threads that
      // get nothing still end and can be joined.
      if (WaitForSingleObject(e, 300) == WAIT_OBJECT_0) ++woken;
    });
  std::this_thread::sleep_for(milliseconds(30));
  SetEvent(e);
  for (auto& t : threads) t.join();
  EXPECT_EQ(woken.load(), 1);
  CloseHandle(e);
}

TEST(SyncEvent, WaitTimesOutAfterItsInterval) {
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Clock::time_point start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(e, 60), WAIT_TIMEOUT);
  // msSince rounds down, so a wait that ended after 59.9 ms would count as 59 and fail. There is
  // no upper bound, since a busy machine may wake the thread late.
  EXPECT_GE(msSince(start), 60);
  CloseHandle(e);
}

TEST(SyncEvent, SignalFromAnotherThreadEndsAnInfiniteWait) {
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::thread t([&] {
    // Makes it likely that the main thread is already blocked. If it is not, the event stays
    // signalled and the wait still ends.
    std::this_thread::sleep_for(milliseconds(20));
    SetEvent(e);
  });
  EXPECT_EQ(WaitForSingleObject(e, INFINITE), WAIT_OBJECT_0);
  t.join();
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);  // consumed by the wait
  CloseHandle(e);
}

TEST(SyncEvent, SignalWithinABoundedWaitAcrossThreads) {
  HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // A two-step handshake: ready releases this thread, which then sets done. Either signal may come
  // before its wait begins, because an event keeps its state. The 2000 ms limits turn a lost
  // signal into a failure instead of a hang.
  std::thread t([&] {
    if (WaitForSingleObject(ready, 2000) == WAIT_OBJECT_0) SetEvent(done);
  });
  SetEvent(ready);
  EXPECT_EQ(WaitForSingleObject(done, 2000), WAIT_OBJECT_0);
  t.join();
  CloseHandle(ready);
  CloseHandle(done);
}

TEST(SyncEvent, NamedAndSecuredEventsAreRefused) {
  SetLastError(0);
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "Global\\x"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"x"), nullptr);
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, u"");  // an empty name is no name
  EXPECT_NE(e, nullptr);
  CloseHandle(e);
}

TEST(SyncWait, BadHandlesAndCountsFail) {
  HANDLE e = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  // The test creates no handle between here and the checks, so the stale value cannot come to name
  // a new event.
  CloseHandle(closed);
  // The row {e, closed} shows that handles are checked before states: e is signalled, yet the bad
  // handle fails the whole call instead of index 0 being returned. 65 handles are one more than
  // the Windows limit of 64, and a wait for all refuses the same handle twice.
  struct Case {
    std::vector<HANDLE> handles;
    BOOL all;
    DWORD error;
  } cases[] = {
      {{closed}, FALSE, ERROR_INVALID_HANDLE},
      {{nullptr}, FALSE, ERROR_INVALID_HANDLE},
      {{INVALID_HANDLE_VALUE}, FALSE, ERROR_INVALID_HANDLE},
      {{e, closed}, FALSE, ERROR_INVALID_HANDLE},
      {{}, FALSE, ERROR_INVALID_PARAMETER},
      {std::vector<HANDLE>(65, e), FALSE, ERROR_INVALID_PARAMETER},
      {{e, e}, TRUE, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    // Cleared for each row, so an error left by the row before cannot pass for this one.
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(c.handles.size()), c.handles.data(), c.all, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), c.error) << c.handles.size();
  }
  EXPECT_FALSE(SetEvent(closed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // A handle that is no event is not an event.
  CloseHandle(e);
}

TEST(SyncWait, AnyGivesTheLowestSignalledIndex) {
  HANDLE h[3];
  for (HANDLE& x : h) x = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), WAIT_TIMEOUT);
  // Signals go from the highest index down. The events are manual-reset, so h[2] is still set when
  // h[1] joins it, and the answer moves from 2 to 1.
  SetEvent(h[2]);
  EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), WAIT_OBJECT_0 + 2);
  SetEvent(h[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), WAIT_OBJECT_0 + 1);
  for (HANDLE x : h) CloseHandle(x);
}

TEST(SyncWait, AllTakesAutoResetEventsOnlyTogether) {
  HANDLE a = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE b = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE both[2] = {a, b};
  SetEvent(a);
  // Only a is signalled, so this times out. The next wait proves that a kept its signal but also
  // consumes it, which is why a is set again afterwards.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);  // the partial wait left a alone
  SetEvent(a);
  std::thread t([&] {
    std::this_thread::sleep_for(milliseconds(20));
    SetEvent(b);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 2000), WAIT_OBJECT_0);
  t.join();
  // Waits for either one on purpose: a wait for all would time out even if just one of them had
  // been consumed.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);  // both consumed
  CloseHandle(a);
  CloseHandle(b);
}

// A handle object of other stand-in code that only offers wait().
class Flag : public win32::HandleObject {
 public:
  // Atomic because one thread raises it while another reads it through wait().
  std::atomic<bool> raised{false};
  // Answers at once whatever the timeout, so a caller that wants to block has to keep asking.
  // Reading does not lower the flag.
  DWORD wait(DWORD) override { return raised ? WAIT_OBJECT_0 : WAIT_TIMEOUT; }
};

TEST(SyncWait, ForeignHandleObjectsArePolledWithEvents) {
  // Used directly as a HANDLE and given up through CloseHandle at the end, not with delete.
  Flag* flag = new Flag;
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE h[2] = {e, flag};
  EXPECT_EQ(WaitForMultipleObjects(2, h, FALSE, 10), WAIT_TIMEOUT);
  std::thread t([&] {
    std::this_thread::sleep_for(milliseconds(20));
    flag->raised = true;
  });
  // The flag cannot announce its change, so the wait has to notice it by asking again within the
  // 2000 ms.
  EXPECT_EQ(WaitForMultipleObjects(2, h, FALSE, 2000), WAIT_OBJECT_0 + 1);
  t.join();
  EXPECT_EQ(WaitForMultipleObjects(2, h, TRUE, 10), WAIT_TIMEOUT);
  SetEvent(e);
  EXPECT_EQ(WaitForMultipleObjects(2, h, TRUE, 10), WAIT_OBJECT_0);
  CloseHandle(e);
  CloseHandle(flag);
}

TEST(SyncWait, OwnedEventObjectWaitsWithHandles) {
  // As a message queue does: an event member, signalled directly, waited with a handle.
  win32::EventObject queueEvent(false, false);
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread t([&] {
    std::this_thread::sleep_for(milliseconds(20));
    queueEvent.set();
  });
  // Index 1 is the local event, passed by address, so the setting thread must be joined before it
  // goes out of scope.
  EXPECT_EQ(win32::waitForObjects({win32::handleObject(e), &queueEvent}, false, 2000), WAIT_OBJECT_0 + 1);
  t.join();
  EXPECT_FALSE(queueEvent.isSet());
  EXPECT_EQ(win32::waitForObjects({}, false, 0), WAIT_FAILED);
  CloseHandle(e);
}

TEST(SyncInterlocked, ReturnValuesFollowWindows) {
  // Increment and decrement return the new value, the exchange calls the old one: exchanging 5 for
  // 9 gives 5, and adding 3 gives 9 while v becomes 12.
  LONG v = 5;
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
  EXPECT_EQ(v, 12);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 7), 12);  // no match: unchanged
  EXPECT_EQ(v, 12);
  // The comparand comes last. The old value is returned whether or not the store happened, so a
  // caller detects success by comparing the result with the comparand.
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 12), 12);
  EXPECT_EQ(v, 1);
  // The set bit lies above the low 32, so an operation on half the width would give wrong results
  // here.
  LONGLONG w = 1LL << 40;
  EXPECT_EQ(InterlockedIncrement64(&w), (1LL << 40) + 1);
  EXPECT_EQ(InterlockedCompareExchange64(&w, 0, (1LL << 40) + 1), (1LL << 40) + 1);
  EXPECT_EQ(w, 0);
  int x = 0, y = 0;
  PVOID p = &x;
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &y, &x), &x);
  EXPECT_EQ(p, &y);
  EXPECT_EQ(InterlockedExchangePointer(&p, nullptr), &y);
}

TEST(SyncInterlocked, IncrementsFromManyThreadsAreNotLost) {
  LONG v = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 50000; ++k) InterlockedIncrement(&v);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(v, 200000);
}

TEST(SyncTls, ValuesArePerThreadAndResetOnReuse) {
  DWORD i = TlsAlloc();
  ASSERT_NE(i, TLS_OUT_OF_INDEXES);
  EXPECT_EQ(TlsGetValue(i), nullptr);
  // Null is also a legal stored value, so only the last error separates an empty slot from a bad
  // index.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  int mine = 1;
  EXPECT_TRUE(TlsSetValue(i, &mine));
  LPVOID seen = &mine;
  std::thread([&] { seen = TlsGetValue(i); }).join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(TlsGetValue(i), &mine);

  EXPECT_TRUE(TlsFree(i));
  EXPECT_EQ(TlsGetValue(i), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(TlsFree(i));
  DWORD again = TlsAlloc();
  EXPECT_EQ(again, i);                     // the lowest free index comes back
  EXPECT_EQ(TlsGetValue(again), nullptr);  // and the old value is gone
  TlsFree(again);
  EXPECT_FALSE(TlsSetValue(TLS_OUT_OF_INDEXES, nullptr));
}

TEST(SyncTls, SlotsRunOut) {
  std::vector<DWORD> taken;
  for (;;) {
    DWORD i = TlsAlloc();
    if (i == TLS_OUT_OF_INDEXES) break;
    taken.push_back(i);
    // Ends the loop if running out is never reported.
    ASSERT_LT(taken.size(), 2000u);
  }
  // With the allowance of 8, at least 1080 slots must have been handed out.
  EXPECT_GE(taken.size() + 8, 1088u);  // other code may hold a few slots
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  // Slots belong to the whole process, so they are given back for other tests.
  for (DWORD i : taken) TlsFree(i);
}

}  // namespace
