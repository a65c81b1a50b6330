// String utilities; the wildcard matcher is checked against glibc's fnmatch.
#include <gtest/gtest.h>

#include <fnmatch.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/stringutils.h"

using namespace TUtils;

namespace {

// Items as text, a null item as "(null)".
std::vector<std::string> texts(const Table<CharString>& items) {
  std::vector<std::string> v;
  // A null pointer must not reach the std::string constructor. The marker also keeps a null item
  // distinct from an empty one, a difference the split flags control.
  for (const CharString& s : items) v.push_back(s.ptr() ? s.ptr() : "(null)");
  return v;
}

// The short name lets a test write an expected list in parentheses, which keep its commas from
// splitting the macro's arguments.
typedef std::vector<std::string> Strings;

// Runs an in-place editor on a copy, because a literal must not be written to. Returning c_str()
// cuts the text at the terminator f left behind; s itself still has its old size.
std::string edit(int (*f)(char*), const char* in, int* result) {
  std::string s(in);
  *result = f(s.data());
  return s.c_str();
}

}  // namespace

TEST(StringUtils, SplitStringFlags) {
  Table<CharString> items;
  // Each character of the second argument is a delimiter of its own. Empty items are dropped by
  // default, kept as null with SPLIT_KEEP_EMPTY, and turned into "" when SPLIT_EMPTY_TEXT is
  // added.
  EXPECT_EQ(splitString("a;b,,c", ";,", items), 3);
  EXPECT_EQ(texts(items), (Strings{"a", "b", "c"}));
  EXPECT_EQ(splitString("a;b,,c", ";,", items, SPLIT_KEEP_EMPTY), 4);
  EXPECT_EQ(texts(items), (Strings{"a", "b", "(null)", "c"}));
  EXPECT_EQ(splitString("a;b,,c", ";,", items, SPLIT_KEEP_EMPTY | SPLIT_EMPTY_TEXT), 4);
  EXPECT_EQ(texts(items), (Strings{"a", "b", "", "c"}));
  EXPECT_STREQ(items[2].ptr(), "");

  EXPECT_EQ(splitString(",a,", ",", items), 1);
  EXPECT_EQ(texts(items), (Strings{"a"}));
  // A delimiter at either end borders an empty item, so two delimiters make three items.
  EXPECT_EQ(splitString(",a,", ",", items, SPLIT_KEEP_EMPTY), 3);
  EXPECT_EQ(texts(items), (Strings{"(null)", "a", "(null)"}));
  // The return value counts only the items added by this call, while the table goes on to hold
  // five.
  EXPECT_EQ(splitString("x y", " ", items, SPLIT_APPEND), 2);
  EXPECT_EQ(texts(items), (Strings{"(null)", "a", "(null)", "x", "y"}));
  EXPECT_EQ(splitString("no delimiter", ";", items), 1);
  EXPECT_EQ(texts(items), (Strings{"no delimiter"}));
  EXPECT_EQ(splitString("", ";", items), 0);
  EXPECT_EQ(splitString(nullptr, ";", items), 0);
  EXPECT_EQ(splitString("abc", "", items), 0);
  // The calls that found nothing have also removed the item left by the earlier split.
  EXPECT_EQ(items.count(), 0);

  EXPECT_EQ(splitStringByChar("1|2||3", '|', items), 3);
  EXPECT_EQ(texts(items), (Strings{"1", "2", "3"}));
  // A zero character is no delimiter: the result is 0 items, not the whole text as one.
  EXPECT_EQ(splitStringByChar("1|2", 0, items), 0);
}

TEST(StringUtils, SplitAtIgnoresPositionsOutsideTheText) {
  Table<CharString> items;
  Table<int> lengths, positions;
  // The characters at the cut positions are left out: cutting at 1 and 3 removes b and d and
  // leaves "a", "c" and "ef". The repeated 1 only makes an empty item, which is dropped without
  // SPLIT_KEEP_EMPTY, and −3 and 99 lie outside the six characters.
  for (int p : {1, 1, -3, 3, 99}) positions.append(p);
  EXPECT_EQ(splitAt("abcdef", 6, items, &lengths, positions, 0), 3);
  EXPECT_EQ(texts(items), (Strings{"a", "c", "ef"}));
  // Lengths run parallel to the items: entry 2 belongs to "ef".
  EXPECT_EQ(lengths[2], 2);
}

TEST(StringUtils, Tokens) {
  Table<StringToken> tokens;
  EXPECT_EQ(splitTokens("ab cde", " ", tokens), 2);
  EXPECT_STREQ(tokens[1].text.ptr(), "cde");
  EXPECT_EQ(tokens[1].length, 3);
  // As with strings, the return value is the number added: 2 here, with 4 in the table. The next
  // call lacks SPLIT_APPEND and so replaces all four.
  EXPECT_EQ(splitTokensByChar("x:yy", ':', tokens, SPLIT_APPEND), 2);
  EXPECT_EQ(tokens.count(), 4);
  EXPECT_EQ(tokens[3].length, 2);
  EXPECT_EQ(splitTokensByChar("x::y", ':', tokens, SPLIT_KEEP_EMPTY), 3);
  EXPECT_EQ(tokens.count(), 3);
  EXPECT_EQ(tokens[1].length, 0);
}

TEST(StringUtils, Pairs) {
  Table<CharStringPair> pairs;
  splitPairs("w=1;h=2", pairs, ";", '=');
  ASSERT_EQ(pairs.count(), 2);
  EXPECT_STREQ(pairs[0].key.ptr(), "w");
  EXPECT_STREQ(pairs[0].value.ptr(), "1");
  EXPECT_STREQ(pairs[1].key.ptr(), "h");
  EXPECT_STREQ(pairs[1].value.ptr(), "2");
  splitPairs("flag", pairs, ";", '=');
  ASSERT_EQ(pairs.count(), 1);
  EXPECT_STREQ(pairs[0].key.ptr(), "flag");
  // Without a separator the value is null, whereas "x=" below has the value "". Callers can thus
  // tell a bare name from an empty assignment.
  EXPECT_EQ(pairs[0].value.ptr(), nullptr);
  // Only the first '=' separates, so the value of a is "b=c". The empty stretch between the two
  // semicolons makes no pair, which leaves two new ones behind "flag".
  splitPairs("a=b=c;;x=", pairs, ";", '=', SPLIT_APPEND);
  ASSERT_EQ(pairs.count(), 3);
  EXPECT_STREQ(pairs[1].value.ptr(), "b=c");
  EXPECT_STREQ(pairs[2].value.ptr(), "");
  splitPairs("", pairs, ";", '=');
  EXPECT_EQ(pairs.count(), 3);  // nothing happens

  CharStringPair p = splitPair("=v", '=');
  EXPECT_STREQ(p.key.ptr(), "");
  EXPECT_STREQ(p.value.ptr(), "v");
  // A zero separator yields a pair of nulls rather than the whole text as key.
  p = splitPair("k=v", 0);
  EXPECT_EQ(p.key.ptr(), nullptr);
  EXPECT_EQ(p.value.ptr(), nullptr);
}

TEST(StringUtils, FlagsAndNames) {
  // A name's position in the list is its bit, and case is ignored: b is bit 1 and C is bit 2, so 2
  // + 4 = 6.
  EXPECT_EQ(flagsFromNames("B|c", "a|b|C|d", '|'), 6u);
  EXPECT_EQ(flagsFromNames("d", "a||c|d", '|'), 8u);  // empty names keep their place
  EXPECT_EQ(flagsFromNames("", "a|b", '|'), 0u);
  EXPECT_EQ(flagsFromNames("a", "a|b", 0), 0u);
  std::string many;
  for (int i = 0; i < 66; i++) many += (i ? "|n" : "n") + std::to_string(i);
  // 65 modulo 64 is 1, hence the value 1 << 1 = 2.
  EXPECT_EQ(flagsFromNames("n65", many.c_str(), '|'), 2u);  // bit 65 modulo 64

  const char* names[] = {"red", "green", "blue"};
  // 5 has bits 0 and 2 set, which picks the first and third name. The separator stands only
  // between names.
  EXPECT_STREQ(namesFromFlags(5, names, 3, ", ").ptr(), "red, blue");
  EXPECT_STREQ(namesFromFlags(2, names, 3, ", ").ptr(), "green");
  EXPECT_STREQ(namesFromFlags(0, names, 3, ", ").ptr(), "");
  // Bit 3 has no name among the three and is passed over.
  EXPECT_STREQ(namesFromFlags(8, names, 3, ", ").ptr(), "");
  // A count of 65 exceeds the bits available and has to be turned down before names is read, since
  // the array holds only three entries.
  EXPECT_STREQ(namesFromFlags(1, names, 65, ", ").ptr(), "");
  EXPECT_STREQ(namesFromFlags(1, nullptr, 3, ", ").ptr(), "");
}

TEST(StringUtils, Extracting) {
  EXPECT_STREQ(extractBetween("key=[value] rest", "[", "]").ptr(), "value");
  // A null start marker means the beginning of the text, and a null end marker means its end. A
  // marker that is given but not found yields null, while two adjacent markers yield "".
  EXPECT_STREQ(extractBetween("abc", nullptr, "c").ptr(), "ab");
  EXPECT_STREQ(extractBetween("abc", "a", nullptr).ptr(), "bc");
  EXPECT_STREQ(extractBetween("a[]", "[", "]").ptr(), "");
  EXPECT_EQ(extractBetween("abc", "x", nullptr).ptr(), nullptr);
  EXPECT_EQ(extractBetween("abc", "a", "x").ptr(), nullptr);
  EXPECT_EQ(extractBetween(nullptr, "a", "b").ptr(), nullptr);

  // The result reaches to the outer closing bracket, so the inner pair stays in it. If one bracket
  // is missing, that end of the text takes its place; if they stand in the wrong order, nothing is
  // enclosed.
  EXPECT_STREQ(extractEnclosed("f(a(b))", '(', ')').ptr(), "a(b)");
  EXPECT_STREQ(extractEnclosed("abc)", '(', ')').ptr(), "abc");
  EXPECT_STREQ(extractEnclosed("(abc", '(', ')').ptr(), "abc");
  EXPECT_STREQ(extractEnclosed(")x(", '(', ')').ptr(), "");
  // Null input gives "" here, but null from extractBetween.
  EXPECT_STREQ(extractEnclosed(nullptr, '(', ')').ptr(), "");
}

TEST(StringUtils, ReplaceMany) {
  Table<CharStringPair> r;
  r.append({CharString("X"), CharString("11")});
  r.append({CharString("Y"), CharString("2")});
  EXPECT_STREQ(replaceMany("aXbY", r).ptr(), "a11b2");
  EXPECT_STREQ(replaceMany("YYX", r).ptr(),
               "22"
               "11");
  EXPECT_STREQ(replaceMany("none", r).ptr(), "none");
  // Null stays null and does not become an empty text.
  EXPECT_EQ(replaceMany(nullptr, r).ptr(), nullptr);

  // Overlapping occurrences of different pairs: the later one is left out.
  Table<CharStringPair> o;
  o.append({CharString("ab"), CharString("1")});
  o.append({CharString("b"), CharString("2")});
  // An empty key would occur at every position, so the pair must have no effect.
  o.append({CharString(""), CharString("never")});
  EXPECT_STREQ(replaceMany("ab", o).ptr(), "1");
  // "ab" at 0 gives 1, the free b at 2 gives 2, and "ab" at 3 gives 1. The b inside each "ab" is
  // already used up.
  EXPECT_STREQ(replaceMany("abbab", o).ptr(), "121");
  o.append({CharString("a"), CharString()});  // a null value removes
  // "ab" and "a" both start at position 1, and "ab" wins. Had "a" been removed first, the
  // remaining b would have given "x2".
  EXPECT_STREQ(replaceMany("xab", o).ptr(), "x1");

  EXPECT_STREQ(escapeChar("a\"b\"", '"', '\\').ptr(), "a\\\"b\\\"");
  EXPECT_STREQ(escapeChar("abc", 0, '\\').ptr(), "abc");
  EXPECT_STREQ(escapeChar(nullptr, 'a', '\\').ptr(), "");
}

TEST(StringUtils, CharacterSets) {
  // Mode 0 asks whether some character of the set occurs in the text, mode 1 whether all
  // characters of the set do, and mode 2 whether none does. An empty text therefore passes mode 2
  // and fails mode 0; a null set or another mode gives false.
  struct Case {
    const char* text;
    const char* set;
    int mode;
    bool want;
  } cases[] = {
      {"hello", "xyzo", 0, true}, {"hello", "xyz", 0, false},  {"hello", "hel", 1, true}, {"hello", "helx", 1, false},
      {"hello", "xyz", 2, true},  {"hello", "xyzh", 2, false}, {"", "a", 2, true},        {"", "a", 0, false},
      {"a", nullptr, 1, false},   {"a", "a", 3, false},
  };
  for (const Case& c : cases) EXPECT_EQ(testCharSet(c.text, c.set, c.mode), c.want) << c.text << " " << c.mode;

  char t[] = "a-b_c d";
  EXPECT_EQ(replaceChars(t, "-_ ", '.'), 3);
  EXPECT_STREQ(t, "a.b.c.d");
  EXPECT_EQ(replaceChars(t, "", '.'), -1);
  // A zero replacement would end the text at the first hit, so it is reported as −1, as is an
  // empty set. An empty text is valid and gives 0.
  EXPECT_EQ(replaceChars(t, ".", 0), -1);
  char empty[] = "";
  EXPECT_EQ(replaceChars(empty, ".", 'x'), 0);

  char r[] = "banana";
  // The last argument limits how many are removed, counted from the left; −1 means no limit. The
  // result is the number removed.
  EXPECT_EQ(removeChar(r, 'a', 2), 2);
  EXPECT_STREQ(r, "bnna");
  EXPECT_EQ(removeChar(r, 'n', -1), 2);
  EXPECT_STREQ(r, "ba");
  EXPECT_EQ(removeChar(nullptr, 'a', 1), -1);
}

TEST(StringUtils, TrimSqueezeUnescape) {
  int n;
  EXPECT_EQ(edit(trimSpaces, " \t a b \n", &n), "a b");
  // Three characters go in front and two at the end; the space inside stays.
  EXPECT_EQ(n, 5);
  EXPECT_EQ(edit(trimSpaces, "   ", &n), "");
  EXPECT_EQ(n, 3);

  // With a character c, the run of set characters next to it collapses into c: after it normally,
  // before it when backward is set. So x\//y with '/' backward keeps the last '/' and drops two
  // characters. With c = 0, each character of the set absorbs its own repeats, as in "aabbb" to
  // "ab".
  struct Case {
    const char* text;
    char c;
    const char* set;
    int backward;
    const char* want;
    int removed;
  } cases[] = {
      {"a\\\\b\\\\\\c", '\\', nullptr, 0, "a\\b\\c", 3},
      {"a  b   c", 0, " ", 0, "a b c", 3},
      {"aabbb", 0, "ab", 0, "ab", 3},
      {"a\\/\\b", '\\', "\\/", 0, "a\\b", 2},
      {"a//b", '/', nullptr, 1, "a/b", 1},
      {"x\\//y", '/', "\\/", 1, "x/y", 2},
      {"abc", 'z', nullptr, 0, "abc", 0},
  };
  for (const Case& c : cases) {
    std::string s(c.text);
    EXPECT_EQ(squeeze(s.data(), c.c, c.set, c.backward), c.removed) << c.text;
    // Compared as a C string, because s keeps its old size after the in-place edit.
    EXPECT_STREQ(s.c_str(), c.want) << c.text;
  }
  EXPECT_EQ(squeeze(nullptr, 'a', nullptr, 0), -1);

  // The text is a\,b\\c\d. Only an escape before a character of the set is removed, so "\d" keeps
  // its backslash and the count is 2.
  char u[] = "a\\,b\\\\c\\d";
  EXPECT_EQ(unescape(u, '\\', ",\\"), 2);
  EXPECT_STREQ(u, "a,b\\c\\d");
  EXPECT_EQ(unescape(u, '\\', nullptr), -1);
}

TEST(StringUtils, Utf8CharLength) {
  // The length is 0 for a lone continuation byte, a sequence cut short, a lead byte above the
  // four-byte forms and a wrong second byte. The terminating zero is no continuation byte, so a
  // cut sequence can be recognised there. One literal is split because "\xC3a" would be read as a
  // single hex escape.
  struct Case {
    const char* s;
    int n;
  } cases[] = {{"a", 1},
               {"\xC3\xA9", 2},
               {"\xA9", 0},
               {"\xE2\x82\xAC", 3},
               {"\xE2\x82", 0},
               {"\xF0\x9F\x98\x80", 4},
               {"\xF8\x88\x80\x80", 0},
               {"\xC3"
                "a",
                0},
               {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(utf8CharLength(c.s), c.n);
  EXPECT_EQ(utf8CharLength(nullptr), 0);
}

TEST(StringUtils, WildcardBasics) {
  EXPECT_FALSE(wildcardMatch("*.TIF", "image.tif", true));
  EXPECT_TRUE(wildcardMatch("*.TIF", "image.tif", false));
  EXPECT_TRUE(wildcardMatch("[!a]*", "bcd", true));
  EXPECT_FALSE(wildcardMatch("[!a]*", "abc", true));
  EXPECT_FALSE(wildcardMatch("[abc", "a", true));    // unterminated bracket
  EXPECT_TRUE(wildcardMatch("ab\\", "ab\\", true));  // a final '\' matches '\'
  EXPECT_TRUE(wildcardMatch("C:\\\\maps\\\\*.png", "C:\\maps\\a.png", true));
  // The pattern holds "\m", which matches a plain m and so fails against the backslash in the
  // text.
  EXPECT_FALSE(wildcardMatch("C:\\maps\\*.png", "C:\\maps\\a.png", true));  // single '\' escapes
  EXPECT_FALSE(wildcardMatch(nullptr, "a", true));
  EXPECT_FALSE(wildcardMatch("a", nullptr, true));
  // Many stars stay fast.
  std::string text(2000, 'a');
  // The text has no b, so a matcher that retried every star would try an enormous number of splits
  // of the 2000 letters before giving up.
  EXPECT_FALSE(wildcardMatch("*a*a*a*a*a*a*a*a*a*a*a*a*b", text.c_str(), true));
}

TEST(StringUtils, WildcardPathFlags) {
  const int path = WILDCARD_PATHNAME;
  // Like fnmatch, matchWildcard returns 0 for a match and 1 for none, the reverse of
  // wildcardMatch. In path mode a star stops at '\'.
  EXPECT_EQ(matchWildcard("a*", "ab\\c", path), 1);
  // "a*" matches "ab", and the flag lets the rest from the separator on go unmatched.
  EXPECT_EQ(matchWildcard("a*", "ab\\c", path | WILDCARD_LEADING_DIR), 0);
  EXPECT_EQ(matchWildcard("a?c", "a\\c", path), 1);
  EXPECT_EQ(matchWildcard("a?c", "a\\c", 0), 0);
  EXPECT_EQ(matchWildcard("*", ".hidden", WILDCARD_PERIOD), 1);
  EXPECT_EQ(matchWildcard(".*", ".hidden", WILDCARD_PERIOD), 0);
  // Without escapes the '\' is a plain separator. The dot right after it counts as leading in path
  // mode, so the star must not take it.
  EXPECT_EQ(matchWildcard("a\\*", "a\\.b", WILDCARD_NOESCAPE | path | WILDCARD_PERIOD), 1);
  // Here the text may end early at a separator of the pattern: a\b is a parent folder of what
  // a\b\c* describes.
  EXPECT_EQ(matchWildcard("a\\\\b\\\\c*", "a\\b", path | WILDCARD_PREFIX_DIRS), 0);
  EXPECT_EQ(matchWildcard("a\\\\b\\\\c*", "a\\b", path), 1);
}

namespace {

// Random patterns and texts over a small alphabet, with brackets, escapes and stars;
// well-formed brackets only and no lone final '\' (there the matcher's rule is its own).
std::string randomPattern(std::mt19937& rng) {
  // Covers the odd bracket forms: ']' as first member, '-' as last, a reversed range and an escape
  // inside. The star is listed twice and so comes up more often.
  static const char* pieces[] = {"a",    "b",     "c",     "A",    "B",    ".",     "-",    "*",
                                 "*",    "?",     "[ab]",  "[!a]", "[^b]", "[a-c]", "[]a]", "[a-]",
                                 "[!]]", "[A-Z]", "[b-a]", "\\*",  "\\?",  "\\[",   "\\a",  "[\\]]"};
  std::string p;
  int n = int(rng() % 6) + 1;
  for (int i = 0; i < n; i++) p += pieces[rng() % (sizeof pieces / sizeof *pieces)];
  return p;
}

std::string randomText(std::mt19937& rng, const std::string& pattern) {
  static const char alphabet[] = "abcABC.-*?[]\\";
  std::string t;
  // Half of the texts follow the pattern, so that matches are common.
  if (rng() % 2) {
    // Follows the pattern only roughly: "[ab]" turns into four characters, random, a, b and
    // random, although a bracket matches one. Matches become likelier but are not guaranteed, so
    // the caller must still ask fnmatch.
    for (char c : pattern) {
      if (c == '*') {
        int k = int(rng() % 3);
        while (k--) t += alphabet[rng() % (sizeof alphabet - 1)];
      } else if (c == '?' || c == '[' || c == ']' || c == '!' || c == '^' || c == '\\') {
        t += alphabet[rng() % (sizeof alphabet - 1)];
      } else {
        t += c;
      }
    }
  } else {
    int n = int(rng() % 8);
    while (n--) t += alphabet[rng() % (sizeof alphabet - 1)];
  }
  return t;
}

}  // namespace

TEST(StringUtils, WildcardAgreesWithGlibcFnmatch) {
  // The fixed seed repeats the same corpus on each run, so a reported pattern can be reproduced.
  std::mt19937 rng(424242);
  int matches = 0;
  for (int i = 0; i < 40000; i++) {
    std::string p = randomPattern(rng), t = randomText(rng, p);
    bool glibc = fnmatch(p.c_str(), t.c_str(), 0) == 0;
    ASSERT_EQ(wildcardMatch(p.c_str(), t.c_str(), true), glibc) << "pattern " << p << " text " << t;
    bool glibcFold = fnmatch(p.c_str(), t.c_str(), FNM_CASEFOLD) == 0;
    ASSERT_EQ(wildcardMatch(p.c_str(), t.c_str(), false), glibcFold) << "casefold pattern " << p << " text " << t;
    // Without escapes "\\[" opens a bracket that is never closed: glibc takes it literally.
    if (p.find("\\[") == std::string::npos) {
      bool glibcNoEscape = fnmatch(p.c_str(), t.c_str(), FNM_NOESCAPE) == 0;
      // Calls matchWildcard directly, because wildcardMatch has no parameter for the flags.
      ASSERT_EQ(matchWildcard(p.c_str(), t.c_str(), WILDCARD_NOESCAPE) == 0, glibcNoEscape)
          << "noescape pattern " << p << " text " << t;
    }
    matches += glibc;
  }
  EXPECT_GT(matches, 2000);  // the corpus exercises matching, not only mismatching
}

TEST(StringUtils, WildcardPathModeAgreesWithGlibcOnSwappedSeparators) {
  // glibc separates with '/', the matcher with '\': without escapes the two agree once the
  // separators are exchanged.
  std::mt19937 rng(99);
  static const char* pieces[] = {"a", ".", "/", "/", "*", "?", "[a/]", "[!a]", "b"};
  static const char alphabet[] = "ab./";
  // Each row pairs the matcher's flags with the fnmatch flags of the same meaning, so a new row
  // needs both halves.
  const int flagSets[][2] = {{WILDCARD_PATHNAME, FNM_PATHNAME},
                             {WILDCARD_PATHNAME | WILDCARD_PERIOD, FNM_PATHNAME | FNM_PERIOD},
                             {WILDCARD_PERIOD, FNM_PERIOD},
                             {WILDCARD_PATHNAME | WILDCARD_LEADING_DIR, FNM_PATHNAME | FNM_LEADING_DIR}};
  for (int i = 0; i < 20000; i++) {
    std::string p, t;
    for (int k = int(rng() % 5) + 1; k > 0; k--) p += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    for (int k = int(rng() % 7); k > 0; k--) t += alphabet[rng() % 4];
    // Only the copies get the swapped separators; glibc still needs the originals with '/'.
    std::string wp = p, wt = t;
    for (char& c : wp)
      if (c == '/') c = '\\';
    for (char& c : wt)
      if (c == '/') c = '\\';
    for (const auto& f : flagSets) {
      // Both sides must switch escapes off, or each '\' in wp would quote the next character
      // instead of separating.
      bool glibc = fnmatch(p.c_str(), t.c_str(), f[1] | FNM_NOESCAPE) == 0;
      ASSERT_EQ(matchWildcard(wp.c_str(), wt.c_str(), f[0] | WILDCARD_NOESCAPE) == 0, glibc)
          << "pattern " << p << " text " << t << " flags " << f[0];
    }
  }
}
