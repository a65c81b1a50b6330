// File times: GetFileTime against times set by touch, and the calendar conversions against
// date(1).
#include "platform/win32/filetime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/files.h"
#include "platform/win32/handles.h"
#include "platform/win32/text.h"
#include "testsupport/shell.h"
#include "testsupport/tempfolder.h"

namespace {

using testsupport::commandOutput;

// Uses the same layout as the date command in CalendarAgainstDate, with the weekday last and
// Sunday as 0, so the two can be compared as plain strings.
std::string format(const SYSTEMTIME& st) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u %u", st.wYear, st.wMonth, st.wDay, st.wHour,
                st.wMinute, st.wSecond, st.wMilliseconds, st.wDayOfWeek);
  return text;
}

// Splits a 64-bit count of 100 ns ticks into FILETIME's halves, low half first.
FILETIME ticks(unsigned long long v) { return FILETIME{DWORD(v & 0xffffffffu), DWORD(v >> 32)}; }

}  // namespace

TEST(FileTimeWin32, LastWriteTimeOfTouchedFile) {
  testsupport::TempFolder folder("tkfiletime");
  ASSERT_TRUE(folder.ok());
  std::string path = folder.file("a.txt");
  // The quarter second checks that the fraction survives the file system and the conversion.
  ASSERT_EQ(std::system(("echo x > '" + path + "' && touch -d '2021-03-04 05:06:07.25 UTC' '" + path + "'").c_str()),
            0);
  // Copies byte by byte, which gives the right name as long as the path is ASCII.
  std::u16string wide(path.begin(), path.end());
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME write{}, access{};
  // The creation time is not wanted, and a null pointer leaves it out.
  ASSERT_TRUE(GetFileTime(h, nullptr, &access, &write));
  CloseHandle(h);
  SYSTEMTIME st;
  ASSERT_TRUE(FileTimeToSystemTime(&write, &st));
  EXPECT_EQ(format(st), "2021-03-04 05:06:07.250 4");  // a Thursday
  EXPECT_FALSE(GetFileTime(nullptr, nullptr, nullptr, &write));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(FileTimeWin32, CalendarAgainstDate) {
  // Seconds since 1970 across leap days, centuries and the far future, checked by date(1).
  const long long seconds[] = {-11644473600LL, 0, 951782400, 951868799, 4107542400LL, 253402300799LL};
  for (long long s : seconds) {
    // 11644473600 seconds lie between 1601 and 1970, so the first entry becomes tick 1230000,
    // which is 1601-01-01 00:00:00.123.
    unsigned long long v = (unsigned long long)(s + 11644473600LL) * 10000000ull + 1230000;  // + 123 ms
    SYSTEMTIME st;
    FILETIME ft = ticks(v);
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st)) << s;
    // date gets whole seconds; the .123 is fixed text matching the 1230000 ticks added above.
    std::string expected = commandOutput("date -u -d @" + std::to_string(s) + " '+%Y-%m-%d %H:%M:%S.123 %w'");
    EXPECT_EQ(format(st), expected) << s;
    FILETIME back;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &back));
    // The round trip is exact because the ticks are whole milliseconds, the finest unit SYSTEMTIME
    // holds.
    EXPECT_EQ(CompareFileTime(&back, &ft), 0) << s;
  }
  // Tick counts with the top bit set are refused.
  FILETIME big = ticks(0x8000000000000000ull);
  SYSTEMTIME st;
  EXPECT_FALSE(FileTimeToSystemTime(&big, &st));
  // The weekday comes before the day in SYSTEMTIME, so the 0 is the weekday and 29 the day of
  // February.
  SYSTEMTIME bad{2021, 2, 0, 29, 0, 0, 0, 0};  // not a leap year
  FILETIME out;
  EXPECT_FALSE(SystemTimeToFileTime(&bad, &out));
  FILETIME a = ticks(5), b = ticks(7);
  EXPECT_EQ(CompareFileTime(&a, &b), -1);
  EXPECT_EQ(CompareFileTime(&b, &a), 1);
}
