// Host containers: Tab<T> (a pointer to {count, capacity, elements}), BitArray, MaxSDK::Array<T>,
// and the host exceptions their bounds checks throw.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/maxsdk/maxtypes.h"

namespace MaxSDK {
namespace Util {

// Base of the exceptions the host SDK throws; what() gives the host's message.
class MaxException : public std::exception {
 public:
  explicit MaxException(const char* message) : msg(message ? message : "") {}
  const char* what() const noexcept override { return msg.c_str(); }
  const char* GetMessage() const { return msg.c_str(); }

 private:
  std::string msg;
};

class OutOfRangeException : public MaxException {
 public:
  using MaxException::MaxException;
};

}  // namespace Util
}  // namespace MaxSDK

#define TAB_OUT_OF_RANGE_TEXT "Invalid index passed into a Max SDK Tab::operator[]"
#define ARRAY_OUT_OF_RANGE_TEXT "Argument index out of bounds, passed into a MaxSDK::Array::operator[]"

// The header a Tab points to; elements follow it.
struct TabHeader {
  int32_t count;
  int32_t capacity;
};

// A table of plain values. One pointer wide; the storage is {int32 count; int32 capacity; T[]} on the
// C heap, as values handed through function-published interfaces expect.
template <class T>
class Tab : public MaxHeapOperators {
  static_assert(std::is_trivially_copyable_v<T>, "Tab holds plain values only");

 public:
  Tab() = default;
  Tab(const Tab& o) { *this = o; }
  ~Tab() { std::free(th); }
  Tab& operator=(const Tab& o) {
    if (this == &o) return *this;
    SetCount(o.Count());
    if (o.Count()) std::memcpy(Addr(0), o.Addr(0), sizeof(T) * size_t(o.Count()));
    return *this;
  }

  int Count() const { return th ? th->count : 0; }
  int Capacity() const { return th ? th->capacity : 0; }
  bool empty() const { return Count() == 0; }
  void ZeroCount() {
    if (th) th->count = 0;
  }
  // New elements are zero-filled.
  void SetCount(int n, BOOL resize = TRUE) {
    if (n < 0) n = 0;
    int old = Count();
    if (n > Capacity() || (resize && n < Capacity() && n == 0)) Realloc(n);
    if (!th) return;
    if (n > old) std::memset(static_cast<void*>(Data() + old), 0, sizeof(T) * size_t(n - old));
    th->count = n;
  }
  // Appends num elements (null el appends zeros); extra is spare capacity. Returns the first new index.
  int Append(int num, const T* el, int extra = 0) {
    int at = Count();
    Grow(at + num, extra);
    if (num > 0) {
      if (el)
        std::memcpy(static_cast<void*>(Data() + at), el, sizeof(T) * size_t(num));
      else
        std::memset(static_cast<void*>(Data() + at), 0, sizeof(T) * size_t(num));
      th->count = at + num;
    }
    return at;
  }
  int Insert(int at, int num, const T* el) {
    int n = Count();
    if (at < 0 || at > n) throw MaxSDK::Util::OutOfRangeException(TAB_OUT_OF_RANGE_TEXT);
    Grow(n + num, 0);
    if (num <= 0) return at;
    std::memmove(static_cast<void*>(Data() + at + num), Data() + at, sizeof(T) * size_t(n - at));
    if (el)
      std::memcpy(static_cast<void*>(Data() + at), el, sizeof(T) * size_t(num));
    else
      std::memset(static_cast<void*>(Data() + at), 0, sizeof(T) * size_t(num));
    th->count = n + num;
    return at;
  }
  // Deletes num elements from start; returns the new count.
  int Delete(int start, int num) {
    int n = Count();
    if (start < 0 || num < 0 || start + num > n) return n;
    std::memmove(static_cast<void*>(Data() + start), Data() + start + num, sizeof(T) * size_t(n - start - num));
    th->count = n - num;
    return th->count;
  }
  void Resize(int capacity) {
    if (capacity >= Count()) Realloc(capacity);
  }
  void Shrink() { Realloc(Count()); }
  T& operator[](int i) {
    Check(i);
    return Data()[i];
  }
  const T& operator[](int i) const {
    Check(i);
    return Data()[i];
  }
  T* Addr(int i) {
    Check(i);
    return Data() + i;
  }
  const T* Addr(int i) const {
    Check(i);
    return Data() + i;
  }
  // Index of the first element equal to v, or -1.
  int IndexOf(const T& v) const {
    for (int i = 0; i < Count(); ++i)
      if (std::memcmp(&Data()[i], &v, sizeof(T)) == 0) return i;
    return -1;
  }
  // The raw header, as an FPValue's Tab pointer reaches it.
  const TabHeader* Header() const { return th; }

 private:
  T* Data() const { return reinterpret_cast<T*>(reinterpret_cast<char*>(th) + HeaderBytes()); }
  static constexpr size_t HeaderBytes() { return (sizeof(TabHeader) + alignof(T) - 1) / alignof(T) * alignof(T); }
  void Check(int i) const {
    if (i < 0 || i >= Count()) throw MaxSDK::Util::OutOfRangeException(TAB_OUT_OF_RANGE_TEXT);
  }
  void Grow(int need, int extra) {
    if (need > Capacity()) Realloc(need + (extra > 0 ? extra : 0));
  }
  void Realloc(int capacity) {
    if (capacity <= 0) {
      std::free(th);
      th = nullptr;
      return;
    }
    void* p = std::realloc(th, HeaderBytes() + sizeof(T) * size_t(capacity));
    if (!p) throw std::bad_alloc();
    bool fresh = th == nullptr;
    th = static_cast<TabHeader*>(p);
    if (fresh) th->count = 0;
    th->capacity = capacity;
  }

  TabHeader* th = nullptr;
};

// A fixed-size set of bits (mapping requirements, face selections).
class BitArray : public MaxHeapOperators {
 public:
  BitArray() = default;
  explicit BitArray(int n) { SetSize(n); }
  int GetSize() const { return int(bits.size()); }
  void SetSize(int n, int save = 0) {
    if (!save)
      bits.assign(size_t(n < 0 ? 0 : n), false);
    else
      bits.resize(size_t(n < 0 ? 0 : n), false);
  }
  void Set(int i) {
    if (In(i)) bits[size_t(i)] = true;
  }
  void Set(int i, int v) {
    if (In(i)) bits[size_t(i)] = v != 0;
  }
  void Clear(int i) {
    if (In(i)) bits[size_t(i)] = false;
  }
  void SetAll() { bits.assign(bits.size(), true); }
  void ClearAll() { bits.assign(bits.size(), false); }
  int operator[](int i) const { return In(i) && bits[size_t(i)] ? 1 : 0; }
  int NumberSet() const {
    int n = 0;
    for (bool b : bits) n += b;
    return n;
  }
  bool IsEmpty() const { return NumberSet() == 0; }
  bool operator==(const BitArray& o) const { return bits == o.bits; }

 private:
  bool In(int i) const { return i >= 0 && size_t(i) < bits.size(); }
  std::vector<bool> bits;
};

namespace MaxSDK {
// The host's growable array with a checked operator[].
template <class T>
class Array : public MaxHeapOperators {
 public:
  Array() = default;
  explicit Array(size_t n, const T& v = T()) : items(n, v) {}
  size_t length() const { return items.size(); }
  bool isEmpty() const { return items.empty(); }
  Array& append(const T& v) {
    items.push_back(v);
    return *this;
  }
  void setLengthUsed(size_t n, const T& v = T()) { items.resize(n, v); }
  void removeAll() { items.clear(); }
  T& operator[](size_t i) {
    Check(i);
    return items[i];
  }
  const T& operator[](size_t i) const {
    Check(i);
    return items[i];
  }
  const T* asArrayPtr() const { return items.data(); }
  T* asArrayPtr() { return items.data(); }

 private:
  void Check(size_t i) const {
    if (i >= items.size()) throw MaxSDK::Util::OutOfRangeException(ARRAY_OUT_OF_RANGE_TEXT);
  }
  std::vector<T> items;
};
}  // namespace MaxSDK
