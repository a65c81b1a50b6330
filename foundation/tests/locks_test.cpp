// The critical-section wrappers and the scoped lock.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/locks.h"

namespace {

bool takenByAnotherThread(TUtils::CriticalSection& cs) {
  bool r = true;
  std::thread t([&] {
    r = cs.tryEnter();
    if (r) cs.leave();
  });
  t.join();
  return r;
}

TEST(LocksCriticalSection, TryEnterIsRecursiveForTheOwnerAndFailsForOthers) {
  TUtils::CriticalSection cs;
  EXPECT_TRUE(takenByAnotherThread(cs));
  cs.enter();
  EXPECT_FALSE(takenByAnotherThread(cs));  // returns at once: the lock stays held meanwhile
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
    TUtils::CriticalSectionLock nested(&cs);
  }
  EXPECT_TRUE(takenByAnotherThread(cs));
}

template <class Lock>
int countUnderLock() {
  Lock lock;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 20000; ++k) {
        lock.enter();
        lock.enter();  // recursive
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

}  // namespace
