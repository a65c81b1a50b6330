// Byte streams in memory: PBufStream over one fixed block, PMemStream over a growable chain of
// equal blocks, and PConcatStream reading a list of streams as one.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/pstream.h"

// A fixed-size stream over one block that it owns or borrows. It never grows: a write past
// the end stores what fits and reports the shorter count with status 0.
class PBufStream : public PStream {
 public:
  PBufStream();
  ~PBufStream() override;
  PBufStream(const PBufStream&) = delete;
  PBufStream& operator=(const PBufStream&) = delete;

  // Borrows the caller's block of size bytes (freeing an owned one); the position stays.
  int setBuffer(void* data, int size);
  void* getBuffer() const { return data_; }
  // Owns a new block of size bytes (contents undefined); the position goes to 0.
  void allocBuffer(int size);
  int64_t getSize() const { return size_; }

  // Position 0, open count +1.
  int open() override;
  int close() override;
  int flush() override;
  int write(const void* data, uint32_t count, uint32_t* written) override;
  int writeString(const char* text) override;
  int read(void* data, uint32_t count, uint32_t* bytesRead) override;
  // 0 <= position <= size.
  int seek(int64_t position) override;
  int seekRelative(int64_t distance) override;
  // Position size - offset - 1: 0 selects the last byte. An offset equal to the size gives
  // position -1, where reads and writes fail (-1) and touch nothing.
  int seekFromEnd(int64_t offset) override;
  int64_t size() override;
  int64_t tell() override;
  int eof() override;
  int openCount() override;

 private:
  void freeOwned();

  int openCount_;
  int64_t position_;
  unsigned char* data_;
  int64_t size_;
  int owns_;
};

// A growable stream over a chain of blocks of one size. Stored bytes never move; a write
// that ends on a block boundary appends the next (empty) block at once.
class PMemStream : public PStream {
 public:
  // A block size below 1 falls back to 4096.
  explicit PMemStream(int blockSize);
  ~PMemStream() override;
  PMemStream(const PMemStream&) = delete;
  PMemStream& operator=(const PMemStream&) = delete;

  // -1 when already open; otherwise rewinds.
  int open() override;
  // Clears the open flag; the data stays.
  int close() override;
  int flush() override;
  int write(const void* data, uint32_t count, uint32_t* written) override;
  int writeString(const char* text) override;
  // Reads what is there up to count bytes; -1 when the chain ends before the data.
  int read(void* data, uint32_t count, uint32_t* bytesRead) override;
  // -1 outside 0..size; -2 when the chain is shorter than the position.
  int seek(int64_t position) override;
  int seekRelative(int64_t distance) override;
  // seek(size + offset): 0 is the end, negative values move back.
  int seekFromEnd(int64_t offset) override;
  int64_t size() override;
  int64_t tell() override;
  int eof() override;
  int openCount() override;

  // With freeBlocks, frees the chain; without, keeps it for reuse. Either way empty.
  int clear(bool freeBlocks);
  // Writes all stored bytes from the start to target, one write per block; 0, -1 when the
  // chain ends early, or the target's failing status.
  int writeTo(PStream* target);
  int blockCount() const;

 private:
  struct Node {
    unsigned char* data;
    Node* next;
  };
  Node* newNode();
  void freeChain();

  Node* head_;
  uint64_t size_;
  Node* current_;
  uint64_t position_;
  int open_;
  int64_t blockSize_;
};

// Reads an ordered list of streams (not owned) as one stream; writing does nothing.
class PConcatStream : public PStream {
 public:
  PConcatStream();

  int addStream(PStream* part);

  // Opens and closes the parts from the last to the first; the first failure is returned.
  int open() override;
  int close() override;
  int flush() override;
  int write(const void* data, uint32_t count, uint32_t* written) override;
  int writeString(const char* text) override;
  // Delivers the bytes at the position from the parts in order; 0 bytes beyond them all.
  int read(void* data, uint32_t count, uint32_t* bytesRead) override;
  int seek(int64_t position) override;
  // Clamped at 0.
  int seekRelative(int64_t distance) override;
  // Position size - offset - 1, as PBufStream.
  int seekFromEnd(int64_t offset) override;
  int setEndOfFile() override;
  // The sum of the parts' sizes.
  int64_t size() override;
  int64_t tell() override;
  int eof() override;
  int openCount() override;

 private:
  int openCount_;
  std::vector<PStream*> parts_;
  int64_t position_;
};
