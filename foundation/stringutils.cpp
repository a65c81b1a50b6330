// Splitting, substrings, character sets, clean-ups and wildcard matching on byte strings.
#include "foundation/stringutils.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <vector>

#include "foundation/textbuffer.h"

namespace TUtils {

namespace {

// A 256-bit membership table of the bytes of a C string.
class ByteSet {
 public:
  // A null set gives an empty table, and the terminator is not a member. The top two bits of a
  // byte pick the word and the low six the bit: 'A' (65) is bit 1 of word 1. Bytes are read as
  // unsigned, so those from 0x80 up land in words 2 and 3.
  explicit ByteSet(const char* set) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(set); p && *p; p++)
      bits_[*p >> 6] |= 1ULL << (*p & 63);
  }
  bool has(char c) const {
    auto b = static_cast<unsigned char>(c);
    return bits_[b >> 6] >> (b & 63) & 1;
  }

 private:
  uint64_t bits_[4] = {0, 0, 0, 0};
};

bool isEmpty(const char* s) { return !s || !*s; }

int textLength(const char* s) { return int(strnlen(s, INT_MAX)); }

// Grows a table's storage for n more elements without changing its count.
template <typename T>
void makeRoom(Table<T>& t, int n) {
  int count = t.count();
  if (int64_t(count) + n <= t.capacity() || int64_t(count) + n > INT_MAX) return;
  t.setCount(count + n);
  t.setCount(count);
}

// Splits into local tables first, then hands each item with its length to store. SPLIT_APPEND is
// masked for the inner split because those tables start empty; here it decides whether out is
// cleared. The result counts the new elements, not those already in out.
template <typename T>
int splitWith(const char* text, int length, const Table<int>& positions, Table<T>& out, unsigned flags,
              void (*store)(Table<T>&, const CharString&, int)) {
  Table<CharString> items;
  Table<int> lengths;
  int n = splitAt(text, length, items, &lengths, positions, flags & ~SPLIT_APPEND);
  if (!(flags & SPLIT_APPEND)) out.setCount(0);
  makeRoom(out, n);
  for (int i = 0; i < n; i++) store(out, items[i], lengths[i]);
  return n;
}

void storeToken(Table<StringToken>& out, const CharString& s, int length) { out.append(StringToken{s, length}); }

bool equalsIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; a++, b++)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  // The loop stops at the first terminator, so this is true only when both strings ended together:
  // "ab" against "abc" compares 0 with 'c'.
  return *a == *b;
}

}  // namespace

// ---- Splitting ----

int findChars(const char* text, const char* set, Table<int>& positions) {
  // The result is the text length, not the number of hits. The callers below pass it on as the
  // length to split, and 0 tells them there is nothing to split. A text without delimiters gives
  // its length and no positions, hence one item.
  if (isEmpty(text) || isEmpty(set)) return 0;
  ByteSet s(set);
  int n = textLength(text);
  for (int i = 0; i < n; i++)
    if (s.has(text[i])) positions.append(i);
  return n;
}

int findChar(const char* text, char c, Table<int>& positions) {
  if (isEmpty(text) || !c) return 0;
  int n = textLength(text);
  for (int i = 0; i < n; i++)
    if (text[i] == c) positions.append(i);
  return n;
}

int splitAt(const char* text, int length, Table<CharString>& items, Table<int>* lengths, const Table<int>& positions,
            unsigned flags) {
  if (!(flags & SPLIT_APPEND)) {
    items.setCount(0);
    if (lengths) lengths->setCount(0);
  }
  if (!text || length < 0) return 0;
  makeRoom(items, positions.count() + 1);
  const bool keepEmpty = flags & SPLIT_KEEP_EMPTY;
  int added = 0, start = 0;
  auto add = [&](int begin, int end) {
    if (end == begin && !keepEmpty) return;
    items.append(end > begin ? CharString(text + begin, end - begin) : CharString());
    if (lengths) lengths->append(end - begin);
    added++;
  };
  for (int k = 0; k < positions.count(); k++) {
    int p = positions[k];
    if (p < start || p >= length) continue;  // not increasing, or outside the text
    add(start, p);
    start = p + 1;
  }
  // The piece after the last delimiter. For "a,b," (length 4, cuts at 1 and 3) it is the empty
  // range [4, 4), which is kept only with SPLIT_KEEP_EMPTY.
  add(start, length);
  if (keepEmpty && (flags & SPLIT_EMPTY_TEXT)) {
    for (int i = 0; i < items.count(); i++)
      if (items[i].empty()) items[i] = CharString("");
  }
  return added;
}

int splitString(const char* text, const char* delimiters, Table<CharString>& items, unsigned flags) {
  Table<int> positions;
  int n = findChars(text, delimiters, positions);
  if (n == 0) {
    if (!(flags & SPLIT_APPEND)) items.setCount(0);
    return 0;
  }
  return splitAt(text, n, items, nullptr, positions, flags);
}

int splitStringByChar(const char* text, char delimiter, Table<CharString>& items, unsigned flags) {
  Table<int> positions;
  int n = findChar(text, delimiter, positions);
  if (n == 0) {
    if (!(flags & SPLIT_APPEND)) items.setCount(0);
    return 0;
  }
  return splitAt(text, n, items, nullptr, positions, flags);
}

int splitTokens(const char* text, const char* delimiters, Table<StringToken>& tokens, unsigned flags) {
  Table<int> positions;
  int n = findChars(text, delimiters, positions);
  // With n = 0 only SPLIT_APPEND is passed on; SPLIT_KEEP_EMPTY would make splitAt add an empty
  // token for an empty text.
  return splitWith(text, n, positions, tokens, n ? flags : (flags & SPLIT_APPEND), storeToken);
}

int splitTokensByChar(const char* text, char delimiter, Table<StringToken>& tokens, unsigned flags) {
  Table<int> positions;
  int n = findChar(text, delimiter, positions);
  return splitWith(text, n, positions, tokens, n ? flags : (flags & SPLIT_APPEND), storeToken);
}

void splitPairs(const char* text, Table<CharStringPair>& pairs, const char* delimiters, char separator,
                unsigned flags) {
  // Leaves before the clearing, so earlier pairs survive a null or empty text even without
  // SPLIT_APPEND.
  if (isEmpty(text)) return;
  if (!(flags & SPLIT_APPEND)) pairs.setCount(0);
  Table<CharString> items;
  if (isEmpty(delimiters))
    items.append(CharString(text));
  else
    splitString(text, delimiters, items, 0);
  for (int i = 0; i < items.count(); i++) pairs.append(splitPair(items[i].ptr(), separator));
}

CharStringPair splitPair(const char* text, char separator) {
  CharStringPair pair;
  if (isEmpty(text) || !separator) return pair;
  const char* s = std::strchr(text, separator);
  if (!s) {
    pair.key = text;
    return pair;
  }
  // The value runs to the end of the text, later separators included: "a=b=c" gives "a" and "b=c".
  // For "=v" the key is an empty string rather than the null one of a default pair.
  pair.key = s > text ? CharString(text, int(s - text)) : CharString("");
  pair.value = CharString(s + 1);
  return pair;
}

uint64_t flagsFromNames(const char* selected, const char* all, char separator) {
  if (isEmpty(selected) || isEmpty(all) || !separator) return 0;
  Table<CharString> chosen, names;
  splitStringByChar(selected, separator, chosen, 0);
  // Empty names are kept here so that the index stays the bit number: in "a,,c" split at ',' the
  // name c has bit 2. The chosen list needs no positions and drops its empty items.
  splitStringByChar(all, separator, names, SPLIT_KEEP_EMPTY);
  uint64_t mask = 0;
  for (int i = 0; i < names.count(); i++) {
    // Empty names are null strings here, which the comparison below would read through.
    if (names[i].empty()) continue;
    for (int k = 0; k < chosen.count(); k++)
      if (equalsIgnoringCase(names[i].ptr(), chosen[k].ptr())) mask |= 1ULL << (i % 64);
  }
  return mask;
}

CharString namesFromFlags(uint64_t mask, const char* const* names, int count, const char* separator) {
  // The limit of 64 keeps the shift below the width of mask. Bits at count and above are ignored
  // by the loop.
  if (mask == 0 || !names || !separator || count < 1 || count > 64) return CharString("");
  TextBuffer b(int64_t(64) * count, 1.618f);
  bool first = true;
  for (int i = 0; i < count; i++) {
    if (!(mask >> i & 1)) continue;
    if (!first) b.append(separator);
    b.append(names[i]);
    first = false;
  }
  return b.getData() ? b.toCharString() : CharString("");
}

// ---- Substrings and replacement ----

CharString extractBetween(const char* text, const char* start, const char* end) {
  if (!text) return CharString();
  const char* from = text;
  if (start) {
    const char* s = std::strstr(text, start);
    if (!s) return CharString();
    from = s + std::strlen(start);
  }
  if (!end) return CharString(from);
  const char* e = std::strstr(from, end);
  if (!e) return CharString();
  return e > from ? CharString(from, int(e - from)) : CharString("");
}

CharString extractEnclosed(const char* text, char open, char close) {
  if (!text) return CharString("");
  // A zero or missing delimiter falls back to that end of the text. Searching close from the right
  // keeps nested ones: "f(a(b)c)" gives "a(b)c".
  const char* o = open ? std::strchr(text, open) : nullptr;
  const char* c = close ? std::strrchr(text, close) : nullptr;
  const char* from = o ? o + 1 : text;
  const char* to = c ? c : text + std::strlen(text);
  // With open equal to close and a single occurrence, to lies one before from: "a|b" split at '|'
  // gives from = 2 and to = 1, hence an empty string.
  if (to <= from) return CharString("");
  return CharString(from, int(to - from));
}

CharString replaceMany(const char* text, const Table<CharStringPair>& replacements) {
  if (!text) return CharString();
  struct Hit {
    int64_t pos;
    int pair;
  };
  std::vector<Hit> hits;
  for (int k = 0; k < replacements.count(); k++) {
    const char* from = replacements[k].key.ptr();
    if (isEmpty(from)) continue;  // an empty key would be found everywhere
    size_t n = std::strlen(from);
    // Going on at p + n keeps the hits of one key apart: "aa" in "aaa" is found at 0 only.
    for (const char* p = std::strstr(text, from); p; p = std::strstr(p + n, from)) hits.push_back({p - text, k});
  }
  if (hits.empty()) return CharString(text);
  // Hits were gathered pair by pair. The stable sort keeps table order among equal positions, so
  // when two keys start at the same place the earlier pair wins and the loop below skips the
  // other.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.pos < b.pos; });

  int64_t size = int64_t(std::strlen(text));
  for (const Hit& h : hits) size += replacements[h.pair].value.length() - replacements[h.pair].key.length();
  TextBuffer b(std::max<int64_t>(size + 1, 16));
  int64_t cursor = 0;
  for (const Hit& h : hits) {
    // For "abc" with "ab" to "X" and "bc" to "Y", the first hit moves cursor to 2, so the hit at 1
    // is skipped and the result is "Xc".
    if (h.pos < cursor) continue;  // starts inside the previous occurrence
    b.appendN(text + cursor, int(h.pos - cursor));
    b.append(replacements[h.pair].value);
    cursor = h.pos + replacements[h.pair].key.length();
  }
  b.append(text + cursor);
  return b.getData() ? b.toCharString() : CharString("");
}

CharString escapeChar(const char* text, char c, char escape) {
  if (!text) return CharString("");
  if (!c || !std::strchr(text, c)) return CharString(text);
  TextBuffer b(std::max<int64_t>(int64_t(std::strlen(text)) * 2 + 1, 16));
  for (const char* p = text; *p; p++) {
    if (*p == c) b.append(escape);
    b.append(*p);
  }
  return b.toCharString();
}

// ---- Character sets and in-place clean-ups ----

bool testCharSet(const char* text, const char* set, int mode) {
  if (isEmpty(text) || isEmpty(set)) return mode == 2;
  ByteSet inText(text);
  bool any = false, all = true;
  for (const char* p = set; *p; p++) {
    bool has = inText.has(*p);
    any = any || has;
    all = all && has;
  }
  switch (mode) {
    case 0: return any;
    case 1: return all;
    case 2: return !any;
    default: return false;
  }
}

int replaceChars(char* text, const char* set, char c) {
  if (isEmpty(text)) return 0;
  // c = 0 is refused because writing it would cut the text short.
  if (isEmpty(set) || !c) return -1;
  ByteSet s(set);
  int n = 0;
  for (char* p = text; *p; p++)
    if (s.has(*p)) {
      *p = c;
      n++;
    }
  return n;
}

int removeChar(char* text, char c, int max) {
  if (!text) return -1;
  if (!c) return 0;
  int removed = 0;
  char* out = text;
  for (char* p = text; *p; p++) {
    // out never passes p, so copying in place overwrites only characters already read. Once max
    // are gone the rest is copied: "a-b-c" with '-' and max 1 becomes "ab-c".
    if (*p == c && (max < 0 || removed < max))
      removed++;
    else
      *out++ = *p;
  }
  *out = 0;
  return removed;
}

int trimSpaces(char* text) {
  if (!text) return 0;
  size_t n = std::strlen(text), start = 0;
  while (start < n && std::isspace(static_cast<unsigned char>(text[start]))) start++;
  size_t end = n;
  while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) end--;
  // The kept range can overlap its destination, which memmove allows. For a text of white space
  // alone, end stops at start and the result is empty.
  std::memmove(text, text + start, end - start);
  text[end - start] = 0;
  return int(n - (end - start));
}

int squeeze(char* text, char c, const char* set, int backward) {
  if (isEmpty(text)) return -1;
  char single[2] = {c, 0};
  ByteSet s(set ? set : single);
  int n = int(std::strlen(text));
  // Dropped when in the set and after an x equal to c (c != 0) or equal to x (c == 0).
  auto drops = [&](char x, char y) { return s.has(y) && (c ? x == c : y == x); };
  int removed = 0;
  if (!backward) {
    int out = 0;
    for (int i = 0; i < n;) {
      char x = text[i];
      text[out++] = x;
      i++;
      // The comparison is with the kept x, not with the last dropped character: c = ',' and set ",
      // " turn "a, ,b" into "a,b" and return 2.
      while (i < n && drops(x, text[i])) {
        i++;
        removed++;
      }
    }
    text[out] = 0;
  } else {
    int out = n;  // the kept characters gather at the end, then move to the start
    // Mirrors the forward pass. out stays above i, so writing at the end does not overwrite
    // characters still to be read. With c = ',' and set " " the text "a ,b" loses the space before
    // the comma.
    for (int i = n - 1; i >= 0;) {
      char x = text[i];
      text[--out] = x;
      i--;
      while (i >= 0 && drops(x, text[i])) {
        i--;
        removed++;
      }
    }
    std::memmove(text, text + out, size_t(n - out));
    text[n - out] = 0;
  }
  return removed;
}

int unescape(char* text, char escape, const char* set) {
  if (!text || !set) return -1;
  ByteSet s(set);
  int removed = 0;
  char* out = text;
  for (char* p = text; *p; p++) {
    // An escape in front of a character outside set stays, as does one at the very end.
    if (*p == escape && p[1] && s.has(p[1])) {
      removed++;
      p++;  // the escaped character is kept as it stands (an escaped escape is not seen again)
    }
    *out++ = *p;
  }
  *out = 0;
  return removed;
}

int utf8CharLength(const char* s) {
  if (isEmpty(s)) return 0;
  auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) return 1;
  // Counts the leading one bits: 0xE2 is 1110 0010, so n = 3. A lone continuation byte gives 1 and
  // is rejected below, as are 5 and more.
  int n = 0;
  while (n < 8 && (b & (0x80 >> n))) n++;
  if (n < 2 || n > 4) return 0;
  // A terminator is not a continuation byte, so a truncated sequence ends the loop before anything
  // past the string is read.
  for (int i = 1; i < n; i++)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0;
  return n;
}

// ---- Wildcards ----

namespace {

// Walks pattern and text together from (0, 0) and recurses only at '*', trying the rest of the
// pattern at later text positions. It holds the two pointers without copying, so both strings must
// outlive it.
class WildcardMatcher {
 public:
  WildcardMatcher(const char* pattern, const char* text, int flags)
      : p_(pattern), t_(text), pn_(std::strlen(pattern)), tn_(std::strlen(text)), flags_(flags) {}

  bool run() { return match(0, 0); }

 private:
  char fold(char c) const {
    return (flags_ & WILDCARD_CASEFOLD) ? char(std::tolower(static_cast<unsigned char>(c))) : c;
  }
  bool escapes() const { return !(flags_ & WILDCARD_NOESCAPE); }
  bool separator(size_t ti) const { return (flags_ & WILDCARD_PATHNAME) && t_[ti] == '\\'; }
  bool leadingPeriod(size_t ti) const {
    return (flags_ & WILDCARD_PERIOD) && t_[ti] == '.' &&
           (ti == 0 || ((flags_ & WILDCARD_PATHNAME) && t_[ti - 1] == '\\'));
  }
  // The literal character at pi and the position after it ('\' escapes when allowed; a '\'
  // at the very end stands for itself).
  char literal(size_t pi, size_t* next) const {
    if (p_[pi] == '\\' && escapes() && pi + 1 < pn_) {
      *next = pi + 2;
      return p_[pi + 1];
    }
    *next = pi + 1;
    return p_[pi];
  }

  // The bracket at pi against the character c: 1 match, 0 no match, -1 unterminated; *end
  // receives the position after the closing ']'.
  int bracket(size_t pi, char c, size_t* end) const {
    size_t i = pi + 1;
    bool negate = i < pn_ && (p_[i] == '!' || p_[i] == '^');
    if (negate) i++;
    // first lets a ']' directly after the opening or the negation stand for itself: "[]a]" matches
    // ']' and 'a'.
    bool matched = false, first = true;
    char fc = fold(c);
    for (;;) {
      if (i >= pn_) return -1;
      if (p_[i] == ']' && !first) break;
      first = false;
      size_t next;
      if (p_[i] == '\\' && escapes() && i + 1 >= pn_) return -1;
      char lo = literal(i, &next);
      i = next;
      // A '-' before the closing ']' is an ordinary character, so "[a-]" matches 'a' and '-'.
      // Scanning goes on after a match because the closing position is still needed.
      if (i + 1 < pn_ && p_[i] == '-' && p_[i + 1] != ']') {
        if (p_[i + 1] == '\\' && escapes() && i + 2 >= pn_) return -1;
        char hi = literal(i + 1, &next);
        i = next;
        auto flo = static_cast<unsigned char>(fold(lo)), fhi = static_cast<unsigned char>(fold(hi));
        if (flo <= static_cast<unsigned char>(fc) && static_cast<unsigned char>(fc) <= fhi) matched = true;
      } else if (fold(lo) == fc) {
        matched = true;
      }
    }
    *end = i + 1;
    return matched != negate ? 1 : 0;
  }

  bool atSeparatorInPattern(size_t pi) const {
    size_t next;
    return pi < pn_ && literal(pi, &next) == '\\';
  }

  bool match(size_t pi, size_t ti) {
    while (pi < pn_) {
      char pc = p_[pi];
      // With the text used up, apart from the prefix-directory case, only stars can still match,
      // since each may take an empty run.
      if (ti == tn_) {
        if ((flags_ & WILDCARD_PREFIX_DIRS) && atSeparatorInPattern(pi)) return true;
        while (pi < pn_ && p_[pi] == '*') pi++;
        return pi == pn_;
      }
      if (pc == '*') {
        while (pi < pn_ && p_[pi] == '*') pi++;
        if (leadingPeriod(ti)) return false;
        // k = ti lets the star take nothing, k = tn_ everything. The rest is tried at a separator
        // before the loop gives up there, so in path mode a star may end in front of one but not
        // cross it. "*b" on "ab" fails at k = 0 and succeeds at k = 1.
        for (size_t k = ti;; k++) {
          if (!failed(pi, k) && match(pi, k)) return true;
          markFailed(pi, k);
          if (k == tn_ || separator(k)) return false;
        }
      }
      if (pc == '?') {
        if (separator(ti) || leadingPeriod(ti)) return false;
        pi++;
        ti++;
        continue;
      }
      if (pc == '[') {
        size_t end;
        if (separator(ti) || leadingPeriod(ti)) return false;
        if (bracket(pi, t_[ti], &end) != 1) return false;
        pi = end;
        ti++;
        continue;
      }
      size_t next;
      char lc = literal(pi, &next);
      if (fold(lc) != fold(t_[ti])) return false;
      pi = next;
      ti++;
    }
    return ti == tn_ || ((flags_ & WILDCARD_LEADING_DIR) && t_[ti] == '\\');
  }

  // Failed (pattern, text) positions after a '*', so that patterns with many stars stay
  // polynomial.
  bool failed(size_t pi, size_t ti) const { return !memo_.empty() && memo_[pi * (tn_ + 1) + ti]; }
  void markFailed(size_t pi, size_t ti) {
    const size_t cells = (pn_ + 1) * (tn_ + 1);
    if (cells > (size_t(1) << 24)) return;  // very long inputs go without the table
    // Allocated at the first failure. Marks stay valid for the whole run, because the outcome at a
    // position depends only on the fixed pattern, text and flags.
    if (memo_.empty()) memo_.assign(cells, 0);
    memo_[pi * (tn_ + 1) + ti] = 1;
  }

  const char* p_;
  const char* t_;
  size_t pn_, tn_;
  int flags_;
  std::vector<unsigned char> memo_;
};

}  // namespace

int matchWildcard(const char* pattern, const char* text, int flags) {
  if (!pattern || !text) return 1;
  return WildcardMatcher(pattern, text, flags).run() ? 0 : 1;
}

bool wildcardMatch(const char* pattern, const char* text, bool caseSensitive) {
  if (!pattern || !text) return false;
  return matchWildcard(pattern, text, caseSensitive ? 0 : WILDCARD_CASEFOLD) == 0;
}

}  // namespace TUtils
