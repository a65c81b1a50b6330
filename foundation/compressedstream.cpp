// The compressed memory buffer: zlib deflate and inflate over a chain of 2 MiB blocks.
#include "foundation/compressedstream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps one zlib stream in memory as a linked list of blocks and offers it both as uncompressed
// and as compressed bytes. Writes gather small pieces in a staging array, deflate them and store
// the output at the chain position; reads inflate from that position, with small requests served
// through the same staging array. Both faces and both directions share chainPosition, current and
// blockOffset, which have to move together. After writing, a caller closes the ZStream face to
// finish the stream, then opens it to rewind before reading.
constexpr uint64_t kMaxZlibCall = 1000000000;  // input or output room given to one zlib call
unsigned char g_dummy;                         // zlib wants a pointer even for no bytes

// Takes failing codes only: Z_OK would also come out as -99.
int zlibStatus(int r) { return r == Z_MEM_ERROR ? kZStreamNoMemory : kZStreamError; }

}  // namespace

// ---- Buffer state ---------------------------------------------------------------------

void* (*CompressedBufferState::allocateBlock)(size_t) = [](size_t bytes) { return std::malloc(bytes); };

CompressedBufferState::CompressedBufferState()
    : level(-1),
      position(0),
      size(0),
      stagingIndex(0),
      stagingCount(0),
      deflateReady(0),
      inflateReady(0),
      written(0),
      streamEnd(0),
      endOfData(0),
      finishPending(0),
      chainPosition(0),
      chainSize(0),
      head(nullptr),
      current(nullptr),
      blockOffset(0),
      zface(this),
      rawFace(this) {
  // zlib is set up on first use by compressChunk and inflateInto; the two ready flags tell reset
  // which stream has to be ended.
  std::memset(&deflater, 0, sizeof deflater);
  std::memset(&inflater, 0, sizeof inflater);
}

CompressedBufferState::~CompressedBufferState() { reset(); }

// The level survives, so the next write sets up a new deflater with the same setting.
void CompressedBufferState::reset() {
  for (Block* b = head; b;) {
    Block* next = b->next;
    std::free(b);
    b = next;
  }
  head = current = nullptr;
  chainPosition = chainSize = 0;
  blockOffset = 0;
  stagingIndex = stagingCount = 0;
  if (deflateReady) deflateEnd(&deflater);
  if (inflateReady) inflateEnd(&inflater);
  deflateReady = inflateReady = 0;
  position = size = 0;
  written = finishPending = 0;
  streamEnd = endOfData = 0;
}

void CompressedBufferState::setLevel(int newLevel) {
  if (newLevel == level) return;
  if (deflateReady) {
    deflateEnd(&deflater);
    deflateReady = 0;
  }
  // The unsigned cast checks both bounds at once: -3 becomes 4294967293, fails the test and gives
  // -1.
  level = unsigned(newLevel) <= 9u ? newLevel : -1;
}

bool CompressedBufferState::makeHead() {
  if (head) return true;
  auto* b = static_cast<Block*>(allocateBlock(sizeof(Block)));
  if (!b) return false;
  b->next = nullptr;
  head = current = b;
  blockOffset = 0;
  return true;
}

// A full block stays current until more bytes need room: after exactly 2097152 bytes blockOffset
// is 2097152, and only the next store makes a second block. Without make, a full last block is
// left as it is and still counts as success.
bool CompressedBufferState::nextBlockIfFull(bool make) {
  if (!current || blockOffset < kBlockData) return true;
  if (!current->next) {
    if (!make) return true;
    auto* b = static_cast<Block*>(allocateBlock(sizeof(Block)));
    if (!b) return false;
    b->next = nullptr;
    current->next = b;
  }
  current = current->next;
  blockOffset = 0;
  return true;
}

// Loops until the input is used up or, when finishing, until deflate reports the stream's end.
// Each way out leaves chainSize equal to chainPosition, so writing in the middle of the chain
// drops the compressed bytes behind it. Without a finishing call zlib may still hold output back,
// so the chain can lag behind the input.
int CompressedBufferState::compressChunk(const void* data, uint32_t count) {
  int status = 0;
  if (!deflateReady) {
    deflater.zalloc = Z_NULL;
    deflater.zfree = Z_NULL;
    deflater.opaque = Z_NULL;
    int r = deflateInit_(&deflater, level, ZLIB_VERSION, int(sizeof(z_stream)));
    if (r == Z_OK) {
      deflateReady = 1;
    } else {
      status = zlibStatus(r);
    }
  }
  if (!makeHead()) status = kZStreamNoMemory;
  if (status == kZStreamError) {
    chainSize = chainPosition;
    return status;
  }
  if (status == kZStreamNoMemory) {
    reset();
    return status;
  }

  const bool finishing = data == nullptr;
  const int flushMode = finishing ? Z_FINISH : Z_NO_FLUSH;
  // Set once before the loop, because deflate advances next_in itself; each round renews only the
  // counts and the output place.
  deflater.next_in = finishing ? &g_dummy : static_cast<Bytef*>(const_cast<void*>(data));
  uint64_t left = finishing ? 0 : count;
  for (;;) {
    if (!finishing && left == 0) {
      chainSize = chainPosition;
      return 0;
    }
    if (!nextBlockIfFull(true)) {
      reset();
      return kZStreamNoMemory;
    }
    uInt in = uInt(std::min(left, kMaxZlibCall));
    // At least 1 here, since nextBlockIfFull has just moved off a full block; deflate therefore
    // has room to make progress.
    uInt room = kBlockData - blockOffset;
    deflater.avail_in = in;
    deflater.next_out = current->data + blockOffset;
    deflater.avail_out = room;
    int r = deflate(&deflater, flushMode);
    if (r < 0) {
      chainSize = chainPosition;
      return kZStreamError;
    }
    uInt produced = room - deflater.avail_out;
    blockOffset += produced;
    chainPosition += produced;
    left -= in - deflater.avail_in;
    if (r == Z_STREAM_END) {
      chainSize = chainPosition;
      return 0;
    }
  }
}

int CompressedBufferState::inflateInto(void* out, uint32_t count, uint32_t* got) {
  *got = 0;
  if (!inflateReady) {
    inflater.zalloc = Z_NULL;
    inflater.zfree = Z_NULL;
    inflater.opaque = Z_NULL;
    inflater.next_in = &g_dummy;
    inflater.avail_in = 0;
    int r = inflateInit_(&inflater, ZLIB_VERSION, int(sizeof(z_stream)));
    if (r != Z_OK) return zlibStatus(r);
    inflateReady = 1;
  }
  auto* dst = static_cast<Bytef*>(out);
  uint64_t wanted = count;
  while (wanted > 0) {
    nextBlockIfFull(false);
    uint64_t available = 0;
    // Input stops at the block's end and at chainSize, whichever is nearer, so leftover bytes past
    // the end never reach inflate. With chainPosition 2097100 and chainSize 2097200, the first
    // round offers 52 bytes and the next one 48 from the following block. Comparing first keeps a
    // negative difference from turning into a huge unsigned one.
    if (current && chainSize > chainPosition)
      available = std::min<uint64_t>(kBlockData - blockOffset, uint64_t(chainSize - chainPosition));
    uInt in = uInt(available);
    uInt room = uInt(std::min(wanted, kMaxZlibCall));
    inflater.next_in = current ? current->data + blockOffset : &g_dummy;
    inflater.avail_in = in;
    inflater.next_out = dst;
    inflater.avail_out = room;
    int r = inflate(&inflater, Z_SYNC_FLUSH);
    uInt consumed = in - inflater.avail_in;
    chainPosition += consumed;
    blockOffset += consumed;
    nextBlockIfFull(false);
    uInt produced = room - inflater.avail_out;
    dst += produced;
    wanted -= produced;
    *got += produced;
    if (r == Z_STREAM_END) {
      streamEnd = 1;
      return chainPosition != chainSize ? kZStreamError : 0;  // bytes after the stream's end
    }
    // Z_BUF_ERROR: no progress was possible, so the stream was cut short.
    if (r != Z_OK) return zlibStatus(r);
  }
  return 0;
}

// Null data means finish: staged bytes are deflated, then the zlib stream is ended. Otherwise
// pieces below 2048 bytes go to the staging array, and larger ones are deflated straight from the
// caller's memory.
int CompressedBufferState::compressedWrite(const void* data, uint32_t count, uint32_t* bytesWritten) {
  uint32_t local = 0;
  if (!bytesWritten) bytesWritten = &local;
  written = 1;
  const auto* src = static_cast<const unsigned char*>(data);
  uint32_t left = src ? count : 0;
  auto fail = [&](int status) {
    position = size = 0;
    *bytesWritten = 0;
    return status;
  };
  if (src) {
    finishPending = 1;
    if (left < kDirectWrite) {
      uint32_t k = std::min(left, kStaging - stagingCount);
      std::memcpy(staging + stagingCount, src, k);
      stagingCount += k;
      position += k;
      src += k;
      left -= k;
    }
    if (left == 0) {
      size = position;
      *bytesWritten = count;
      return 0;
    }
  }
  // Staged bytes must be deflated before anything newer to keep the order. With 4000 bytes staged,
  // a write of 500 adds 96, deflates the full 4096 here and stages the remaining 404.
  if (stagingCount > 0) {
    int status = compressChunk(staging, stagingCount);
    if (status != 0) return fail(status);
    stagingCount = 0;
    if (src && left < kDirectWrite) {
      std::memcpy(staging, src, left);
      stagingCount = left;
      position += left;
      size = position;
      *bytesWritten = count;
      return 0;
    }
  }
  // Only a finishing call or a piece of at least 2048 bytes gets here; smaller pieces have been
  // staged above.
  int status = compressChunk(src, left);
  if (status != 0) return fail(status);
  if (!src) finishPending = 0;
  position += left;
  size = position;
  *bytesWritten = count;
  return 0;
}

// Staged bytes go out first. What is still wanted then decides the path: with 100 bytes staged, a
// read of 3000 copies those and inflates 2900 straight into the caller's memory, while a rest
// below 2048 refills the staging array and loops.
int CompressedBufferState::uncompressedRead(void* data, uint32_t count, uint32_t* bytesRead) {
  uint32_t local = 0;
  if (!bytesRead) bytesRead = &local;
  *bytesRead = 0;
  if (!data && count) return -1;
  auto* dst = static_cast<unsigned char*>(data);
  uint32_t delivered = 0, wanted = count;
  int status = 0;
  while (wanted > 0) {
    if (stagingIndex < stagingCount) {
      uint32_t k = std::min(stagingCount - stagingIndex, wanted);
      std::memcpy(dst + delivered, staging + stagingIndex, k);
      stagingIndex += k;
      position += k;
      delivered += k;
      wanted -= k;
      if (stagingIndex == stagingCount) {
        stagingIndex = stagingCount = 0;
        // streamEnd says zlib has reached the end, endOfData that the caller has received
        // everything. For a 300-byte text read 100 bytes at a time, the first read inflates it
        // all, but endOfData is set only by the third.
        endOfData = streamEnd;
      }
      if (wanted == 0) {
        size = position;
        *bytesRead = delivered;
        return status;
      }
    }
    if (wanted >= kDirectWrite) break;
    stagingIndex = 0;
    uint32_t got = 0;
    status = inflateInto(staging, kStaging, &got);
    stagingCount = got;
    if (got == 0) endOfData = streamEnd;  // an empty refill drains nothing: all is delivered
    // Bytes inflated before a failure stay staged: this call returns the status without them and
    // the next read delivers them.
    if (got == 0 || status != 0) {
      size = position;
      *bytesRead = delivered;
      return status;
    }
  }
  uint32_t got = 0;
  status = inflateInto(dst + delivered, wanted, &got);
  endOfData = streamEnd;
  position += got;
  size = position;
  *bytesRead = delivered + got;
  return status;
}

// Staged bytes that were not yet deflated are dropped, so written data needs close first.
// chainSize stays, but the deflater restarts too, and the next write replaces the chain from its
// beginning.
void CompressedBufferState::rewind() {
  chainPosition = 0;
  current = head;
  blockOffset = 0;
  position = 0;
  stagingIndex = stagingCount = 0;
  streamEnd = endOfData = 0;
  if (deflateReady) deflateReset(&deflater);
  if (inflateReady) inflateReset(&inflater);
}

// A target equal to the current position also rewinds. From position 10000, seeking to 9000 starts
// over and drops pieces of 4096, 4096 and 808 bytes.
int CompressedBufferState::zseek(int64_t p) {
  if (p <= position) {
    rewind();
    if (p <= 0) return 0;
  }
  unsigned char scratch[kStaging];
  while (position < p) {
    uint32_t n = uint32_t(std::min<int64_t>(p - position, kStaging));
    uint32_t got = 0;
    int status = uncompressedRead(scratch, n, &got);
    size = position;
    // Reaching the end of the data early gives 0 as well, so only the position shows whether the
    // target was reached.
    if (status != 0 || got == 0 || endOfData) return status;
  }
  return 0;
}

void CompressedBufferState::chainSeek(int64_t p) {
  // This clamp has to come before the one for negatives: on an empty chain it yields -1, which the
  // next line turns into 0.
  if (p >= chainSize) p = chainSize - 1;
  if (p < 0) p = 0;
  chainPosition = p;
  current = head;
  for (int64_t blocks = p / kBlockData; blocks > 0 && current && current->next; --blocks) current = current->next;
  blockOffset = uint32_t(p % kBlockData);
}

int CompressedBufferState::copyOut(void* mem, PStream* target, int64_t count, int64_t* copied) {
  int64_t local = 0;
  if (!copied) copied = &local;
  *copied = 0;
  int64_t left = std::min(count, chainSize - chainPosition);
  auto* dst = static_cast<unsigned char*>(mem);
  while (left > 0) {
    nextBlockIfFull(false);
    if (!current) break;
    uint32_t k = uint32_t(std::min<int64_t>(kBlockData - blockOffset, left));
    uint32_t moved = k;
    int status = 0;
    if (dst) std::memcpy(dst + *copied, current->data + blockOffset, k);
    if (target) {
      moved = 0;
      status = target->write(current->data + blockOffset, k, &moved);
      moved = std::min(moved, k);
    }
    blockOffset += moved;
    chainPosition += moved;
    *copied += moved;
    left -= moved;
    // The position has moved only past the bytes the target accepted, so another call continues
    // from there. Stopping on a short write also prevents an endless loop when nothing is
    // accepted.
    if (status != 0 || moved < k) return 1;
  }
  return 0;
}

int CompressedBufferState::load(const void* mem, PStream* source, int64_t count, int64_t* loaded) {
  int64_t local = 0;
  if (!loaded) loaded = &local;
  *loaded = 0;
  if (!makeHead()) return kZStreamNoMemory;
  const auto* src = static_cast<const unsigned char*>(mem);
  int status = 0;
  int64_t left = count, done = 0;
  while (left > 0) {
    if (!nextBlockIfFull(true)) {
      reset();
      return kZStreamNoMemory;
    }
    uint32_t k = uint32_t(std::min<int64_t>(kBlockData - blockOffset, left));
    uint32_t got = k;
    unsigned char* at = current->data + blockOffset;
    if (source) {
      got = 0;
      status = source->read(at, k, &got);
      got = std::min(got, k);
    } else if (src) {
      std::memcpy(at, src + done, k);
    } else {
      std::memset(at, 0, k);  // reserved bytes hold zeros, never stale memory
    }
    blockOffset += got;
    chainPosition += got;
    done += got;
    left -= got;
    if (got == 0 || status != 0) break;
  }
  *loaded = done;
  // Runs even for a count of 0, which therefore cuts the chain at the current position.
  chainSize = chainPosition;
  return status;
}

// ---- ZStream face ---------------------------------------------------------------------

int ZStream::open() { return s_->zseek(0); }

int ZStream::close() {
  if (!s_->written || !s_->finishPending) return 0;
  uint32_t w = 0;
  int status = s_->compressedWrite(nullptr, 0, &w);
  if (status == 0) s_->size = s_->position;
  return status;
}

// Staged bytes stay where they are; only later writes or close push them into the chain.
int ZStream::flush() { return 0; }

int ZStream::write(const void* data, uint32_t count, uint32_t* written) {
  return s_->compressedWrite(data, count, written);
}

// The terminator is not stored, and text must not be null because strlen reads it.
int ZStream::writeString(const char* text) {
  uint32_t w = 0;
  return write(text, uint32_t(std::strlen(text)), &w);
}

int ZStream::read(void* data, uint32_t count, uint32_t* bytesRead) {
  return s_->uncompressedRead(data, count, bytesRead);
}

int ZStream::seek(int64_t position) { return s_->zseek(position); }

int ZStream::seekRelative(int64_t distance) { return s_->zseek(s_->position + distance); }

int ZStream::seekFromEnd(int64_t offset) { return s_->zseek(s_->position - offset); }

// Follows the position after reads and writes, but a rewind leaves it alone: right after close and
// open it still gives the length written.
int64_t ZStream::size() { return s_->size; }

int64_t ZStream::tell() { return s_->position; }

int ZStream::eof() { return s_->endOfData; }

int ZStream::openCount() { return 1; }

// ---- MemoryStream face ----------------------------------------------------------------

int MemoryStream::open() {
  // Moves the position shared with the ZStream face without touching the inflater or the staging
  // array, so that face must be opened again before it reads.
  s_->chainPosition = 0;
  s_->current = s_->head;
  s_->blockOffset = 0;
  return 0;
}

int MemoryStream::close() { return 0; }

int MemoryStream::flush() { return 0; }

int MemoryStream::write(const void* data, uint32_t count, uint32_t* written) {
  int64_t stored = 0;
  int status = s_->load(data, nullptr, count, &stored);
  if (written) *written = uint32_t(stored);
  return status;
}

int MemoryStream::writeString(const char* text) {
  uint32_t w = 0;
  return write(text, uint32_t(std::strlen(text)), &w);
}

int MemoryStream::read(void* data, uint32_t count, uint32_t* bytesRead) {
  int64_t copied = 0;
  // Without a target copyOut has no way to fail, so its status is not needed; a short read shows
  // only in bytesRead.
  s_->copyOut(data, nullptr, count, &copied);
  if (bytesRead) *bytesRead = uint32_t(copied);
  return 0;
}

int MemoryStream::seek(int64_t position) {
  s_->chainSeek(position);
  return 0;
}

int MemoryStream::seekRelative(int64_t distance) { return seek(s_->chainPosition + distance); }

// With 100 bytes stored, an offset of 10 selects 90, while 0 is clamped to the last byte, 99.
int MemoryStream::seekFromEnd(int64_t offset) { return seek(s_->chainSize - offset); }

int64_t MemoryStream::size() { return s_->chainSize; }

int64_t MemoryStream::tell() { return s_->chainPosition; }

int MemoryStream::eof() { return s_->chainPosition == s_->chainSize ? 1 : 0; }

int MemoryStream::openCount() { return 1; }

// ---- Handle ---------------------------------------------------------------------------

CompressedMemoryBuffer& CompressedMemoryBuffer::operator=(CompressedMemoryBuffer&& o) noexcept {
  // Releasing first on self-assignment would destroy the very state being kept.
  if (this != &o) {
    release();
    state_ = o.state_;
    o.state_ = nullptr;
  }
  return *this;
}

void CompressedMemoryBuffer::create() {
  release();
  state_ = new CompressedBufferState;
}

// Both faces live inside the state, so stream pointers handed out earlier end with it; create
// comes through here too.
void CompressedMemoryBuffer::release() {
  if (!state_) return;
  state_->reset();
  delete state_;
  state_ = nullptr;
}

void CompressedMemoryBuffer::reset() {
  if (state_) state_->reset();
}

void CompressedMemoryBuffer::setLevel(int level) {
  if (state_) state_->setLevel(level);
}

int CompressedMemoryBuffer::getLevel() const { return state_ ? state_->level : -1; }

PStream* CompressedMemoryBuffer::getCompressedStream() { return state_ ? &state_->zface : nullptr; }

PStream* CompressedMemoryBuffer::getRawStream() { return state_ ? &state_->rawFace : nullptr; }

int CompressedMemoryBuffer::writeTo(PStream* target, int64_t count, int64_t* written) {
  if (!state_) {
    if (written) *written = 0;
    return 1;
  }
  return state_->copyOut(nullptr, target, count, written);
}

int CompressedMemoryBuffer::readFrom(PStream* source, int64_t count, int64_t* read) {
  if (!state_) {
    if (read) *read = 0;
    return kZStreamNoMemory;
  }
  return state_->load(nullptr, source, count, read);
}
