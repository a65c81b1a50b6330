// Scene file streams: chunks of bytes (id, length, data) written by ISave and read by ILoad.
// The stand-in keeps them in memory; a chunk may hold nested chunks.
#pragma once

#include <vector>

#include "platform/maxsdk/maxtypes.h"

class ISave : public MaxHeapOperators {
 public:
  virtual ~ISave() = default;
  virtual void BeginChunk(USHORT id) = 0;
  virtual void EndChunk() = 0;
  virtual IOResult Write(const void* buf, ULONG nbytes, ULONG* nwrit) = 0;
};

class ILoad : public MaxHeapOperators {
 public:
  virtual ~ILoad() = default;
  // Opens the next chunk at the current level: IO_OK, or IO_END when there is none.
  virtual IOResult OpenChunk() = 0;
  virtual USHORT CurChunkID() = 0;
  virtual IOResult CloseChunk() = 0;
  virtual ULONG CurChunkLength() = 0;
  // Reads from the open chunk; IO_ERROR when fewer bytes remain.
  virtual IOResult Read(void* buf, ULONG nbytes, ULONG* nread) = 0;
};

// Writes chunks into a byte buffer: id (2 bytes), length of the data (4 bytes), data.
class MemorySave : public ISave {
 public:
  void BeginChunk(USHORT id) override;
  void EndChunk() override;
  IOResult Write(const void* buf, ULONG nbytes, ULONG* nwrit) override;
  const std::vector<BYTE>& Bytes() const { return bytes; }

 private:
  std::vector<BYTE> bytes;
  std::vector<size_t> open;  // offsets of the length fields of open chunks
};

// Reads what MemorySave wrote; a damaged length ends the chunk list (IO_END), never overreads.
class MemoryLoad : public ILoad {
 public:
  explicit MemoryLoad(std::vector<BYTE> data);
  IOResult OpenChunk() override;
  USHORT CurChunkID() override;
  IOResult CloseChunk() override;
  ULONG CurChunkLength() override;
  IOResult Read(void* buf, ULONG nbytes, ULONG* nread) override;

 private:
  struct Level {
    size_t begin, end;  // data range of the open chunk
    USHORT id;
  };
  size_t LimitOfLevel() const { return levels.empty() ? bytes.size() : levels.back().end; }
  std::vector<BYTE> bytes;
  size_t pos = 0;
  std::vector<Level> levels;
};
