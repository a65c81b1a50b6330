// The growable text buffer: settings, growth rule, appending and joining.
#include <gtest/gtest.h>

#include <string>

#include "foundation/textbuffer.h"

using namespace TUtils;

namespace {

// Checks the text buffer by its visible state: text, length, block size, growth factor, and above
// all the capacity, which reveals when and by how much it allocated. The helper returns "(none)"
// for a buffer without a block, so the tests can tell it from an allocated empty text. Appending
// calls return the buffer and are chained. Several tests pass a buffer pieces of its own text,
// where growth could pull the source away during the copy.
std::string text(const TextBuffer& b) {
  return b.getData() ? std::string(b.getData(), size_t(b.getLength())) : "(none)";
}

// Has the shape that the << operator of the buffer accepts, a function that takes the buffer and
// returns it.
TextBuffer& addBang(TextBuffer& b) { return b.append('!'); }

}  // namespace

// Block sizes below 16 become 16. Growth factors of 1 or less become 0, as they could not enlarge
// a block, and large ones stop at 1024. Changing settings allocates nothing.
TEST(TextBuffer, SettingsAreClamped) {
  TextBuffer a(4, 0.5f);
  EXPECT_EQ(a.getBlockSize(), 16);
  EXPECT_EQ(a.getGrowth(), 0.0f);
  TextBuffer b(100, 5000.0f);
  EXPECT_EQ(b.getGrowth(), 1024.0f);
  b.setGrowth(1.0f);
  EXPECT_EQ(b.getGrowth(), 0.0f);
  b.setGrowth(1.5f);
  EXPECT_EQ(b.getGrowth(), 1.5f);
  EXPECT_EQ(b.setBlockSize(3), 16);
  EXPECT_EQ(b.getCapacity(), 0);
  EXPECT_EQ(b.getData(), nullptr);
  EXPECT_TRUE(b.isEmpty());
}

TEST(TextBuffer, GrowthRule) {
  TextBuffer b(16);
  b.append("123456789012345");  // 15 characters and the terminator
  EXPECT_EQ(b.getCapacity(), 16);
  b.append('x');
  EXPECT_EQ(b.getCapacity(), 32);
  EXPECT_EQ(text(b), "123456789012345x");

  TextBuffer g(16, 2.0f);
  g.reserve(64);
  EXPECT_EQ(g.getCapacity(), 64);
  // 64 characters and the terminator need 65; the factor offers 64 * 2 = 128, which is enough and
  // wins over rounding up to 80.
  g.appendRepeated('a', 64);  // needs 65
  EXPECT_EQ(g.getCapacity(), 128);

  TextBuffer small(16, 1.1f);  // a growth target below the need does not count
  small.reserve(16);
  // The factor offers only 16 * 1.1 = 17.6, so the need of 100 is rounded up to the next multiple
  // of 16, which is 112.
  small.reserve(100);
  EXPECT_EQ(small.getCapacity(), 112);

  TextBuffer n(16);
  n.appendInt(7);  // grows for the 34-character scratch text
  EXPECT_EQ(n.getCapacity(), 48);
  EXPECT_EQ(text(n), "7");

  TextBuffer t("hello", 16);
  EXPECT_EQ(t.getCapacity(), 16);
  // The 16 characters fill a block by themselves; the terminator forces the second one.
  TextBuffer t16("0123456789abcdef", 16);
  EXPECT_EQ(t16.getCapacity(), 32);
}

TEST(TextBuffer, AddingNothingAllocatesNothing) {
  TextBuffer b;
  b.append(static_cast<const char*>(nullptr)).append("").append(CharString()).append(char(0));
  b.appendRepeated('x', 0).appendRepeated(0, 5).appendN("abc", 0).appendN(nullptr, 3).appendf("%s", "");
  // A null format and the bases 1 and 17 add nothing, while the bases 2 and 16 are used for real
  // output in the next test.
  b.appendf(nullptr).appendInt(5, 1).appendUInt(5, 17).append(TextBuffer());
  b.appendJoined(static_cast<const char* const*>(nullptr), 3, ",");
  EXPECT_EQ(b.getData(), nullptr);
  EXPECT_EQ(b.toCharString().ptr(), nullptr);
}

TEST(TextBuffer, AppendsAllKinds) {
  TextBuffer b(16);
  b.append("a").append(CharString("b")).append('c').appendRepeated('-', 3).appendN("xyz", 2);
  b.appendf("[%d|%s]", 42, "f");
  // In base 16 the expected text for -255 is FF without a sign; base 10 keeps the minus.
  b.appendInt(-255, 16).append(' ').appendInt(-255).append(' ').appendUInt(4294967295u, 16);
  b.append(' ').appendInt64(INT64_MIN).append(' ').appendUInt64(255, 2);
  TextBuffer other("<o>");
  b.append(other);
  b << addBang;
  EXPECT_EQ(text(b), "abc---xy[42|f]FF -255 FFFFFFFF -9223372036854775808 11111111<o>!");
  EXPECT_STREQ(b.toCharString().ptr(), b.getData());
}

TEST(TextBuffer, SourcesInsideTheOwnText) {
  TextBuffer b(16);
  b.append("0123456789abcd");
  b.append(b.getData());  // grows while the source lies in the old block
  EXPECT_EQ(text(b), "0123456789abcd0123456789abcd");
  b.append(b);
  EXPECT_EQ(b.getLength(), 56);
  b.appendf("%s|%s", b.getData(), b.getData() + 50);
  // The old 56 characters, the same 56 again, the bar, and the 6 left from offset 50 make 119.
  // Both arguments point into the block that has to grow.
  EXPECT_EQ(b.getLength(), 56 + 56 + 1 + 6);
  const char* items[] = {b.getData(), b.getData() + 3};
  TextBuffer j(16);
  j.append("abcdef");
  items[0] = j.getData();
  items[1] = j.getData() + 3;
  // The result has 16 characters and needs 17 bytes, so the block grows while both items still
  // point into the old one.
  j.appendJoined(items, 2, "+");
  EXPECT_EQ(text(j), "abcdefabcdef+def");
}

TEST(TextBuffer, SetLengthAndClear) {
  TextBuffer b(16);
  b.append("abcdef");
  // A negative length cuts that many characters from the end, 6 - 3 = 3, and stops at empty when
  // asked for more than there is.
  b.setLength(-3);
  EXPECT_EQ(text(b), "abc");
  b.setLength(-10);
  EXPECT_EQ(text(b), "");
  b.append("abc");
  // A length beyond the text reserves room but adds no characters, so the text and its reported
  // length stay at 3.
  b.setLength(100);
  EXPECT_EQ(text(b), "abc");
  EXPECT_GE(b.getCapacity(), 100);
  b.setLength(1);
  EXPECT_EQ(text(b), "a");
  EXPECT_FALSE(b.isEmpty());
  b.clear();
  EXPECT_TRUE(b.isEmpty());
  EXPECT_STREQ(b.toCharString().ptr(), "");  // an allocated empty text is not null

  TextBuffer none(16);
  none.setLength(0);
  EXPECT_EQ(none.getData(), nullptr);
  none.setLength(5);
  EXPECT_EQ(none.getCapacity(), 16);
  EXPECT_EQ(text(none), "");
  TextBuffer fresh(32);
  fresh.clear();
  EXPECT_EQ(fresh.getCapacity(), 32);
}

TEST(TextBuffer, Joining) {
  const char* abc[] = {"a", "b", "c"};
  TextBuffer b;
  EXPECT_EQ(text(b.appendJoined(abc, 3, ", ")), "a, b, c");
  TextBuffer one;
  EXPECT_EQ(text(one.appendJoined(abc, 1, ", ")), "a");
  const char* withNull[] = {"a", nullptr, "c"};
  TextBuffer n;
  // A null item counts as empty but keeps its separators.
  EXPECT_EQ(text(n.appendJoined(withNull, 3, "|")), "a||c");
  TextBuffer noSep;
  EXPECT_EQ(text(noSep.appendJoined(abc, 3, nullptr)), "abc");

  // Beyond the 64 scratch entries on the stack.
  Table<CharString> many;
  std::string want;
  for (int i = 0; i < 200; i++) {
    many.append(CharString(std::to_string(i).c_str()));
    want += (i ? "," : "") + std::to_string(i);
  }
  TextBuffer m(16);
  EXPECT_EQ(text(m.join(many, ",")), want);
  Table<const char*> ptrs;
  ptrs.append("x");
  ptrs.append("y");
  TextBuffer p;
  EXPECT_EQ(text(p.join(ptrs)), "xy");
  // Joining measures first and grows once.
  TextBuffer once(16);
  once.join(many, ",");
  // The numbers 0 to 199 have 10 + 180 + 300 = 490 digits; with 199 commas that is 689, plus the
  // terminator 690, rounded up to 704. Growing piece by piece could end at another size under
  // other settings.
  EXPECT_EQ(once.getCapacity(), (int64_t(want.size()) + 1 + 15) / 16 * 16);
}

TEST(TextBuffer, CopiesAndAssignment) {
  TextBuffer none(32, 2.0f);
  TextBuffer copy(none);
  EXPECT_EQ(copy.getBlockSize(), 32);
  EXPECT_EQ(copy.getGrowth(), 2.0f);
  copy.append("works");
  EXPECT_EQ(text(copy), "works");

  TextBuffer src("source", 64, 3.0f);
  TextBuffer dst(16);
  dst = src;
  EXPECT_EQ(text(dst), "source");
  EXPECT_EQ(dst.getBlockSize(), 64);
  EXPECT_EQ(dst.getCapacity(), src.getCapacity());
  TextBuffer& alias = dst;  // assigned to itself through a second name
  dst = alias;
  EXPECT_EQ(text(dst), "source");
  dst.copyFrom(dst);
  EXPECT_EQ(text(dst), "source");
  // The copy constructor above took the settings of a source without a block; copyFrom does not,
  // so the block size stays 64 and not 32.
  dst.copyFrom(none);  // no block: this one keeps its settings and has no block
  EXPECT_EQ(dst.getData(), nullptr);
  EXPECT_EQ(dst.getBlockSize(), 64);
  dst.append("again");
  dst.freeMem();
  EXPECT_EQ(dst.getLength(), 0);
  EXPECT_EQ(dst.getBlockSize(), 64);
}
