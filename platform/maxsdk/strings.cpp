// Host text: UTF-8 conversion and the small string operations.
#include "platform/maxsdk/strings.h"

#include <algorithm>

size_t mstrlen(const MCHAR* s) {
  size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

WStr WStr::FromUTF8(const char* s) {
  std::u16string out;
  if (!s) return WStr();
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    // The lead byte gives the number of continuation bytes in need, and its marker bits are masked
    // off to leave the top bits of the code point.
    uint32_t c = *p, need = 0;
    if (c < 0x80)
      need = 0;
    else if ((c & 0xE0) == 0xC0) {
      c &= 0x1F;
      need = 1;
    } else if ((c & 0xF0) == 0xE0) {
      c &= 0x0F;
      need = 2;
    } else if ((c & 0xF8) == 0xF0) {
      c &= 0x07;
      need = 3;
    } else {
      out += u'\xFFFD';
      ++p;
      continue;
    }
    ++p;
    bool bad = false;
    for (uint32_t i = 0; i < need; ++i) {
      // The terminating zero is no continuation byte either, so a sequence cut off at the end of
      // the text stops here without reading past it.
      if ((*p & 0xC0) != 0x80) {
        bad = true;
        break;
      }
      c = (c << 6) | (*p++ & 0x3F);
    }
    if (bad || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      // The byte that broke the sequence has not been consumed and is decoded afresh: E2 82 41
      // gives U+FFFD and then 'A'.
      out += u'\xFFFD';
      continue;
    }
    if (c >= 0x10000) {
      // Splits the code point into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits 0x3D
      // give D83D and whose low ten bits 0x200 give DE00.
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return WStr(out);
}

std::string WStr::ToUTF8() const {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      // The low surrogate is already part of c, so it is stepped over; otherwise it would come out
      // again as a lone one.
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // lone surrogate
    }
    if (c < 0x80)
      out += char(c);
    else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

WStr WStr::Substr(int start, int n) const {
  // A negative start moves to 0 without shortening n, so Substr(-2, 3) gives the first three
  // units. An n beyond the end is cut to what is left.
  if (start < 0) start = 0;
  if (size_t(start) >= text.size() || n <= 0) return WStr();
  return WStr(text.substr(size_t(start), size_t(n)));
}

int WStr::first(MCHAR c) const {
  size_t i = text.find(c);
  return i == std::u16string::npos ? -1 : int(i);
}

int WStr::last(MCHAR c) const {
  size_t i = text.rfind(c);
  return i == std::u16string::npos ? -1 : int(i);
}

void WStr::toUpper() {
  // Only a to z change; accented and other non-ASCII letters stay as they are.
  for (auto& c : text)
    if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
}

void WStr::toLower() {
  for (auto& c : text)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
}

int WStr::icompare(const WStr& s) const {
  // Folding to lower case also fixes the order against punctuation: '_' (0x5F) sorts before every
  // letter.
  auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
  size_t n = std::min(text.size(), s.text.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t a = fold(text[i]), b = fold(s.text[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  // With an equal common part the shorter text comes first, so "Ab" against "abc" gives -1.
  return text.size() == s.text.size() ? 0 : (text.size() < s.text.size() ? -1 : 1);
}
