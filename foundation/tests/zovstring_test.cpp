// The fluid-simulation plug-in's byte string: layout, growth, editing and file form.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/tests/text_testutil.h"
#include "foundation/zovstring.h"

namespace {

// The header fields in front of the text, read the way the plug-in reads them.
int32_t headerInt(const ZovString& s, int offset) {
  // The offset is negative and counts back from the first character: -16 holds the capacity and
  // -12 the length. Copying the four bytes avoids reading the character block through an int
  // pointer.
  int32_t v;
  std::memcpy(&v, s.c_str() + offset, 4);
  return v;
}

// Takes the length from the string and not from a terminator, so a wrong length or a stray zero
// byte fails the comparison.
std::string str(const ZovString& s) { return std::string(s.c_str(), size_t(s.length())); }

}  // namespace

TEST(ZovString, LayoutAndGrowth) {
  ZovString s;
  EXPECT_EQ(s.capacity(), 2);
  EXPECT_EQ(s.length(), 0);
  EXPECT_EQ(headerInt(s, -16), 2);
  EXPECT_EQ(headerInt(s, -12), 0);
  s.append("ab");  // reaches the capacity: reserve(2) gives a 21-byte block
  // The 21-byte block less the 17 bytes that don't count as capacity leaves 4.
  EXPECT_EQ(s.capacity(), 4);
  EXPECT_EQ(headerInt(s, -12), 2);
  // The pointer handed out here must also be found in the header, in the eight bytes just before
  // the text.
  const WCHAR* w = s.wide();
  const WCHAR* stored;
  std::memcpy(&stored, s.c_str() - 8, sizeof stored);
  EXPECT_EQ(stored, w);
  s.reserve(100);
  EXPECT_EQ(s.capacity(), 114);  // 100 + 17 + 14 = 131 bytes
  EXPECT_EQ(str(s), "ab");
  s.reserve(50);
  EXPECT_EQ(s.capacity(), 114);  // never shrinks
}

TEST(ZovString, ReplaceAllCountsNonOverlappingMatches) {
  struct Case {
    const char* text;
    const char* what;
    const char* with;
    int count;
    const char* result;
  } cases[] = {
      {"aaaa", "aa", "b", 2, "bb"},    {"aaa", "aa", "b", 1, "ba"}, {"abc", "b", "XYZ", 1, "aXYZc"},
      {"abab", "ab", "cd", 2, "cdcd"}, {"abc", "", "x", 0, "abc"},  {"abc", "z", "x", 0, "abc"},
      {"xax", "x", "", 2, "a"},
  };
  // In "aaa" the match at 0 uses up two characters and the scan goes on behind it, so one "a" is
  // left over: "ba". An empty pattern matches nothing, while an empty replacement deletes.
  for (const Case& c : cases) {
    ZovString s(c.text);
    EXPECT_EQ(s.replaceAll(c.what, c.with), c.count) << c.text;
    EXPECT_EQ(str(s), c.result) << c.text;
  }
  ZovString s("abc");
  // A null on either side counts as no match and must leave "abc" as it is, because the next
  // replacement starts from that text.
  EXPECT_EQ(s.replaceAll(nullptr, "x"), 0);
  EXPECT_EQ(s.replaceAll("a", nullptr), 0);
  // Replaces "bc" by "abc", so "a" + "abc" gives "aabc". Both arguments lie in the text being
  // rewritten and must be read before it changes.
  EXPECT_EQ(s.replaceAll(s.c_str() + 1, s.c_str()), 1);  // texts taken from the string itself
  EXPECT_EQ(str(s), "aabc");
}

TEST(ZovString, Editing) {
  ZovString s("abcdef");
  // The second argument is one less than the number of characters removed: (1, 2) takes out "bcd",
  // and (0, 0) below still removes one.
  s.erase(1, 2);
  EXPECT_EQ(str(s), "aef");
  ZovString t("abcdefgh");
  t.erase(0, 0);
  EXPECT_EQ(str(t), "bcdefgh");
  // A count past the end is cut to what is there. A start at the length or below zero, as in the
  // next two calls, changes nothing.
  t.erase(5, 100);
  EXPECT_EQ(str(t), "bcdef");
  t.erase(5, 0);
  t.erase(-1, 3);
  EXPECT_EQ(str(t), "bcdef");

  ZovString r("ab  ");
  r.trimRight();
  EXPECT_EQ(str(r), "ab");
  ZovString blanks("   ");
  blanks.trimRight();
  // Trimming on the right leaves the first character even when it is a blank.
  EXPECT_EQ(str(blanks), " ");
  // Besides the space and tab, the control byte 1 and the non-ASCII byte C3 are dropped from the
  // front; the inner space stays.
  ZovString l(" \t\x01\xC3x y");
  l.trimLeft();
  EXPECT_EQ(str(l), "x y");

  ZovString i("ac");
  i.insertChar(1, 'b');
  i.insertChar(0, '<');
  // A position past the end appends.
  i.insertChar(99, '>');
  EXPECT_EQ(str(i), "<abc>");
  // Cuts at the "c" and drops it together with everything behind it.
  i.truncateAt('c');
  EXPECT_EQ(str(i), "<ab");
  i.removeLast();
  i.toUpper();
  EXPECT_EQ(str(i), "<A");
  i.toLower();
  // A negative length empties the text, and removing the last character of an empty text is
  // harmless.
  i.truncate(-4);
  EXPECT_EQ(str(i), "");
  i.removeLast();
  EXPECT_EQ(i.length(), 0);

  ZovString n("hello");
  n.setLength(2);
  EXPECT_EQ(str(n), "he");
  n.setLength(1000);  // kept within the block
  EXPECT_LT(n.length(), n.capacity());
}

TEST(ZovString, AppendAndAssignAlsoFromItself) {
  ZovString s("abc");
  s.append(s);
  EXPECT_EQ(str(s), "abcabc");
  s.append(s.c_str() + 3);  // grows while the source is its own text
  EXPECT_EQ(str(s), "abcabcabc");
  // Source and destination overlap in the same block: the last three of nine characters move to
  // the front.
  s.assign(s.c_str() + 6);
  EXPECT_EQ(str(s), "abc");
  s.append(static_cast<const char*>(nullptr));
  // The UTF-16 character is stored as its two UTF-8 bytes.
  s.append(u"\u00e9");
  EXPECT_EQ(str(s), "abc\xC3\xA9");
  s.appendChar('!');
  s.assign(static_cast<const WCHAR*>(nullptr));
  EXPECT_EQ(s.length(), 0);
  std::string big(10000, 'q');
  s.assign(big.c_str());
  EXPECT_EQ(str(s), big);
  ZovString copy(s);
  EXPECT_EQ(str(copy), big);
  copy = ZovString("x");
  EXPECT_EQ(str(copy + "y" + copy), "xyx");
  EXPECT_EQ(str("<" + copy), "<x");
}

TEST(ZovString, FormatMeasuresAndMayUseItsOwnText) {
  ZovString s = ZovString::formatted("%s-%04d", "frame", 12);
  EXPECT_EQ(str(s), "frame-0012");
  // Both arguments point into the text that the result replaces, so the old characters must stay
  // readable until formatting is done.
  s.format("[%s|%s]", s.c_str(), s.c_str());
  EXPECT_EQ(str(s), "[frame-0012|frame-0012]");
  s.format("%s", "");
  EXPECT_EQ(s.length(), 0);
}

TEST(ZovString, Searching) {
  ZovString s("abcabc");
  EXPECT_EQ(s.find("bc", 0), 1);
  EXPECT_EQ(s.find("bc", 2), 4);
  EXPECT_EQ(s.find("bc", 5), -1);
  // A pattern longer than the text is simply not found.
  EXPECT_EQ(s.find("abcabcd", 0), -1);
  // A negative start searches from 0.
  EXPECT_EQ(s.find("a", -5), 0);
  EXPECT_EQ(s.findChar('c', 3), 5);
  EXPECT_EQ(s.findChar('c', 6), -1);
  EXPECT_EQ(s.findLastChar('a'), 3);
  EXPECT_EQ(s.findLastChar('z'), -1);
  EXPECT_EQ(s.lastChar(), 'c');
  EXPECT_EQ(ZovString().lastChar(), 0);
  EXPECT_EQ(s.lastWideChar(), u'c');
  EXPECT_TRUE(s.startsWith(ZovString("abc")));
  EXPECT_FALSE(s.startsWith(ZovString("abd")));
  EXPECT_FALSE(ZovString("ab").startsWith(s));
  // A null pointer compares equal to an empty string only.
  EXPECT_TRUE(ZovString().equals(nullptr));
  EXPECT_FALSE(s.equals(nullptr));
  EXPECT_TRUE(s.equals("abcabc"));

  ZovString t("abcdef");
  // The start is raised to 0 but the count stays 2, so the result is "ab" and not shortened by the
  // part before the text.
  EXPECT_EQ(str(t.substring(-3, 2)), "ab");
  EXPECT_EQ(str(t.substring(4, 10)), "ef");
  EXPECT_EQ(str(t.substring(7, 1)), "");
  EXPECT_EQ(str(ZovString("abc").right(10)), "abc");
  EXPECT_EQ(str(t.right(2)), "ef");
  EXPECT_EQ(str(t.left(2)), "ab");
  EXPECT_EQ(str(t.mid(3)), "def");
}

TEST(ZovString, FileFormRoundTripsAndMatchesXxd) {
  char name[] = "/tmp/tk_zov_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  FILE* f = fdopen(fd, "w+b");
  ASSERT_TRUE(ZovString("hello").write(f));
  // Another process reads the file by name next, so the buffered bytes must reach it first.
  fflush(f);
  // Four length bytes, lowest first, then the five characters without a terminator.
  EXPECT_EQ(texttest::commandOutput(std::string("xxd -p ") + name), "0500000068656c6c6f");
  rewind(f);
  ZovString back("previous");
  EXPECT_TRUE(back.read(f));
  EXPECT_EQ(str(back), "hello");
  fclose(f);
  unlink(name);
}

TEST(ZovString, ReadRefusesDamagedLengths) {
  struct Case {
    std::string bytes;
    bool ok;
    const char* text;
  } cases[] = {
      {std::string("\x03\x00\x00\x00"
                   "abc",
                   7),
       true, "abc"},
      {std::string("\xFF\xFF\xFF\xFF"
                   "abc",
                   7),
       true, ""},  // negative: empty text
      {std::string("\xFF\xFF\xFF\x7F"
                   "abc",
                   7),
       false, ""},  // 2 GiB claimed, 3 bytes there
      {std::string("\x10\x00\x00\x00"
                   "abc",
                   7),
       false, ""},                              // short
      {std::string("\x03\x00", 2), false, ""},  // no whole length
      {std::string("\x00\x00\x00\x00", 4), true, ""},
  };
  for (const Case& c : cases) {
    FILE* f = fmemopen(const_cast<char*>(c.bytes.data()), c.bytes.size(), "rb");
    ASSERT_NE(f, nullptr);
    // Starts with text so that a refused read shows whether the old content was dropped: each
    // failing case expects an empty string.
    ZovString s("previous");
    EXPECT_EQ(s.read(f), c.ok);
    EXPECT_EQ(str(s), c.text);
    EXPECT_LT(s.capacity(), 1 << 20);  // memory follows the bytes that exist
    fclose(f);
  }
}
