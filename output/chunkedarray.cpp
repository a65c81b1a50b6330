// Chunk geometry, growth with chunk reuse, and whole-array operations of ChunkedArray.
#include "output/chunkedarray.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace TUtils {

// The sizes start at 1 so that the members are valid divisors before setup, which first calls
// freeMem on the still empty table and then sets the real geometry.
ChunkedArray::ChunkedArray(int elementSize, int chunkBytes)
    : chunks_(100), elementCount_(0), capacity_(0), elementsPerChunk_(1), chunkBytes_(1), elementSize_(1) {
  setup(elementSize, chunkBytes);
}

ChunkedArray::~ChunkedArray() { freeMem(); }

namespace {

// Chunk bytes for a request: at least the minimum, rounded down to whole elements, at least
// one element.
int roundedChunkBytes(int elementSize, int chunkBytes) {
  int chunk = std::max(chunkBytes, ChunkedArray::kMinChunkBytes);
  if (elementSize > 1) {
    // Elements of 12 bytes in a 64-byte chunk leave 60 bytes, or 5 elements. An element of 100
    // bytes leaves 0, and the chunk becomes exactly one element.
    chunk -= chunk % elementSize;
    if (chunk == 0) chunk = elementSize;
  }
  return chunk;
}

}  // namespace

void ChunkedArray::setGeometry(int elementSize, int chunkBytes) {
  if (elementSize < 1) elementSize = 1;
  const int chunk = roundedChunkBytes(elementSize, chunkBytes);
  elementSize_ = elementSize;
  chunkBytes_ = chunk;
  elementsPerChunk_ = chunk / elementSize;
}

void ChunkedArray::setup(int elementSize, int chunkBytes) {
  freeMem();
  setGeometry(elementSize, chunkBytes);
}

void ChunkedArray::appendChunk() {
  auto* chunk = new unsigned char[static_cast<size_t>(chunkBytes_)];
  // Until the table has taken the pointer nothing else owns the chunk, so it is freed here if the
  // table cannot grow.
  try {
    chunks_.append(chunk);
  } catch (...) {
    delete[] chunk;
    throw;
  }
  capacity_ = chunks_.count() * elementsPerChunk_;
}

bool ChunkedArray::resize(int count, int elementSize, int chunkBytes, int rowLength) {
  if (elementSize < 1) return false;
  if (count < 0) count = 0;

  // The chunk size to ask for, in 64 bits: count x elementSize may not fit in int.
  const int64_t total = static_cast<int64_t>(count) * elementSize;
  int64_t wanted = chunkBytes;
  // Three cases. An array smaller than the chunk size gets its exact byte count. Otherwise the
  // size is rounded down to whole rows: 1000 bytes with rows of 300 become 900. A chunk size below
  // one row is raised to one row: 200 becomes 300.
  if (wanted > total) {
    wanted = total;
  } else if (rowLength > 1) {
    const int64_t rowBytes = static_cast<int64_t>(elementSize) * rowLength;
    if (wanted % rowBytes != 0) wanted = std::max<int64_t>(wanted / rowBytes, 1) * rowBytes;
  }
  if (wanted > INT_MAX) return false;

  const int64_t row = rowLength < 1 ? 1 : rowLength;
  const int64_t current = chunkBytes_;
  // The old chunks keep their own size, which may differ from the wanted one: as far as size goes,
  // chunks of 1000 bytes serve requests from 250 to 4000. The element size must match because
  // elementsPerChunk_ was computed from it.
  const bool reuse = capacity_ > 0 && elementSize == elementSize_ && wanted <= 4 * current && current <= 4 * wanted &&
                     wanted % row == 0;
  if (reuse) {
    if (count > capacity_) {
      // Rounded up: 25 elements at 10 a chunk need 3 chunks, a capacity of 30. It is tested before
      // the first append, so a refused request leaves the array as it was.
      const int64_t chunksNeeded = (static_cast<int64_t>(count) + elementsPerChunk_ - 1) / elementsPerChunk_;
      if (chunksNeeded * elementsPerChunk_ > INT_MAX) return false;
      while (capacity_ < count) appendChunk();
      elementCount_ = count;
    } else {
      elementCount_ = std::max(elementCount_, count);
    }
    return true;
  }

  // A fresh geometry: check the capacity it gives before anything is freed.
  const int64_t perChunk = roundedChunkBytes(elementSize, static_cast<int>(wanted)) / elementSize;
  // Written this way 20 elements at 10 a chunk give 2 chunks and 21 give 3, while a count of 0
  // needs none.
  const int64_t chunksNeeded = count > 0 ? (count - 1) / perChunk + 1 : 0;
  if (chunksNeeded * perChunk > INT_MAX) return false;

  // The count is set last: if an append throws, the array has the new geometry, the chunks made so
  // far and an element count of 0.
  freeMem();
  setGeometry(elementSize, static_cast<int>(wanted));
  for (int64_t i = 0; i < chunksNeeded; i++) appendChunk();
  elementCount_ = count;
  return true;
}

void ChunkedArray::fill(int byteValue) {
  for (int i = 0; i < chunks_.count(); i++) std::memset(chunks_.data()[i], byteValue, static_cast<size_t>(chunkBytes_));
}

void ChunkedArray::copyElements(void* dest, int first, int count) const {
  auto* out = static_cast<unsigned char*>(dest);
  while (count > 0) {
    const int chunk = first / elementsPerChunk_;
    const int offset = first % elementsPerChunk_;
    // At most the rest of the current chunk: with 10 elements a chunk, 8 elements from 7 on are
    // copied as 3 from chunk 0 and 5 from chunk 1.
    const int n = std::min(count, elementsPerChunk_ - offset);
    const size_t bytes = static_cast<size_t>(n) * elementSize_;
    std::memcpy(out, chunks_.data()[chunk] + static_cast<size_t>(offset) * elementSize_, bytes);
    out += bytes;
    first += n;
    count -= n;
  }
}

void ChunkedArray::copyElementsFrom(const void* src, int first, int count) {
  const auto* in = static_cast<const unsigned char*>(src);
  while (count > 0) {
    const int chunk = first / elementsPerChunk_;
    const int offset = first % elementsPerChunk_;
    const int n = std::min(count, elementsPerChunk_ - offset);
    const size_t bytes = static_cast<size_t>(n) * elementSize_;
    std::memcpy(chunks_.data()[chunk] + static_cast<size_t>(offset) * elementSize_, in, bytes);
    in += bytes;
    first += n;
    count -= n;
  }
}

void ChunkedArray::copyRun(ChunkedArray& dst, int di, const ChunkedArray& src, int si, int n) {
  while (n > 0) {
    // A run ends at whichever chunk border comes first. With 10 elements a chunk in dst and 4 in
    // src, copying 6 elements from src 3 to dst 0 takes runs of 1, 4 and 1. The runs use memcpy,
    // so the two ranges must not overlap.
    const int run = std::min(
        {n, dst.elementsPerChunk_ - di % dst.elementsPerChunk_, src.elementsPerChunk_ - si % src.elementsPerChunk_});
    std::memcpy(dst.getElement(di), src.getElement(si), static_cast<size_t>(run) * dst.elementSize_);
    di += run;
    si += run;
    n -= run;
  }
}

int ChunkedArray::elementsInChunk(int i) const {
  if (i < 0 || i >= chunks_.count()) return 0;
  // With 25 elements at 10 a chunk, chunk 2 holds 5. Chunks kept beyond the element count come out
  // negative here and are clamped to 0.
  const int64_t left = static_cast<int64_t>(elementCount_) - static_cast<int64_t>(i) * elementsPerChunk_;
  return static_cast<int>(std::clamp<int64_t>(left, 0, elementsPerChunk_));
}

void ChunkedArray::freeMem() {
  // The table holds bare pointers, so the chunks have to be deleted before it is emptied.
  for (int i = 0; i < chunks_.count(); i++) delete[] chunks_.data()[i];
  chunks_.freeMem();
  elementCount_ = 0;
  capacity_ = 0;
}

}  // namespace TUtils
