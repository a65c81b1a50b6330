// Reference-counted strings and bounded C-string helpers.
#include "foundation/charstring.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/utf.h"

namespace TUtils {

// Keeps text in counted blocks that strings share until one of them changes. Copying a CharString
// only raises the count; the changing methods go through makeUnique or unshare, which leave the
// string as sole owner of its block. A string with no block has null text, which differs from an
// empty text, and a block whose allocation failed has null data, so that is tested before writing.
// Source text lying inside the string itself is copied aside first, because resizing may move or
// free it. The bounded helpers at the end also work on plain arrays.
CharStringBuf::CharStringBuf(int size) : data(nullptr), refcount(1) { resize(size); }

char* CharStringBuf::resize(int size) {
  if (size <= 0) {
    std::free(data);
    data = nullptr;
    return nullptr;
  }
  // Realloc keeps the old text up to the smaller size; a fresh malloc leaves the bytes unset, so
  // the caller must terminate them.
  char* block = static_cast<char*>(data ? std::realloc(data, size_t(size)) : std::malloc(size_t(size)));
  // A failed realloc leaves the old block allocated; free it so that data (null) owns nothing.
  if (!block) std::free(data);
  data = block;
  return data;
}

CharStringBuf::~CharStringBuf() {
  std::free(data);
  data = nullptr;
  refcount = 0;
}

namespace {

// A private copy of a text that lies inside the string about to change (s.append(s.ptr())).
class TextCopy {
 public:
  TextCopy(const char* s, size_t n) {
    // Up to 255 characters fit on the stack with their terminator; 256 go to the heap.
    char* p = n < sizeof small_ ? small_ : (big_.reset(new char[n + 1]), big_.get());
    std::memcpy(p, s, n);
    p[n] = 0;
    text_ = p;
  }
  const char* get() const { return text_; }

 private:
  char small_[256];
  std::unique_ptr<char[]> big_;
  // May point into small_, so the object must stay where it was built.
  const char* text_;
};

// UTF-8 form of a UTF-16 text: measured, then converted on the stack (heap when long).
class Utf8Text {
 public:
  explicit Utf8Text(const WCHAR* ws) {
    int n = utf16ToUtf8(ws, nullptr, 0) + 2;
    char* p = n <= int(sizeof small_) ? small_ : (big_.reset(new char[size_t(n)]), big_.get());
    utf16ToUtf8(ws, p, n);
    text_ = p;
  }
  const char* get() const { return text_; }

 private:
  char small_[512];
  std::unique_ptr<char[]> big_;
  const char* text_;
};

}  // namespace

CharString::CharString(const char* s) : buf_(nullptr) {
  if (!s) return;
  size_t n = std::strlen(s);
  buf_ = new CharStringBuf(int(n + 1));
  if (buf_->data) std::memcpy(buf_->data, s, n + 1);
}

// buf_ must be null first, since assign reads it to decide what to release or resize.
CharString::CharString(const char* s, int len) : buf_(nullptr) { assign(s, len); }

CharString::CharString(const WCHAR* ws) : buf_(nullptr) {
  if (!ws) return;
  Utf8Text text(ws);
  *this = text.get();
}

CharString::CharString(const CharString& other) noexcept : buf_(other.buf_) {
  if (buf_) ++buf_->refcount;
}

CharString& CharString::operator=(const CharString& other) noexcept {
  // Covers self-assignment too, where freeMem could delete the very block about to be shared.
  if (buf_ == other.buf_) return *this;
  freeMem();
  buf_ = other.buf_;
  if (buf_) ++buf_->refcount;
  return *this;
}

CharString& CharString::operator=(CharString&& other) noexcept {
  if (this != &other) {
    freeMem();
    buf_ = other.buf_;
    other.buf_ = nullptr;
  }
  return *this;
}

CharString& CharString::operator=(const char* s) {
  if (!s) {
    freeMem();
    return *this;
  }
  if (buf_ && s == buf_->data) return *this;
  size_t n = std::strlen(s);
  // A tail of the own text, such as ptr() + 3, would dangle once makeUnique resizes the block. The
  // copy lies outside it, so the nested call takes the direct path.
  if (pointsIntoOwnText(s, length())) {
    TextCopy copy(s, n);
    return *this = copy.get();
  }
  makeUnique(int(n), false);
  if (buf_->data) std::memcpy(buf_->data, s, n + 1);
  return *this;
}

void CharString::assign(const char* s, int len) {
  if (!s || len < 1) {
    freeMem();
    return;
  }
  // len is a limit, not a promise: for "ab" and len 10, n is 2 while the block gets 11 bytes. For
  // "abcdef" and len 3, the text becomes "abc".
  size_t n = size_t(stringLengthBounded(s, len));
  if (pointsIntoOwnText(s, length())) {
    TextCopy copy(s, n);
    assign(copy.get(), len);
    return;
  }
  makeUnique(len, false);
  if (!buf_->data) return;
  std::memcpy(buf_->data, s, n);
  buf_->data[n] = 0;
}

void CharString::freeMem() noexcept {
  if (!buf_) return;
  // Other owners keep the block; the last one deletes it.
  if (--buf_->refcount <= 0) delete buf_;
  buf_ = nullptr;
}

int CharString::length() const {
  const char* p = ptr();
  return p ? int(std::strlen(p)) : 0;
}

char CharString::operator[](int i) const {
  const char* p = ptr();
  if (!p || i < 0) return 0;
  // Past the terminator there is nothing of this text to read.
  if (std::memchr(p, 0, size_t(i)) != nullptr) return 0;
  return p[i];
}

char* CharString::writableData() {
  if (!buf_) return nullptr;
  // Detaches first so that writes do not show in other strings. A copy made later shares the block
  // again, so an older pointer then writes into both.
  unshare();
  return buf_->data;
}

void CharString::append(const char* s) {
  if (!s) return;
  if (!buf_) {
    *this = s;
    return;
  }
  size_t m = std::strlen(s);
  int l = length();
  if (pointsIntoOwnText(s, l)) {
    TextCopy copy(s, m);
    append(copy.get());
    return;
  }
  // The block is sized to the exact new length, with no spare room, so each append resizes or
  // copies it.
  makeUnique(l + int(m), true);
  if (buf_->data) appendStringBounded(buf_->data, s, l + int(m) + 1);
}

void CharString::append(const char* s, int len) {
  if (!s) return;
  if (len < 0) len = 0;
  if (!buf_) {
    if (len > 0) assign(s, len);
    return;
  }
  size_t n = size_t(stringLengthBounded(s, len));
  int l = length();
  if (pointsIntoOwnText(s, l)) {
    TextCopy copy(s, n);
    append(copy.get(), len);
    return;
  }
  makeUnique(l + len, true);
  if (!buf_->data) return;
  std::memcpy(buf_->data + l, s, n);
  buf_->data[size_t(l) + n] = 0;
}

void CharString::append(const WCHAR* ws) {
  if (!ws) return;
  Utf8Text text(ws);
  append(text.get());
}

void CharString::appendNumber(unsigned int n) {
  // Digits from the end: names get a number each, and formatting through printf costs more
  // than the rest of making the name.
  char text[16];
  // Filled backwards: the largest 32-bit value needs 10 digits and a terminator, 11 of the 16
  // bytes.
  char* p = text + sizeof text;
  *--p = 0;
  // Testing after the first digit makes 0 come out as "0". For 407 the digits are stored as 7, 0,
  // 4, each in front of the last.
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n);
  append(p);
}

void CharString::setLength(int n, char fill) {
  if (n < 1) {
    freeMem();
    return;
  }
  int old = length();
  if (n == old) return;
  makeUnique(n, true);
  if (!buf_->data) return;
  // "ab" set to 5 with fill 'x' becomes "abxxx". With fill 0 only the room grows: the old
  // terminator stays and length() is still 2.
  if (n > old && fill) std::memset(buf_->data + old, fill, size_t(n - old));
  buf_->data[n] = 0;
}

// Afterwards buf_ is non-null, owned by this string alone and sized for len characters and a
// terminator, though its data is null if the allocation failed. keepContents matters only for a
// shared block; a sole owner's resize keeps the text anyway.
void CharString::makeUnique(int len, bool keepContents) {
  if (len < 0) len = 0;
  if (!buf_) {
    buf_ = new CharStringBuf(len + 1);
    if (buf_->data) buf_->data[0] = buf_->data[len] = 0;
    return;
  }
  if (buf_->refcount < 2) {
    bool hadText = buf_->data != nullptr;
    if (buf_->resize(len + 1)) {
      // A block that had no data is new memory, so it needs a terminator at the front to read as
      // empty.
      if (!hadText) buf_->data[0] = 0;
      buf_->data[len] = 0;
    }
    return;
  }
  CharStringBuf* fresh = new CharStringBuf(len + 1);
  if (fresh->data) {
    size_t kept = keepContents && buf_->data ? size_t(stringLengthBounded(buf_->data, len)) : 0;
    std::memcpy(fresh->data, buf_->data, kept);
    fresh->data[kept] = 0;
    fresh->data[len] = 0;
  }
  // At least one other owner remains, so the count cannot reach 0 here.
  --buf_->refcount;
  buf_ = fresh;
}

void CharString::unshare() {
  if (!buf_ || buf_->refcount < 2) return;
  int l = length();
  CharStringBuf* fresh = new CharStringBuf(l + 2);
  if (fresh->data) {
    if (buf_->data) std::memcpy(fresh->data, buf_->data, size_t(l));
    fresh->data[l] = 0;
  }
  --buf_->refcount;
  buf_ = fresh;
}

bool CharString::pointsIntoOwnText(const char* s, int len) const {
  const char* p = ptr();
  if (!p) return false;
  auto a = reinterpret_cast<uintptr_t>(s), b = reinterpret_cast<uintptr_t>(p);
  // The terminator's address counts as inside, since it belongs to the block too. Integers are
  // compared because ordering pointers into unrelated blocks is not defined by the language.
  return a >= b && a <= b + uintptr_t(len);
}

}  // namespace TUtils

int stringLengthBounded(const char* s, int n) {
  if (!s || n < 1) return 0;
  return int(strnlen(s, size_t(n)));
}

int copyStringBounded(char* dst, const char* src, int size) {
  if (size < 1) return 0;
  // size includes the terminator, and so does the result: "hello" with size 4 stores "hel" and
  // returns 4. A null src stores an empty text and returns 1.
  int n = stringLengthBounded(src, size - 1);
  if (n) std::memcpy(dst, src, size_t(n));
  dst[n] = 0;
  return n + 1;
}

int appendStringBounded(char* dst, const char* src, int size) {
  int end = stringLengthBounded(dst, size);
  // No terminator within size means there is no text to extend; dst is left alone.
  if (end >= size) return 0;
  int n = stringLengthBounded(src, size - 1 - end);
  if (n) std::memcpy(dst + end, src, size_t(n));
  dst[end + n] = 0;
  // Counts the added characters and the terminator, not the whole text: "cdef" onto "ab" with size
  // 5 gives "abcd" and returns 3.
  return n + 1;
}

int copyWideStringBounded(WCHAR* dst, const WCHAR* src, int size) {
  if (size < 1) return 0;
  int n = 0;
  if (src)
    while (n < size - 1 && src[n]) ++n;
  // size and n count WCHAR units, hence the multiplication for the byte count.
  if (n) std::memcpy(dst, src, size_t(n) * sizeof(WCHAR));
  dst[n] = 0;
  return n + 1;
}

void* fillBytes(void* dst, int value, size_t n) { return std::memset(dst, value, n); }

// Memmove, so the two ranges may overlap.
void* copyBytes(void* dst, const void* src, size_t n) { return std::memmove(dst, src, n); }
