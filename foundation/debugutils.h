// Small services of the library: formatting of durations, versions and integers, the
// locale's decimal point, collapsing doubled path separators, a high-resolution timer, a
// splitter of ';'-separated lists, a per-process debug log in the temporary folder, the
// copy of the system environment into the runtime's, and lists of matching file names.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/debugprint.h"

namespace TUtils {

// Sizes that always hold the texts below, terminator included.
constexpr int kDurationTextSize = 32;
constexpr int kInt64TextSize = 21;         // "-9223372036854775808"
constexpr int kGroupedInt64TextSize = 27;  // "-9,223,372,036,854,775,808"

// "%2ih %2im %4.1fs": hours, minutes and seconds of a duration in milliseconds.
void formatDuration(int milliseconds, char* out, int size);
// "%x.%02x.%02x" of bits 16-23, 8-15 and 0-7 (hexadecimal fields).
void formatVersion(unsigned version, char* out, int size);
// Decimal texts; out is returned. They need at most kInt64TextSize and
// kGroupedInt64TextSize characters; a smaller out gets the empty text.
char* int64ToText(int64_t value, char* out, int size);
char* uint64ToText(uint64_t value, char* out, int size);
// With ',' between groups of three digits from the right: -1,234,567.
char* int64ToGroupedText(int64_t value, char* out, int size);
// Copies src, replacing its first '.' or ',' by the current locale's decimal point (which
// may be longer than one character). False, and the empty text, when it does not fit.
bool localizeDecimalPoint(const char* src, char* dst, int size);
// Removes every '\' or '/' that is directly followed by another one, in place.
void collapseSeparators(char* path);

// Time units of PerfTimer.
enum TimeUnit { kMilliseconds = 1, kMicroseconds = 2, kNanoseconds = 3 };

// A timer over the performance counter. With no counter (frequency 0) every reading is 0.
class PerfTimer {
 public:
  PerfTimer();
  // The finest unit the counter resolves: 3 at 1 GHz, 2 at 1 MHz, 1 at 1 kHz, else 0.
  int bestUnit() const;
  // Nanoseconds per tick (integer division); 0 without a counter.
  int64_t resolution() const;
  // Time since the start; then start and lap begin again now.
  int64_t restart(int unit);
  // Time since the start.
  int64_t elapsed(int unit) const;
  // Time since the last lap (or start); then the lap begins now.
  int64_t lap(int unit);

  int64_t frequency = 0;  // ticks per second
  int64_t start = 0;
  int64_t last = 0;

 private:
  int64_t toUnit(int64_t ticks, int unit) const;
};

// Splits a ';'-separated list. Items of at most one character that a ';' ends are skipped
// (a single character is returned only as the last item); items are cut to 1023
// characters and the text to 51200.
class ListTokenizer {
 public:
  static constexpr int kMaxText = 51200;
  static constexpr int kMaxItem = 1023;

  // Starts on text and returns the first item, or null.
  const char* first(const char* text);
  // The next item, or null at the end.
  const char* next();
  // Starts on text without taking an item; returns its length.
  int setText(const char* text);

 private:
  const char* text_ = nullptr;  // not owned
  char item_[kMaxItem + 1] = {};
  int position_ = 0;
  int length_ = 0;
};

// Creates or empties the debug log "<temp folder>\tesk_dbg_log_<id>".
void createDebugLog(int id);
// Appends the formatted text (at most 1023 characters, no line end added) to the log.
void debugLog(int id, const char* format, ...) TK_PRINTF_FORMAT(2, 3);

// Copies every NAME=VALUE of the system environment block into the runtime's environment
// where the runtime's value differs (names beginning with '=' are skipped).
void syncEnvironmentFromProcess();

// The names of the file-system entries that match a wildcard path, each with the folder
// part of the pattern in front. "." and names beginning with ".." are left out.
class FileNameList {
 public:
  FileNameList() = default;
  explicit FileNameList(const char* pattern) { find(pattern); }
  ~FileNameList() { clear(); }
  FileNameList(const FileNameList&) = delete;
  FileNameList& operator=(const FileNameList&) = delete;

  // Adds the matches in the order the system gives them; false when there is none. The
  // cursor goes back to 0.
  bool find(const char* pattern);
  int count() const { return static_cast<int>(names_.size()); }
  bool isEmpty() const { return names_.empty(); }
  // Null outside 0..count - 1.
  const char* get(int i) const;
  // The name at the cursor, which then advances; null at the end.
  const char* next();
  void rewind() { cursor_ = 0; }
  // Byte order of unsigned characters, a prefix before the longer name.
  void sort();
  void clear();

 private:
  std::vector<char*> names_;  // each from malloc, owned
  int cursor_ = 0;
};

}  // namespace TUtils
