// Reader/writer locks: per-thread read slots, and the two spinning single-word locks.
#include "foundation/rwlock.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/win32/thread.h"

namespace TUtils {

namespace {

// Waiting of the spinning locks: a processor pause per attempt, and after every 20000
// failed attempts the rest of the time slice goes to another thread.
class Spinner {
 public:
  void spin() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if (++attempts_ == 20000) {
      SwitchToThread();
      attempts_ = 0;
    }
  }

 private:
  int attempts_ = 0;
};

}  // namespace

void* alignedMalloc(size_t size, size_t alignment) {
  const size_t a = alignment > 8 ? alignment : 8;
  if (size > SIZE_MAX - 2 * a) return nullptr;
  auto* raw = static_cast<char*>(std::malloc(size + 2 * a));
  if (!raw) return nullptr;
  const size_t r = a - reinterpret_cast<uintptr_t>(raw) % a;
  char* aligned = raw + (r >= 8 ? r : r + a);
  *reinterpret_cast<void**>(aligned - 8) = raw;
  return aligned;
}

void alignedFree(void* p) {
  if (p) std::free(*reinterpret_cast<void**>(static_cast<char*>(p) - 8));
}

ThreadRWLock::~ThreadRWLock() { freeSlots(); }

void ThreadRWLock::freeSlots() {
  for (int i = 0; i < numSlots_; ++i) slots_[i].~ThreadRWLockSlot();
  alignedFree(slots_);
  slots_ = nullptr;
  numSlots_ = 0;
}

int ThreadRWLock::setNumThreads(int n) {
  freeSlots();
  if (n <= 0) return 0;
  void* block = alignedMalloc(static_cast<size_t>(n) * sizeof(ThreadRWLockSlot), alignof(ThreadRWLockSlot));
  if (!block) return 0;
  slots_ = static_cast<ThreadRWLockSlot*>(block);
  for (int i = 0; i < n; ++i) new (&slots_[i]) ThreadRWLockSlot;
  numSlots_ = n;
  return n;
}

// A thread that already reads counts on without a lock: no writer can be past its slot
// while the count is positive. The first read takes the slot lock, which a writer holds.
int ThreadRWLock::lockRead(int thread) {
  ThreadRWLockSlot& s = slots_[thread];
  int before = s.readCount.load();
  if (before > 0) {
    s.readCount.store(before + 1);
  } else {
    s.lock.enter();
    before = s.readCount.load();
    s.readCount.store(before + 1);
    s.lock.leave();
  }
  return before;
}

void ThreadRWLock::unlockRead(int thread) {
  ThreadRWLockSlot& s = slots_[thread];
  int count = s.readCount.load();
  if (count > 1) {
    s.readCount.store(count - 1);
  } else {
    s.lock.enter();
    s.readCount.store(s.readCount.load() - 1);
    s.lock.leave();
  }
}

// Lock order: own slot, then writerLock, then the other slots in increasing index.
void ThreadRWLock::lockWrite(int thread) {
  ThreadRWLockSlot& own = slots_[thread];
  own.lock.enter();
  const int saved = own.readCount.exchange(0);  // this thread's reads are put aside
  own.lock.leave();

  writerLock_.enter();
  if (writerThread_ == thread) {  // nested write: reads taken while writing stay counted
    own.readCount.store(saved);
    ++writeDepth_;
    return;
  }
  own.savedReadCount = saved;
  for (int j = 0; j < numSlots_; ++j) {
    if (j == thread) continue;
    ThreadRWLockSlot& s = slots_[j];
    s.lock.enter();
    while (s.readCount.load() != 0) {
      s.lock.leave();
      SwitchToThread();
      s.lock.enter();
    }
  }
  ++writeDepth_;
  writerThread_ = thread;
}

void ThreadRWLock::unlockWrite(int thread) {
  if (--writeDepth_ == 0) {
    writerThread_ = -1;
    slots_[thread].readCount.store(slots_[thread].savedReadCount);
    for (int j = 0; j < numSlots_; ++j)
      if (j != thread) slots_[j].lock.leave();
  }
  writerLock_.leave();
}

void SpinRWLock::lockWrite() {
  Spinner spinner;
  for (;;) {
    unsigned v = word_.load();
    if ((v & ~kWriterWaiting) == 0) {
      if (word_.compare_exchange_weak(v, kWriter)) return;
    } else if (!(v & kWriterWaiting)) {
      word_.compare_exchange_weak(v, v | kWriterWaiting);  // announce; the outcome does not matter
    }
    spinner.spin();
  }
}

void SpinRWLock::unlockWrite() { word_.fetch_and(kWriterWaiting); }

void SpinRWLock::lockRead() {
  Spinner spinner;
  for (;;) {
    unsigned v = word_.load();
    if (!(v & (kWriter | kWriterWaiting)) && word_.compare_exchange_weak(v, v + 1)) return;
    spinner.spin();
  }
}

void SpinRWLock::unlockRead() {
  Spinner spinner;
  for (;;) {
    unsigned v = word_.load();
    if ((v & kReaders) == 0) return;
    if (word_.compare_exchange_weak(v, ((v & kReaders) - 1) | (v & kWriterWaiting))) return;
    spinner.spin();
  }
}

void CountingRWLock::lockWrite() {
  Spinner spinner;
  while (word_.fetch_sub(kWriter) != 0) {
    word_.fetch_add(kWriter);
    spinner.spin();
  }
}

void CountingRWLock::unlockWrite() { word_.fetch_add(kWriter); }

void CountingRWLock::lockRead() {
  Spinner spinner;
  while (word_.fetch_add(1) + 1 < 0) {
    word_.fetch_sub(1);
    spinner.spin();
  }
}

void CountingRWLock::unlockRead() { word_.fetch_sub(1); }

}  // namespace TUtils
