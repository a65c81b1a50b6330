// Chunk geometry, growth with reuse, element addressing and whole-array operations.
#include "output/chunkedarray.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <numeric>
#include <vector>

namespace TUtils {
namespace {

constexpr int k32MB = ChunkedArray::kDefaultChunkBytes;

struct SetupCase {
  int elementSize, chunkBytes;
  int expectBytes, expectPerChunk;
};

TEST(ChunkedArrayGeometry, SetupRoundsToWholeElements) {
  const SetupCase cases[] = {
      {12, 0, 60, 5},     // 64 rounded down to a multiple of 12
      {100, 64, 100, 1},  // 64 rounds down to 0: one element
      {4, 10, 64, 16},    // raised to the minimum
      {16, k32MB, k32MB, k32MB / 16},
      {12, k32MB, 33554424, 2796202},
      {1, 1, 64, 64},
  };
  for (const SetupCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.elementSize << " " << c.chunkBytes);
    ChunkedArray a(c.elementSize, c.chunkBytes);
    EXPECT_EQ(a.chunkBytes(), c.expectBytes);
    EXPECT_EQ(a.elementsPerChunk(), c.expectPerChunk);
    EXPECT_EQ(a.elementSize(), c.elementSize);
    EXPECT_EQ(a.chunkCount(), 0);
    EXPECT_EQ(a.capacity(), 0);
  }
}

struct ResizeCase {
  int count, elementSize, chunkBytes, rowLength;
  int expectBytes, expectPerChunk, expectChunks;
};

TEST(ChunkedArrayGeometry, ResizeOnNewArray) {
  const ResizeCase cases[] = {
      // A small array gets one chunk of its own size, raised to the minimum.
      {10, 4, k32MB, 1, 64, 16, 1},
      // An image smaller than 32 MB fits one chunk.
      {1920 * 1080, 12, k32MB, 1920, 24883200, 2073600, 1},
      // Larger: chunks of 728 whole rows.
      {3840 * 2160, 12, k32MB, 3840, 33546240, 2795520, 3},
      // A row larger than a chunk: one row per chunk.
      {4 * 1000, 16, 1024, 1000, 16000, 1000, 4},
      {0, 4, k32MB, 1, 64, 16, 0},
  };
  for (const ResizeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " x " << c.elementSize);
    ChunkedArray a(c.elementSize, k32MB);
    ASSERT_TRUE(a.resize(c.count, c.elementSize, c.chunkBytes, c.rowLength));
    EXPECT_EQ(a.chunkBytes(), c.expectBytes);
    EXPECT_EQ(a.elementsPerChunk(), c.expectPerChunk);
    EXPECT_EQ(a.chunkCount(), c.expectChunks);
    EXPECT_EQ(a.capacity(), c.expectChunks * c.expectPerChunk);
    EXPECT_EQ(a.elementCount(), c.count);
    // Chunks of whole rows: a row never straddles two chunks.
    if (c.rowLength > 1 && c.expectChunks > 1) {
      EXPECT_EQ(a.elementsPerChunk() % c.rowLength, 0);
    }
  }
}

TEST(ChunkedArrayGeometry, GrowingKeepsChunksAndAppends) {
  ChunkedArray a(12, k32MB);
  ASSERT_TRUE(a.resize(3840 * 2160, 12, k32MB, 3840));
  ASSERT_EQ(a.chunkCount(), 3);
  unsigned char* first[3] = {a.getChunk(0), a.getChunk(1), a.getChunk(2)};
  std::memset(a.getChunk(0), 0x5a, 16);

  ASSERT_TRUE(a.resize(3840 * 4320, 12, k32MB, 3840));
  EXPECT_EQ(a.chunkCount(), 6);
  EXPECT_EQ(a.chunkBytes(), 33546240);
  EXPECT_EQ(a.capacity(), 6 * 2795520);
  EXPECT_EQ(a.elementCount(), 3840 * 4320);
  for (int i = 0; i < 3; i++) EXPECT_EQ(a.getChunk(i), first[i]);
  EXPECT_EQ(a.getChunk(0)[15], 0x5a);  // kept, contents and all

  // A smaller count with the same request keeps the chunks and the larger element count.
  ASSERT_TRUE(a.resize(3840 * 2160, 12, k32MB, 3840));
  EXPECT_EQ(a.chunkCount(), 6);
  EXPECT_EQ(a.elementCount(), 3840 * 4320);
}

TEST(ChunkedArrayGeometry, SmallerCountKeepsElementCount) {
  ChunkedArray a(4, k32MB);
  ASSERT_TRUE(a.resize(1000, 4, 1024, 1));
  ASSERT_TRUE(a.resize(500, 4, 1024, 1));
  EXPECT_EQ(a.elementCount(), 1000);
  EXPECT_EQ(a.capacity(), 1024);
}

TEST(ChunkedArrayGeometry, IncompatibleGeometryReallocates) {
  ChunkedArray a(12, k32MB);
  ASSERT_TRUE(a.resize(1000, 12, 1200, 1));
  ASSERT_EQ(a.chunkCount(), 10);
  // Another element size.
  ASSERT_TRUE(a.resize(1000, 16, 1200, 1));
  EXPECT_EQ(a.elementSize(), 16);
  EXPECT_EQ(a.chunkBytes(), 1200);
  EXPECT_EQ(a.elementsPerChunk(), 75);
  EXPECT_EQ(a.chunkCount(), 14);
  // A chunk size more than four times the current one.
  ASSERT_TRUE(a.resize(1000, 16, 16000, 1));
  EXPECT_EQ(a.chunkBytes(), 16000);
  EXPECT_EQ(a.chunkCount(), 1);
  // Within a factor of four: kept.
  ASSERT_TRUE(a.resize(2000, 16, 4000, 1));
  EXPECT_EQ(a.chunkBytes(), 16000);
  EXPECT_EQ(a.chunkCount(), 2);
}

TEST(ChunkedArrayGeometry, RequestsThatDoNotFitAreRefused) {
  ChunkedArray a(16, k32MB);
  ASSERT_TRUE(a.resize(100, 16, 1024, 10));
  unsigned char* chunk = a.getChunk(0);
  // A row longer than INT_MAX bytes; capacities past INT_MAX elements, on the reuse path
  // (same element size, similar chunks) and on the fresh one (16 elements per chunk).
  EXPECT_FALSE(a.resize(INT_MAX, 16, k32MB, INT_MAX));
  EXPECT_FALSE(a.resize(INT_MAX, 16, 1024, 1));
  EXPECT_FALSE(a.resize(INT_MAX, 4, 64, 1));
  EXPECT_FALSE(a.resize(10, 0, 1024, 1));
  // Nothing changed.
  EXPECT_EQ(a.getChunk(0), chunk);
  EXPECT_EQ(a.elementCount(), 100);
  EXPECT_EQ(a.elementSize(), 16);
  // A negative count is an empty array.
  ChunkedArray b(4, k32MB);
  EXPECT_TRUE(b.resize(-5, 4, k32MB, 1));
  EXPECT_EQ(b.elementCount(), 0);
  EXPECT_EQ(b.chunkCount(), 0);
}

TEST(ChunkedArrayAccess, ElementsLieInTheirChunks) {
  ChunkedArray a(12, k32MB);
  ASSERT_TRUE(a.resize(1000, 12, 1000, 1));  // 83 elements (996 bytes) per chunk
  ASSERT_EQ(a.elementsPerChunk(), 83);
  for (int c = 0; c < a.chunkCount(); c++) {
    const int first = c * a.elementsPerChunk();
    const int last = first + a.elementsPerChunk() - 1;
    EXPECT_EQ(a.getElement(first), a.getChunk(c));
    // The last element of a chunk ends inside it.
    EXPECT_LE(static_cast<unsigned char*>(a.getElement(last)) + 12, a.getChunk(c) + a.chunkBytes());
  }
  EXPECT_EQ(a.elementsInChunk(0), 83);
  EXPECT_EQ(a.elementsInChunk(a.chunkCount() - 1), 1000 - 83 * 12);
  EXPECT_EQ(a.elementsInChunk(a.chunkCount()), 0);
}

TEST(ChunkedArrayAccess, CopyElementsCrossesChunks) {
  ChunkedArray a(4, k32MB);
  ASSERT_TRUE(a.resize(1000, 4, 64, 1));  // 16 per chunk
  for (int i = 0; i < 1000; i++) *static_cast<int*>(a.getElement(i)) = i * 3;
  std::vector<int> out(100, -1);
  a.copyElements(out.data(), 10, 100);
  for (int i = 0; i < 100; i++) ASSERT_EQ(out[i], (10 + i) * 3);
  a.copyElements(out.data(), 5, 0);  // nothing
  EXPECT_EQ(out[0], 30);
}

TEST(ChunkedArrayAccess, FillAndFreeMem) {
  ChunkedArray a(8, k32MB);
  ASSERT_TRUE(a.resize(100, 8, 256, 1));
  a.fill(0xab);
  for (int c = 0; c < a.chunkCount(); c++)
    for (int b = 0; b < a.chunkBytes(); b++) ASSERT_EQ(a.getChunk(c)[b], 0xab);
  a.freeMem();
  EXPECT_EQ(a.chunkCount(), 0);
  EXPECT_EQ(a.elementCount(), 0);
  EXPECT_EQ(a.capacity(), 0);
  EXPECT_EQ(a.chunkBytes(), 256);  // the geometry stays
  a.fill(0);                       // nothing to fill
  // setup frees as well and fixes a new geometry.
  ASSERT_TRUE(a.resize(10, 8, 256, 1));
  a.setup(12, 0);
  EXPECT_EQ(a.chunkCount(), 0);
  EXPECT_EQ(a.chunkBytes(), 60);
}

}  // namespace
}  // namespace TUtils
