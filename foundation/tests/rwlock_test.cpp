// Reader/writer locks: slot bookkeeping, word values, and exclusion under contention.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/rwlock.h"

namespace {

TEST(RWLock, WriterPutsItsReadsAsideAndRestoresThem) {
  TUtils::ThreadRWLock lock;
  ASSERT_EQ(lock.setNumThreads(4), 4);
  EXPECT_EQ(lock.lockRead(0), 0);
  EXPECT_EQ(lock.lockRead(0), 1);
  lock.lockWrite(0);
  EXPECT_EQ(lock.readCount(0), 0);
  EXPECT_EQ(lock.writeDepth(), 1);
  lock.lockWrite(0);  // nested: only the depth grows
  EXPECT_EQ(lock.writeDepth(), 2);
  lock.unlockWrite(0);
  EXPECT_EQ(lock.writeDepth(), 1);
  EXPECT_EQ(lock.readCount(0), 0);
  lock.unlockWrite(0);
  EXPECT_EQ(lock.writeDepth(), 0);
  EXPECT_EQ(lock.readCount(0), 2);
  lock.unlockRead(0);
  lock.unlockRead(0);
  EXPECT_EQ(lock.readCount(0), 0);
  // Another slot can write now: nothing is left held.
  lock.lockWrite(3);
  lock.unlockWrite(3);
}

TEST(RWLock, ReadsTakenWhileWritingSurviveANestedWrite) {
  TUtils::ThreadRWLock lock;
  lock.setNumThreads(2);
  lock.lockWrite(1);
  EXPECT_EQ(lock.lockRead(1), 0);
  lock.lockWrite(1);
  EXPECT_EQ(lock.readCount(1), 1);
  lock.unlockWrite(1);
  lock.unlockRead(1);
  lock.unlockWrite(1);
  EXPECT_EQ(lock.readCount(1), 0);
  EXPECT_EQ(lock.writeDepth(), 0);
}

TEST(RWLock, SlotCountAndAlignment) {
  TUtils::ThreadRWLock lock;
  EXPECT_EQ(lock.numThreads(), 0);
  EXPECT_EQ(lock.setNumThreads(0), 0);
  EXPECT_EQ(lock.setNumThreads(-5), 0);
  EXPECT_EQ(lock.setNumThreads(3), 3);
  EXPECT_EQ(lock.setNumThreads(7), 7);  // the old slots are replaced
  EXPECT_EQ(lock.lockRead(6), 0);
  lock.unlockRead(6);

  for (size_t align : {1u, 8u, 16u, 64u, 128u, 4096u}) {
    for (size_t size : {0u, 1u, 127u, 128u, 1000u}) {
      void* p = TUtils::alignedMalloc(size, align);
      ASSERT_NE(p, nullptr);
      size_t a = align > 8 ? align : 8;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % a, 0u) << align;
      auto raw = reinterpret_cast<uintptr_t>(*reinterpret_cast<void**>(static_cast<char*>(p) - 8));
      EXPECT_GE(reinterpret_cast<uintptr_t>(p), raw + 8);
      EXPECT_LE(reinterpret_cast<uintptr_t>(p) + size, raw + size + 2 * a);
      std::memset(p, 0xAB, size);  // the whole block is usable (ASan checks the bounds)
      TUtils::alignedFree(p);
    }
  }
  TUtils::alignedFree(nullptr);
  EXPECT_EQ(TUtils::alignedMalloc(SIZE_MAX - 8, 128), nullptr);
}

TEST(RWLock, SpinWordValues) {
  TUtils::SpinRWLock lock;
  EXPECT_EQ(lock.word(), 0u);
  lock.lockRead();
  lock.lockRead();
  EXPECT_EQ(lock.word(), 2u);
  lock.unlockRead();
  lock.unlockRead();
  EXPECT_EQ(lock.word(), 0u);
  lock.unlockRead();  // no reader: nothing changes
  EXPECT_EQ(lock.word(), 0u);
  lock.lockWrite();
  EXPECT_EQ(lock.word(), 0x80000000u);
  lock.unlockWrite();
  EXPECT_EQ(lock.word(), 0u);
}

TEST(RWLock, CountingWordValues) {
  TUtils::CountingRWLock lock;
  lock.lockWrite();
  EXPECT_EQ(lock.word(), -10000);
  lock.unlockWrite();
  EXPECT_EQ(lock.word(), 0);
  lock.lockRead();
  lock.lockRead();
  EXPECT_EQ(lock.word(), 2);
  lock.unlockRead();
  lock.unlockRead();
  EXPECT_EQ(lock.word(), 0);
}

// The three locks behind one interface of slot-numbered calls.
struct SlotLock {
  TUtils::ThreadRWLock lock;
  explicit SlotLock(int n) { lock.setNumThreads(n); }
  void lockRead(int t) { lock.lockRead(t); }
  void unlockRead(int t) { lock.unlockRead(t); }
  void lockWrite(int t) { lock.lockWrite(t); }
  void unlockWrite(int t) { lock.unlockWrite(t); }
};
template <class L>
struct WordLock {
  L lock;
  explicit WordLock(int) {}
  void lockRead(int) { lock.lockRead(); }
  void unlockRead(int) { lock.unlockRead(); }
  void lockWrite(int) { lock.lockWrite(); }
  void unlockWrite(int) { lock.unlockWrite(); }
};

template <class L>
class ThreadsRWLock : public ::testing::Test {};
using LockTypes = ::testing::Types<SlotLock, WordLock<TUtils::SpinRWLock>, WordLock<TUtils::CountingRWLock>>;
TYPED_TEST_SUITE(ThreadsRWLock, LockTypes);

// Every reader is inside at the same time: each holds the lock until it has seen all of
// them inside, or until a deadline that a lock which kept readers apart would reach.
TYPED_TEST(ThreadsRWLock, ReadersShareTheLock) {
  constexpr int kThreads = 6;
  TypeParam lock(kThreads);
  std::atomic<int> inside{0}, sawAll{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      lock.lockRead(t);
      inside.fetch_add(1);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (inside.load() < kThreads && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      if (inside.load() == kThreads) sawAll.fetch_add(1);
      lock.unlockRead(t);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(sawAll.load(), kThreads) << "readers waited for each other";
}

// Writers are alone: no reader and no other writer is inside with them, and the plain
// counters they change (unsynchronised but for the lock) come out exact.
TYPED_TEST(ThreadsRWLock, WritersExcludeEveryone) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 3000;
  TypeParam lock(kThreads);
  std::atomic<int> readers{0}, writers{0};
  std::atomic<bool> broken{false};
  long long a = 0, b = 0;  // guarded by the lock; a == b whenever the lock is free
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        if (i % 8 == t % 8) {
          lock.lockWrite(t);
          if (writers.fetch_add(1) != 0 || readers.load() != 0) broken = true;
          ++a;
          std::this_thread::yield();
          ++b;
          writers.fetch_sub(1);
          lock.unlockWrite(t);
        } else {
          lock.lockRead(t);
          readers.fetch_add(1);
          if (writers.load() != 0 || a != b) broken = true;
          readers.fetch_sub(1);
          lock.unlockRead(t);
        }
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_FALSE(broken.load());
  EXPECT_EQ(a, b);
  long long expected = 0;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kRounds; ++i) expected += (i % 8 == t % 8);
  EXPECT_EQ(a, expected);
}

TEST(ThreadsRWLockSlots, NestedReadsAndUpgradesUnderContention) {
  constexpr int kThreads = 4;
  TUtils::ThreadRWLock lock;
  lock.setNumThreads(kThreads);
  long long value = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        lock.lockRead(t);
        lock.lockRead(t);  // nested, without the slot lock
        long long seen = value;
        lock.lockWrite(t);  // upgrade: the two reads are put aside
        value = seen >= 0 ? value + 1 : value;
        lock.unlockWrite(t);
        EXPECT_EQ(lock.readCount(t), 2);
        lock.unlockRead(t);
        lock.unlockRead(t);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(value, kThreads * 500);
}

// With a reader inside and a writer waiting, a new reader waits until the writer has
// come and gone.
TEST(ThreadsRWLockSpin, WaitingWriterHoldsBackNewReaders) {
  TUtils::SpinRWLock lock;
  std::atomic<int> order{0};
  std::atomic<int> writerAt{0}, readerAt{0};
  lock.lockRead();
  std::thread writer([&] {
    lock.lockWrite();
    writerAt = ++order;
    lock.unlockWrite();
  });
  while (!(lock.word() & TUtils::SpinRWLock::kWriterWaiting)) std::this_thread::yield();
  std::thread reader([&] {
    lock.lockRead();
    readerAt = ++order;
    lock.unlockRead();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(readerAt.load(), 0);  // still held back
  lock.unlockRead();
  writer.join();
  reader.join();
  EXPECT_EQ(writerAt.load(), 1);
  EXPECT_EQ(readerAt.load(), 2);
  EXPECT_EQ(lock.word(), 0u);
}

}  // namespace
