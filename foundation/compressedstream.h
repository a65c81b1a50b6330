// CompressedMemoryBuffer: one zlib stream kept in memory in a chain of 2 MiB blocks, seen
// through two PStream faces. The ZStream face takes and gives uncompressed bytes (deflated
// into the chain, inflated from it); the MemoryStream face reads and writes the compressed
// bytes themselves.
//
// Statuses: 0 success, -99 a zlib failure (including a truncated or corrupt stream and bytes
// after its end), -100 out of memory. A memory failure resets the whole buffer.
#pragma once

#include <cstdint>

#include <zlib.h>

#include "foundation/pstream.h"

struct CompressedBufferState;

enum : int {
  kZStreamError = -99,
  kZStreamNoMemory = -100,
};

// The uncompressed face: writes are deflated into the chain, reads inflate from it. Writes
// below 2048 bytes are gathered into 4096-byte pieces; reads below 2048 bytes are served
// from the same staging.
class ZStream : public PStream {
 public:
  explicit ZStream(CompressedBufferState* state) : s_(state) {}

  // Rewinds both directions to the start of the chain.
  int open() override;
  // Finishes the zlib stream after writes (once per written stream).
  int close() override;
  int flush() override;
  int write(const void* data, uint32_t count, uint32_t* written) override;
  int writeString(const char* text) override;
  int read(void* data, uint32_t count, uint32_t* bytesRead) override;
  // Backwards decompresses again from the start; forwards decompresses and drops.
  int seek(int64_t position) override;
  int seekRelative(int64_t distance) override;
  // seek(position - offset): relative to the current position, not to the end.
  int seekFromEnd(int64_t offset) override;
  int64_t size() override;
  int64_t tell() override;
  int eof() override;
  int openCount() override;

 private:
  CompressedBufferState* s_;
};

// The compressed face: the bytes of the chain, without zlib.
class MemoryStream : public PStream {
 public:
  explicit MemoryStream(CompressedBufferState* state) : s_(state) {}

  // Rewinds to the first compressed byte.
  int open() override;
  int close() override;
  int flush() override;
  // Stores at the position (null data stores zeros) and drops anything after the bytes.
  int write(const void* data, uint32_t count, uint32_t* written) override;
  int writeString(const char* text) override;
  // Null data skips.
  int read(void* data, uint32_t count, uint32_t* bytesRead) override;
  // A position at or past the end selects the last byte (0 when empty).
  int seek(int64_t position) override;
  int seekRelative(int64_t distance) override;
  int seekFromEnd(int64_t offset) override;
  int64_t size() override;
  int64_t tell() override;
  int eof() override;
  int openCount() override;

 private:
  CompressedBufferState* s_;
};

// The buffer state; the faces and the handle work on it, and so can a caller directly.
struct CompressedBufferState {
  static constexpr uint32_t kBlockData = 0x200000;  // data bytes per block
  static constexpr uint32_t kStaging = 4096;
  static constexpr uint32_t kDirectWrite = 2048;  // transfers from this size bypass the staging
  struct Block {
    unsigned char data[kBlockData];
    Block* next;
  };

  // Allocates one block (std::malloc); replaceable so that running out of memory can be tested.
  static void* (*allocateBlock)(size_t bytes);

  CompressedBufferState();
  ~CompressedBufferState();
  CompressedBufferState(const CompressedBufferState&) = delete;
  CompressedBufferState& operator=(const CompressedBufferState&) = delete;

  // Frees every block, ends both zlib streams and clears positions and flags (not the level).
  void reset();
  // 0..9, anything else -1 (zlib's default); a new level restarts the deflater.
  void setLevel(int newLevel);

  // Deflates count bytes into the chain; with no data, finishes the zlib stream.
  int compressChunk(const void* data, uint32_t count);
  // Inflates up to count bytes from the chain into out; got receives the bytes produced.
  int inflateInto(void* out, uint32_t count, uint32_t* got);
  // The ZStream face's write and read.
  int compressedWrite(const void* data, uint32_t count, uint32_t* written);
  int uncompressedRead(void* data, uint32_t count, uint32_t* bytesRead);
  int zseek(int64_t p);
  // Rewinds the chain and both zlib streams to the start.
  void rewind();

  // The MemoryStream face's positioning.
  void chainSeek(int64_t p);
  // Copies min(count, bytes after the position) compressed bytes out to mem and/or target
  // (both optional), advancing the position. 1 when the target fails or writes short.
  int copyOut(void* mem, PStream* target, int64_t count, int64_t* copied);
  // Stores count compressed bytes at the position from mem or source (null both: zeros);
  // the chain ends after them. From a source, loading stops at its end; the result is the
  // last status of the source's read, or -100.
  int load(const void* mem, PStream* source, int64_t count, int64_t* loaded);

  int level;
  int64_t position;
  int64_t size;
  unsigned char staging[kStaging];
  uint32_t stagingIndex;
  uint32_t stagingCount;
  z_stream deflater;
  z_stream inflater;
  int deflateReady;
  int inflateReady;
  int written;
  int streamEnd;
  int endOfData;
  int finishPending;  // written since the last finished stream
  int64_t chainPosition;
  int64_t chainSize;
  Block* head;
  Block* current;
  uint32_t blockOffset;
  ZStream zface;
  MemoryStream rawFace;

 private:
  bool makeHead();
  // Moves to the next block when the current one is used up; makes it when allowed.
  // False when a block was needed and could not be made.
  bool nextBlockIfFull(bool make);
};

// The handle: one pointer to a buffer state, which it owns.
class CompressedMemoryBuffer {
 public:
  CompressedMemoryBuffer() = default;
  ~CompressedMemoryBuffer() { release(); }
  CompressedMemoryBuffer(const CompressedMemoryBuffer&) = delete;
  CompressedMemoryBuffer& operator=(const CompressedMemoryBuffer&) = delete;
  CompressedMemoryBuffer(CompressedMemoryBuffer&& o) noexcept : state_(o.state_) { o.state_ = nullptr; }
  CompressedMemoryBuffer& operator=(CompressedMemoryBuffer&& o) noexcept;

  // Makes a fresh buffer state (releasing one held before).
  void create();
  void release();
  bool isCreated() const { return state_ != nullptr; }
  void reset();
  void setLevel(int level);
  int getLevel() const;
  // The ZStream face (uncompressed bytes), or null before create.
  PStream* getCompressedStream();
  // The MemoryStream face (the compressed bytes), or null before create.
  PStream* getRawStream();
  // Copies compressed bytes from the chain position to target (null: only advances).
  // 0, or 1 when the target failed or wrote short; written receives the bytes copied.
  int writeTo(PStream* target, int64_t count, int64_t* written);
  // Loads count compressed bytes from source at the chain position.
  int readFrom(PStream* source, int64_t count, int64_t* read);
  CompressedBufferState* state() const { return state_; }

 private:
  CompressedBufferState* state_ = nullptr;
};
