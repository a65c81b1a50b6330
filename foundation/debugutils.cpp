// Formatting helpers, the performance timer, the list tokenizer, the debug log, the
// environment copy and the file-name list.
#include "foundation/debugutils.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/sysinfo.h"
#include "foundation/utf.h"
#include "platform/win32/windows.h"

namespace TUtils {

// ---- Formatting ----

void formatDuration(int milliseconds, char* out, int size) {
  // Splits the seconds by division and remainder: 3725500 ms gives s = 3725.5, so 1 hour,
  // floor(62.09 mod 60) = 2 minutes and 5.5 seconds, printed as " 1h  2m  5.5s".
  const float s = static_cast<float>(milliseconds) * 0.001f;
  const int hours = static_cast<int>(std::floor(s / 3600.0f));
  const int minutes = static_cast<int>(std::floor(std::fmod(s / 60.0f, 60.0f)));
  safeSnprintf(out, size, "%2ih %2im %4.1fs", hours, minutes, static_cast<double>(std::fmod(s, 60.0f)));
}

void formatVersion(unsigned version, char* out, int size) {
  // Bits 24 and up are ignored: 0x010A03 prints as "1.0a.03".
  safeSnprintf(out, size, "%x.%02x.%02x", (version >> 16) & 0xFF, (version >> 8) & 0xFF, version & 0xFF);
}

namespace {

// Digits of magnitude, with '-' in front when negative and ',' every three when grouped.
char* writeDecimal(uint64_t magnitude, bool negative, bool grouped, char* out, int size) {
  // Holds the longest case, 19 digits, 6 commas and a sign (26 characters), so the loop needs no
  // bounds check.
  char digits[32];
  int n = 0;
  // The digits come out lowest first. Testing after the body makes 0 yield one digit instead of an
  // empty text.
  do {
    // Counted from the right, every fourth place is a comma. 1234567 fills places 0-2 with 765,
    // place 3 with ',', 4-6 with 432, 7 with ',' and 8 with 1. The comma is written only when
    // another digit follows, so 123 gets none in front.
    if (grouped && n % 4 == 3) digits[n++] = ',';
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (negative) digits[n++] = '-';
  if (!out || size < 1) return out;
  // A number that does not fit gives the empty text, since a cut one would read as a different
  // value.
  if (n + 1 > size) {
    out[0] = 0;
    return out;
  }
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  out[n] = 0;
  return out;
}

// The negation is done in unsigned arithmetic because the lowest int64_t has no positive
// counterpart; it gives 9223372036854775808 here without signed overflow.
uint64_t magnitudeOf(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

}  // namespace

char* int64ToText(int64_t value, char* out, int size) {
  return writeDecimal(magnitudeOf(value), value < 0, false, out, size);
}

char* uint64ToText(uint64_t value, char* out, int size) { return writeDecimal(value, false, false, out, size); }

char* int64ToGroupedText(int64_t value, char* out, int size) {
  return writeDecimal(magnitudeOf(value), value < 0, true, out, size);
}

bool localizeDecimalPoint(const char* src, char* dst, int size) {
  if (!dst || size < 1) return false;
  dst[0] = 0;
  if (!src) return true;
  const char* point = std::localeconv()->decimal_point;
  // at equals srcLen when src has neither character; the tests below use that to mean "copy
  // unchanged".
  const size_t at = std::strcspn(src, ".,");
  const size_t srcLen = std::strlen(src);
  const size_t pointLen = at < srcLen ? std::strlen(point) : 0;
  // One character goes and pointLen characters come: "3.14" needs 4 with a one-byte point and 5
  // with a two-byte one, plus the terminator.
  const size_t total = at < srcLen ? srcLen - 1 + pointLen : srcLen;
  // dst already holds the empty text at this point, so a refusal leaves no partial number.
  if (total + 1 > static_cast<size_t>(size)) return false;
  std::memcpy(dst, src, at);
  if (at < srcLen) {
    std::memcpy(dst + at, point, pointLen);
    std::memcpy(dst + at + pointLen, src + at + 1, srcLen - at - 1);
  }
  dst[total] = 0;
  return true;
}

void collapseSeparators(char* path) {
  if (!path) return;
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  char* w = path;
  // The last separator of a run is the one kept, so "a\/b" becomes "a/b". Reading r[1] stays
  // inside the text because r[0] is not the terminator, and w never gets ahead of r, which permits
  // working in place.
  for (const char* r = path; *r; ++r)
    if (!(separator(r[0]) && separator(r[1]))) *w++ = *r;
  *w = 0;
}

// ---- Timer ----

namespace {

int64_t counterNow() {
  LARGE_INTEGER now;
  return QueryPerformanceCounter(&now) ? now.QuadPart : 0;
}

}  // namespace

PerfTimer::PerfTimer() {
  LARGE_INTEGER f, now;
  // The frequency is stored only when both calls succeed, so a nonzero frequency also means that
  // start is a real reading. The other methods test only the frequency.
  if (QueryPerformanceFrequency(&f) && QueryPerformanceCounter(&now)) {
    frequency = f.QuadPart;
    start = now.QuadPart;
  }
  // The first lap is therefore measured from construction.
  last = start;
}

int PerfTimer::bestUnit() const {
  if (frequency >= 1000000000) return kNanoseconds;
  if (frequency >= 1000000) return kMicroseconds;
  if (frequency >= 1000) return kMilliseconds;
  return 0;
}

// A 10 MHz counter gives 100; above 1 GHz the division gives 0 as well.
int64_t PerfTimer::resolution() const { return frequency ? 1000000000 / frequency : 0; }

int64_t PerfTimer::toUnit(int64_t ticks, int unit) const {
  // Indexed by TimeUnit as units per second; entry 0 only fills the unused index. At 10 MHz, 25000
  // ticks in microseconds are 25000 * 1000000 / 10000000 = 2500.
  static const int64_t kScale[] = {0, 1000, 1000000, 1000000000};
  if (frequency == 0 || unit < kMilliseconds || unit > kNanoseconds) return 0;
  // A wide product: long intervals in nanoseconds do not overflow.
  return static_cast<int64_t>(static_cast<__int128>(ticks) * kScale[unit] / frequency);
}

int64_t PerfTimer::restart(int unit) {
  if (frequency == 0) return 0;
  // One reading ends the old interval and begins the new one, so no time is lost between
  // successive calls.
  const int64_t now = counterNow();
  const int64_t result = toUnit(now - start, unit);
  start = last = now;
  return result;
}

int64_t PerfTimer::elapsed(int unit) const {
  if (frequency == 0) return 0;
  return toUnit(counterNow() - start, unit);
}

int64_t PerfTimer::lap(int unit) {
  if (frequency == 0) return 0;
  const int64_t now = counterNow();
  const int64_t result = toUnit(now - last, unit);
  // Only last moves. start stays, so elapsed() still gives the whole time while laps are taken.
  last = now;
  return result;
}

// ---- List tokenizer ----

int ListTokenizer::setText(const char* text) {
  // Only the pointer is kept: the text must stay alive and unchanged until the last next().
  text_ = text;
  position_ = 0;
  length_ = text ? static_cast<int>(strnlen(text, kMaxText)) : 0;
  return length_;
}

const char* ListTokenizer::first(const char* text) {
  if (setText(text) == 0) return nullptr;
  return next();
}

// Scans from position_ to the next ';' or the end and copies the item into item_, so each returned
// pointer is overwritten by the following call. "ab;;c;de" gives "ab", skips the empty item and
// the "c", then gives "de" and null.
const char* ListTokenizer::next() {
  if (!text_) return nullptr;
  int itemStart = position_;
  int i = position_;
  for (;;) {
    if (i >= length_) {
      // Nothing is left after the last separator, so a list ending in ';' yields no empty item.
      if (i == itemStart) {
        position_ = length_;
        return nullptr;
      }
      break;
    }
    if (text_[i] == ';') {
      if (i - itemStart <= 1) {  // empty or one character: skipped
        itemStart = ++i;
        continue;
      }
      break;
    }
    ++i;
  }
  // Only the copy is cut. position_ moves on from i, so the rest of an overlong item is dropped
  // and does not return as an item of its own.
  const int n = std::min(i - itemStart, kMaxItem);
  std::memcpy(item_, text_ + itemStart, static_cast<size_t>(n));
  item_[n] = 0;
  position_ = i < length_ ? i + 1 : length_;
  return item_;
}

// ---- Debug log ----

namespace {

// "<temp folder>\tesk_dbg_log_<id>". The name is fixed and the folder may be shared with other
// users, so the log is opened as the crash dump is: never through a link planted there.
void debugLogName(int id, char* name, size_t size) {
  char folder[1025];
  getTempPath(folder, sizeof folder);
  std::snprintf(name, size, "%s%stesk_dbg_log_%d", folder, "\\", id);
}

}  // namespace

void createDebugLog(int id) {
  char name[1100];
  debugLogName(id, name, sizeof name);
  // Whatever has the name goes (a link, not its target), and the log is made anew.
  WCHAR wide[1100];
  utf8ToUtf16(name, wide, 1100);
  // The result is not needed: with no old log there is nothing to delete, and if the old one
  // cannot be removed, CREATE_NEW fails below and leaves it as it is.
  DeleteFileW(wide);
  HANDLE h = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // The handle is not kept, because debugLog opens the file by name for each message.
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

void debugLog(int id, const char* format, ...) {
  char name[1100];
  debugLogName(id, name, sizeof name);
  WCHAR wide[1100];
  utf8ToUtf16(name, wide, 1100);
  // Appends to the log, made when missing; a link in its place is not followed.
  HANDLE h = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  // Zero filling, together with the size passed below, keeps the text terminated even when the
  // message is cut.
  char text[1024] = {};
  va_list args;
  va_start(args, format);
  _vsnprintf(text, sizeof text - 1, format, args);  // text[1023] stays the terminator
  va_end(args);
  LARGE_INTEGER zero = {};
  DWORD written = 0;
  // An opened file starts at position 0, so without the seek each message would overwrite the
  // beginning of the log.
  if (SetFilePointerEx(h, zero, nullptr, FILE_END)) WriteFile(h, text, DWORD(std::strlen(text)), &written, nullptr);
  CloseHandle(h);
}

// ---- Environment ----

void syncEnvironmentFromProcess() {
  constexpr size_t kMax = 32768;
  LPWCH block = GetEnvironmentStringsW();
  if (!block) return;
  std::vector<WCHAR> current(kMax);
  // The block is a row of terminated entries closed by an empty one, which ends the loop.
  for (const WCHAR* entry = block; *entry;) {
    const size_t len = wcslen16(entry);
    const WCHAR* next = entry + len + 1;
    if (len >= kMax || entry[0] == u'=') {
      entry = next;
      continue;
    }
    // An entry without '=' counts as a name with an empty value.
    std::u16string name(entry, len), value;
    const size_t eq = name.find(u'=');
    if (eq != std::u16string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    size_t required = 0;
    // Fails when the runtime's value does not fit in the buffer; the block's value is then written
    // without a comparison.
    const bool read = _wgetenv_s(&required, current.data(), kMax, name.c_str()) == 0;
    if (!read || (value.size() < kMax && value != current.data())) _wputenv_s(name.c_str(), value.c_str());
    entry = next;
  }
  // Freed only after the loop, because entry and next point into the block.
  FreeEnvironmentStringsW(block);
}

// ---- File-name list ----

bool FileNameList::find(const char* pattern) {
  // Names from earlier searches stay in the list; only the cursor is reset, even for a null
  // pattern.
  cursor_ = 0;
  if (!pattern) return false;
  // The first call only measures; the second converts into a buffer with one more unit for the
  // terminator.
  const int wideLen = utf8ToUtf16(pattern, nullptr, 0);
  std::vector<WCHAR> wide(static_cast<size_t>(wideLen) + 1);
  wide[static_cast<size_t>(utf8ToUtf16(pattern, wide.data(), wideLen + 1))] = 0;

  const char* slash = nullptr;
  for (const char* p = pattern; *p; ++p)
    if (*p == '\\' || *p == '/') slash = p;
  // Includes the separator itself. "data\*.png" gives 5, so a match "a.png" is stored as
  // "data\a.png" in 5 + 5 + 1 bytes.
  const size_t folderLen = slash ? static_cast<size_t>(slash - pattern + 1) : 0;

  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(wide.data(), &data);
  if (h == INVALID_HANDLE_VALUE) return false;
  do {
    const WCHAR* n = data.cFileName;
    // In a do-while loop, continue goes to the condition, so the search still advances to the next
    // entry.
    if ((n[0] == u'.' && n[1] == 0) || (n[0] == u'.' && n[1] == u'.')) continue;
    const int nameLen = utf16ToUtf8(n, nullptr, 0);
    // Must come from malloc because clear() releases the names with free.
    char* full = static_cast<char*>(std::malloc(folderLen + static_cast<size_t>(nameLen) + 1));
    // Out of memory ends the listing; the names gathered so far are kept and the result is still
    // true.
    if (!full) break;
    std::memcpy(full, pattern, folderLen);
    full[folderLen + static_cast<size_t>(utf16ToUtf8(n, full + folderLen, nameLen + 1))] = 0;
    names_.push_back(full);
  } while (FindNextFileW(h, &data));
  FindClose(h);
  return true;
}

// The list keeps ownership: the pointer is valid until clear() or the destructor.
const char* FileNameList::get(int i) const { return i >= 0 && i < count() ? names_[static_cast<size_t>(i)] : nullptr; }

const char* FileNameList::next() {
  const char* name = get(cursor_);
  if (name) ++cursor_;
  return name;
}

void FileNameList::sort() {
  // Only the pointers are reordered. The cursor keeps its index, so call rewind() to walk the
  // sorted list from its start.
  std::sort(names_.begin(), names_.end(), [](const char* a, const char* b) {
    if (!a || !b) return !a && b;  // null names first
    return std::strcmp(a, b) < 0;  // strcmp compares as unsigned char
  });
}

void FileNameList::clear() {
  for (char* n : names_) std::free(n);
  names_.clear();
  names_.shrink_to_fit();
  cursor_ = 0;
}

}  // namespace TUtils
