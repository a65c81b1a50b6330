// UTF-8 and UTF-16 conversion with byte escapes.
#include "foundation/utf.h"

#include <cstdint>
#include <memory>

#include "platform/win32/crt.h"

namespace TUtils {

namespace {

// Largest code point written as one byte (entry 0) and with k continuation bytes (entry k).
const uint32_t kSequenceLimits[7] = {0x7F, 0x7FF, 0xFFFF, 0x1FFFFF, 0x3FFFFFF, 0x7FFFFFFF, 0xFFFFFFFF};

const uint32_t kEscapeFirst = 0x100000;
const uint32_t kEscapeLast = 0x1000FF;

inline bool isEscape(uint64_t cp) { return cp >= kEscapeFirst && cp <= kEscapeLast; }

inline int leadingOnes(uint8_t b) {
  int n = 0;
  while (n < 8 && (b & (0x80 >> n))) ++n;
  return n;
}

// Both converters are one pass; Write false only measures (the stores compiled out).
template <bool Write>
int toUtf8(const WCHAR* src, char* dst, int dstSize) {
  int count = 0;
  const WCHAR* p = src;
  while (*p) {
    if (Write && count >= dstSize) return count;
    uint32_t cp = *p++;
    if (cp < 0x80) {
      if (Write) dst[count] = char(cp);
      ++count;
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF && *p >= 0xDC00 && *p <= 0xDFFF) {
      cp = 0x10000 + (cp - 0xD800) * 0x400 + (uint32_t(*p) - 0xDC00);
      ++p;
    }
    if (isEscape(cp)) {
      if (Write) dst[count] = char(cp - kEscapeFirst);
      ++count;
      continue;
    }
    int k = 1;
    while (cp > kSequenceLimits[k]) ++k;
    if (Write) {
      if (count + k >= dstSize) {
        if (count < dstSize) dst[count] = 0;
        return count;
      }
      // Lead byte: k + 1 one bits, a zero bit, the high bits; then 6 bits per byte.
      dst[count] = char((0xFF00u >> (k + 1)) | (cp >> (6 * k)));
      for (int i = 1; i <= k; ++i) dst[count + i] = char(0x80 | ((cp >> (6 * (k - i))) & 0x3F));
    }
    count += k + 1;
  }
  if (Write && count < dstSize) dst[count] = 0;
  return count;
}

template <bool Write>
int toUtf16(const char* src, WCHAR* dst, int dstSize) {
  int count = 0;
  // Set after an encoded lone high surrogate: an encoded low surrogate right after it would
  // pair with it in UTF-16 and come back as another character, so that one is escaped.
  bool afterHigh = false;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(src);
  while (*p) {
    if (Write && count >= dstSize) return count;
    uint8_t lead = *p;
    if (lead < 0x80) {
      if (Write) dst[count] = WCHAR(lead);
      ++count;
      ++p;
      afterHigh = false;
      continue;
    }
    const uint8_t* start = p++;
    int n = leadingOnes(lead);
    bool valid = false;
    uint64_t cp = 0;
    if (n >= 2) {
      cp = lead & (0x3F >> (n - 1));
      int got = 0;
      // A byte that is not 10xxxxxx (the terminator included) ends the sequence unread.
      while (got < n - 1 && (*p & 0xC0) == 0x80) {
        cp = cp * 64 + (*p++ & 0x3F);
        ++got;
      }
      valid = got == n - 1 && cp > kSequenceLimits[n - 2] && !isEscape(cp) && cp < 0x110000;
      if (afterHigh && cp >= 0xDC00 && cp <= 0xDFFF) valid = false;
    }
    afterHigh = valid && cp >= 0xD800 && cp <= 0xDBFF;
    if (valid && cp < 0x10000) {
      if (Write) dst[count] = WCHAR(cp);
      ++count;
      continue;
    }
    if (valid) {
      if (Write) {
        if (count + 2 >= dstSize) {
          dst[count] = 0;
          return count;
        }
        dst[count] = WCHAR(0xD800 + ((cp - 0x10000) >> 10));
        dst[count + 1] = WCHAR(0xDC00 + (cp & 0x3FF));
      }
      count += 2;
      continue;
    }
    // Every byte read for the invalid sequence becomes its escape pair, in order.
    for (const uint8_t* b = start; b < p; ++b) {
      if (Write) {
        if (count + 2 >= dstSize) {
          dst[count] = 0;
          return count;
        }
        dst[count] = WCHAR(0xDBC0);
        dst[count + 1] = WCHAR(0xDC00 + *b);
      }
      count += 2;
    }
  }
  if (Write && count < dstSize) dst[count] = 0;
  return count;
}

}  // namespace

int utf16ToUtf8(const WCHAR* src, char* dst, int dstSize) {
  return dst ? toUtf8<true>(src, dst, dstSize) : toUtf8<false>(src, nullptr, 0);
}

int utf8ToUtf16(const char* src, WCHAR* dst, int dstSize) {
  return dst ? toUtf16<true>(src, dst, dstSize) : toUtf16<false>(src, nullptr, 0);
}

namespace {

// A wide copy of a UTF-8 text: on the stack when short, on the heap otherwise, so a long
// path cannot overflow the stack.
class WideText {
 public:
  explicit WideText(const char* s) {
    int n = utf8ToUtf16(s, nullptr, 0) + 2;
    if (n > int(sizeof small_ / sizeof small_[0])) {
      big_.reset(new WCHAR[size_t(n)]);
      text_ = big_.get();
    }
    utf8ToUtf16(s, text_, n);
  }
  const WCHAR* get() const { return text_; }

 private:
  WCHAR small_[520];
  std::unique_ptr<WCHAR[]> big_;
  WCHAR* text_ = small_;
};

}  // namespace

FILE* uniFopen(const char* path, const char* mode) {
  WideText widePath(path);
  WideText wideMode(mode);
  return _wfopen(widePath.get(), wideMode.get());
}

}  // namespace TUtils
