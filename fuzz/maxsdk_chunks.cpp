// Fuzzes the host's chunk stream reader and the exclusion-list load that walks it.
#include <cstdint>
#include <vector>

#include "platform/maxsdk/node.h"
#include "platform/maxsdk/saveload.h"

namespace {
// Walks every chunk, nested ones included, reading each in small pieces.
int walk(ILoad& in, int depth) {
  int seen = 0;
  while (depth < 8 && in.OpenChunk() == IO_OK) {
    ++seen;
    ULONG len = in.CurChunkLength();
    if (depth % 2 == 0) seen += walk(in, depth + 1);  // even levels read their data as nested chunks
    BYTE buf[7];
    ULONG got = 0;
    ULONG total = 0;
    while (in.Read(buf, sizeof buf, &got) == IO_OK) total += got;
    total += got;
    if (total > len) __builtin_trap();  // never more than the chunk holds
    in.CloseChunk();
  }
  return seen;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<BYTE> bytes(data, data + size);
  MemoryLoad chunks(bytes);
  walk(chunks, 0);
  MemoryLoad list(bytes);
  ExclList excl;
  excl.Load(&list);
  // Handles that name no node read as null.
  for (int i = 0; i < excl.Count(); ++i)
    if (excl[i] && excl[i]->GetHandle() == 0) __builtin_trap();
  return 0;
}
