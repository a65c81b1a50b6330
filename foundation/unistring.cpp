// Dual UTF-8 and UTF-16 text holder.
#include "foundation/unistring.h"

#include <cstring>

#include "foundation/utf.h"

namespace TUtils {

namespace {

// Holds one text as a UTF-8 and a UTF-16 pointer, either of which may be borrowed from the caller
// or point into a buffer the holder owns. Construction only measures and borrows; getWide and
// getUtf8 fill in a missing encoding through the utf.h converters and keep it. The size and copy
// methods are const and work from whichever encoding is present, without storing a conversion.
int wideLength(const WCHAR* s) {
  int n = 0;
  while (s[n]) n++;
  return n;
}

// A copy of size elements of src, zero-filled past its terminator.
template <typename Ch>
Ch* ownCopy(const Ch* src, int size) {
  // The trailing () zeroes the whole array, so the loop can stop at the terminator without writing
  // it.
  Ch* p = new Ch[size_t(size)]();
  for (int i = 0; i < size && src[i]; i++) p[i] = src[i];
  return p;
}

// strncpy for either unit: copies up to size units, zero-filling after the terminator.
template <typename Ch>
void copyPadded(Ch* dst, const Ch* src, int size) {
  int i = 0;
  for (; i < size && src[i]; i++) dst[i] = src[i];
  for (; i < size; i++) dst[i] = 0;
}

}  // namespace

UniString::UniString(const char* text)
    : utf8(text),
      utf8Buf(nullptr),
      utf8Size(text ? int(std::strlen(text)) + 1 : 0),
      wide(nullptr),
      wideBuf(nullptr),
      wideSize(0) {}

UniString::UniString(const WCHAR* text)
    : utf8(nullptr),
      utf8Buf(nullptr),
      utf8Size(0),
      wide(text),
      wideBuf(nullptr),
      wideSize(text ? wideLength(text) + 1 : 0) {}

// Borrows the pointer from ptr(), so the holder is usable only while that pointer stays valid.
UniString::UniString(const CharString& text) : UniString(text.ptr()) {}

UniString::UniString(const UniString& other)
    : utf8(other.utf8),
      utf8Buf(nullptr),
      utf8Size(other.utf8Size),
      wide(other.wide),
      wideBuf(nullptr),
      wideSize(other.wideSize) {
  // Both buffer pointers must be null by now, because copyOwned deletes what they hold.
  copyOwned(other);
}

UniString& UniString::operator=(const UniString& other) {
  // Without this test copyOwned would delete a buffer and then copy from it.
  if (this == &other) return *this;
  utf8 = other.utf8;
  utf8Size = other.utf8Size;
  wide = other.wide;
  wideSize = other.wideSize;
  copyOwned(other);
  return *this;
}

UniString::~UniString() {
  delete[] utf8Buf;
  delete[] wideBuf;
}

// For each encoding other owns, a copy of our own in place of the one we held.
void UniString::copyOwned(const UniString& other) {
  if (other.utf8Buf) {
    delete[] utf8Buf;
    utf8Buf = ownCopy(other.utf8Buf, other.utf8Size);
    utf8 = utf8Buf;
  }
  if (other.wideBuf) {
    delete[] wideBuf;
    wideBuf = ownCopy(other.wideBuf, other.wideSize);
    wide = wideBuf;
  }
}

const WCHAR* UniString::getWide() {
  if (wide || !utf8) return wide;
  // The first pass only measures: "é" is two UTF-8 bytes but one UTF-16 unit, so wideSize becomes
  // 2.
  wideSize = utf8ToUtf16(utf8, nullptr, 0) + 1;
  delete[] wideBuf;  // an own copy left behind by an assignment
  wideBuf = new WCHAR[size_t(wideSize)];
  int n = utf8ToUtf16(utf8, wideBuf, wideSize);
  // The index is clamped so that the terminator lands inside the buffer whatever count the second
  // pass returns.
  wideBuf[n < wideSize ? n : wideSize - 1] = 0;
  wide = wideBuf;
  return wide;
}

const char* UniString::getUtf8() {
  if (utf8 || !wide) return utf8;
  utf8Size = utf16ToUtf8(wide, nullptr, 0) + 1;
  delete[] utf8Buf;
  utf8Buf = new char[size_t(utf8Size)];
  int n = utf16ToUtf8(wide, utf8Buf, utf8Size);
  utf8Buf[n < utf8Size ? n : utf8Size - 1] = 0;
  utf8 = utf8Buf;
  return utf8;
}

CharString UniString::getCharString() { return CharString(getUtf8()); }

int UniString::getUtf8Size() const {
  // The stored size is used only for the holder's own buffer; a borrowed text is measured anew on
  // each call.
  if (utf8Buf && utf8 == utf8Buf) return utf8Size;
  if (utf8) return int(std::strlen(utf8)) + 1;
  if (wide) return utf16ToUtf8(wide, nullptr, 0) + 1;
  return 0;
}

int UniString::getWideSize() const {
  if (wideBuf && wide == wideBuf) return wideSize;
  if (wide) return wideLength(wide) + 1;
  if (utf8) return utf8ToUtf16(utf8, nullptr, 0) + 1;
  return 0;
}

void UniString::copyUtf8To(char* dst, int size) const {
  if (!dst || size < 1) return;
  if (utf8)
    copyPadded(dst, utf8, size);
  else if (wide)
    utf16ToUtf8(wide, dst, size);
}

void UniString::copyWideTo(WCHAR* dst, int size) const {
  // With a null dst the converter would only measure, and with no text at all dst stays untouched.
  if (!dst || size < 1) return;
  if (wide)
    copyPadded(dst, wide, size);
  else if (utf8)
    utf8ToUtf16(utf8, dst, size);
}

}  // namespace TUtils
