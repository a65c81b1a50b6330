// Blocks, free list and rewinding of the fragment pool.
#include "output/fragmentpool.h"

#include <new>
#include <type_traits>

#include "foundation/exceptions.h"

namespace TUtils {

// Supplies fragments from the free list first, then from a chain of blocks. In each block, used
// counts what was handed out since the last rewind and constructed what was ever built. A rewind
// resets only used, so later takes reuse the built objects.
static_assert(std::is_trivially_destructible_v<FragmentPool::Element>, "pool blocks are freed without destructors");

FragmentPool::FragmentPool() : freeList_(nullptr), live_(0), head_(nullptr), current_(nullptr), handedOut_(0) {}

FragmentPool::~FragmentPool() { freeMem(); }

FragmentPool::Element* FragmentPool::take() {
  Element* e = freeList_;
  if (e) {
    freeList_ = e->freeLink;
  } else {
    Block* last = nullptr;
    // Skips full blocks, including kept ones after a rewind; last remembers where a new block is
    // linked.
    while (current_ && current_->used >= current_->capacity) {
      last = current_;
      current_ = current_->next;
    }
    if (!current_) {
      auto* block = new Block;
      block->elements = static_cast<Element*>(::operator new[](sizeof(Element) * kElementsPerBlock, std::nothrow));
      if (!block->elements) {
        delete block;
        throw ExceptionMsg("[_SequenceBlock] Could not allocate memory");
      }
      block->used = 0;
      block->capacity = kElementsPerBlock;
      block->constructed = 0;
      block->next = nullptr;
      block->prev = last;
      if (last)
        last->next = block;
      else
        head_ = block;
      current_ = block;
    }
    e = &current_->elements[current_->used];
    // After ten takes and a rewind, used is 0 and constructed 10: the next ten takes run no
    // constructor, the eleventh does.
    if (current_->used == current_->constructed) {
      new (e) Element();
      current_->constructed++;
    }
    current_->used++;
    // Not counted for free-list reuse, unlike live_, since that fragment was counted when it left
    // its block.
    handedOut_++;
  }
  live_++;
  e->freeLink = nullptr;
  e->next = nullptr;
  return e;
}

// The element must be non-null and not already on the list, or the links would form a loop.
void FragmentPool::give(Element* e) {
  e->freeLink = freeList_;
  freeList_ = e;
  live_--;
}

void FragmentPool::rewind() {
  for (Block* b = head_; b; b = b->next) b->used = 0;
  current_ = head_;
  handedOut_ = 0;
  freeList_ = nullptr;
  live_ = 0;
}

void FragmentPool::freeMem() {
  for (Block* b = head_; b;) {
    Block* next = b->next;
    // Fragments own nothing and have no destructor to run.
    ::operator delete[](b->elements);
    delete b;
    b = next;
  }
  head_ = current_ = nullptr;
  handedOut_ = 0;
  freeList_ = nullptr;
  live_ = 0;
}

int FragmentPool::blockCount() const {
  int n = 0;
  for (const Block* b = head_; b; b = b->next) n++;
  return n;
}

}  // namespace TUtils
