// A fixed list of names looked up by text: open addressing over a power-of-two slot array at
// least twice the list's length, so that a probe always meets a free slot; a probe is also
// bounded by the slot count, so that no lookup can run on however the table is filled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TUtils {

class NameTable {
 public:
  // names must outlive the table; a name listed twice is found at its first index.
  NameTable(const char* const* names, int count);
  // The name's index in the list, or -1 for a name the list does not hold (or null).
  int find(const char* name) const;
  // The number of slots (a power of two, more than the list's length).
  size_t slotCount() const { return slots_.size(); }

  static uint32_t hash(const char* s);

 private:
  const char* const* names_;
  std::vector<int32_t> slots_;  // index + 1, 0 for a free slot
  size_t mask_ = 0;
};

}  // namespace TUtils
