// File times over fstat, and the proleptic Gregorian calendar arithmetic of SYSTEMTIME.
#include "platform/win32/filetime.h"

#include <sys/stat.h>

#include "platform/win32/files.h"
#include "platform/win32/handles.h"

namespace {

// Converts between three forms of time: the timespec values that fstat reports, the two 32-bit
// halves of a FILETIME and the calendar fields of a SYSTEMTIME. The arithmetic runs on one 64-bit
// count of 100 ns ticks, which toTicks joins and fromTicks splits again. For calendar time the
// count is divided into whole days, which the civil-date helpers handle, and a remainder that
// gives the clock fields. No state is kept between calls.
constexpr ULONGLONG kTicksPerSecond = 10000000ull;
constexpr ULONGLONG kTicksPerDay = kTicksPerSecond * 86400;
// The largest FILETIME that Windows converts to a calendar time.
constexpr ULONGLONG kLastConvertible = 0x7fffffffffffffffull;

ULONGLONG toTicks(const FILETIME& ft) { return (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }
FILETIME fromTicks(ULONGLONG v) {
  FILETIME ft;
  ft.dwLowDateTime = DWORD(v & 0xffffffffu);
  ft.dwHighDateTime = DWORD(v >> 32);
  return ft;
}
FILETIME fromTimespec(const timespec& t) { return fromTicks(win32::fileTimeFromUnix(t.tv_sec, t.tv_nsec)); }

// Days since 1601-01-01 of a civil date, and back (Howard Hinnant's algorithms, shifted to the
// 1601 epoch, which starts a 400-year cycle).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // The year is taken to start in March, which puts the leap day at its end; January and February
  // therefore count to the year before.
  y -= m <= 2;
  long long era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = unsigned(y - era * 400);
  // Day within the March-based year: March 1 gives month 0 and day 0, January 1 gives month 10 and
  // (153 * 10 + 2) / 5 = 306.
  unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 584694;  // 584694 = days from 0000-03-01 to 1601-01-01
}
void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 584694;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = unsigned(z - era * 146097);
  // The corrections take the leap days out before dividing, so that day 365 of a leap year still
  // falls in that year.
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = (long long)yoe + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool isLeap(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

BOOL GetFileTime(HANDLE h, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
  win32::FileHandle* f = win32::fileHandle(h);
  if (!f) return FALSE;
  struct stat st;
  if (fstat(f->fd(), &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (creation) *creation = fromTimespec(st.st_ctim);
  if (lastAccess) *lastAccess = fromTimespec(st.st_atim);
  if (lastWrite) *lastWrite = fromTimespec(st.st_mtim);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* st) {
  if (!fileTime || !st || toTicks(*fileTime) > kLastConvertible) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ULONGLONG v = toTicks(*fileTime);
  long long days = (long long)(v / kTicksPerDay);
  ULONGLONG rest = v % kTicksPerDay;
  long long y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  st->wYear = WORD(y);
  st->wMonth = WORD(m);
  st->wDay = WORD(d);
  // Sunday is 0, so day 0 of the epoch gives (0 + 1) % 7 = 1.
  st->wDayOfWeek = WORD((days + 1) % 7);  // 1601-01-01 was a Monday
  st->wHour = WORD(rest / (kTicksPerSecond * 3600));
  st->wMinute = WORD(rest / (kTicksPerSecond * 60) % 60);
  st->wSecond = WORD(rest / kTicksPerSecond % 60);
  st->wMilliseconds = WORD(rest / 10000 % 1000);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* fileTime) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The order matters: the month is known to be 1 to 12 before it indexes kDays.
  if (!st || !fileTime || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
      st->wDay > kDays[st->wMonth - 1] + (st->wMonth == 2 && isLeap(st->wYear) ? 1 : 0) || st->wHour > 23 ||
      st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The year check above keeps the day count from going negative, so the unsigned cast keeps its
  // value.
  ULONGLONG days = ULONGLONG(daysFromCivil(st->wYear, st->wMonth, st->wDay));
  ULONGLONG seconds = days * 86400 + st->wHour * 3600ull + st->wMinute * 60ull + st->wSecond;
  *fileTime = fromTicks(seconds * kTicksPerSecond + st->wMilliseconds * 10000ull);
  return TRUE;
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  ULONGLONG x = toTicks(*a), y = toTicks(*b);
  // Compared, not subtracted: a 64-bit difference need not fit a LONG.
  return x < y ? -1 : (x > y ? 1 : 0);
}
