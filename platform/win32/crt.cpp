// Microsoft C-runtime formatting, wide fopen and the heap walker over glibc.
#include "platform/win32/crt.h"

#include <malloc.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/win32/text.h"

namespace {

// Collects formatted text into a bounded buffer while counting the full length.
struct Output {
  char* buf;
  size_t cap;
  // Counts every byte offered, so it may pass cap: with cap 4, putting "hello" stores "hell" and
  // sets 5. boundedFormat learns from it whether the text fitted.
  size_t len = 0;

  void put(const char* s, size_t n) {
    if (len < cap) std::memcpy(buf + len, s, n < cap - len ? n : cap - len);
    len += n;
  }
};

// One conversion's text, formatted with the C library into a stack buffer, or the heap
// when it is long (large widths, precisions or strings).
class Piece {
 public:
  template <class T>
  bool format(const char* spec, T value) {
    // snprintf returns the full length even when it cuts, so 255 characters still fit with their
    // terminator and 256 need the heap. The value is then formatted a second time into a buffer of
    // the right size.
    int n = std::snprintf(small_, sizeof small_, spec, value);
    if (n < 0) return false;
    size_ = size_t(n);
    if (size_ < sizeof small_) {
      data_ = small_;
    } else {
      big_.resize(size_ + 1);
      std::snprintf(big_.data(), big_.size(), spec, value);
      data_ = big_.data();
    }
    return true;
  }
  const char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  char small_[256];
  std::string big_;
  // May point into this object's own small_, so a copied Piece would point at the original's
  // buffer.
  const char* data_ = small_;
  size_t size_ = 0;
};

// Reads decimal digits; values past 10^8 stop growing (no width is that large).
int readNumber(const char*& p) {
  int v = 0;
  // The last value that still grows is 99999999, so the result is at most 999999999 and fits an
  // int. Further digits are read but dropped.
  for (; *p >= '0' && *p <= '9'; ++p)
    if (v < 100000000) v = v * 10 + (*p - '0');
  return v;
}

enum class Length { none, hh, h, l32, l64, longDouble, wide, narrow };

// Writes text with the width, precision and '-' flag of a %s conversion.
void putPadded(Output& out, const char* s, size_t n, bool left, int width, int precision) {
  // Precision cuts before width pads: width 5 and precision 2 turn "abc" into three spaces and
  // "ab". A negative precision means none.
  if (precision >= 0 && size_t(precision) < n) n = size_t(precision);
  size_t pad = width > 0 && size_t(width) > n ? size_t(width) - n : 0;
  if (!left)
    for (size_t i = 0; i < pad; ++i) out.put(" ", 1);
  out.put(s, n);
  if (left)
    for (size_t i = 0; i < pad; ++i) out.put(" ", 1);
}

// Formats like the Microsoft runtime; false for an invalid format.
bool formatTo(Output& out, const char* fmt, va_list args) {
  va_list ap;
  va_copy(ap, args);
  bool ok = true;
  const char* p = fmt;
  while (*p && ok) {
    const char* lit = p;
    while (*p && *p != '%') ++p;
    if (p > lit) out.put(lit, size_t(p - lit));
    if (!*p) break;
    ++p;  // '%'
    if (*p == '%') {
      out.put("%", 1);
      ++p;
      continue;
    }
    // Rebuild the conversion for snprintf with '*' replaced by the numbers read.
    char spec[64];
    // Fill position in spec. At most 8 characters come from '%' and the flags, 1 from a negative
    // width, 10 from the width and 11 from the precision; with "ll", the letter and the zero that
    // makes 34 of 64.
    size_t sl = 0;
    spec[sl++] = '%';
    bool left = false;
    // The test of *p is needed because strchr also finds the terminating zero.
    while (*p && std::strchr("-+ #0", *p)) {
      if (*p == '-') left = true;
      if (sl < 8) spec[sl++] = *p;
      ++p;
    }
    int width = -1;
    if (*p == '*') {
      width = va_arg(ap, int);
      if (width < 0) {
        // A negative '*' width means left alignment: -8 acts like '-' and 8.
        left = true;
        spec[sl++] = '-';
        width = -width;
      }
      ++p;
    } else if (*p >= '0' && *p <= '9') {
      width = readNumber(p);
    }
    int precision = -1;
    if (*p == '.') {
      ++p;
      // A dot without digits means precision 0, so "%.s" prints nothing. A negative '*' precision
      // counts as not given.
      precision = 0;
      if (*p == '*') {
        precision = va_arg(ap, int);
        ++p;
      } else {
        precision = readNumber(p);
      }
    }
    if (width >= 0) sl += size_t(std::snprintf(spec + sl, 16, "%d", width));
    if (precision >= 0) sl += size_t(std::snprintf(spec + sl, 16, ".%d", precision));

    Length length = Length::none;
    // Longer prefixes are tested first, or "hh" would be taken for "h" and "I64" for a plain "I".
    // An 'l' means 32 bits, the size of long on Windows, while plain I, z, j and t mean 64.
    if (p[0] == 'h' && p[1] == 'h') {
      length = Length::hh;
      p += 2;
    } else if (p[0] == 'h') {
      length = Length::narrow;  // also "short" for integers
      ++p;
    } else if (p[0] == 'l' && p[1] == 'l') {
      length = Length::l64;
      p += 2;
    } else if (p[0] == 'l') {
      length = Length::l32;  // also "wide" for c and s
      ++p;
    } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      length = Length::l64;
      p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
      length = Length::l32;
      p += 3;
    } else if (p[0] == 'I' || p[0] == 'z' || p[0] == 'j' || p[0] == 't') {
      length = Length::l64;
      ++p;
    } else if (p[0] == 'L') {
      length = Length::longDouble;
      ++p;
    } else if (p[0] == 'w') {
      length = Length::wide;
      ++p;
    }

    char conv = *p;
    if (!conv) return false;
    ++p;
    Piece piece;
    switch (conv) {
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        bool isSigned = conv == 'd' || conv == 'i';
        spec[sl++] = 'l';
        spec[sl++] = 'l';
        spec[sl++] = conv;
        spec[sl] = 0;
        long long v;
        if (length == Length::l64) {
          v = va_arg(ap, long long);
        } else {
          // Shorter types arrive promoted to int, so the value is cut to its size here and then
          // widened to suit the "ll" in spec. For -1, "%hhu" gives 255, "%hu" gives 65535 and "%x"
          // gives ffffffff, not sixteen digits.
          int i = va_arg(ap, int);
          if (length == Length::hh)
            v = isSigned ? (long long)(signed char)i : (long long)(unsigned char)i;
          else if (length == Length::narrow)
            v = isSigned ? (long long)(short)i : (long long)(unsigned short)i;
          else
            v = isSigned ? (long long)i : (long long)(unsigned)i;
        }
        ok = isSigned ? piece.format(spec, v) : piece.format(spec, (unsigned long long)v);
        out.put(piece.data(), piece.size());
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (length == Length::longDouble) spec[sl++] = 'L';
        spec[sl++] = conv;
        spec[sl] = 0;
        ok = length == Length::longDouble ? piece.format(spec, va_arg(ap, long double))
                                          : piece.format(spec, va_arg(ap, double));
        out.put(piece.data(), piece.size());
        break;
      case 'p': {
        char digits[24];
        // Microsoft's form has 16 upper-case digits and no "0x": 0x1234 prints as
        // 0000000000001234. The host's own %p looks different, so it is not used.
        std::snprintf(digits, sizeof digits, "%016llX", (unsigned long long)(uintptr_t)va_arg(ap, void*));
        putPadded(out, digits, 16, left, width, -1);
        break;
      }
      case 'c':
      case 'C': {
        int c = va_arg(ap, int);
        // Upper-case C is wide unless 'h' makes it narrow; lower-case c is narrow unless 'l' or
        // 'w' makes it wide. The strings below follow the same rule.
        bool wide = conv == 'C' ? length != Length::narrow : (length == Length::l32 || length == Length::wide);
        if (wide) {
          WCHAR w[2] = {WCHAR(c), 0};
          std::string s = win32::narrowFileName(w);
          putPadded(out, s.data(), s.size(), left, width, -1);
        } else {
          char ch = char(c);
          putPadded(out, &ch, 1, left, width, -1);
        }
        break;
      }
      case 's':
      case 'S': {
        bool wide = conv == 'S' ? length != Length::narrow : (length == Length::l32 || length == Length::wide);
        if (wide) {
          const WCHAR* w = va_arg(ap, const WCHAR*);
          std::string s = w ? win32::narrowFileName(w) : std::string("(null)");
          putPadded(out, s.data(), s.size(), left, width, precision);
        } else {
          const char* s = va_arg(ap, const char*);
          if (!s) s = "(null)";
          // With a precision the text need not be terminated, so no more than that many bytes may
          // be read. The length is then already cut, hence the -1 below.
          size_t n = precision >= 0 ? strnlen(s, size_t(precision)) : std::strlen(s);
          putPadded(out, s, n, left, width, -1);
        }
        break;
      }
      default:  // %n and unknown conversions
        ok = false;
        break;
    }
  }
  va_end(ap);
  return ok;
}

// Returns the length, or -1 with errno EINVAL for bad arguments or an invalid format. Text before
// the bad conversion may then already be in the buffer.
int boundedFormat(char* buffer, size_t count, const char* format, va_list args) {
  if (!format || (!buffer && count != 0)) {
    errno = EINVAL;
    return -1;
  }
  Output out{buffer, count};
  if (!formatTo(out, format, args)) {
    errno = EINVAL;
    return -1;
  }
  if (!buffer) return out.len > size_t(INT_MAX) ? -1 : int(out.len);
  // With count 5, "abcd" is stored with its zero and gives 4, "abcde" fills the buffer without a
  // zero and gives 5, and "abcdef" gives -1 with the first five stored. Unlike with C99 snprintf,
  // callers can't count on a terminator.
  if (out.len < count) {
    buffer[out.len] = 0;
    return int(out.len);
  }
  if (out.len == count && count <= size_t(INT_MAX)) return int(count);
  return -1;
}

// Keeps the letters fopen knows: r, w, a, '+', 'b'. Microsoft-only flags and ",ccs=" go.
std::string hostMode(const std::string& mode) {
  std::string out;
  for (char c : mode) {
    // What follows a comma is an option whose letters must not be taken for flags: "rt, ccs=UTF-8"
    // becomes "r".
    if (c == ',') break;
    if (std::strchr("rwa+b", c)) out.push_back(c);
  }
  return out;
}

std::mutex& heapTableMutex() {
  static std::mutex m;
  return m;
}
// The table in force, or null for the real heap. Guarded by heapTableMutex.
win32::HeapWalkTable* g_heapTable = nullptr;

// Stands for the C heap in the default walk; its address is the entry's.
int g_heapToken;

}  // namespace

int _vsnprintf(char* buffer, size_t count, const char* format, va_list args) {
  return boundedFormat(buffer, count, format, args);
}

int _snprintf(char* buffer, size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = boundedFormat(buffer, count, format, args);
  va_end(args);
  return n;
}

int _vscprintf(const char* format, va_list args) { return boundedFormat(nullptr, 0, format, args); }

int _scprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = boundedFormat(nullptr, 0, format, args);
  va_end(args);
  return n;
}

FILE* _wfopen(const WCHAR* name, const WCHAR* mode) {
  if (!name || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  std::string m = hostMode(win32::narrowFileName(mode));
  if (m.empty()) {
    errno = EINVAL;
    return nullptr;
  }
  return std::fopen(win32::hostPath(name).c_str(), m.c_str());
}

int _heapwalk(_HEAPINFO* info) {
  if (!info) return _HEAPBADPTR;
  std::lock_guard<std::mutex> lock(heapTableMutex());
  if (!g_heapTable) {
    // Without a table the walk has one entry for the whole heap: the first call, with a null
    // _pentry, gives it, and the next finds _pentry set and ends.
    if (info->_pentry) return _HEAPEND;
    struct mallinfo2 mi = mallinfo2();
    info->_pentry = &g_heapToken;
    // mallinfo2 counts bytes in mapped blocks apart from the other bytes in use, so both are
    // added.
    info->_size = mi.uordblks + mi.hblkhd;
    info->_useflag = _USEDENTRY;
    return _HEAPOK;
  }
  const auto& entries = g_heapTable->entries_;
  // The caller's _pentry is the only cursor: it is looked up by address and the entry after it is
  // returned. Addresses in a table must therefore be distinct and not null, or the walk would go
  // back and repeat.
  size_t next = 0;
  if (info->_pentry) {
    while (next < entries.size() && entries[next].address != info->_pentry) ++next;
    if (next == entries.size()) return _HEAPBADPTR;
    ++next;
  }
  // The table chooses the final status, so a walk can end with an error instead of _HEAPEND. An
  // empty table gives it at once.
  if (next >= entries.size()) return g_heapTable->endStatus_;
  info->_pentry = static_cast<int*>(entries[next].address);
  info->_size = entries[next].size;
  info->_useflag = entries[next].inUse ? _USEDENTRY : _FREEENTRY;
  return _HEAPOK;
}

int _heapchk() {
  std::lock_guard<std::mutex> lock(heapTableMutex());
  return g_heapTable ? g_heapTable->checkStatus_ : _HEAPOK;
}

namespace win32 {

HeapWalkTable::HeapWalkTable(std::vector<HeapWalkEntry> entries, int endStatus, int checkStatus)
    : entries_(std::move(entries)), endStatus_(endStatus), checkStatus_(checkStatus) {
  std::lock_guard<std::mutex> lock(heapTableMutex());
  // Tables nest: each remembers the one it hides, and the destructor brings that one back. They
  // must be destroyed in reverse order of creation, or a destroyed table could be put back in
  // force.
  previous_ = g_heapTable;
  g_heapTable = this;
}

HeapWalkTable::~HeapWalkTable() {
  std::lock_guard<std::mutex> lock(heapTableMutex());
  g_heapTable = previous_;
}

}  // namespace win32
