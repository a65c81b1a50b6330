// Interlocked integer, pixel rectangle, id colours and the math header's constants.
#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/valuehelpers.h"

namespace {

TEST(ValueHelpers, AtomicIntExchangeReturnsThePreviousValue) {
  TUtils::AtomicInt a;
  EXPECT_EQ(a.get(), 0);
  EXPECT_EQ(a.exchange(5), 0);
  EXPECT_EQ(a.exchange(7), 5);
  EXPECT_EQ(a.get(), 7);
}

TEST(ValueHelpers, AtomicIntHandsEachValueOnOnce) {
  // Every thread swaps its own tokens in; each value comes out exactly once overall.
  TUtils::AtomicInt a;
  // One result list per thread, all created before the threads start, so the pushes need no lock
  // and the outer vector never moves.
  std::vector<std::vector<int>> seen(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Thread t swaps in t * 10000 + 1 up to t * 10000 + 10000, so the tokens 1 to 40000 are
      // unique across the threads.
      for (int k = 1; k <= 10000; ++k) seen[t].push_back(a.exchange(t * 10000 + k));
    });
  for (auto& th : threads) th.join();
  // The last token swapped in was never handed back and is still in the integer. With it and the
  // initial 0, there are 40001 values.
  std::vector<int> all{a.get()};
  for (auto& s : seen) all.insert(all.end(), s.begin(), s.end());
  std::sort(all.begin(), all.end());
  // After sorting, a lost or repeated value would shift the rest away from their index.
  for (int i = 0; i <= 40000; ++i) ASSERT_EQ(all[static_cast<size_t>(i)], i);
}

TEST(ValueHelpers, ImageRegionSet) {
  ImageRegion r;
  // Non-zero values first, so the zeros below prove that set() clears these fields.
  r.spare[0] = r.spare[1] = 9;
  r.set(10, 20, 110, 70);
  EXPECT_EQ(r.x0, 10);
  EXPECT_EQ(r.y1, 70);
  EXPECT_EQ(r.width, 100);
  EXPECT_EQ(r.height, 50);
  EXPECT_EQ(r.spare[0], 0);
  EXPECT_EQ(r.spare[1], 0);
  static_assert(sizeof(ImageRegion) == 32, "eight 32-bit fields");
}

TEST(ValueHelpers, IdColours) {
  // The id's bits go to red, green and blue in turn, the lowest ones to the highest bit of each
  // channel: bit 0 gives red 0.5, bit 3 red 0.25 and bit 21 red 1/256. Bits from 24 up are
  // ignored, so 1 << 24 is black and -1 equals 16777215.
  struct Case {
    int id;
    float r, g, b;
  } cases[] = {
      {0, 0, 0, 0},
      {1, 0.5f, 0, 0},
      {2, 0, 0.5f, 0},
      {3, 0.5f, 0.5f, 0},
      {4, 0, 0, 0.5f},
      {7, 0.5f, 0.5f, 0.5f},
      {8, 0.25f, 0, 0},
      {16777215, 255 / 256.0f, 255 / 256.0f, 255 / 256.0f},
      {1 << 24, 0, 0, 0},
      {-1, 255 / 256.0f, 255 / 256.0f, 255 / 256.0f},
      {1 << 21, 1 / 256.0f, 0, 0},
  };
  for (const Case& c : cases) {
    float rgb[3];
    idToColor(rgb, c.id);
    // Exact comparison works because multiples of 1/256 below 1 have exact float values.
    EXPECT_EQ(rgb[0], c.r) << c.id;
    EXPECT_EQ(rgb[1], c.g) << c.id;
    EXPECT_EQ(rgb[2], c.b) << c.id;
  }
}

TEST(ValueHelpers, HeaderConstants) {
  for (int i = 0; i < 16; ++i)
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(TUtils::kLaneMasks[i].lane[k], (i >> k & 1) ? 0xFFFFFFFFu : 0u) << i << "," << k;
  // Checking element 1 rather than 0 also covers the spacing between the elements.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&TUtils::kLaneMasks[1]) % 16, 0u);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(TUtils::kZeroMatrix[i], 0.0f);
    EXPECT_EQ(TUtils::kIdentityMatrix[i], i % 4 == 0 ? 1.0f : 0.0f);
  }
  EXPECT_EQ(TUtils::kCubeRootsOfTwo[0], 1.0f);
  EXPECT_EQ(TUtils::kCubeRootsOfTwo[1], powf(2.0f, 0.33333334f));
  EXPECT_NEAR(TUtils::kCubeRootsOfTwo[2], std::cbrt(4.0), 1e-6);
  EXPECT_NEAR(TUtils::kFifthRootsOfTwo[4], std::pow(16.0, 0.2), 1e-6);
  EXPECT_NEAR(TUtils::kCubeRootMidpoint, (1.0 + std::cbrt(2.0)) / 2, 1e-6);
  EXPECT_NEAR(TUtils::kFifthRootMidpoint, (1.0 + std::pow(2.0, 0.2)) / 2, 1e-6);
}

}  // namespace
