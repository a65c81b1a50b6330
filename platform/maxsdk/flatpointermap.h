// A map from object pointers to small values in one open-addressed table: linear probing at
// most half full, removal by shifting the following entries back. No allocation per entry and
// one probe run per lookup, for indexes over many host objects (a maker watching every object
// of a scene). Null is not a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

template <class K, class V>
class FlatPointerMap {
 public:
  // The value of key, or null.
  V* find(K key) {
    if (slots_.empty() || !key) return nullptr;
    for (size_t i = home(key);; i = next(i)) {
      if (slots_[i].key == key) return &slots_[i].value;
      if (!slots_[i].key) return nullptr;
    }
  }
  const V* find(K key) const { return const_cast<FlatPointerMap*>(this)->find(key); }
  // The value of key, made from init when key is new (added tells which).
  V& insert(K key, const V& init, bool* added = nullptr) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    size_t i = home(key);
    for (; slots_[i].key; i = next(i)) {
      if (slots_[i].key == key) {
        if (added) *added = false;
        return slots_[i].value;
      }
    }
    slots_[i] = Slot{key, init};
    count_++;
    if (added) *added = true;
    return slots_[i].value;
  }
  // Removes key; false when it is not there.
  bool erase(K key) {
    if (slots_.empty() || !key) return false;
    size_t i = home(key);
    while (slots_[i].key != key) {
      if (!slots_[i].key) return false;
      i = next(i);
    }
    // Entries after the hole that may not stay behind it move into it.
    for (size_t j = next(i);; j = next(j)) {
      if (!slots_[j].key) break;
      const size_t h = home(slots_[j].key);
      // j's entry may fill the hole at i when its home does not lie in (i, j].
      if ((j > i && (h <= i || h > j)) || (j < i && h <= i && h > j)) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = Slot{};
    count_--;
    return true;
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Calls f(key, value) for every entry, in no particular order.
  template <class F>
  void forEach(F&& f) const {
    for (const Slot& s : slots_)
      if (s.key) f(s.key, s.value);
  }
  void clear() {
    slots_.clear();
    slots_.shrink_to_fit();
    count_ = 0;
  }

 private:
  struct Slot {
    K key = nullptr;
    V value{};
  };
  size_t home(K key) const {
    // Objects are at least 16-byte aligned: the low bits carry nothing.
    const uint64_t h = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) >> 4) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & (slots_.size() - 1);
  }
  size_t next(size_t i) const { return (i + 1) & (slots_.size() - 1); }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.resize(old.empty() ? 16 : 2 * old.size());
    count_ = 0;
    for (const Slot& s : old)
      if (s.key) insert(s.key, s.value);
  }

  std::vector<Slot> slots_;  // a power of two in size
  size_t count_ = 0;
};
