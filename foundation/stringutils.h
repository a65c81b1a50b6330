// Operations on narrow (byte) strings: splitting into lists, pairs and bit masks,
// extracting and replacing substrings, character-set tests, in-place clean-ups and
// shell-style wildcard matching. A "set" is the set of byte values of a C string.
#pragma once

#include <cstdint>

#include "foundation/charstring.h"
#include "foundation/table.h"

namespace TUtils {

struct StringToken {
  CharString text;
  int length;
};

struct CharStringPair {
  CharString key;
  CharString value;
};

// Split flags.
enum : unsigned {
  SPLIT_APPEND = 1,      // append to the output list instead of clearing it
  SPLIT_KEEP_EMPTY = 2,  // keep empty items (as null strings)
  SPLIT_EMPTY_TEXT = 4,  // with SPLIT_KEEP_EMPTY: store empty items as empty, non-null strings
};

// ---- Splitting ----

// Appends the index of every character of text that is in set; returns the length of text
// (0 for a null or empty text or set).
int findChars(const char* text, const char* set, Table<int>& positions);
// The same for one character (0 for a null or empty text or c = 0).
int findChar(const char* text, char c, Table<int>& positions);
// Splits text[0, length) at the given delimiter positions (increasing; others are ignored)
// into items and, when given, their lengths. Returns the number of items appended.
int splitAt(const char* text, int length, Table<CharString>& items, Table<int>* lengths, const Table<int>& positions,
            unsigned flags);
int splitString(const char* text, const char* delimiters, Table<CharString>& items, unsigned flags = 0);
int splitStringByChar(const char* text, char delimiter, Table<CharString>& items, unsigned flags = 0);
// As the two above, each item with its length; returns the number of tokens added.
int splitTokens(const char* text, const char* delimiters, Table<StringToken>& tokens, unsigned flags = 0);
int splitTokensByChar(const char* text, char delimiter, Table<StringToken>& tokens, unsigned flags = 0);
// Items at the delimiters (empty ones skipped), each split at its first separator into key
// and value. Nothing happens for a null or empty text.
void splitPairs(const char* text, Table<CharStringPair>& pairs, const char* delimiters, char separator,
                unsigned flags = 0);
// Key before the first separator, value after it; without one, key = text and a null value.
CharStringPair splitPair(const char* text, char separator);
// Bit i (modulo 64) is set when the i-th name of all is not empty and equals, ignoring
// ASCII case, a name of selected.
uint64_t flagsFromNames(const char* selected, const char* all, char separator);
// The names whose bit is set, joined with separator; an empty string when there are none,
// or for a null names or separator or a count outside 1 to 64.
CharString namesFromFlags(uint64_t mask, const char* const* names, int count, const char* separator);

// ---- Substrings and replacement ----

// The text after the first start (from the beginning when start is null) up to the first end
// after it (to the end when end is null); null when text is null or start or end is missing.
CharString extractBetween(const char* text, const char* start, const char* end);
// The text between the first open and the last close; empty when the first open comes after
// the last close, and for a null text.
CharString extractEnclosed(const char* text, char open, char close);
// Every occurrence of each pair's key replaced by its value, all found in the original text;
// an occurrence that starts inside an earlier one is left out.
CharString replaceMany(const char* text, const Table<CharStringPair>& replacements);
// A copy with escape before every c (an empty string for a null text).
CharString escapeChar(const char* text, char c, char escape);

// ---- Character sets and in-place clean-ups ----

// mode 0: some character of set is in text; 1: all are; 2: none is. A null or empty text
// or set gives true for mode 2 and false otherwise; other modes give false.
bool testCharSet(const char* text, const char* set, int mode);
// Replaces every character of text in set by c; the count, 0 for a null or empty text,
// -1 for a null or empty set or c = 0.
int replaceChars(char* text, const char* set, char c);
// Removes the first max occurrences of c (all when max < 0); the count, -1 for a null text.
int removeChar(char* text, char c, int max);
// Removes white space at both ends; the number of characters removed.
int trimSpaces(char* text);
// For every kept character x, drops the characters after it (with backward, before it)
// while they are in set (null: {c}); when c is not 0 only after an x equal to c, when c is
// 0 only while they equal x. The number removed; -1 for a null or empty text.
int squeeze(char* text, char c, const char* set, int backward);
// Removes an escape directly followed by a character of set (an escaped escape in set
// becomes one escape); the number removed, -1 for a null text or set.
int unescape(char* text, char escape, const char* set);
// Bytes of the UTF-8 sequence at s: 1 below 0x80, 2 to 4 for a complete sequence, else 0.
int utf8CharLength(const char* s);

// ---- Wildcards ----

// Flags of matchWildcard: the rules of POSIX fnmatch with '\' as the path separator.
enum : int {
  WILDCARD_NOESCAPE = 1,      // '\' is an ordinary character in the pattern
  WILDCARD_PATHNAME = 2,      // '*', '?' and brackets never match '\'
  WILDCARD_PERIOD = 4,        // a leading '.' (also after '\' in path mode) must be matched literally
  WILDCARD_LEADING_DIR = 8,   // the match may end at a '\' of the text
  WILDCARD_CASEFOLD = 16,     // letters without regard to ASCII case
  WILDCARD_PREFIX_DIRS = 32,  // a text that ends where the pattern has a separator matches
};
// 0 on a match, 1 otherwise. '*' any run, '?' one character, [...] one of a list of
// characters and ranges (negated by a leading '!' or '^'; an unterminated bracket does
// not match); '\' takes the next character literally, and at the very end matches '\'.
int matchWildcard(const char* pattern, const char* text, int flags);
// True on a match (no flags, or case folding); false when either is null. As '\' escapes,
// Windows separators must be doubled in the pattern.
bool wildcardMatch(const char* pattern, const char* text, bool caseSensitive);

}  // namespace TUtils
