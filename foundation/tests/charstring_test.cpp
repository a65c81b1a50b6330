// Reference-counted strings: sharing, copy on write, null and empty texts, bounded helpers.
#include "foundation/charstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using TUtils::CharString;

namespace {

// Gives the reference count of the buffer, or 0 for a null string, which has no buffer. A sole
// holder reads 1 and a string with one copy reads 2.
int shares(const CharString& s) { return s.buffer() ? s.buffer()->refcount : 0; }

}  // namespace

TEST(CharString, NullAndEmptyAreDifferentStates) {
  CharString null(static_cast<const char*>(nullptr));
  EXPECT_EQ(null.ptr(), nullptr);
  EXPECT_EQ(null.length(), 0);
  EXPECT_TRUE(null.empty());
  EXPECT_EQ(CharString().ptr(), nullptr);
  CharString empty("");
  ASSERT_NE(empty.ptr(), nullptr);
  EXPECT_EQ(*empty.ptr(), 0);
  EXPECT_EQ(empty.length(), 0);
  EXPECT_TRUE(empty.empty());
  EXPECT_FALSE(CharString("x").empty());
}

TEST(CharString, ConstructionFromBoundedAndWideText) {
  struct Case {
    const char* src;
    int len;
    const char* expected;  // null for the null string
  };
  // The length is an upper bound: 10 on "abc" stops at the terminator, 3 on "abcdef" cuts it. A
  // length of 0 or below gives the null string, not an empty one, even when the source has text.
  const Case cases[] = {
      {"abc", 10, "abc"}, {"abcdef", 3, "abc"}, {"abc", 0, nullptr}, {nullptr, 3, nullptr}, {"abc", -1, nullptr}};
  for (const Case& c : cases) {
    CharString s(c.src, c.len);
    if (c.expected)
      EXPECT_STREQ(s.ptr(), c.expected);
    else
      EXPECT_EQ(s.ptr(), nullptr);
  }
  EXPECT_STREQ(CharString(u"caf\u00E9").ptr(), "caf\xC3\xA9");
  // The surrogate pair decodes to 0x10000 + (0x3C0 << 10) + 0xE9 = 0x1000E9. A code point of this
  // kind comes back as the single byte E9, whereas the plain U+00E9 above becomes the two UTF-8
  // bytes C3 A9.
  const WCHAR escaped[] = {'a', 0xDBC0, 0xDCE9, 0};
  EXPECT_STREQ(CharString(escaped).ptr(), "a\xE9");
  EXPECT_EQ(CharString(static_cast<const WCHAR*>(nullptr)).ptr(), nullptr);
  std::u16string longWide(3000, u'\u20AC');  // more than the stack scratch holds
  CharString longText(longWide.c_str());
  // U+20AC takes three bytes in UTF-8, so 3000 wide characters become 9000. The length counts
  // bytes, not characters.
  EXPECT_EQ(longText.length(), 9000);
}

TEST(CharString, CopiesShareUntilOneChanges) {
  CharString a("node");
  CharString b(a);
  EXPECT_EQ(a.buffer(), b.buffer());
  EXPECT_EQ(shares(a), 2);
  // Appending to a shared string moves b to a buffer of its own first, so a keeps its text and
  // both counts drop to 1.
  b.append("_1");
  EXPECT_STREQ(a.ptr(), "node");
  EXPECT_STREQ(b.ptr(), "node_1");
  EXPECT_EQ(shares(a), 1);
  EXPECT_EQ(shares(b), 1);

  CharString c;
  c = a;
  EXPECT_EQ(shares(a), 2);
  c = a;  // same buffer: nothing
  EXPECT_EQ(shares(a), 2);
  // Asking for a writable pointer is what separates c from a, before any byte is changed. Writing
  // through a pointer into a shared buffer would change each string that holds it.
  char* w = c.writableData();
  EXPECT_NE(c.buffer(), a.buffer());
  w[0] = 'N';
  EXPECT_STREQ(a.ptr(), "node");
  EXPECT_STREQ(c.ptr(), "Node");
  EXPECT_EQ(shares(a), 1);
  EXPECT_EQ(CharString().writableData(), nullptr);

  CharString d(a);
  d.freeMem();
  EXPECT_EQ(d.ptr(), nullptr);
  EXPECT_EQ(shares(a), 1);
  // Moving hands the buffer over without raising the count, and the source is left as the null
  // string.
  CharString moved(std::move(a));
  EXPECT_EQ(a.ptr(), nullptr);
  EXPECT_STREQ(moved.ptr(), "node");
}

TEST(CharString, AssignmentFromText) {
  CharString s("abc");
  const char* own = s.ptr();
  // Kept so that the check after the assignment can tell an untouched buffer from a new one with
  // equal text.
  TUtils::CharStringBuf* buffer = s.buffer();
  s = own;  // its own text: nothing
  EXPECT_EQ(s.buffer(), buffer);
  EXPECT_STREQ(s.ptr(), "abc");
  s = static_cast<const char*>(nullptr);
  EXPECT_EQ(s.ptr(), nullptr);
  s.set("xyz");
  EXPECT_STREQ(s.ptr(), "xyz");
  s.assign("hello world", 5);
  EXPECT_STREQ(s.ptr(), "hello");
  s.assign("hi", 0);
  EXPECT_EQ(s.ptr(), nullptr);
  // The shared buffer of a copy is left alone.
  CharString t("shared");
  CharString u(t);
  u = "other";
  EXPECT_STREQ(t.ptr(), "shared");
  EXPECT_STREQ(u.ptr(), "other");
}

TEST(CharString, TextFromInsideTheOwnBuffer) {
  // A source that points into the string's own block stays valid while the block grows.
  CharString s("abcdefgh");
  // Each pass doubles the text, so six passes turn 8 characters into 8 * 64 = 512. The source is
  // the block being outgrown, so it must stay readable until its bytes have been copied.
  for (int i = 0; i < 6; ++i) s.append(s.ptr());
  EXPECT_EQ(s.length(), 8 * 64);
  EXPECT_EQ(std::string(s.ptr(), 16), "abcdefghabcdefgh");
  CharString t("0123456789");
  // Source and destination overlap here: the tail from offset 3 has to land at the start of the
  // same string.
  t.set(t.ptr() + 3);
  EXPECT_STREQ(t.ptr(), "3456789");
  t.assign(t.ptr() + 2, 3);
  EXPECT_STREQ(t.ptr(), "567");
  // Offset 1 of "567" is '6', and the limit of 1 stops the copy there, giving "5676".
  t.append(t.ptr() + 1, 1);
  EXPECT_STREQ(t.ptr(), "5676");
}

TEST(CharString, AppendForms) {
  CharString null;
  null.append(static_cast<const char*>(nullptr));
  EXPECT_EQ(null.ptr(), nullptr);
  // Appending nothing to a null string keeps it null; it does not turn into an empty string.
  null.append("x", 0);
  EXPECT_EQ(null.ptr(), nullptr);
  null.append(CharString());
  EXPECT_EQ(null.ptr(), nullptr);
  null.append("x");
  EXPECT_STREQ(null.ptr(), "x");

  CharString s("ab");
  s.append("cdef", 2);
  EXPECT_STREQ(s.ptr(), "abcd");
  s.append("z", 10);
  EXPECT_STREQ(s.ptr(), "abcdz");
  s.append(CharString("!"));
  s.append(u"\u00E9");
  EXPECT_STREQ(s.ptr(), "abcdz!\xC3\xA9");

  CharString shared(s);
  shared.append("", 0);  // text unchanged, but made unique
  EXPECT_NE(shared.buffer(), s.buffer());
  EXPECT_STREQ(shared.ptr(), s.ptr());

  CharString n("node_");
  n.appendNumber(0);
  EXPECT_STREQ(n.ptr(), "node_0");
  // The largest 32-bit unsigned value must print without a sign. It follows the 0 appended before,
  // hence "04294967295".
  n.appendNumber(4294967295u);
  EXPECT_STREQ(n.ptr(), "node_04294967295");
  CharString fresh;
  fresh.appendNumber(12);
  EXPECT_STREQ(fresh.ptr(), "12");
}

TEST(CharString, SetLength) {
  struct Case {
    const char* start;
    int n;
    char fill;
    const char* expected;  // null for the null string
  };
  // Growing pads with the fill character, shrinking cuts, and a length of 0 or below gives the
  // null string. With a fill of 0 the padding reads as terminators, so "ab" set to 5 still
  // compares equal to "ab".
  const Case cases[] = {{"ab", 5, '.', "ab..."}, {"ab", 5, 0, "ab"},       {"abcdef", 3, '.', "abc"},
                        {"ab", 0, 'x', nullptr}, {"ab", -1, 'x', nullptr}, {"ab", 2, '.', "ab"}};
  for (const Case& c : cases) {
    CharString s(c.start);
    s.setLength(c.n, c.fill);
    if (c.expected)
      EXPECT_STREQ(s.ptr(), c.expected) << c.start << " " << c.n;
    else
      EXPECT_EQ(s.ptr(), nullptr) << c.start << " " << c.n;
  }
  CharString a("keep");
  CharString b(a);
  b.setLength(4, 'x');  // the current length: sharing stays
  EXPECT_EQ(a.buffer(), b.buffer());
  b.setLength(6, '-');
  EXPECT_STREQ(a.ptr(), "keep");
  EXPECT_STREQ(b.ptr(), "keep--");
  CharString room("ab");
  room.setLength(100, 0);
  EXPECT_STREQ(room.ptr(), "ab");
  // Only two characters are copied, without a terminator. The text still ends correctly because
  // the byte at index 2 is already zero.
  std::memcpy(room.writableData(), "xy", 2);  // room was made for 100 characters
  EXPECT_STREQ(room.ptr(), "xy");
}

TEST(CharString, IndexingIsChecked) {
  CharString s("abc");
  EXPECT_EQ(s[0], 'a');
  EXPECT_EQ(s[2], 'c');
  // Index 3 is the terminator itself; indexes beyond it, negative ones and any index on a null
  // string read as 0 as well.
  EXPECT_EQ(s[3], 0);
  EXPECT_EQ(s[4], 0);
  EXPECT_EQ(s[1000], 0);
  EXPECT_EQ(s[-1], 0);
  EXPECT_EQ(CharString()[0], 0);
  // The cast matters where plain char is signed: the byte then reads as -23 and would not equal
  // the int 0xE9.
  EXPECT_EQ(CharString("\xE9")[0], char(0xE9));
}

TEST(CharString, MakeUniqueAndUnshare) {
  CharString a("text");
  CharString b(a);
  // With true, the text is kept up to the given length, so "text" becomes "te". With false, the
  // old text is dropped and the result is empty rather than null.
  b.makeUnique(2, true);
  EXPECT_STREQ(a.ptr(), "text");
  EXPECT_STREQ(b.ptr(), "te");
  CharString c(a);
  c.makeUnique(10, false);
  EXPECT_STREQ(c.ptr(), "");
  EXPECT_STREQ(a.ptr(), "text");
  CharString d(a);
  d.unshare();
  EXPECT_NE(d.buffer(), a.buffer());
  EXPECT_STREQ(d.ptr(), "text");
  TUtils::CharStringBuf* sole = d.buffer();
  // A sole holder has nothing to separate from, so the buffer stays the same.
  d.unshare();
  EXPECT_EQ(d.buffer(), sole);
  CharString none;
  none.unshare();
  EXPECT_EQ(none.ptr(), nullptr);
}

TEST(CharString, BoundedHelpers) {
  char dst[8];
  std::memset(dst, '#', sizeof dst);
  // Size and result both count the terminator: a size of 3 stores 'h', 'e' and 0 and returns 3. A
  // size of 0 writes nothing at all.
  EXPECT_EQ(copyStringBounded(dst, "hello", 3), 3);
  EXPECT_STREQ(dst, "he");
  EXPECT_EQ(copyStringBounded(dst, "hello", 1), 1);
  EXPECT_STREQ(dst, "");
  std::memset(dst, '#', sizeof dst);
  EXPECT_EQ(copyStringBounded(dst, "hello", 0), 0);
  EXPECT_EQ(dst[0], '#');
  EXPECT_EQ(copyStringBounded(dst, "hi", 8), 3);

  char full[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(appendStringBounded(full, "x", 4), 0);  // no terminator within the size
  EXPECT_EQ(std::memcmp(full, "abcd", 4), 0);
  char buf[8] = "ab";
  // Of the 8 places "ab" uses two, leaving five for "cdefg" and one for the terminator, so the
  // result is 6.
  EXPECT_EQ(appendStringBounded(buf, "cdefghij", 8), 6);
  EXPECT_STREQ(buf, "abcdefg");
  EXPECT_EQ(appendStringBounded(buf, "z", 8), 1);  // full: only the terminator's place
  EXPECT_STREQ(buf, "abcdefg");

  EXPECT_EQ(stringLengthBounded("hello", 3), 3);
  EXPECT_EQ(stringLengthBounded("hi", 30), 2);
  EXPECT_EQ(stringLengthBounded("hi", 0), 0);

  WCHAR w[4];
  // Sizes count wide characters, not bytes: three of them and a terminator fill the array.
  EXPECT_EQ(copyWideStringBounded(w, u"wide", 4), 4);
  EXPECT_EQ(std::u16string(w), u"wid");
  EXPECT_EQ(copyWideStringBounded(w, u"wide", 0), 0);

  unsigned char bytes[4];
  EXPECT_EQ(fillBytes(bytes, 0xAB, 4), bytes);
  EXPECT_EQ(bytes[3], 0xAB);
  unsigned char copy[4];
  EXPECT_EQ(copyBytes(copy, bytes, 4), copy);
  EXPECT_EQ(std::memcmp(copy, bytes, 4), 0);
}

TEST(CharString, BufferVirtualsResizeAndRelease) {
  auto* buf = new TUtils::CharStringBuf(4);
  ASSERT_NE(buf->data, nullptr);
  EXPECT_EQ(buf->refcount, 1);
  // Four bytes take the terminator along and fill the block exactly.
  std::memcpy(buf->data, "abc", 4);
  char* grown = buf->resize(1000);
  ASSERT_EQ(grown, buf->data);
  EXPECT_STREQ(buf->data, "abc");
  // Resizing to 0 frees the data and clears the pointer, but the buffer object itself remains and
  // has to be deleted.
  EXPECT_EQ(buf->resize(0), nullptr);
  EXPECT_EQ(buf->data, nullptr);
  delete buf;
}
