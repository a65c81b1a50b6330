// Memory of the program: the global allocation operators (out of memory throws ExceptionMsg
// with a heap report), heap statistics and check, 128-byte aligned objects, array holders,
// sequence-block pools, the crash dump with the structured-exception translator, and events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "foundation/exceptions.h"
#include "foundation/locks.h"
#include "platform/win32/windows.h"

namespace TUtils {

// malloc (size); on failure prints the out-of-memory report and throws its ExceptionMsg.
// The global operator new and every record that must live on the shared C heap use it.
void* allocateOrThrow(size_t size);
// The report of a failed allocation of size bytes: prints what is known about the heap to
// the debugger and returns the exception to throw.
ExceptionMsg outOfMemoryException(size_t size);

// Walks the heap: every free entry must hold only 0xFA bytes. Reports each modified entry
// and returns the status that ended the walk (_HEAPEND after a complete walk).
int checkHeap();

// malloc (n + 4) and malloc (count * size + 4); null on failure (also when count * size
// overflows), never a throw.
void* memAlloc(size_t n);
void* memAllocArray(size_t count, size_t size);
void memFree(void* p);

// Owns one array from operator new[], or nothing.
template <class T>
class AutoArray {
 public:
  AutoArray() : p_(nullptr) {}
  explicit AutoArray(T* p) : p_(p) {}
  AutoArray(const AutoArray&) = delete;
  AutoArray& operator=(const AutoArray&) = delete;
  ~AutoArray() {
    delete[] p_;
    p_ = nullptr;
  }
  // Owns p from now on; the array held before is freed unless it is p.
  void reset(T* p) {
    if (p_ != p) delete[] p_;
    p_ = p;
  }
  T* get() const { return p_; }
  T& operator[](size_t i) const { return p_[i]; }

 private:
  T* p_;
};

// One block of a SequenceBlockPool.
template <class T>
struct _SequenceBlock {
  _SequenceBlock* next;
  _SequenceBlock* prev;
  int used;
  int capacity;
  T* elements;  // capacity elements from operator new[]
};

// Hands out elements of one type from a linked list of blocks; they are given back only all
// at once (freeMem, or the destructor). Elements of a class type are constructed when their
// block is made and destroyed when it is freed. Iteration yields them in hand-out order.
template <class T>
class SequenceBlockPool {
 public:
  // A capacity below 1 is taken as 1 (a block must hold at least one element).
  explicit SequenceBlockPool(int elementsPerBlock)
      : head_(nullptr),
        current_(nullptr),
        iterBlock_(nullptr),
        iterIndex_(0),
        count_(0),
        elementsPerBlock_(elementsPerBlock < 1 ? 1 : elementsPerBlock),
        memoryBytes_(0) {}
  SequenceBlockPool(const SequenceBlockPool&) = delete;
  SequenceBlockPool& operator=(const SequenceBlockPool&) = delete;
  ~SequenceBlockPool() { freeMem(); }

  // Never null: throws ExceptionMsg when a new block cannot be allocated.
  T* newElement() {
    _SequenceBlock<T>* last = nullptr;
    while (current_) {
      if (current_->used < current_->capacity) {
        ++count_;
        return &current_->elements[current_->used++];
      }
      last = current_;
      current_ = current_->next;
    }
    auto* block = new _SequenceBlock<T>;
    block->elements = new (std::nothrow) T[size_t(elementsPerBlock_)];
    if (!block->elements) {
      delete block;
      throw ExceptionMsg("[_SequenceBlock] Could not allocate memory");
    }
    block->used = 1;
    block->capacity = elementsPerBlock_;
    block->next = nullptr;
    block->prev = last;
    if (last)
      last->next = block;
    else
      head_ = block;
    current_ = block;
    ++count_;
    memoryBytes_ += uint64_t(elementsPerBlock_) * sizeof(T) + sizeof(_SequenceBlock<T>);
    return &block->elements[0];
  }

  void beginIteration() {
    iterBlock_ = head_;
    iterIndex_ = 0;
  }
  // The next element handed out, or null after the last.
  T* nextElement() {
    while (iterBlock_ && iterIndex_ >= iterBlock_->used) {
      iterBlock_ = iterBlock_->next;
      iterIndex_ = 0;
    }
    return iterBlock_ ? &iterBlock_->elements[iterIndex_++] : nullptr;
  }

  // Frees every block; elementsPerBlock stays, so the pool can be used again.
  void freeMem() {
    for (_SequenceBlock<T>* b = head_; b;) {
      _SequenceBlock<T>* next = b->next;
      delete[] b->elements;
      delete b;
      b = next;
    }
    head_ = current_ = iterBlock_ = nullptr;
    iterIndex_ = count_ = 0;
    memoryBytes_ = 0;
  }

  int count() const { return count_; }
  int elementsPerBlock() const { return elementsPerBlock_; }
  uint64_t memoryBytes() const { return memoryBytes_; }

 private:
  _SequenceBlock<T>* head_;
  _SequenceBlock<T>* current_;
  _SequenceBlock<T>* iterBlock_;
  int iterIndex_;
  int count_;
  int elementsPerBlock_;
  uint64_t memoryBytes_;
};

// A pool and the lock its users take around every use of it.
template <class T>
class LockedBlockPool : public SequenceBlockPool<T> {
 public:
  explicit LockedBlockPool(int elementsPerBlock) : SequenceBlockPool<T>(elementsPerBlock) {}
  ~LockedBlockPool() { this->freeMem(); }

  CriticalSection lock;
};

// Holder of one Win32 event.
class Event {
 public:
  explicit Event(bool manualReset);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event();
  HANDLE handle() const { return event_; }

 private:
  HANDLE event_;
};

}  // namespace TUtils

// Heap statistics from a walk of the C runtime heap (sums over the entries in use, free, or
// both; the highest entry address). The first two print their walk to the debugger.
size_t getAllocatedMemory();
size_t getFreeHeapMemory();
size_t getHeapSize();
size_t getHighestHeapAddress();

// Base of objects that start on a 128-byte boundary (shared between threads). The operators
// do not throw: a failed allocation yields null, and a new-expression then constructs nothing.
class CacheLineAligned {
 public:
  static void* operator new(size_t size) noexcept;
  static void* operator new[](size_t size) noexcept;
  static void operator delete(void* p) noexcept;
  static void operator delete[](void* p) noexcept;
  static void* operator new(size_t, void* where) noexcept { return where; }
  static void operator delete(void*, void*) noexcept {}
};

// An auto-reset event with the value the last signal stored; the waiting side reads value
// after its wait returns. Signals before create or after close do nothing.
struct ValueEvent {
  HANDLE event = nullptr;
  int value = 0;

  void create();
  void signal(int v);
  void close();
};

// Writes the one crash dump of the process, "<temp folder><name>.dmp", whichever thread
// faults first; later calls write nothing. Always returns 1.
int writeCrashDump(EXCEPTION_POINTERS* info, const char* name);
// The structured-exception translator: dumps to Tesk.dmp once per process, then throws
// ExceptionMsg "Unhandled exception %x" with the code.
void translateStructuredException(unsigned int code, EXCEPTION_POINTERS* info);
