// Frame-numbered file names, frame tokens and frame lists.
#include "foundation/framenames.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <unordered_set>

namespace TUtils {

namespace {

// Writes into a caller's buffer, cutting at size - 1 characters and keeping it terminated.
class BoundedOut {
 public:
  // Terminates the buffer at once, so it holds an empty string even if nothing is put. This
  // destroys the old content: a caller whose input may be the same buffer must copy it first. A
  // null buffer counts as size 0.
  BoundedOut(char* buf, int size) : buf_(buf), size_(buf ? size : 0) {
    if (size_ > 0) buf_[0] = 0;
  }
  void put(char c) {
    // One place is kept for the terminator: size 5 takes 4 characters. Later ones are dropped and
    // set cut_, and with size 0 nothing is written at all.
    if (n_ + 1 < size_) {
      buf_[n_++] = c;
      buf_[n_] = 0;
    } else {
      cut_ = true;
    }
  }
  void put(const std::string& s) {
    for (char c : s) put(c);
  }
  bool cut() const { return cut_; }
  int count() const { return n_; }

 private:
  char* buf_;
  int size_;
  int n_ = 0;
  bool cut_ = false;
};

// The extension dot: the first '.', '/' or '\' from the end back to the second character
// decides, and only a '.' counts. -1 without one.
long extensionDot(const std::string& name) {
  // The index runs from the last character down to 1, so a leading dot as in ".cfg" is no
  // extension, and a found dot has a character before it. In "dir.x/file" the slash is met first
  // and the result is -1.
  for (size_t i = name.size(); i-- > 1;) {
    if (name[i] == '.') return long(i);
    if (name[i] == '/' || name[i] == '\\') return -1;
  }
  return -1;
}

// With the text "0007", "img.exr" becomes "img0007.exr", or "img.0007.exr" with addDot. A name
// without an extension gets the text at its end and no dot, whatever addDot says.
void insertBeforeExtension(const std::string& name, const std::string& text, BoundedOut& out, bool addDot) {
  long p = extensionDot(name);
  if (p < 0) {
    out.put(name);
    out.put(text);
    return;
  }
  out.put(name.substr(0, size_t(p)));
  if (addDot && name[size_t(p) - 1] != '.') out.put('.');
  out.put(text);
  out.put(name.substr(size_t(p)));
}

// The frame in a field of width characters as the tokens write it (see the header).
std::string tokenNumber(int frame, bool isUnsigned, int width, bool zeroPad) {
  // The magnitude is worked out in 64 bits, so the smallest int has one too. Read as unsigned,
  // frame -1 gives 4294967295.
  bool negative = !isUnsigned && frame < 0;
  std::string digits = isUnsigned ? std::to_string(uint32_t(frame))
                                  : std::to_string(negative ? 0ULL - uint64_t(int64_t(frame)) : uint64_t(frame));
  if (width == 0) return (negative ? "-" : "") + digits;
  // A number that fills or exceeds the field keeps its last digits: 12345 in width 3 gives "345".
  if (digits.size() >= size_t(width)) return digits.substr(digits.size() - size_t(width));  // no room for '-'
  size_t free = size_t(width) - digits.size();
  // At least one place is free here, so the sign fits. Frame -5 in width 4 gives "-005" with zeros
  // and two spaces before "-5" without.
  if (zeroPad) {
    std::string s = std::string(free, '0') + digits;
    if (negative) s[0] = '-';
    return s;
  }
  return std::string(free - (negative ? 1 : 0), ' ') + (negative ? "-" : "") + digits;
}

// Reads an optional '0' and a decimal width at p (capped at 12); returns the position after.
const char* readWidth(const char* p, bool* zero, int* width) {
  *zero = *p == '0';
  if (*zero) p++;
  *width = 0;
  // Capping at each digit also keeps a long run of digits from overflowing: "125" goes 1, 12, 12.
  for (; *p >= '0' && *p <= '9'; p++) *width = std::min(*width * 10 + (*p - '0'), 12);
  return p;
}

// strchr also finds the terminating zero of its string, so the test of c keeps the end of a
// pattern from passing as a conversion.
bool isConversion(char c) { return std::strchr("dDiIuU", c) && c; }

// ---- Frame lists ----

struct FrameNumber {
  bool digits = false;
  bool fits = true;  // within the range of int
  int64_t value = 0;
};

// An optional sign and decimal digits.
const char* readFrameNumber(const char* p, FrameNumber* n) {
  // A sign without digits leaves digits false and value 0, and callers must check digits before
  // using the value. In "-5--1" the first call takes "-5" and stops at the separating '-'.
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    n->digits = true;
    v = std::min<int64_t>(v * 10 + (*p - '0'), int64_t(1) << 40);  // saturates far beyond int
  }
  n->value = negative ? -v : v;
  n->fits = n->value >= INT_MIN && n->value <= INT_MAX;
  return p;
}

ErrorCode rangeError(const char* format, const char* item) { return ErrorCode(nullptr, -1, format, item); }

// Adds frame unless the list holds it already; false when the list is full.
bool addFrame(FrameList& list, std::unordered_set<int>& seen, int frame) {
  // Duplicates are tested before the limit, so a frame already present succeeds even in a full
  // list. list and seen must change together.
  if (seen.count(frame)) return true;
  if (list.frames.count() >= kMaxFrameListFrames) return false;
  list.frames.append(frame);
  seen.insert(frame);
  if (list.frames.count() == 1 || frame > list.maxFrame) list.maxFrame = frame;
  return true;
}

ErrorCode parseItem(const char* item, FrameList& list, std::unordered_set<int>& seen) {
  FrameNumber start, end, step;
  const char* p = readFrameNumber(item, &start);
  // Anything but '-' after the first number makes the item a single frame, and the rest of the
  // text is not looked at.
  if (*p != '-') {
    if (!start.digits) return ErrorCode(nullptr, -1, "No frame number specified");
    if (!start.fits) return ErrorCode(nullptr, -1, "Error in frame range");
    if (!addFrame(list, seen, int(start.value))) return rangeError("Too many frames in frame list \"%s\"", item);
    return ErrorCode();
  }
  p = readFrameNumber(p + 1, &end);
  step.value = 1;
  if (*p == ',') {
    FrameNumber given;
    readFrameNumber(p + 1, &given);
    // A comma without a number after it leaves the step at 1.
    if (given.digits) step = given;
  }
  if (!start.digits || !end.digits || !start.fits || !end.fits || !step.fits)
    return ErrorCode(nullptr, -1, "Error in frame range");
  int64_t first = start.value, last = end.value, inc = step.value;
  // A falling range is turned round together with its step, so frames are added in rising order:
  // "10-1,-3" becomes 1 to 10 by 3 and gives 1, 4, 7, 10. Without a step, "10-1" ends with inc -1
  // and is refused below.
  if (first > last) {
    std::swap(first, last);
    inc = -inc;
  }
  if (inc == 0) {
    if (first != last)
      return rangeError("Frame increment cannot be 0 if start and end frames are different in frame range \"%s\"",
                        item);
    if (!addFrame(list, seen, int(first))) return rangeError("Too many frames in frame list \"%s\"", item);
    return ErrorCode();
  }
  if (inc < 0) return rangeError("Wrong sign for frame increment in frame range \"%s\"", item);
  // Stepped in 64 bits, so that a range ending near the largest int cannot wrap around.
  int64_t frames = (last - first) / inc + 1;
  // The growth is limited to the room left, so a huge range does not ask for memory beyond the
  // frame limit.
  int room = kMaxFrameListFrames - list.frames.count();
  int grow = int(std::min<int64_t>(frames, std::max(room, 0)));
  int count = list.frames.count();
  list.frames.setCount(count + grow);  // one growth for the whole range
  list.frames.setCount(count);
  // When the limit is hit midway, the frames added so far stay in the list.
  for (int64_t f = first; f <= last; f += inc)
    if (!addFrame(list, seen, int(f))) return rangeError("Too many frames in frame list \"%s\"", item);
  return ErrorCode();
}

// Rebuilt from the list at each parse, so repeated calls on one list add to it without duplicates.
std::unordered_set<int> framesOf(const FrameList& list) {
  return std::unordered_set<int>(list.frames.begin(), list.frames.end());
}

}  // namespace

void makeFrameFileName(const char* fileName, int digits, int frame, char* out, int outSize, bool addDot) {
  if (!out) return;
  std::string name = fileName ? fileName : "";  // copied first: out may be the name's own buffer
  BoundedOut o(out, outSize);
  if (!fileName) return;
  // Without digits there is no number to write, and the '#' marks are just left out.
  if (digits < 1) {
    for (char c : name)
      if (c != '#') o.put(c);
    return;
  }
  // "%0<digits>i", with the width bounded by the buffer (nothing wider can show).
  std::string number = std::to_string(frame);
  int width = std::min(digits, std::max(outSize, 1));
  bool negative = frame < 0;
  // Zeros go in after the sign: frame -5 with 4 digits gives "-005". A longer number is kept
  // whole, unlike in tokenNumber.
  if (int(number.size()) < width) number.insert(negative ? 1 : 0, size_t(width) - number.size(), '0');
  if (name.find('#') == std::string::npos) {
    insertBeforeExtension(name, number, o, addDot);
    return;
  }
  // Each single '#' receives the whole padded number; a run of them is not read as a width.
  for (char c : name) {
    if (c == '#')
      o.put(number);
    else
      o.put(c);
  }
}

void addFileNameSuffix(const char* fileName, const char* suffix, char* out, int outSize, bool addDot) {
  if (!out) return;
  std::string name = fileName ? fileName : "", text = suffix ? suffix : "";
  BoundedOut o(out, outSize);
  insertBeforeExtension(name, text, o, addDot);
}

int replaceInFileName(char* out, int outSize, const char* text, const char* pattern, const char* replacement,
                      bool addDot) {
  if (!out) return 0;
  // All three texts are copied before BoundedOut clears out, so any of them may lie in that
  // buffer.
  std::string t = text ? text : "", pat = pattern ? pattern : "", rep = replacement ? replacement : "";
  BoundedOut o(out, outSize);
  // An empty pattern would match at every position without moving the cursor, so the text is
  // passed through unchanged.
  if (pat.empty()) {
    o.put(t);
    return o.cut() ? 1 : 0;
  }
  bool replaced = false;
  size_t cursor = 0;
  for (size_t at = t.find(pat); at != std::string::npos; at = t.find(pat, cursor)) {
    o.put(t.substr(cursor, at - cursor));
    if (addDot && at > 0 && t[at - 1] != '.') o.put('.');
    o.put(rep);
    replaced = true;
    // The search goes on behind the match in the original text, so inserted text is never
    // searched. Replacing "#" by "7" turns "a#b#" into "a7b7", or "a.7b.7" with addDot.
    cursor = at + pat.size();
  }
  o.put(t.substr(cursor));
  // The result is 1 for a replacement and for a cut output alike; 0 means the text came through
  // whole and unchanged.
  return replaced || o.cut() ? 1 : 0;
}

// "shot<frame04>.exr" and "shot%04d.exr" both give "shot0007.exr" for frame 7. An incomplete token
// is no error: its first character is copied and reading goes on with the next.
CharString expandFrameTokens(const char* pattern, int frame) {
  if (!pattern) return CharString();
  std::string out;
  for (const char* p = pattern; *p;) {
    bool zero;
    int width;
    if (*p == '<') {
      if (std::strncmp(p + 1, "frame", 5) != 0) {
        out += *p++;
        if (*p) out += *p++;  // the character after such a '<' is copied unseen
        continue;
      }
      const char* q = readWidth(p + 6, &zero, &width);
      if (*q == '>') {
        out += tokenNumber(frame, false, width, zero);
        p = q + 1;
      } else {
        out += *p++;
      }
    } else if (*p == '%') {
      if (p[1] == '%') {
        // Both signs are copied and skipped together, so the second one cannot start a token:
        // "%%d" comes out as it was.
        out += "%%";
        p += 2;
        continue;
      }
      const char* q = readWidth(p + 1, &zero, &width);
      if (isConversion(*q)) {
        out += tokenNumber(frame, *q == 'u' || *q == 'U', width, zero);
        p = q + 1;
      } else {
        out += *p++;
      }
    } else {
      out += *p++;
    }
  }
  return CharString(out.c_str());
}

CharString frameFormatToTokens(const char* pattern) {
  if (!pattern) return CharString();
  std::string out;
  for (const char* p = pattern; *p;) {
    const char* q = p + 1;
    while (*p == '%' && *q >= '0' && *q <= '9') q++;
    if (*p == '%' && isConversion(*q)) {
      // The digits are carried over as written, leading zero included: "%04d" becomes "<frame04>"
      // and "%d" becomes "<frame>".
      out += "<frame" + std::string(p + 1, size_t(q - p - 1)) + ">";
      p = q + 1;
    } else {
      out += *p++;
    }
  }
  return CharString(out.c_str());
}

// Items are added as they are read, so after an error the list keeps the frames of the items
// before it. "1;3-5" gives 1, 3, 4, 5. A closing semicolon starts an empty item, which is an
// error.
ErrorCode parseFrameList(const char* text, FrameList& list) {
  if (!text || !*text) return ErrorCode();
  std::unordered_set<int> seen = framesOf(list);
  for (const char* p = text;;) {
    const char* semicolon = std::strchr(p, ';');
    size_t n = semicolon ? size_t(semicolon - p) : std::strlen(p);
    char item[512];  // an item is read from at most 511 characters
    n = std::min(n, sizeof item - 1);
    std::memcpy(item, p, n);
    item[n] = 0;
    ErrorCode err = parseItem(item, list, seen);
    if (err.error()) return err;
    if (!semicolon) return ErrorCode();
    p = semicolon + 1;
  }
}

// Takes one item and does not split at semicolons. Null is an error here, while parseFrameList
// accepts it as nothing to add.
ErrorCode parseFrameRange(const char* item, FrameList& list) {
  if (!item) return ErrorCode(nullptr, -1, "No frame number specified");
  std::unordered_set<int> seen = framesOf(list);
  return parseItem(item, list, seen);
}

}  // namespace TUtils
