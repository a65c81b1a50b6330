// One text in both UTF-8 and UTF-16: made from either, borrowing it, the other encoding
// converted on first request and kept until the holder dies.
#pragma once

#include "foundation/charstring.h"
#include "platform/win32/win32types.h"

namespace TUtils {

// A borrowed text must outlive the holder, which never frees it. Used by one thread.
class UniString {
 public:
  explicit UniString(const char* text);
  explicit UniString(const WCHAR* text);
  explicit UniString(const CharString& text);
  UniString(const UniString& other);
  UniString& operator=(const UniString& other);
  ~UniString();

  // The UTF-16 text, converted from UTF-8 on the first call; null without a text.
  const WCHAR* getWide();
  // The UTF-8 text, converted from UTF-16 on the first call; null without a text.
  const char* getUtf8();
  CharString getCharString();

  // Sizes with the terminator, measured when the encoding is not known yet (nothing is
  // converted); 0 without a text.
  int getUtf8Size() const;
  int getWideSize() const;

  // Copies the text with zero fill up to size (as strncpy: a text of size characters or
  // more is left unterminated), converting when only the other encoding is known.
  void copyUtf8To(char* dst, int size) const;
  void copyWideTo(WCHAR* dst, int size) const;

 private:
  void copyOwned(const UniString& other);

  const char* utf8;  // the caller's text or utf8Buf
  char* utf8Buf;     // owned copy, or null
  int utf8Size;      // bytes with the terminator; 0 until known
  const WCHAR* wide;
  WCHAR* wideBuf;
  int wideSize;  // units with the terminator; 0 until known
};

}  // namespace TUtils
