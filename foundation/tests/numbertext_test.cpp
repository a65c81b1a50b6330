// Integer writers, strict readers, number parsers and date text.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "foundation/numbertext.h"
#include "foundation/tests/text_testutil.h"

using namespace TUtils;

namespace {

using texttest::commandOutput;

// TZ for the lifetime of the object, for this process and the commands it runs.
class NumberTextZone {
 public:
  // The member initialiser changes TZ before the body runs, so tzset() reads the new zone. With
  // the two steps swapped, the runtime would keep converting times in the old one.
  explicit NumberTextZone(const char* tz) : tz_(new texttest::ScopedEnv("TZ", tz)) { tzset(); }
  ~NumberTextZone() {
    tz_.reset();  // the old TZ first, then the runtime reads it again
    tzset();
  }

 private:
  // Held by pointer so that the destructor can end the override before its own tzset(). A plain
  // member would be destroyed only after the destructor body, too late for that call to see the
  // old TZ.
  std::unique_ptr<texttest::ScopedEnv> tz_;
};

}  // namespace

// The table fixes the size rule: one byte is kept for the terminator, and when digits don't fit
// the low ones stay, so 12345 in 3 bytes gives "45". A minus sign appears only in base 10. Bases
// 1, 17 and 36 give an empty string.
TEST(NumberText, IntegerWriters) {
  char buf[80];
  struct Case {
    // got is a std::string because all rows write into the same buf. Each result is copied out
    // before the next row's call overwrites it; a stored pointer would show the last row's text
    // everywhere.
    std::string got, want;
  } cases[] = {
      {itoa(-42, buf, 10, 80), "-42"},
      {itoa(-42, buf, 2, 80), "101010"},
      {itoa(-255, buf, 16, 80), "FF"},
      {itoa(0, buf, 10, 80), "0"},
      {itoa(INT_MIN, buf, 10, 80), "-2147483648"},
      {itoa(12345, buf, 10, 3), "45"},
      {itoa(-12345, buf, 10, 6), "12345"},  // no room for the sign
      {itoa(-12345, buf, 10, 7), "-12345"},
      {itoa(7, buf, 1, 80), ""},
      {itoa(7, buf, 17, 80), ""},
      {itoa(0, buf, 10, 1), ""},
      {uitoa(4294967295u, buf, 16, 80), "FFFFFFFF"},
      {uitoa(4294967295u, buf, 10, 80), "4294967295"},
      {i64toa(INT64_MIN, buf, 10, 80), "-9223372036854775808"},
      {i64toa(INT64_MIN, buf, 16, 80), "8000000000000000"},
      {i64toa(INT64_MAX, buf, 36, 80), ""},
      {ui64toa(18446744073709551615ull, buf, 2, 65), std::string(64, '1')},
      {ui64toa(18446744073709551615ull, buf, 2, 64), std::string(63, '1')},
      {ui64toa(3054, buf, 8, 80), "5756"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  // The writers agree with printf over a spread of values.
  for (long long v = -100000; v <= 100000; v += 997) {
    char want[40];
    std::snprintf(want, sizeof want, "%lld", v);
    EXPECT_STREQ(i64toa(v, buf, 10, 80), want);
    // Printf gets the two's complement pattern, as the unsigned writer does: -100000 must give
    // FFFFFFFFFFFE7960, with capital letters and no sign.
    std::snprintf(want, sizeof want, "%llX", (unsigned long long)v);
    EXPECT_STREQ(ui64toa(uint64_t(v), buf, 16, 80), want);
  }
  // A null buffer is handed back as null, with nothing written.
  EXPECT_EQ(itoa(5, nullptr, 10, 10), nullptr);
}

// These readers return the value itself, so 0 also stands for unreadable text. Leading blanks are
// skipped but anything after the digits, even a space, gives 0. Overflow wraps: 4294967297 is 2^32
// + 1 and reads as 1.
TEST(NumberText, StrictDecimalReaders) {
  struct Case {
    const char* text;
    int want;
  } cases[] = {
      {"  -17", -17}, {"12a", 0},   {"12 ", 0},   {"", 0},           {"-", 0},   {"+", 0},   {"-+5", 5},
      {"+5", 5},      {"\t42", 42}, {"0042", 42}, {"4294967297", 1}, {"- 5", 0}, {"+-5", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(textToInt(c.text), c.want) << c.text;
  EXPECT_EQ(textToInt(nullptr), 0);
  EXPECT_EQ(textToInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(textToInt64("9223372036854775808"), INT64_MIN);  // wraps
  EXPECT_EQ(textToInt64(" 123456789012"), 123456789012LL);
}

// Unlike the readers above, the parsers report success as 1 or 0 and take the target as a pointer.
// parseInt refuses leading blanks and values outside 32 bits instead of wrapping them.
TEST(NumberText, StrictParsers) {
  int i = 99;
  EXPECT_EQ(parseInt(&i, "-7"), 1);
  EXPECT_EQ(i, -7);
  for (const char* bad : {"12x", "", "99999999999", "2147483648", "-2147483649", " 5", "x", "0x10"}) {
    // Set again for each text, so a value stored by one failed parse can't be hidden by the next.
    i = 99;
    EXPECT_EQ(parseInt(&i, bad), 0) << bad;
    EXPECT_EQ(i, 99);
  }
  EXPECT_EQ(parseInt(&i, "2147483647"), 1);
  EXPECT_EQ(parseInt(&i, "-2147483648"), 1);
  EXPECT_EQ(i, INT_MIN);
  EXPECT_EQ(parseInt(&i, nullptr), 0);

  uint32_t u = 0;
  EXPECT_EQ(parseUInt(&u, "ff", 16), 1);
  EXPECT_EQ(u, 255u);
  EXPECT_EQ(parseUInt(&u, "ff", 10), 0);
  // Bases outside the range, 40 and -1 here, are refused even though "12" itself is readable.
  EXPECT_EQ(parseUInt(&u, "12", 40), 0);
  EXPECT_EQ(parseUInt(&u, "12", -1), 0);
  EXPECT_EQ(parseUInt(&u, "4294967295", 10), 1);
  EXPECT_EQ(u, 4294967295u);
  u = 3;
  EXPECT_EQ(parseUInt(&u, "4294967296", 10), 0);  // beyond Windows' 32-bit unsigned long
  EXPECT_EQ(u, 3u);
  EXPECT_EQ(parseUInt(&u, "-1", 16), 1);  // negated in 32 bits, as the Windows runtime does
  EXPECT_EQ(u, 4294967295u);
  EXPECT_EQ(parseUInt(&u, "-1", 10), 0);
  // Base 0 takes the base from the prefix: 0x1F is 16 + 15 = 31.
  EXPECT_EQ(parseUInt(&u, "0x1F", 0), 1);
  EXPECT_EQ(u, 31u);
  // The letter z is digit 35, so the value is 35 * 36 + 35 = 1295.
  EXPECT_EQ(parseUInt(&u, "zz", 36), 1);
  EXPECT_EQ(u, 1295u);

  float f = 0;
  // The accepted finite values here are exact in binary, which is why plain equality is enough for
  // floats.
  EXPECT_EQ(parseFloat(&f, "1.5"), 1);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(parseFloat(&f, "-2.5e3"), 1);
  EXPECT_EQ(f, -2500.0f);
  EXPECT_EQ(parseFloat(&f, "3.25x"), 0);
  EXPECT_EQ(f, 3.25f);  // stored before the checks
  EXPECT_EQ(parseFloat(&f, ".5"), 0);
  EXPECT_EQ(parseFloat(&f, "1e999"), 0);  // ERANGE
  // 1e39 fits a double but exceeds the largest float, about 3.4e38. It becomes infinity and still
  // counts as success, while 1e999 above overflows the double too.
  EXPECT_EQ(parseFloat(&f, "1e39"), 1);
  EXPECT_TRUE(std::isinf(f));

  // The last argument limits how many characters are read: 4 gives "1.25", 5 would take in the 'a'
  // and fail. A width past the end of the text is allowed.
  EXPECT_EQ(parseFloatField(&f, "1.25abc", 4), 1);
  EXPECT_EQ(f, 1.25f);
  EXPECT_EQ(parseFloatField(&f, "1.25abc", 5), 0);
  EXPECT_EQ(parseFloatField(&f, "1.25", 8), 1);
  EXPECT_EQ(parseFloatField(&f, "1.25 ", 8), 0);
  EXPECT_EQ(parseFloatField(&f, "12.5", 2), 0);
}

// Months come back counted from 0, so Jul and 7 both give 6. The year needs four digits: "0017" is
// year 17, "17" is refused. Text after the day's digits is ignored, as in "2x".
TEST(NumberText, ParseDateAcceptsTheWrittenFormAndValidDatesOnly) {
  struct Case {
    const char* text;
    int ok, year = 0, month = 0, day = 0;
  } cases[] = {
      {"2017/Jul/27", 1, 2017, 6, 27},
      {"2017 / jul / 27", 1, 2017, 6, 27},
      {"  2017/JUL/27", 1, 2017, 6, 27},
      {"2017/July/4", 1, 2017, 6, 4},
      {"2017/7/27", 1, 2017, 6, 27},
      {"2017/07/27", 1, 2017, 6, 27},
      {"2017/Jul/2x", 1, 2017, 6, 2},
      {"0017/Dec/31", 1, 17, 11, 31},
      {"2016/Feb/29", 1, 2016, 1, 29},
      {"2000/Feb/29", 1, 2000, 1, 29},
      {"2499/Jan/1", 1, 2499, 0, 1},
      {"17/Jul/27", 0},
      {"2017/Feb/29", 0},
      {"1900/Feb/29", 0},
      {"2017/Jux/10", 0},
      {"2017/Ju/10", 0},
      {"2017/13/10", 0},
      {"2017/0/10", 0},
      {"2017/Apr/31", 0},
      {"2017/Apr/0", 0},
      {"2500/Jan/1", 0},
      {"2017/Jan", 0},
      {"2017", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    // No valid date yields -1, so it shows whether the call stored anything.
    int y = -1, m = -1, d = -1;
    EXPECT_EQ(parseDate(c.text, &y, &m, &d), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(y, c.year) << c.text;
      EXPECT_EQ(m, c.month) << c.text;
      EXPECT_EQ(d, c.day) << c.text;
    } else {
      EXPECT_EQ(y, -1) << c.text;  // nothing stored
    }
  }
  EXPECT_EQ(parseDate(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(NumberText, TimeAndDateAgreeWithDateCommand) {
  // The rule string switches to summer time on the second Sunday of March and back on the first
  // Sunday of November. 1710054000 is the very second of the 2024 switch, when local time jumps
  // from 02:00 to 03:00.
  NumberTextZone zone("EST5EDT,M3.2.0,M11.1.0");
  for (int64_t t : {int64_t(0), int64_t(86399), int64_t(1499443503), int64_t(1710054000), int64_t(4102444799)}) {
    char buf[64];
    // LC_ALL=C keeps the month names English. The command inherits the TZ set by zone, so both
    // sides convert in the same zone.
    std::string at = "LC_ALL=C date -d @" + std::to_string(t);
    EXPECT_GT(formatTime(buf, sizeof buf, t), 0);
    EXPECT_EQ(buf, commandOutput(at + " +%H:%M:%S")) << t;
    EXPECT_GT(formatDate(buf, sizeof buf, t), 0);
    EXPECT_EQ(buf, commandOutput(at + " +%Y/%b/%-d")) << t;
    int y, m, d;
    ASSERT_EQ(parseDate(buf, &y, &m, &d), 1) << buf;  // what is written reads back
  }
}

TEST(NumberText, TimeTextEdges) {
  NumberTextZone zone("UTC0");
  char buf[16] = "xxxxxxxxxxxxxxx";
  EXPECT_EQ(formatTime(buf, 16, 9 * 3600 + 5 * 60 + 3), 8);
  EXPECT_STREQ(buf, "09:05:03");
  EXPECT_EQ(formatDate(buf, 16, 1499385600), 10);
  EXPECT_STREQ(buf, "2017/Jul/7");
  // Five bytes hold "2017" and the terminator. The -1 tells the caller that the text is
  // incomplete.
  EXPECT_EQ(formatDate(buf, 5, 1499385600), -1);  // cut and terminated
  EXPECT_STREQ(buf, "2017");
  // A time before 1970 clears the buffer, replacing the "2017" left by the previous call.
  EXPECT_EQ(formatTime(buf, 16, -5), 0);
  EXPECT_STREQ(buf, "");
}
