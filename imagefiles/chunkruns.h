// Walking the first elements of a chunked buffer as runs of contiguous bytes, one run per
// chunk, so that channel data moves between buffers, zlib and streams without a copy of the
// whole channel.
#pragma once

#include <algorithm>
#include <cstdint>

#include "output/chunkedarray.h"

// Calls fn(unsigned char* bytes, uint64_t length) for the first count elements, chunk by
// chunk; stops at the first nonzero answer of fn and returns it (0 when all ran). The caller
// keeps count within the buffer's capacity.
template <class F>
int forEachChunkRun(const TUtils::ChunkedArray& buffer, int count, F fn) {
  const int perChunk = buffer.elementsPerChunk();
  const uint64_t elementSize = uint64_t(buffer.elementSize());
  for (int done = 0, chunk = 0; done < count; chunk++) {
    const int k = std::min(perChunk, count - done);
    if (int r = fn(buffer.getChunk(chunk), uint64_t(k) * elementSize)) return r;
    done += k;
  }
  return 0;
}
