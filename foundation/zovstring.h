// The 8-bit string of the fluid-simulation plug-in's interface, with its bookkeeping in
// front of the characters. The plug-in makes these strings and this program destroys them,
// so the block layout and the use of operator new[] (the shared C heap) are an interface:
//
//   data - 16: capacity (int32, characters that fit before the block's last byte)
//   data - 12: length (int32)
//   data -  8: UTF-16 copy made by wide(), or null
//   data     : the text, zero-terminated at length; the block is 16 + capacity + 1 bytes
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "foundation/debugprint.h"
#include "platform/win32/win32types.h"

class ZovString {
 public:
  ZovString();
  ZovString(const char* s);
  ZovString(const WCHAR* ws);
  ZovString(const ZovString& other);
  ~ZovString();
  ZovString& operator=(const ZovString& other);
  // printf-style construction (a constructor of the same arguments could not be told
  // apart from the text constructor).
  static ZovString formatted(const char* fmt, ...) TK_PRINTF_FORMAT(1, 2);

  // Makes room for n characters with about an eighth spare (a block of
  // n + 17 + (n + 17) / 8 bytes); nothing when n is below the capacity. Never shrinks.
  // Throws TUtils::ExceptionMsg when the block would exceed the 32-bit sizes.
  void reserve(int n);
  int capacity() const { return header()->capacity; }
  int length() const { return header()->length; }

  const char* c_str() const { return data_; }
  // A UTF-16 copy of the text owned by the string, valid until the next call or the end
  // of the string.
  const WCHAR* wide();

  void assign(const char* s);
  void assign(const WCHAR* ws);
  void append(const char* s);
  void append(const ZovString& other);
  void append(const WCHAR* ws);
  void appendChar(char c);
  void format(const char* fmt, ...) TK_PRINTF_FORMAT(2, 3);
  void formatV(const char* fmt, va_list args);

  // Terminates at n (-1: at the first terminator); n is kept within the block.
  void setLength(int n);
  // Cuts to n characters when n < length (n below 0 counts as 0).
  void truncate(int n);
  void removeLast();
  // Removes the n + 1 characters pos..pos + n (clipped at the end).
  void erase(int pos, int n);
  // Inserts c before position pos (clamped to the text).
  void insertChar(int pos, char c);
  // Cuts before the first c, when there is one.
  void truncateAt(char c);
  // Remove characters whose value as a signed byte is at most 32: blanks, control
  // characters and every byte of 128 or more. trimRight keeps one character of a text
  // that has none above 32.
  void trimLeft();
  void trimRight();
  void toLower();
  void toUpper();
  // Replaces non-overlapping occurrences from the start; returns their number (0 for a null
  // or empty what or a null with).
  int replaceAll(const char* what, const char* with);

  bool equals(const char* s) const;
  int find(const char* s, int from) const;
  int findChar(char c, int from) const;
  int findLastChar(char c) const;
  char lastChar() const;
  WCHAR lastWideChar();
  bool startsWith(const ZovString& prefix) const;
  ZovString substring(int pos, int n) const;
  ZovString left(int n) const { return substring(0, n); }
  ZovString right(int n) const { return substring(length() - n, n); }
  ZovString mid(int pos) const { return substring(pos, length() - pos); }

  // File form: the length as 4-byte little-endian signed integer, then the bytes.
  bool write(FILE* f) const;
  // Reads the file form; a negative length reads as the empty text. On a short file the
  // text is left empty and the result is false. Memory grows with the bytes actually read,
  // so a damaged length cannot ask for more than the file holds.
  bool read(FILE* f);

 private:
  struct Header {
    int32_t capacity;
    int32_t length;
    WCHAR* wide;
  };
  static_assert(sizeof(Header) == 16, "the header is 16 bytes in front of the text");

  Header* header() const { return reinterpret_cast<Header*>(data_ - sizeof(Header)); }
  // Replaces the text with n characters of s (s may point into this string).
  void setText(const char* s, int64_t n);
  void appendBytes(const char* s, int64_t n);
  void ensureRoom(int64_t n);
  bool ownsPointer(const char* p) const;

  char* data_;
};

ZovString operator+(const char* a, const ZovString& b);
ZovString operator+(const ZovString& a, const ZovString& b);
ZovString operator+(const ZovString& a, const char* b);
