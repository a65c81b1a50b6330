// Host text: MCHAR is a UTF-16 unit (3ds Max 2013 is a Unicode host), MSTR/WStr/TSTR its string class.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/maxsdk/maxtypes.h"

typedef char16_t MCHAR;
#define _M(x) u##x

// Length of a terminated UTF-16 text; 0 for null.
size_t mstrlen(const MCHAR* s);
// Host-style string: always terminated, data() never null.
class WStr : public MaxHeapOperators {
 public:
  WStr() = default;
  WStr(const MCHAR* s) : text(s ? s : u"") {}
  WStr(const MCHAR* s, size_t n) : text(s ? std::u16string(s, n) : std::u16string()) {}
  WStr(std::u16string_view s) : text(s) {}
  WStr(const std::u16string& s) : text(s) {}
  // Converts from UTF-8 (invalid bytes become U+FFFD).
  static WStr FromUTF8(const char* s);
  static WStr FromUTF8(const std::string& s) { return FromUTF8(s.c_str()); }

  const MCHAR* data() const { return text.c_str(); }
  MCHAR* dataForWrite() { return text.data(); }
  operator const MCHAR*() const { return text.c_str(); }
  int Length() const { return int(text.size()); }
  int length() const { return Length(); }
  bool isNull() const { return text.empty(); }
  void Resize(int n) { text.resize(n < 0 ? 0 : size_t(n)); }
  WStr Substr(int start, int n) const;
  int first(MCHAR c) const;  // index or -1
  int last(MCHAR c) const;
  void toUpper();
  void toLower();
  WStr& Append(const WStr& s) {
    text += s.text;
    return *this;
  }
  WStr& operator+=(const WStr& s) {
    text += s.text;
    return *this;
  }
  WStr& operator+=(MCHAR c) {
    text += c;
    return *this;
  }
  WStr operator+(const WStr& s) const { return WStr(text + s.text); }
  MCHAR& operator[](int i) { return text[size_t(i)]; }
  MCHAR operator[](int i) const { return text[size_t(i)]; }
  bool operator==(const WStr& s) const { return text == s.text; }
  bool operator!=(const WStr& s) const { return text != s.text; }
  bool operator==(const MCHAR* s) const { return text == (s ? s : u""); }
  bool operator<(const WStr& s) const { return text < s.text; }
  // Case-insensitive (ASCII) comparison, as the host's key lookups use.
  int icompare(const WStr& s) const;
  std::string ToUTF8() const;
  const std::u16string& str() const { return text; }

 private:
  std::u16string text;
};

typedef WStr MSTR;
typedef WStr TSTR;
