// The flat pointer map against a standard map: random insertions, look-ups and removals,
// including runs that wrap around the end of the table and removals inside them.
#include "platform/maxsdk/flatpointermap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

TEST(FlatPointerMap, AgreesWithAStandardMapThroughGrowthAndRemovals) {
  // Keys 16 bytes apart, as objects are, from a pool larger than the map ever holds.
  std::vector<char> pool(16 * 5000);
  auto key = [&](uint32_t i) { return reinterpret_cast<char*>(pool.data() + 16 * (i % 5000)); };
  FlatPointerMap<char*, int> map;
  std::unordered_map<char*, int> want;
  uint32_t x = 88172645u;
  for (int step = 0; step < 60000; step++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    char* k = key(x >> 8);
    switch (x % 3) {
      case 0: {
        bool added = false;
        map.insert(k, step, &added) += 1;
        auto [it, fresh] = want.try_emplace(k, step);
        it->second += 1;
        ASSERT_EQ(added, fresh) << step;
        break;
      }
      case 1: ASSERT_EQ(map.erase(k), want.erase(k) == 1) << step; break;
      default: {
        const int* v = map.find(k);
        auto it = want.find(k);
        ASSERT_EQ(v != nullptr, it != want.end()) << step;
        if (v) {
          ASSERT_EQ(*v, it->second) << step;
        }
      }
    }
    ASSERT_EQ(map.size(), want.size()) << step;
  }
  size_t seen = 0;
  map.forEach([&](char* k, int v) {
    seen++;
    EXPECT_EQ(want.at(k), v);
  });
  EXPECT_EQ(seen, want.size());
  EXPECT_EQ(map.find(nullptr), nullptr);
  EXPECT_FALSE(map.erase(nullptr));
  map.clear();
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.find(key(1)), nullptr);
}

}  // namespace
