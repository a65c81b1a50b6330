// In-memory scene file streams.
#include "platform/maxsdk/saveload.h"

#include <cstring>

// Writes and reads nested chunks in memory, each with a 6-byte little-endian header before its
// data. BeginChunk reserves the length and EndChunk fills it in for the innermost open chunk, so
// the calls must pair up. On reading, the open levels confine OpenChunk and Read to the enclosing
// chunk.
void MemorySave::BeginChunk(USHORT id) {
  bytes.push_back(BYTE(id & 0xFF));
  bytes.push_back(BYTE(id >> 8));
  open.push_back(bytes.size());
  bytes.insert(bytes.end(), 4, 0);
}

void MemorySave::EndChunk() {
  if (open.empty()) return;
  size_t at = open.back();
  open.pop_back();
  // Nested headers count: a chunk holding just a chunk of 3 bytes gets length 9.
  uint32_t len = uint32_t(bytes.size() - at - 4);
  for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = BYTE(len >> (8 * i));
}

IOResult MemorySave::Write(const void* buf, ULONG n, ULONG* nwrit) {
  const auto* p = static_cast<const BYTE*>(buf);
  if (n && !p) return IO_ERROR;
  bytes.insert(bytes.end(), p, p + n);
  if (nwrit) *nwrit = n;
  return IO_OK;
}

MemoryLoad::MemoryLoad(std::vector<BYTE> data) : bytes(std::move(data)) {}

IOResult MemoryLoad::OpenChunk() {
  size_t limit = LimitOfLevel();
  if (pos + 6 > limit) return IO_END;
  USHORT id = USHORT(bytes[pos] | (bytes[pos + 1] << 8));
  uint32_t len = 0;
  for (int i = 0; i < 4; ++i) len |= uint32_t(bytes[pos + 2 + size_t(i)]) << (8 * i);
  // The subtraction cannot wrap, as the check above left at least 6 bytes.
  if (len > limit - pos - 6) return IO_END;
  levels.push_back({pos + 6, pos + 6 + len, id});
  pos += 6;
  return IO_OK;
}

USHORT MemoryLoad::CurChunkID() { return levels.empty() ? 0 : levels.back().id; }

ULONG MemoryLoad::CurChunkLength() { return levels.empty() ? 0 : ULONG(levels.back().end - levels.back().begin); }

IOResult MemoryLoad::CloseChunk() {
  if (levels.empty()) return IO_ERROR;
  // Data left unread, nested chunks included, is skipped.
  pos = levels.back().end;
  levels.pop_back();
  return IO_OK;
}

IOResult MemoryLoad::Read(void* buf, ULONG n, ULONG* nread) {
  size_t limit = LimitOfLevel();
  size_t avail = limit > pos ? limit - pos : 0;
  size_t got = n < avail ? n : avail;
  // A short read still copies and consumes what is left; a null buf skips bytes.
  if (got && buf) std::memcpy(buf, bytes.data() + pos, got);
  pos += got;
  if (nread) *nread = ULONG(got);
  return got == n ? IO_OK : IO_ERROR;
}
