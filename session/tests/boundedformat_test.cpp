// Messages formatted into fixed wide buffers.
#include <algorithm>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "session/boundedformat.h"

namespace {

TEST(BoundedFormat, CutsAndTerminatesAndTellsWhetherItCut) {
  struct Case {
    int size;
    int answer;
    const char16_t* text;  // what the buffer holds afterwards
  };
  // "ab 12" is five characters.
  const Case cases[] = {
      {16, 5, u"ab 12"}, {6, 5, u"ab 12"},  // just room for the terminator
      {5, -1, u"ab 1"},                     // exactly filled: no room left for the terminator
      {2, -1, u"a"},     {1, -1, u""},
  };
  for (const Case& c : cases) {
    char16_t buffer[20];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(formatWide(buffer, c.size, u"%hs %d", "ab", 12), c.answer) << c.size;
    EXPECT_EQ(std::u16string(buffer), std::u16string(c.text)) << c.size;
    // Nothing past the buffer is touched.
    EXPECT_EQ(buffer[c.size], u'#') << c.size;
  }
  char16_t untouched[2] = {u'#', u'#'};
  EXPECT_EQ(formatWide(untouched, 0, u"x"), 0);
  EXPECT_EQ(formatWide(untouched, -3, u"x"), 0);
  EXPECT_EQ(untouched[0], u'#');
}

}  // namespace
