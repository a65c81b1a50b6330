// The critical-section wrappers and the scoped lock.
#include <pthread.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/locks.h"

namespace {

// The probe needs a thread of its own: the lock is recursive, so its owner would always get in.
bool takenByAnotherThread(TUtils::CriticalSection& cs) {
  bool r = true;
  std::thread t([&] {
    r = cs.tryEnter();
    // Only the thread that entered may leave, so the probe gives the lock back itself and the
    // caller finds it as before.
    if (r) cs.leave();
  });
  // The join also orders the write of r before the read below.
  t.join();
  return r;
}

TEST(LocksCriticalSection, TryEnterIsRecursiveForTheOwnerAndFailsForOthers) {
  TUtils::CriticalSection cs;
  EXPECT_TRUE(takenByAnotherThread(cs));
  cs.enter();
  EXPECT_FALSE(takenByAnotherThread(cs));  // returns at once: the lock stays held meanwhile
  // The owner now holds the lock twice, and one leave brings it down to one.
  EXPECT_TRUE(cs.tryEnter());
  cs.leave();
  EXPECT_FALSE(takenByAnotherThread(cs));  // the extra tryEnter needed one more leave
  cs.leave();
  EXPECT_TRUE(takenByAnotherThread(cs));
}

TEST(LocksCriticalSection, ScopedLockHoldsForItsScope) {
  TUtils::CriticalSection cs;
  {
    TUtils::CriticalSectionLock lock(&cs);
    EXPECT_FALSE(takenByAnotherThread(cs));
    // The inner lock enters a second time on the same thread. Both destructors run at the closing
    // brace and bring the depth back to zero.
    TUtils::CriticalSectionLock nested(&cs);
  }
  EXPECT_TRUE(takenByAnotherThread(cs));
}

template <class Lock>
int countUnderLock() {
  // Declared before the threads and outlives them, since all are joined before the function
  // returns.
  Lock lock;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 20000; ++k) {
        lock.enter();
        lock.enter();  // recursive
        // A plain int on purpose of the check: without mutual exclusion, increments would be lost
        // and the sum would fall below 4 * 20000 = 80000.
        ++counter;
        lock.leave();
        lock.leave();
      }
    });
  for (auto& t : threads) t.join();
  return counter;
}

TEST(LocksCriticalSection, BothWrappersExcludeOtherThreads) {
  EXPECT_EQ(countUnderLock<TUtils::CriticalSection>(), 80000);
  EXPECT_EQ(countUnderLock<TUtils::PlainCriticalSection>(), 80000);
}

TEST(LocksThreadHelpers, SetThreadNameReturnsAndNamesTheThread) {
  std::string name;
  // A new thread is used so that the test runner's own thread keeps its name.
  std::thread([&] {
    TUtils::setThreadName("TeskJob");
    // Linux limits thread names to 15 characters plus the terminator, which is what this buffer
    // holds.
    char buf[16] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
  }).join();
  EXPECT_EQ(name, "TeskJob");
  TUtils::setThreadName(nullptr);  // a record without a name is ignored
}

TEST(LocksThreadHelpers, LowPrioritySwitch) {
  // This is a pseudo handle that means the calling thread wherever it is used. Inside the lambdas
  // it therefore names the new thread, not the one that fetched it.
  HANDLE self = GetCurrentThread();
  std::thread([&] {
    EXPECT_FALSE(TUtils::isThreadLowPriority(self));
    EXPECT_EQ(TUtils::setThreadLowPriority(self, true), TRUE);
    EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_TRUE(TUtils::isThreadLowPriority(self));
    EXPECT_EQ(TUtils::setThreadLowPriority(self, false), TRUE);
    EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_NORMAL);
    EXPECT_FALSE(TUtils::isThreadLowPriority(self));
  }).join();
  // A thread of lowest priority also counts as low.
  std::thread([&] {
    SetThreadPriority(self, THREAD_PRIORITY_LOWEST);
    EXPECT_TRUE(TUtils::isThreadLowPriority(self));
  }).join();
}

TEST(LocksThreadHelpers, ErrorValueOfAClosedHandleReadsAsNotLow) {
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  CloseHandle(e);
  // The error value is a large positive number, so a test for a priority below normal does not
  // take it for low.
  EXPECT_EQ(GetThreadPriority(e), THREAD_PRIORITY_ERROR_RETURN);
  EXPECT_FALSE(TUtils::isThreadLowPriority(e));
  EXPECT_EQ(TUtils::setThreadLowPriority(e, true), FALSE);
}

TEST(LocksThreadHelpers, BeginThreadExPassesThrough) {
  int value = 0;
  unsigned id = 0;
  auto proc = [](void* p) -> unsigned {
    *static_cast<int*>(p) = 42;
    return 5;
  };
  HANDLE t = reinterpret_cast<HANDLE>(TUtils::beginThreadEx(nullptr, 0, proc, &value, 0, &id));
  ASSERT_NE(t, nullptr);
  // The wait comes before the exit code and value are read, and value is a local that the thread
  // writes to. The limit of 5 seconds keeps a stuck thread from hanging the wait.
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(GetThreadId(t), id);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 5u);
  EXPECT_EQ(value, 42);
  // The caller owns the handle that beginThreadEx returns. The end of the thread does not close
  // it.
  CloseHandle(t);
}

}  // namespace
