// Reference-counted UTF-8 strings with copy on write, and bounded C-string helpers.
#pragma once

#include <cstddef>

#include "platform/win32/win32types.h"

namespace TUtils {

// The shared text block of CharString. Its layout (virtual table, data, refcount) and the
// rule that it is resized and destroyed only through its own virtual operations let strings
// cross to the platform libraries, which share the C heap: the block is malloc'ed.
class CharStringBuf {
 public:
  explicit CharStringBuf(int size);
  // Gives the block exactly size bytes (0 frees it); the new block, or null on failure.
  virtual char* resize(int size);
  // Frees the block, then the object.
  virtual ~CharStringBuf();

  CharStringBuf(const CharStringBuf&) = delete;
  CharStringBuf& operator=(const CharStringBuf&) = delete;

  char* data;
  int refcount;  // plain count: a string and its copies stay on one thread at a time
};

// One pointer to a shared buffer, or null (the null string, which differs from an empty
// text only in that ptr() is null). Copies share; a string about to change first makes its
// buffer its own. A buffer whose block could not be allocated reads as the null string.
class CharString {
 public:
  CharString() noexcept : buf_(nullptr) {}
  CharString(std::nullptr_t) noexcept : buf_(nullptr) {}
  CharString(const char* s);
  // At most len characters of s (fewer when s ends first); null for null s or len < 1.
  CharString(const char* s, int len);
  // UTF-16 text, converted to UTF-8.
  CharString(const WCHAR* ws);
  CharString(const CharString& other) noexcept;
  CharString(CharString&& other) noexcept : buf_(other.buf_) { other.buf_ = nullptr; }
  ~CharString() { freeMem(); }

  CharString& operator=(const CharString& other) noexcept;
  CharString& operator=(CharString&& other) noexcept;
  CharString& operator=(const char* s);
  void set(const char* s) { *this = s; }
  // At most len characters of s; the null string for null s or len < 1.
  void assign(const char* s, int len);
  // Drops this handle's reference; the handle is null afterwards.
  void freeMem() noexcept;

  const char* ptr() const { return buf_ ? buf_->data : nullptr; }
  int length() const;
  bool empty() const { return !ptr() || !*ptr(); }
  // The i-th character; 0 for an index outside 0..length or on the null string.
  char operator[](int i) const;
  // The text to change in place up to its current length (the terminator stays); null for
  // the null string.
  char* writableData();

  void append(const char* s);
  void append(const CharString& other) { append(other.ptr()); }
  // At most len characters of s. With len 0 the text is unchanged, but made unique.
  void append(const char* s, int len);
  void append(const WCHAR* ws);
  void append(std::nullptr_t) {}
  void appendNumber(unsigned int n);
  // n < 1 gives the null string; a longer text is filled with fill (when not 0) up to n
  // characters, a shorter one is cut. The current length changes nothing (even sharing).
  void setLength(int n, char fill);

  // Makes the buffer this handle's own with a block of exactly len + 1 bytes, terminated
  // at len (and at 0 when no old text is kept). A sole owner keeps its bytes up to len
  // whatever keepContents says; a shared text is copied only with keepContents.
  void makeUnique(int len, bool keepContents);
  // Copies a shared text into a buffer of its own; a sole owner is left as it is.
  void unshare();

  // The shared buffer (null for the null string), for code that hands strings across.
  CharStringBuf* buffer() const { return buf_; }

 private:
  // True when s points into this string's text (len characters and the terminator).
  bool pointsIntoOwnText(const char* s, int len) const;

  CharStringBuf* buf_;
};

}  // namespace TUtils

// Bounded C-string helpers; counts are signed 32-bit and a size counts the terminator.

// Characters before the terminator, counting at most n; 0 when n < 1.
int stringLengthBounded(const char* s, int n);
// Copies at most size - 1 characters and terminates; returns the characters copied + 1, or
// 0 (writing nothing) when size < 1.
int copyStringBounded(char* dst, const char* src, int size);
// Appends what fits before dst's last byte and terminates; returns the characters appended
// + 1, or 0 (writing nothing) when dst's text already fills size characters.
int appendStringBounded(char* dst, const char* src, int size);
int copyWideStringBounded(WCHAR* dst, const WCHAR* src, int size);
void* fillBytes(void* dst, int value, size_t n);
void* copyBytes(void* dst, const void* src, size_t n);
