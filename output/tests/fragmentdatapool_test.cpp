// Slots of the fragment data pool: hand-out order, the free list, rewinding and new
// geometries.
#include "output/fragmentdatapool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace TUtils {
namespace {

TEST(FragmentDataPool, SlotsComeFromBlocksOf1000) {
  FragmentDataPool pool;
  EXPECT_EQ(pool.newSlot(), nullptr);  // no geometry yet
  pool.configure(12, FragmentDataPool::kSlotsPerBlock);
  std::vector<unsigned char*> slots;
  for (int i = 0; i < 2500; i++) slots.push_back(static_cast<unsigned char*>(pool.newSlot()));
  EXPECT_EQ(pool.blockCount(), 3);
  // Consecutive slots of a block lie 12 bytes apart and never overlap.
  for (int i = 1; i < 1000; i++) ASSERT_EQ(slots[i] - slots[i - 1], 12);
  EXPECT_EQ(std::set<unsigned char*>(slots.begin(), slots.end()).size(), slots.size());
  for (unsigned char* s : slots) std::memset(s, 0x5c, 12);  // every slot is writable (ASan)
}

TEST(FragmentDataPool, FreeListAndRewind) {
  FragmentDataPool pool;
  pool.configure(8, 4);
  void* a = pool.newSlot();
  void* b = pool.newSlot();
  pool.deleteSlot(a);
  EXPECT_EQ(pool.newSlot(), a);  // recycled first
  EXPECT_NE(pool.newSlot(), b);
  for (int i = 0; i < 5; i++) pool.newSlot();  // the rest of block 1 and all of block 2
  EXPECT_EQ(pool.blockCount(), 2);

  pool.rewind();
  EXPECT_EQ(pool.newSlot(), a);  // the first slot of the first block again
  EXPECT_EQ(pool.newSlot(), b);
  EXPECT_EQ(pool.blockCount(), 2);  // blocks are kept

  pool.deleteSlot(b);
  pool.configure(8, 4);  // the same geometry only rewinds, emptying the free list too
  EXPECT_EQ(pool.newSlot(), a);
  EXPECT_EQ(pool.blockCount(), 2);
}

TEST(FragmentDataPool, NewGeometryFreesBlocks) {
  FragmentDataPool pool;
  pool.configure(16, 10);
  for (int i = 0; i < 25; i++) pool.newSlot();
  EXPECT_EQ(pool.blockCount(), 3);
  pool.configure(28, 10);
  EXPECT_EQ(pool.blockCount(), 0);
  EXPECT_EQ(pool.slotSize(), 28);
  auto* s1 = static_cast<unsigned char*>(pool.newSlot());
  auto* s2 = static_cast<unsigned char*>(pool.newSlot());
  EXPECT_EQ(s2 - s1, 28);
  // Sizes below the free-list link are raised to it; 0 hands out nothing.
  pool.configure(3, 10);
  EXPECT_EQ(pool.slotSize(), FragmentDataPool::kMinSlotSize);
  pool.configure(0, 10);
  EXPECT_EQ(pool.newSlot(), nullptr);
  pool.deleteSlot(nullptr);
}

}  // namespace
}  // namespace TUtils
