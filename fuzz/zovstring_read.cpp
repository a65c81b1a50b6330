// Fuzzes the file form reader of the fluid-simulation plug-in's byte string.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foundation/zovstring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!f) return 0;
  ZovString s;
  while (s.read(f)) {
    // Use what was read so that the reading cannot be optimised away.
    if (s.length() > 0 && s.c_str()[s.length()] != 0) __builtin_trap();
    s.replaceAll("a", "bb");
    s.trimRight();
  }
  fclose(f);
  return 0;
}
