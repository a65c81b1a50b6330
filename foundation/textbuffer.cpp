// Growable text buffer.
#include "foundation/textbuffer.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "foundation/memory.h"
#include "foundation/numbertext.h"
#include "platform/win32/crt.h"

namespace TUtils {

namespace {

// Integer division after adding block - 1: with a block of 256, 256 stays 256 and 257 becomes 512.
int64_t roundUp(int64_t n, int64_t block) { return (n + block - 1) / block * block; }

// Factors of 1 or less, and NaN, turn growth off, because the comparison is false for them.
float clampGrowth(float g) { return g > 1.0f ? std::min(g, 1024.0f) : 0.0f; }

// Up to 64 scratch entries on the stack, more on the heap.
template <typename T>
class Scratch {
 public:
  explicit Scratch(int n) : p_(n <= 64 ? stack_ : new T[size_t(n)]) {
    // Only a heap array is handed to the owner; the member array must not be deleted.
    if (p_ != stack_) heap_.reset(p_);
  }
  T& operator[](int i) { return p_[i]; }
  T* get() { return p_; }

 private:
  T stack_[64];
  T* p_;
  AutoArray<T> heap_;
};

}  // namespace

// No block is allocated here. Null data with zero capacity is a regular state, so whatever writes
// text has to grow first.
TextBuffer::TextBuffer(int64_t blockSize_, float growth_)
    : blockSize(std::max<int64_t>(blockSize_, 16)),
      growth(clampGrowth(growth_)),
      capacity(0),
      length(0),
      data(nullptr) {}

TextBuffer::TextBuffer(const char* text, int64_t blockSize_, float growth_) : TextBuffer(blockSize_, growth_) {
  if (text && *text) {
    int64_t n = int64_t(std::strlen(text));
    // One byte is added for the terminator: 255 characters fit a block of 256, but 256 characters
    // need 512.
    capacity = roundUp(n + 1, blockSize);
    data = new char[size_t(capacity)];
    std::memcpy(data, text, size_t(n) + 1);
    length = n;
  }
}

TextBuffer::TextBuffer(const CharString& text, int64_t blockSize_, float growth_)
    : TextBuffer(text.ptr(), blockSize_, growth_) {}

// The copy gets the same capacity, though only the text and its terminator are copied.
TextBuffer::TextBuffer(const TextBuffer& other)
    : blockSize(other.blockSize), growth(other.growth), capacity(0), length(0), data(nullptr) {
  if (other.data) {
    data = new char[size_t(other.capacity)];
    std::memcpy(data, other.data, size_t(other.length) + 1);
    capacity = other.capacity;
    length = other.length;
  }
}

TextBuffer& TextBuffer::operator=(const TextBuffer& other) {
  // Without this test freeMem would destroy the source before it is copied.
  if (this == &other) return *this;
  freeMem();
  if (other.data) {
    blockSize = other.blockSize;
    growth = other.growth;
    data = new char[size_t(other.capacity)];
    std::memcpy(data, other.data, size_t(other.length) + 1);
    capacity = other.capacity;
    length = other.length;
  }
  return *this;
}

void TextBuffer::freeMem() {
  delete[] data;
  data = nullptr;
  capacity = length = 0;
}

// Returns the size in force after the minimum is applied. An existing block keeps its size until
// the next growth.
int64_t TextBuffer::setBlockSize(int64_t size) {
  blockSize = std::max<int64_t>(size, 16);
  return blockSize;
}

void TextBuffer::setGrowth(float g) { growth = clampGrowth(g); }

CharString TextBuffer::toCharString() const {
  if (!data) return CharString();
  if (length == 0) return CharString("");
  return CharString(data, int(std::min<int64_t>(length, INT_MAX)));
}

char* TextBuffer::regrow(int64_t needed) {
  int64_t size = roundUp(needed, blockSize);
  if (growth > 1.0f) {
    // With blocks of 256, growth 2 and capacity 1024, a need of 1025 rounds to 1280, but the
    // target of 2048 wins. With no block yet the target is 0 and the rounded need decides.
    int64_t target = int64_t(double(growth) * double(capacity));
    if (target > size) size = roundUp(target, blockSize);
  }
  char* block = new char[size_t(size)];
  if (data) std::memcpy(block, data, size_t(length));
  block[length] = 0;
  // The old block is returned, not freed, because the text being appended may still be read from
  // it.
  char* old = data;
  data = block;
  capacity = size;
  return old;
}

void TextBuffer::reserve(int64_t needed) {
  if (data && needed <= capacity) return;
  // Frees the old block at once, so pointers into the text are invalid after a growth. Appending
  // from such a pointer has to go through growFor.
  delete[] regrow(needed);
}

// Null means the block stayed where it was. At capacity 256 and length 250, 5 more characters just
// fit with the terminator and 6 force a new block.
char* TextBuffer::growFor(int64_t k) {
  if (data && length + k + 1 <= capacity) return nullptr;
  return regrow(length + k + 1);
}

void TextBuffer::put(const char* s, int64_t n) {
  char* old = growFor(n);
  std::memmove(data + length, s, size_t(n));
  length += n;
  data[length] = 0;
  // Freed only after the copy, since s may point into it; deleting the null of the no-growth case
  // does nothing.
  delete[] old;
}

// From length 10, -3 gives 7, -20 gives 0, 4 gives 4, and 50 leaves the length at 10 with room for
// 50 bytes.
void TextBuffer::setLength(int64_t n) {
  if ((!data && n > 0) || n > capacity) reserve(n);
  if (!data) return;
  if (n < 0)
    length = std::max<int64_t>(length + n, 0);
  else if (n < length)
    length = n;
  data[length] = 0;
}

void TextBuffer::clear() {
  // Makes sure there is a block, so the data pointer is not null afterwards; an existing block is
  // kept for reuse.
  if (!data) reserve(blockSize);
  length = 0;
  data[0] = 0;
}

TextBuffer& TextBuffer::append(const char* text) {
  if (text && *text) put(text, int64_t(std::strlen(text)));
  return *this;
}

TextBuffer& TextBuffer::append(const CharString& text) { return append(text.ptr()); }

TextBuffer& TextBuffer::append(const TextBuffer& other) {
  // Pointer and length are passed by value before anything grows, so a buffer can be appended to
  // itself.
  if (other.data && other.length > 0) put(other.data, other.length);
  return *this;
}

TextBuffer& TextBuffer::append(char c) {
  if (c) put(&c, 1);
  return *this;
}

TextBuffer& TextBuffer::appendRepeated(char c, unsigned count) {
  if (!c || count == 0) return *this;
  // The old block can go at once, because the source is a character value and not a pointer.
  delete[] growFor(count);
  std::memset(data + length, c, count);
  length += count;
  data[length] = 0;
  return *this;
}

TextBuffer& TextBuffer::appendN(const char* s, int n) {
  if (!s || !*s || n < 1) return *this;
  // n is an upper limit; a terminator found earlier ends the copy.
  put(s, int64_t(strnlen(s, size_t(n))));
  return *this;
}

TextBuffer& TextBuffer::appendf(const char* format, ...) {
  if (!format || !*format) return *this;
  va_list args;
  va_start(args, format);
  va_list measure;
  // Measuring uses up an argument list, so it works on a copy and leaves args for the real
  // formatting.
  va_copy(measure, args);
  int n = _vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n > 0) {
    // The old block lives on until the text is formatted: an argument may point into it.
    char* old = growFor(n);
    int written = _vsnprintf(data + length, size_t(capacity - length), format, args);
    if (written > 0) length += written;
    data[length] = 0;
    delete[] old;
  }
  va_end(args);
  return *this;
}

namespace {

// Appends the digits a writer produced, growing for the scratch size as the writers' users
// always do (so a single digit in radix 10 still asks for 34 characters).
template <typename Writer>
void appendDigits(TextBuffer& b, int scratch, int radix, Writer write) {
  if (radix < 2 || radix > 16) return;
  std::vector<char> digits(size_t(scratch) + 1);
  write(digits.data(), scratch + 1);
  // Room is requested for the scratch size, not for the digits: at length 230 and capacity 256, a
  // scratch of 34 asks for 265 bytes and the block becomes 512.
  if (b.getCapacity() == 0 || b.getLength() + scratch + 1 > b.getCapacity()) b.reserve(b.getLength() + scratch + 1);
  b.append(digits.data());
}

}  // namespace

TextBuffer& TextBuffer::appendInt(int value, int radix) {
  appendDigits(*this, 34, radix, [&](char* buf, int size) { i64toa(value, buf, radix, size); });
  return *this;
}

TextBuffer& TextBuffer::appendUInt(unsigned value, int radix) {
  appendDigits(*this, 33, radix, [&](char* buf, int size) { ui64toa(value, buf, radix, size); });
  return *this;
}

TextBuffer& TextBuffer::appendInt64(int64_t value, int radix) {
  appendDigits(*this, 66, radix, [&](char* buf, int size) { i64toa(value, buf, radix, size); });
  return *this;
}

TextBuffer& TextBuffer::appendUInt64(uint64_t value, int radix) {
  appendDigits(*this, 65, radix, [&](char* buf, int size) { ui64toa(value, buf, radix, size); });
  return *this;
}

TextBuffer& TextBuffer::appendJoined(const char* const* items, int count, const char* separator) {
  if (!items || count < 1) return *this;
  int sepLength = separator ? int(std::strlen(separator)) : 0;
  Scratch<int> lengths(count);
  int64_t total = int64_t(count - 1) * sepLength;
  for (int i = 0; i < count; i++) {
    // Lengths are taken before anything is written, because appending overwrites the terminator of
    // an item that lies at the end of this buffer's text.
    lengths[i] = items[i] ? int(strnlen(items[i], INT_MAX)) : 0;
    total += lengths[i];
  }
  // Grown once; the block replaced lives on while the items (which may lie in it) are copied.
  char* old = growFor(total);
  for (int i = 0; i < count; i++) {
    // The room made above covers the whole total, so these calls do not replace the block again.
    // Lengths 2, 0 and 3 with a two-character separator make 9.
    if (lengths[i] > 0) appendN(items[i], lengths[i]);
    if (i < count - 1 && sepLength > 0) appendN(separator, sepLength);
  }
  delete[] old;
  return *this;
}

TextBuffer& TextBuffer::appendJoined(const CharString* items, int count, const char* separator) {
  if (!items || count < 1) return *this;
  // Collects borrowed pointers only; the strings must stay alive until the join returns.
  Scratch<const char*> pointers(count);
  for (int i = 0; i < count; i++) pointers[i] = items[i].ptr();
  return appendJoined(pointers.get(), count, separator);
}

TextBuffer& TextBuffer::join(const Table<const char*>& items, const char* separator) {
  return appendJoined(items.data(), items.count(), separator);
}

TextBuffer& TextBuffer::join(const Table<CharString>& items, const char* separator) {
  return appendJoined(items.data(), items.count(), separator);
}

}  // namespace TUtils
