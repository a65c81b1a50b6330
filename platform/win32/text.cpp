// Code-page conversion and path mapping of the Win32 stand-in.
#include "platform/win32/text.h"

#include <cstring>

namespace {

// Decodes one UTF-8 character at s[i] (n bytes available); returns the code point
// or -1 for an invalid sequence, and the bytes it took in len (1 when invalid).
long decodeUtf8(const unsigned char* s, size_t n, size_t i, size_t* len) {
  unsigned char b = s[i];
  *len = 1;
  if (b < 0x80) return b;
  // Continuation bytes expected after the lead byte: 0xE2 gives 2, while a stray continuation byte
  // such as 0x80 gives -1.
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (extra < 0 || b >= 0xF8) return -1;
  // The mask keeps the lead byte's payload bits. For E2 82 AC it leaves 2, then the loop makes
  // 2*64+2 = 130 and 130*64+44 = 8364, which is U+20AC.
  long cp = b & (0x3F >> extra);
  if (i + size_t(extra) >= n) return -1;
  for (int k = 1; k <= extra; ++k) {
    unsigned char c = s[i + k];
    if ((c & 0xC0) != 0x80) return -1;
    cp = cp * 64 + (c & 0x3F);
  }
  // Smallest code point allowed for each length. It rejects overlong forms: C0 80 decodes to 0,
  // below the 0x80 a two-byte sequence needs.
  static const long kMin[4] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp >= 0x110000) return -1;
  *len = size_t(extra) + 1;
  return cp;
}

// Code points from 0x10000 up become a surrogate pair: U+1F600 gives 0xD83D and 0xDE00. The low
// half needs no subtraction, since 0x10000 has no bits in the lowest ten.
void putUnit(std::u16string& out, long cp) {
  if (cp < 0x10000) {
    out.push_back(char16_t(cp));
  } else {
    out.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
    out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
  }
}

void putUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

// UTF-16 units to UTF-8; with escapes, U+100000+b becomes the byte b.
std::string narrow(const WCHAR* s, size_t n, bool escapes) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    unsigned long cp = s[i];
    // The bound is tested before the next unit is read, so a high surrogate at the end of the text
    // is taken alone. The pair DBC0 DC80 gives 0x100080, which becomes the byte 0x80 when escapes
    // are on.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + (cp - 0xD800) * 0x400 + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (escapes && cp >= 0x100000 && cp <= 0x1000FF) {
      out.push_back(char(cp - 0x100000));
    } else {
      putUtf8(out, cp);
    }
  }
  return out;
}

std::u16string widen(const char* s, size_t n, bool escapes) {
  std::u16string out;
  out.reserve(n);
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  for (size_t i = 0; i < n;) {
    size_t len;
    long cp = decodeUtf8(u, n, i, &len);
    // With escapes on, even a well-formed character in this range is escaped byte by byte.
    // Otherwise narrow would fold it into a single byte and the file name would not survive the
    // round trip.
    if (cp >= 0x100000 && cp <= 0x1000FF) cp = -1;  // reserved for escapes
    if (cp < 0) {
      putUnit(out, escapes ? 0x100000 + u[i] : 0xFFFD);
      // Only the bad byte is skipped, so E2 41 yields one replacement or escape and then a normal
      // 'A'.
      i += 1;
    } else {
      putUnit(out, cp);
      i += len;
    }
  }
  return out;
}

}  // namespace

size_t wcslen16(const WCHAR* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

int MultiByteToWideChar(UINT, DWORD, LPCSTR src, int cbSrc, LPWSTR dst, int cchDst) {
  if (!src || cbSrc == 0 || cchDst < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = cbSrc < 0 ? std::strlen(src) + 1 : size_t(cbSrc);
  std::u16string w = widen(src, n, false);
  // The whole text is converted before the size is checked, so a destination that is too small is
  // left unwritten.
  if (cchDst == 0) return int(w.size());
  if (w.size() > size_t(cchDst)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, w.data(), w.size() * sizeof(WCHAR));
  return int(w.size());
}

int WideCharToMultiByte(UINT, DWORD, LPCWSTR src, int cchSrc, LPSTR dst, int cbDst, LPCSTR, BOOL* usedDefault) {
  if (!src || cchSrc == 0 || cbDst < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // UTF-8 needs no default character, so the flag is cleared and the default argument is ignored.
  if (usedDefault) *usedDefault = FALSE;
  size_t n = cchSrc < 0 ? wcslen16(src) + 1 : size_t(cchSrc);
  std::string s = narrow(src, n, false);
  if (cbDst == 0) return int(s.size());
  if (s.size() > size_t(cbDst)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, s.data(), s.size());
  return int(s.size());
}

namespace win32 {

std::string narrowFileName(const WCHAR* s) { return s ? narrow(s, wcslen16(s), true) : std::string(); }

std::u16string widenFileName(const std::string& s) { return widen(s.data(), s.size(), true); }

std::string hostPath(const std::string& p) {
  bool drive = p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
  std::string out;
  out.reserve(p.size() + 1);
  for (size_t i = drive ? 2 : 0; i < p.size(); ++i) out.push_back(p[i] == '\\' ? '/' : p[i]);
  // A bare "C:" would leave an empty path, so it becomes the root; an empty input stays empty.
  if (drive && out.empty()) out.push_back('/');
  return out;
}

}  // namespace win32
