// Bounded formatting and debugger output.
#include "foundation/debugprint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win32/debugapi.h"

TEST(DebugPrint, SafeSnprintfAlwaysTerminatesAndReportsTruncation) {
  struct Case {
    int size;
    int result;
    const char* text;
  };
  // The size includes the terminator, so 12345 needs 6. At 5 only "1234" fits and the result is
  // -1; from 6 on it is the length, 5.
  const Case cases[] = {{4, -1, "123"}, {5, -1, "1234"}, {6, 5, "12345"}, {16, 5, "12345"}, {1, -1, ""}};
  for (const Case& c : cases) {
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(TUtils::safeSnprintf(buf, c.size, "%d", 12345), c.result) << c.size;
    EXPECT_STREQ(buf, c.text) << c.size;
    // Size 16 is left out because buf[16] would lie outside the array.
    if (c.size < int(sizeof buf)) {
      EXPECT_EQ(buf[c.size], '#') << "wrote past the size " << c.size;
    }
  }
  char untouched[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(TUtils::safeSnprintf(untouched, 0, "%d", 1), 0);
  EXPECT_EQ(TUtils::safeSnprintf(untouched, -3, "%d", 1), 0);
  EXPECT_EQ(std::memcmp(untouched, "abcd", 4), 0);
  char p[40];
  // The pointer prints as 16 upper-case hex digits, zero-padded and without a prefix; with the
  // leading n that makes 17.
  EXPECT_EQ(TUtils::safeSnprintf(p, sizeof p, "n%p", reinterpret_cast<void*>(0xABC)), 17);
  EXPECT_STREQ(p, "n0000000000000ABC");
}

TEST(DebugPrint, DebugPrintfSendsAtMost4095Characters) {
  win32::DebugOutputCapture capture;
  std::string big(5000, 'q');
  TUtils::debugPrintf("%s", big.c_str());
  // A short message after the cut one shows that each call sends its own text, with nothing left
  // over from the first.
  TUtils::debugPrintf("[%s] %d\n", "x", 7);
  auto texts = capture.texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], std::string(4095, 'q'));
  EXPECT_EQ(texts[1], "[x] 7\n");
}
