// The dual UTF-8 and UTF-16 text holder.
#include <gtest/gtest.h>

#include <string>

#include "foundation/unistring.h"

using namespace TUtils;

TEST(UniString, NullTextHasNothing) {
  UniString a(static_cast<const char*>(nullptr)), b(static_cast<const WCHAR*>(nullptr)), c{CharString()};
  for (UniString* u : {&a, &b, &c}) {
    EXPECT_EQ(u->getWide(), nullptr);
    EXPECT_EQ(u->getUtf8(), nullptr);
    EXPECT_EQ(u->getUtf8Size(), 0);
    EXPECT_EQ(u->getWideSize(), 0);
    EXPECT_EQ(u->getCharString().ptr(), nullptr);
    // A non-empty preset tells an untouched buffer from one that was merely emptied: a null text
    // does not even write a terminator.
    char buf[4] = "xyz";
    u->copyUtf8To(buf, 4);
    EXPECT_STREQ(buf, "xyz");  // nothing to copy
  }
}

TEST(UniString, BorrowsAndConvertsOnDemand) {
  const char* text = "h\xC3\xA9llo";  // six bytes, five characters
  UniString u(text);
  EXPECT_EQ(u.getUtf8(), text);  // the caller's own pointer
  // Sizes count the terminator, each in units of its own encoding: six bytes plus one here, five
  // UTF-16 units plus one for the wide size below.
  EXPECT_EQ(u.getUtf8Size(), 7);
  EXPECT_EQ(u.getWideSize(), 6);  // measured
  const WCHAR* w = u.getWide();
  EXPECT_EQ(std::u16string(w), u"h\u00e9llo");
  EXPECT_EQ(u.getWide(), w);      // converted once
  EXPECT_EQ(u.getWideSize(), 6);  // stored
  EXPECT_STREQ(u.getCharString().ptr(), text);

  // The reverse direction, with the UTF-8 size asked for before any conversion: three ASCII bytes,
  // two for the accented letter and the terminator make 6.
  UniString v(u"caf\u00e9");
  EXPECT_EQ(v.getUtf8Size(), 6);
  EXPECT_STREQ(v.getUtf8(), "caf\xC3\xA9");
  UniString five("hello");
  EXPECT_EQ(five.getUtf8Size(), 6);
}

TEST(UniString, BytesThatAreNotUtf8SurviveBothDirections) {
  UniString u("a\xE9z");
  std::u16string w = u.getWide();
  EXPECT_EQ(w, (std::u16string{u'a', char16_t(0xDBC0), char16_t(0xDCE9), u'z'}));
  UniString back(w.c_str());
  EXPECT_STREQ(back.getUtf8(), "a\xE9z");
}

TEST(UniString, CopiesOwnTheirConvertedTexts) {
  UniString* source = new UniString("data");
  // Makes the source hold a converted wide text before it is copied, so the copies have more to
  // take over than the pointer to the literal.
  source->getWide();
  UniString copy(*source);
  UniString assigned(u"other");
  // Gives the target a converted text of its own, which the assignment has to replace along with
  // the wide original.
  assigned.getUtf8();
  assigned = *source;
  delete source;  // the copies must not point into it
  EXPECT_EQ(std::u16string(copy.getWide()), u"data");
  EXPECT_EQ(std::u16string(assigned.getWide()), u"data");
  EXPECT_EQ(copy.getWideSize(), 5);

  UniString& alias = assigned;
  assigned = alias;  // assigned to itself: changes nothing
  EXPECT_EQ(std::u16string(assigned.getWide()), u"data");
}

TEST(UniString, AssignmentFromAHolderThatHasNotConvertedYet) {
  UniString target("old");
  // Without this the target would have no stale wide text, and the check below could not catch
  // "old" being returned after the assignment.
  target.getWide();
  UniString fresh("new");
  target = fresh;  // the old wide copy stays allocated until it is replaced
  EXPECT_EQ(std::u16string(target.getWide()), u"new");
}

TEST(UniString, CopyToPadsLikeStrncpy) {
  UniString u("abc");
  char buf[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  u.copyUtf8To(buf, 3);  // size equals the length: no terminator
  EXPECT_EQ(std::string(buf, 6), "abcxxx");
  u.copyUtf8To(buf, 6);
  EXPECT_EQ(std::string(buf, 6), std::string("abc\0\0\0", 6));

  WCHAR w[5] = {u'x', u'x', u'x', u'x', u'x'};
  u.copyWideTo(w, 5);  // converted from UTF-8
  EXPECT_EQ(std::u16string(w), u"abc");
  UniString wide(u"de");
  // The buffer still holds "abc" from the previous copy, so the unit at index 2 becomes zero only
  // if the padding is really written.
  wide.copyWideTo(w, 5);
  EXPECT_EQ(std::u16string(w, 5), std::u16string(u"de\0\0\0", 5));
  char c[8];
  wide.copyUtf8To(c, 8);
  EXPECT_STREQ(c, "de");
}
