// Blocks, free list and rewinding of the fragment data pool.
#include "output/fragmentdatapool.h"

#include <cstring>

namespace TUtils {

// Hands out equal slots from a chain of blocks, each starting with the link to its successor, and
// reuses returned slots first. No slot is given until configure has set a nonzero size. A rewind
// keeps the chain, so newSlot walks the same blocks again before it allocates.
FragmentDataPool::FragmentDataPool()
    : first_(nullptr), current_(nullptr), nextSlot_(kNoSlot), slotSize_(0), slotsPerBlock_(0), freeList_(nullptr) {}

FragmentDataPool::~FragmentDataPool() { freeMem(); }

unsigned char* FragmentDataPool::nextBlock(unsigned char* block) {
  unsigned char* next;
  std::memcpy(&next, block, sizeof(next));
  return next;
}

void FragmentDataPool::configure(int slotSize, int slotsPerBlock) {
  if (slotSize < 0) slotSize = 0;
  if (slotSize > 0 && slotSize < kMinSlotSize) slotSize = kMinSlotSize;
  if (slotsPerBlock < 1) slotsPerBlock = 1;
  if (slotSize == slotSize_ && slotsPerBlock == slotsPerBlock_) {
    rewind();
    return;
  }
  // Block length and slot positions both follow from the geometry, so blocks cut for the old one
  // cannot be kept.
  freeMem();
  slotSize_ = slotSize;
  slotsPerBlock_ = slotsPerBlock;
}

void* FragmentDataPool::newSlot() {
  if (slotSize_ == 0) return nullptr;
  if (freeList_) {
    void* slot = freeList_;
    std::memcpy(&freeList_, slot, sizeof(freeList_));
    return slot;
  }
  if (!current_ || nextSlot_ >= slotsPerBlock_) {
    // After a rewind current_ is null and the walk restarts at first_; a block is allocated only
    // where the chain ends.
    unsigned char* next = current_ ? nextBlock(current_) : first_;
    if (!next) {
      next = new unsigned char[kBlockHeader + static_cast<size_t>(slotSize_) * slotsPerBlock_];
      // Only the link is cleared, which marks the chain's end; slot bytes stay uninitialised.
      std::memset(next, 0, kBlockHeader);
      if (current_)
        std::memcpy(current_, &next, sizeof(next));
      else
        first_ = next;
    }
    current_ = next;
    nextSlot_ = 0;
  }
  // With 16-byte slots, slot 2 starts at byte 8 + 2 * 16 = 40.
  return current_ + kBlockHeader + static_cast<size_t>(nextSlot_++) * slotSize_;
}

void FragmentDataPool::deleteSlot(void* slot) {
  if (!slot || slotSize_ < kMinSlotSize) return;
  std::memcpy(slot, &freeList_, sizeof(freeList_));
  freeList_ = slot;
}

void FragmentDataPool::rewind() {
  freeList_ = nullptr;
  current_ = nullptr;
  nextSlot_ = kNoSlot;
}

void FragmentDataPool::freeMem() {
  for (unsigned char* b = first_; b;) {
    unsigned char* next = nextBlock(b);
    delete[] b;
    b = next;
  }
  first_ = nullptr;
  rewind();
}

int FragmentDataPool::blockCount() const {
  int n = 0;
  for (unsigned char* b = first_; b; b = nextBlock(b)) n++;
  return n;
}

}  // namespace TUtils
