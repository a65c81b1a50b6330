// The pool of fragment objects of a region data: blocks of 1000 fragments handed out in
// order, a free list for fragments given back one by one, and a rewind of the whole pool
// between passes that keeps every block for reuse.
#pragma once

#include "foundation/locks.h"
#include "output/fragment.h"

namespace TUtils {

class FragmentPool {
 public:
  using Element = PoolElement<TkFragment>;
  static constexpr int kElementsPerBlock = 1000;

  FragmentPool();
  FragmentPool(const FragmentPool&) = delete;
  FragmentPool& operator=(const FragmentPool&) = delete;
  ~FragmentPool();

  // A fragment from the free list, else the next one of the blocks (a new block when the
  // last is full). Its links are cleared; its other members are as the last user left them.
  // Throws ExceptionMsg "[_SequenceBlock] Could not allocate memory" when a block cannot be had.
  Element* take();
  // Puts a fragment taken from this pool on the free list.
  void give(Element* e);
  // Forgets every fragment handed out: each block's used count 0, the free list empty.
  void rewind();
  // Frees every block.
  void freeMem();

  int liveCount() const { return live_; }
  int blockCount() const;

 private:
  // A block of the chain: storage for capacity fragments, of which the first constructed
  // ones have been made. A fragment is made when it is first handed out, so that a region
  // data that needs a few fragments (an engine tile, one pixel at a time) does not build a
  // thousand.
  struct Block {
    Block* next;
    Block* prev;
    int used;
    int capacity;
    int constructed;
    Element* elements;
  };

  CriticalSection lock_;  // for callers that share a pool between threads; not entered here
  Element* freeList_;
  int live_;
  Block* head_;
  Block* current_;
  int handedOut_;
  CriticalSection blockLock_;  // likewise not entered here
};

}  // namespace TUtils
