// The fixed name list's lookup table.
#include "platform/core/engine/nametable.h"

#include <cstring>

namespace TUtils {

uint32_t NameTable::hash(const char* s) {
  uint32_t h = 2166136261u;
  // The cast keeps the hash the same whether plain char is signed or not.
  for (; *s; s++) h = (h ^ static_cast<unsigned char>(*s)) * 16777619u;
  return h;
}

NameTable::NameTable(const char* const* names, int count) : names_(names) {
  // Doubling up to a power of two lets mask_ replace a modulo: 5 names need at least 11 slots and
  // get 16.
  size_t size = 8;
  while (size < 2 * static_cast<size_t>(count > 0 ? count : 0) + 1) size *= 2;
  slots_.assign(size, 0);
  mask_ = size - 1;
  for (int i = 0; i < count; i++) {
    // find already works on the partly filled table, which is why slots_ and mask_ are set first.
    // A repeated name is skipped and keeps its first index.
    if (!names[i] || find(names[i]) >= 0) continue;
    size_t s = hash(names[i]) & mask_;
    while (slots_[s]) s = (s + 1) & mask_;
    slots_[s] = i + 1;
  }
}

int NameTable::find(const char* name) const {
  if (!name) return -1;
  size_t s = hash(name) & mask_;
  // Names are never removed, so a free slot proves that the name is not in the table.
  for (size_t probes = 0; probes < slots_.size() && slots_[s]; probes++, s = (s + 1) & mask_) {
    const int i = slots_[s] - 1;
    if (std::strcmp(names_[i], name) == 0) return i;
  }
  return -1;
}

}  // namespace TUtils
