// A large array of fixed-size elements kept in equal chunks, so that a channel of a huge
// image never needs one contiguous allocation. Elements never straddle two chunks.
#pragma once

#include <cstdint>

#include "foundation/table.h"

namespace TUtils {

class ChunkedArray {
 public:
  // The chunk size every user of the region buffers asks for: 32 MB.
  static constexpr int kDefaultChunkBytes = 0x2000000;
  // Chunks are never smaller than this (before rounding to whole elements).
  static constexpr int kMinChunkBytes = 64;

  ChunkedArray(int elementSize, int chunkBytes);
  ChunkedArray(const ChunkedArray&) = delete;
  ChunkedArray& operator=(const ChunkedArray&) = delete;
  ~ChunkedArray();

  // Frees every chunk, sets the counts to 0 and fixes the geometry: chunks of at least 64
  // bytes rounded down to whole elements (one element when that gives 0). An element size
  // below 1 is taken as 1.
  void setup(int elementSize, int chunkBytes);

  // Makes room for count elements. Small arrays get one chunk of exactly their size; with
  // rowLength > 1, chunks hold whole rows of rowLength elements (at least one row). The
  // existing chunks are kept when the geometry is compatible (same element size, chunk
  // size within a factor of 4); the element count then never shrinks. New chunks are not
  // cleared. Returns false and changes nothing for a request whose sizes do not fit in
  // int (negative counts and element sizes below 1 included); allocation failure throws
  // ExceptionMsg from the global allocator, keeping the chunks appended so far.
  bool resize(int count, int elementSize, int chunkBytes, int rowLength);

  // Address of element i; the caller keeps i within the capacity.
  void* getElement(int i) const {
    return chunks_.data()[i / elementsPerChunk_] + static_cast<size_t>(i % elementsPerChunk_) * elementSize_;
  }
  unsigned char* getChunk(int i) const { return chunks_.data()[i]; }

  // Sets every byte of every allocated chunk (whole chunks) to byteValue.
  void fill(int byteValue);
  // Copies count elements from element first on into dest, chunk by chunk; the caller keeps
  // first + count within the capacity.
  void copyElements(void* dest, int first, int count) const;
  // The reverse: count elements from src into the elements from first on.
  void copyElementsFrom(const void* src, int first, int count);
  // Copies n elements of equal size between two arrays, across both arrays' chunks.
  static void copyRun(ChunkedArray& dst, int dstFirst, const ChunkedArray& src, int srcFirst, int n);
  // Frees every chunk and the chunk table; the geometry stays.
  void freeMem();

  int chunkCount() const { return chunks_.count(); }
  int elementCount() const { return elementCount_; }
  int capacity() const { return capacity_; }
  int elementsPerChunk() const { return elementsPerChunk_; }
  int chunkBytes() const { return chunkBytes_; }
  int elementSize() const { return elementSize_; }
  // Elements held by chunk i (the last chunk may be only partly in use).
  int elementsInChunk(int i) const;

 private:
  void setGeometry(int elementSize, int chunkBytes);
  void appendChunk();

  Table<unsigned char*> chunks_;  // each chunkBytes_ bytes from operator new[]
  int elementCount_;
  int capacity_;  // chunk count x elements per chunk
  int elementsPerChunk_;
  int chunkBytes_;  // a multiple of the element size
  int elementSize_;
};

}  // namespace TUtils
