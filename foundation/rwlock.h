// Reader/writer locks of three weights: one read slot per thread, and two single-word
// spinning locks.
#pragma once

#include <atomic>
#include <cstddef>

#include "foundation/locks.h"

namespace TUtils {

// One thread's read slot, alone on its 128-byte line so that readers of different
// threads never share a cache line.
struct alignas(128) ThreadRWLockSlot {
  CriticalSection lock;
  std::atomic<int> readCount{0};  // read locks the slot's thread holds
  int savedReadCount = 0;         // its read count while it holds the write lock
};
static_assert(sizeof(ThreadRWLockSlot) == 128, "one slot per 128-byte line");

// A reader/writer lock with a slot per thread index (normally the thread manager's
// getThreadIndex). Recursive for readers and writers; a thread holding read locks may
// take the write lock (its reads are put aside until the last unlockWrite). Readers of
// different slots never contend; a writer holds writerLock and every other slot's lock.
class ThreadRWLock {
 public:
  ThreadRWLock() = default;
  ThreadRWLock(const ThreadRWLock&) = delete;
  ThreadRWLock& operator=(const ThreadRWLock&) = delete;
  ~ThreadRWLock();

  // Replaces the slots by n fresh ones (none for n <= 0 or when memory runs out) and
  // returns the number of slots. The writer state is kept.
  int setNumThreads(int n);
  int numThreads() const { return numSlots_; }
  // Every call names an existing slot: 0 <= thread < numThreads().
  // Returns the slot's read count before the call.
  int lockRead(int thread);
  void unlockRead(int thread);
  void lockWrite(int thread);
  void unlockWrite(int thread);

  // For tests and diagnostics.
  int readCount(int thread) const { return slots_[thread].readCount.load(); }
  int writeDepth() const { return writeDepth_; }

 private:
  void freeSlots();

  CriticalSection writerLock_;
  int writeDepth_ = 0;
  int writerThread_ = -1;
  int numSlots_ = 0;
  ThreadRWLockSlot* slots_ = nullptr;
};

// Memory aligned to max(alignment, 8) from malloc, with the raw address kept in the 8
// bytes before the block; null when malloc fails. alignedFree(null) does nothing.
void* alignedMalloc(size_t size, size_t alignment);
void alignedFree(void* p);

// One 32-bit word: bit 31 while a writer holds the lock, bit 30 while a writer waits,
// bits 0-29 the readers. A waiting writer keeps new readers out.
class SpinRWLock {
 public:
  static constexpr unsigned kWriter = 0x80000000u;
  static constexpr unsigned kWriterWaiting = 0x40000000u;
  static constexpr unsigned kReaders = 0x3FFFFFFFu;

  void lockRead();
  void unlockRead();
  void lockWrite();
  void unlockWrite();
  unsigned word() const { return word_.load(); }

 private:
  std::atomic<unsigned> word_{0};
};

// One signed 32-bit word: the readers, minus 10000 while a writer holds the lock.
// Readers and writers retry on equal terms; holds for fewer than 10000 threads.
class CountingRWLock {
 public:
  static constexpr int kWriter = 10000;

  void lockRead();
  void unlockRead();
  void lockWrite();
  void unlockWrite();
  int word() const { return word_.load(); }

 private:
  std::atomic<int> word_{0};
};

}  // namespace TUtils
