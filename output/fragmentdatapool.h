// The pool of fragment data slots of a region data: equal slots handed out of blocks of
// 1000, recycled through a free list and rewound as a whole between passes.
#pragma once

#include "foundation/locks.h"

namespace TUtils {

class FragmentDataPool {
 public:
  static constexpr int kSlotsPerBlock = 1000;
  // The smallest slot: a free slot keeps the free-list link in its first 8 bytes.
  static constexpr int kMinSlotSize = 8;

  FragmentDataPool();
  FragmentDataPool(const FragmentDataPool&) = delete;
  FragmentDataPool& operator=(const FragmentDataPool&) = delete;
  ~FragmentDataPool();

  // Sets the slot geometry. A change frees every block; the same geometry only rewinds.
  // Slot sizes from 1 to 7 are raised to 8; 0 means that no slots are handed out.
  void configure(int slotSize, int slotsPerBlock);
  // A slot of slotSize() bytes, or null when the slot size is 0. Throws ExceptionMsg from
  // the global allocator when a new block cannot be had.
  void* newSlot();
  // Puts a slot of this pool on the free list.
  void deleteSlot(void* slot);
  // Forgets every slot handed out; the blocks are kept for reuse.
  void rewind();
  // Frees every block.
  void freeMem();

  int slotSize() const { return slotSize_; }
  int slotsPerBlock() const { return slotsPerBlock_; }
  int blockCount() const;

 private:
  // A block is one allocation: the link to the next block, then the slots.
  static constexpr int kBlockHeader = 8;
  static constexpr int kNoSlot = 0x7fffffff;  // the next slot comes from the next block

  static unsigned char* nextBlock(unsigned char* block);

  unsigned char* first_;
  unsigned char* current_;
  int nextSlot_;
  int slotSize_;
  int slotsPerBlock_;
  void* freeList_;
  CriticalSection lock_;  // for callers that share a pool between threads; not entered here
};

}  // namespace TUtils
