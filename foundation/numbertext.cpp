// Integer writers, strict readers and parsers, and date text.
#include "foundation/numbertext.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include "foundation/debugprint.h"
#include "platform/win32/windows.h"

namespace TUtils {

namespace {

// Converts integers, floats and dates to and from text. The integer writers share writeInteger,
// which fills the caller's buffer and terminates it; textToInt and textToInt64 share readDecimal,
// which answers 0 for text it cannot read. The parse functions instead return 1 or 0 and pass the
// value back through a pointer, putting their own checks on start, end and range around the C
// library converters. parseDate cuts its text into three fields, reads the numbers with parseInt
// and yields a zero-based month, as in the tm that formatDate prints.
const char kDigits[] = "0123456789ABCDEF";
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// February has its leap-year length here; parseDate works out the real limit from the year.
const int kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Produces digits from the lowest up and reverses them at the end. A radix outside 2 to 16 gives
// empty text. When the buffer is too short the highest digits are lost: 1234 with bufSize 4
// becomes "234".
template <typename T>
char* writeInteger(T value, char* buf, int radix, int bufSize) {
  if (!buf || bufSize < 1) return buf;
  if (radix < 2 || radix > 16 || value == 0) {
    bool zero = value == 0 && radix >= 2 && radix <= 16 && bufSize >= 2;
    if (zero) buf[0] = '0';
    buf[zero ? 1 : 0] = 0;
    return buf;
  }
  bool negative = false;
  if constexpr (std::is_signed_v<T>) negative = value < 0;
  int n = 0;
  while (value != 0 && n < bufSize - 1) {
    // Signed division: the remainder of a negative value is negative, its digit that of
    // its magnitude (so the smallest value needs no negation).
    T rem = value % T(radix);
    value /= T(radix);
    if constexpr (std::is_signed_v<T>) rem = rem < 0 ? -rem : rem;
    buf[n++] = kDigits[rem];
  }
  // Appended last because the reversal below brings it to the front. Only decimal text carries a
  // sign: -255 in radix 16 is "FF".
  if (negative && radix == 10 && n < bufSize - 1) buf[n++] = '-';
  std::reverse(buf, buf + n);
  buf[n] = 0;
  return buf;
}

template <typename T>
T readDecimal(const char* text) {
  using U = std::make_unsigned_t<T>;
  // Null, empty text and any character that is not a digit after the sign all give 0, so "12a" is
  // 0 and not 12.
  if (!text) return 0;
  while (std::isspace(static_cast<unsigned char>(*text))) text++;
  bool negative = false;
  if (*text == '-') {
    negative = true;
    text++;
  }
  if (*text == '+') {
    negative = false;
    text++;
  }
  if (!*text) return 0;
  U value = 0;  // unsigned, so that overflow wraps without undefined behaviour
  for (; *text; text++) {
    if (*text < '0' || *text > '9') return 0;
    value = U(value * 10 + U(*text - '0'));
  }
  // Negating in the unsigned type lets "-2147483648" reach the smallest int, whose magnitude does
  // not fit in int.
  return T(negative ? U(0) - value : value);
}

// The cast matters because isspace is undefined for negative char values. A terminating zero is
// not a separator, which ends the loops in skipToken.
bool isSeparator(char c) { return c == '/' || std::isspace(static_cast<unsigned char>(c)); }

// Copies up to n characters of text into field (n + 1 bytes), stopping at a separator when
// stopAtSeparator is set.
void takeField(const char* text, char* field, int n, bool stopAtSeparator) {
  int i = 0;
  for (; i < n && text[i] && !(stopAtSeparator && isSeparator(text[i])); i++) field[i] = text[i];
  field[i] = 0;
}

// Moves past the current token and the run of separators behind it.
const char* skipToken(const char* p) {
  while (*p && !isSeparator(*p)) p++;
  while (*p && isSeparator(*p)) p++;
  return p;
}

// strtoul with Windows' 32-bit unsigned long: ERANGE for a magnitude beyond 32 bits; a
// negative text gives the value negated in 32 bits.
uint32_t strtoul32(const char* s, char** end, int base) {
  const char* p = s;
  while (std::isspace(static_cast<unsigned char>(*p))) p++;
  // strtoull accepts a minus sign and returns the negated 64-bit value, so the sign is noted first
  // to recover the magnitude. For "-5" the magnitude is 5 and the result 4294967291.
  bool negative = *p == '-';
  errno = 0;
  unsigned long long v = std::strtoull(s, end, base);
  if (errno) return UINT32_MAX;
  unsigned long long magnitude = negative ? 0ULL - v : v;
  if (magnitude > UINT32_MAX) {
    errno = ERANGE;
    return UINT32_MAX;
  }
  return negative ? uint32_t(0u - uint32_t(magnitude)) : uint32_t(magnitude);
}

// Also false for empty text and leading spaces, which the C converters would otherwise let
// through.
bool startsNumber(const char* s) { return (*s >= '0' && *s <= '9') || *s == '-' || *s == '+'; }

// strtod narrowed to float without undefined behaviour: beyond the range is infinity.
float toFloat(double d) {
  if (d > FLT_MAX) return HUGE_VALF;
  if (d < -FLT_MAX) return -HUGE_VALF;
  return float(d);
}

}  // namespace

// The longest decimal int, "-2147483648", needs a bufSize of 12 with its terminator.
char* itoa(int value, char* buf, int radix, int bufSize) { return writeInteger(value, buf, radix, bufSize); }
char* uitoa(uint32_t value, char* buf, int radix, int bufSize) { return writeInteger(value, buf, radix, bufSize); }
char* i64toa(int64_t value, char* buf, int radix, int bufSize) { return writeInteger(value, buf, radix, bufSize); }
char* ui64toa(uint64_t value, char* buf, int radix, int bufSize) { return writeInteger(value, buf, radix, bufSize); }

// A result of 0 may mean zero or unreadable text; parseInt tells the two apart but accepts no
// leading spaces.
int textToInt(const char* text) { return readDecimal<int>(text); }
int64_t textToInt64(const char* text) { return readDecimal<int64_t>(text); }

int formatTime(char* buf, int bufSize, int64_t time) {
  __time64_t t = time;
  struct tm* tm = _localtime64(&t);
  if (!tm) {
    if (buf && bufSize >= 1) buf[0] = 0;
    return 0;
  }
  return safeSnprintf(buf, bufSize, "%02i:%02i:%02i", tm->tm_hour, tm->tm_min, tm->tm_sec);
}

int formatDate(char* buf, int bufSize, int64_t time) {
  __time64_t t = time;
  struct tm* tm = _localtime64(&t);
  if (!tm) {
    if (buf && bufSize >= 1) buf[0] = 0;
    return 0;
  }
  // Keeps the index inside the table of month names whatever the tm holds.
  int month = std::clamp(tm->tm_mon, 0, 11);
  return safeSnprintf(buf, bufSize, "%i/%s/%i", tm->tm_year + 1900, kMonths[month], tm->tm_mday);
}

int parseDate(const char* text, int* year, int* month, int* day) {
  if (!text || !*text) return 0;
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) p++;
  char yearField[5], monthField[4], dayField[3];
  // The year is four characters wide, separators included: "24/Mar/5" yields "24/M", which
  // parseInt rejects.
  takeField(p, yearField, 4, false);
  p = skipToken(p);
  takeField(p, monthField, 3, true);
  p = skipToken(p);
  takeField(p, dayField, 2, false);
  // The day was copied without stopping at a separator, so a second character that is not a digit
  // is cut off: "5 " and "5th" both become "5".
  if (dayField[0] && (dayField[1] < '0' || dayField[1] > '9')) dayField[1] = 0;

  int y, m = -1, d;
  if (!parseInt(&y, yearField) || y < 0 || y > 2499) return 0;
  // Comparing 4 characters includes the terminator, so "Ma" does not match "Mar". A longer name
  // such as "March" was already cut to three letters.
  for (int i = 0; i < 12 && m < 0; i++)
    if (strncasecmp(monthField, kMonths[i], 4) == 0) m = i;
  if (m < 0) {
    if (!parseInt(&m, monthField) || m < 1 || m > 12) return 0;
    m--;
  }
  int limit = kMonthDays[m];
  // 2000 and 2024 give 29 days, 1900 and 2023 give 28.
  if (m == 1) limit = y % 400 == 0 ? 29 : y % 100 == 0 ? 28 : y % 4 == 0 ? 29 : 28;
  if (!parseInt(&d, dayField) || d < 1 || d > limit) return 0;
  // Results are stored only after all checks have passed, so a failed parse leaves them untouched;
  // each pointer may be null.
  if (year) *year = y;
  if (month) *month = m;
  if (day) *day = d;
  return 1;
}

int parseUInt(uint32_t* out, const char* s, int base) {
  if (!out || !s || !*s || base < 0 || base > 36) return 0;
  // Up to base 10 the text must begin with a digit, which rules out signs and spaces. From base 11
  // they reach strtoul32, so "-1" in base 16 gives 4294967295.
  if (base < 11 && (*s < '0' || *s > '9')) return 0;
  char* end;
  uint32_t v = strtoul32(s, &end, base);
  if (errno || *end) return 0;
  *out = v;
  return 1;
}

int parseInt(int* out, const char* s) {
  if (!out || !s || !startsNumber(s)) return 0;
  char* end;
  errno = 0;
  long long v = std::strtoll(s, &end, 10);
  if (errno || *end || v < INT32_MIN || v > INT32_MAX) return 0;  // Windows' long is 32 bits
  *out = int(v);
  return 1;
}

// The value is stored even when the text is then rejected: "1.5x" leaves 1.5 and returns 0. "1e39"
// fits a double but not a float, so it gives infinity and returns 1.
int parseFloat(float* out, const char* s) {
  if (!out || !s || !startsNumber(s)) return 0;
  char* end;
  errno = 0;
  *out = toFloat(std::strtod(s, &end));
  return errno || *end ? 0 : 1;
}

int parseFloatField(float* out, const char* s, int fieldLength) {
  if (!out || !s || !startsNumber(s)) return 0;
  char* end;
  errno = 0;
  *out = toFloat(std::strtod(s, &end));
  if (errno) return 0;
  long used = long(end - s);
  // The number must fill the field, or end the text before it: "1.5,2" passes with length 3 but
  // not 4, while "1.5" alone passes with both.
  return used == fieldLength || (used < fieldLength && !*end) ? 1 : 0;
}

}  // namespace TUtils
