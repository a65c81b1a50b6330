// Formatting helpers, the performance timer, the list tokenizer, the debug log, the
// environment copy and the file-name list.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// POSIX leaves the declaration of this array to the program. The environment test walks it up to
// its closing null pointer.
extern char** environ;

#include "foundation/debugutils.h"
#include "platform/win32/windows.h"
#include "testsupport/shell.h"

namespace {

// Fields are padded with spaces to a fixed width, and hours are not folded into days. 3723400 ms
// is 3600000 (1h) plus 120000 (2m) plus 3400 (3.4s), while 90061000 ms gives 25h and not one day
// and an hour.
TEST(DebugUtilsFormat, Durations) {
  struct Case {
    int ms;
    const char* text;
  } cases[] = {{3723400, " 1h  2m  3.4s"}, {0, " 0h  0m  0.0s"}, {90061000, "25h  1m  1.0s"}, {61500, " 0h  1m  1.5s"}};
  for (const Case& c : cases) {
    char out[TUtils::kDurationTextSize];
    TUtils::formatDuration(c.ms, out, sizeof out);
    EXPECT_STREQ(out, c.text) << c.ms;
  }
  // A short buffer keeps as much text as fits: five bytes hold the first four characters of " 1h
  // 2m  3.4s" and the terminator.
  char small[5];
  TUtils::formatDuration(3723400, small, sizeof small);
  EXPECT_STREQ(small, " 1h ");
  char worst[TUtils::kDurationTextSize];
  TUtils::formatDuration(INT_MIN, worst, sizeof worst);  // the longest text still fits
  // A cut text would have exactly size minus 1 characters. Asking for fewer shows that
  // kDurationTextSize has room to spare, where a plain "fits" check could not tell a full text
  // from a cut one.
  EXPECT_LT(std::strlen(worst), sizeof worst - 1);
}

// Each field is one byte of the number: the first prints without a leading zero, the other two
// with two lower-case digits. So 0x030C05 splits into 3, 0c and 05.
TEST(DebugUtilsFormat, VersionsInHexadecimalFields) {
  char out[16];
  TUtils::formatVersion(0x030C05, out, sizeof out);
  EXPECT_STREQ(out, "3.0c.05");
  TUtils::formatVersion(0xFF010203u, out, sizeof out);  // bits above 23 are not shown
  EXPECT_STREQ(out, "1.02.03");
  // Four bytes leave room for three characters, so the full "ab.cd.ef" stops right after its first
  // dot.
  TUtils::formatVersion(0xABCDEF, out, 4);
  EXPECT_STREQ(out, "ab.");
}

TEST(DebugUtilsFormat, IntegerTexts) {
  struct Case {
    int64_t v;
    const char* plain;
    const char* grouped;
  } cases[] = {
      {0, "0", "0"},
      {-1, "-1", "-1"},
      {999, "999", "999"},
      {1000, "1000", "1,000"},
      {-1234567, "-1234567", "-1,234,567"},
      {INT64_MAX, "9223372036854775807", "9,223,372,036,854,775,807"},
      {INT64_MIN, "-9223372036854775808", "-9,223,372,036,854,775,808"},
  };
  // INT64_MIN is the risky row: its magnitude does not fit in int64_t, so a conversion that simply
  // negates the value overflows. Both buffers use the size constants, which the longest texts here
  // must fit, sign, commas and terminator included.
  for (const Case& c : cases) {
    char a[TUtils::kInt64TextSize], b[TUtils::kGroupedInt64TextSize];
    EXPECT_STREQ(TUtils::int64ToText(c.v, a, sizeof a), c.plain);
    EXPECT_STREQ(TUtils::int64ToGroupedText(c.v, b, sizeof b), c.grouped);
  }
  char u[TUtils::kInt64TextSize];
  EXPECT_STREQ(TUtils::uint64ToText(UINT64_MAX, u, sizeof u), "18446744073709551615");
  // 12345 needs six bytes with its terminator. Unlike durations and versions, a number is all or
  // nothing, because a cut number would read as a different valid one. The old "xyz" shows that
  // the empty text is really written.
  char small[4] = "xyz";
  EXPECT_STREQ(TUtils::int64ToText(12345, small, sizeof small), "");  // never cut
}

// A run of separators shrinks to its last character, whichever kind that is: "a/\b" keeps the
// backslash and "a\/b" keeps the slash. The double backslash that starts a network path is
// shortened too.
TEST(DebugUtilsFormat, CollapseSeparators) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"a\\\\b", "a\\b"},
               {"a/\\b", "a\\b"},
               {"a\\/b", "a/b"},
               {"C:\\x\\\\\\y//z", "C:\\x\\y/z"},
               {"\\\\server\\s", "\\server\\s"},
               {"plain", "plain"},
               {"", ""},
               {"end//", "end/"}};
  for (const Case& c : cases) {
    std::string s = c.in;
    // The work is done in place, so the std::string still has its old size afterwards. The result
    // is therefore read through c_str(), up to the new terminator.
    TUtils::collapseSeparators(s.data());
    EXPECT_STREQ(s.c_str(), c.out) << c.in;
  }
  TUtils::collapseSeparators(nullptr);
}

// A locale whose decimal point is ',' built with localedef into a private folder.
bool commaLocale() {
  // The static initializer runs the lambda once per process, so repeated calls reuse the first
  // result and do not start localedef again.
  static const bool ok = [] {
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/tk_locale_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string cmd = "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
    // localedef can return non-zero for mere warnings although it wrote the locale. It counts as
    // failed only if the output is absent as well.
    if (system(cmd.c_str()) != 0 && access((dir + "/de_DE.UTF-8").c_str(), F_OK) != 0) return false;
    // setlocale searches the folder in LOCPATH, so this has to be set before the caller selects
    // de_DE.UTF-8.
    setenv("LOCPATH", dir.c_str(), 1);
    return true;
  }();
  return ok;
}

// The first '.' or ',' is changed to the decimal point of the current LC_NUMERIC locale. The same
// function is checked under a '.' locale first and then under a ',' locale, so the order of the
// two halves matters.
TEST(DebugUtilsFormat, LocalizeDecimalPoint) {
  char out[16];
  ASSERT_TRUE(TUtils::localizeDecimalPoint("1,5", out, sizeof out));
  EXPECT_STREQ(out, "1.5");  // the C locale
  ASSERT_TRUE(TUtils::localizeDecimalPoint("-2.25e3", out, sizeof out));
  EXPECT_STREQ(out, "-2.25e3");
  ASSERT_TRUE(TUtils::localizeDecimalPoint("12", out, sizeof out));
  EXPECT_STREQ(out, "12");
  // "123.456" takes eight bytes with its terminator. With seven the call fails and leaves an empty
  // text, not a shortened number.
  EXPECT_FALSE(TUtils::localizeDecimalPoint("123.456", out, 7));
  EXPECT_STREQ(out, "");

  ASSERT_TRUE(commaLocale()) << "localedef could not build de_DE.UTF-8";
  ASSERT_NE(setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
  ASSERT_TRUE(TUtils::localizeDecimalPoint("1.5", out, sizeof out));
  EXPECT_STREQ(out, "1,5");
  ASSERT_TRUE(TUtils::localizeDecimalPoint("1.2.3", out, sizeof out));
  EXPECT_STREQ(out, "1,2.3");  // only the first point
  // The locale belongs to the whole process; left at ',' it would change number formatting and
  // parsing in later tests.
  setlocale(LC_NUMERIC, "C");
}

// At 10,000,000 ticks per second one tick lasts 100 ns, which is the expected resolution. The
// clock moves only through advanceTicks, so exact values can be compared: 100000 ticks are 10 ms,
// 10000 µs or 10000000 ns. Unit numbers 0 and 4 lie outside the known units and give 0.
TEST(DebugUtilsTimer, TenMegahertzCounter) {
  win32::FrozenClock clock;
  TUtils::PerfTimer t;
  EXPECT_EQ(t.frequency, 10000000);
  EXPECT_EQ(t.bestUnit(), TUtils::kMicroseconds);
  EXPECT_EQ(t.resolution(), 100);
  clock.advanceTicks(100000);
  EXPECT_EQ(t.elapsed(TUtils::kMicroseconds), 10000);
  EXPECT_EQ(t.elapsed(TUtils::kMilliseconds), 10);
  EXPECT_EQ(t.elapsed(TUtils::kNanoseconds), 10000000);
  EXPECT_EQ(t.elapsed(0), 0);
  EXPECT_EQ(t.elapsed(4), 0);

  // A lap counts from the previous lap, or from the start for the first one, and does not disturb
  // the total. After laps of 10000, 500 and 0 µs, restart still returns the full 10500 and then
  // sets both the total and the lap back to zero.
  EXPECT_EQ(t.lap(TUtils::kMicroseconds), 10000);
  clock.advanceTicks(5000);
  EXPECT_EQ(t.lap(TUtils::kMicroseconds), 500);
  EXPECT_EQ(t.lap(TUtils::kMicroseconds), 0);
  EXPECT_EQ(t.restart(TUtils::kMicroseconds), 10500);
  EXPECT_EQ(t.elapsed(TUtils::kMicroseconds), 0);
  clock.advanceTicks(30);
  EXPECT_EQ(t.elapsed(TUtils::kMicroseconds), 3);  // whole units, rounded down
  EXPECT_EQ(t.lap(TUtils::kNanoseconds), 3000);
}

TEST(DebugUtilsTimer, LongIntervalsInNanosecondsDoNotOverflow) {
  win32::FrozenClock clock;
  TUtils::PerfTimer t;
  clock.advanceTicks(2000000000000ull);  // 2e12 ticks: ticks × 1e9 is beyond 64 bits
  // The product would be 2e21, while int64_t ends near 9.2e18. The answer itself, 200000 seconds
  // or 2e14 ns, fits, so the conversion must not form the plain product in 64 bits.
  EXPECT_EQ(t.elapsed(TUtils::kNanoseconds), 200000000000000);
}

// The best unit is the finest one that a single tick can resolve: 1000000000 Hz reaches unit 3,
// one hertz less drops to unit 2, and below 1000 Hz none is left, giving 0. Resolution is 1e9
// divided by the frequency, rounded down, so 999 Hz gives 1001001 ns.
TEST(DebugUtilsTimer, BestUnitFollowsTheFrequency) {
  win32::FrozenClock clock;
  struct Case {
    LONGLONG frequency;
    int unit;
    int64_t resolution;
  } cases[] = {{1000000000, 3, 1}, {999999999, 2, 1}, {1000000, 2, 1000}, {999, 0, 1001001}, {1000, 1, 1000000}};
  for (const Case& c : cases) {
    win32::setPerformanceFrequency(c.frequency);
    TUtils::PerfTimer t;
    EXPECT_EQ(t.bestUnit(), c.unit) << c.frequency;
    EXPECT_EQ(t.resolution(), c.resolution) << c.frequency;
  }
  // Without a counter the frequency is 0. Every conversion then has to answer 0 before it divides
  // by that frequency.
  win32::setPerformanceCounterAvailable(false);
  TUtils::PerfTimer none;
  EXPECT_EQ(none.frequency, 0);
  EXPECT_EQ(none.resolution(), 0);
  EXPECT_EQ(none.bestUnit(), 0);
  EXPECT_EQ(none.restart(TUtils::kMilliseconds), 0);
  EXPECT_EQ(none.lap(TUtils::kMilliseconds), 0);
}

std::vector<std::string> tokens(const char* text) {
  TUtils::ListTokenizer t;
  std::vector<std::string> out;
  // first() loads the text and returns its first item, next() continues, and null ends the list.
  // Each item is copied into a std::string, so the result does not depend on the tokenizer's
  // storage, which ends with this function.
  for (const char* item = t.first(text); item; item = t.next()) out.push_back(item);
  return out;
}

TEST(DebugUtilsTokenizer, ItemsAndSkippedShortItems) {
  using V = std::vector<std::string>;
  // A one-character item is dropped when a ';' follows it but kept when it ends the text. So
  // "a;bc;d" loses "a" and keeps "d", and ";;x;" yields nothing. Empty items are skipped, and a
  // null text behaves like an empty one.
  struct Case {
    const char* text;
    V items;
  } cases[] = {
      {"a;bc;d", {"bc", "d"}},
      {";;xy;", {"xy"}},
      {";;x;", {}},
      {"C:\\plugins;D:\\more", {"C:\\plugins", "D:\\more"}},
      {"x", {"x"}},
      {"ab;;cd", {"ab", "cd"}},
      {"", {}},
      {nullptr, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.text), c.items) << (c.text ? c.text : "(null)");
}

TEST(DebugUtilsTokenizer, LongTextsAreCut) {
  std::string big(60000, 'k');
  std::vector<std::string> items = tokens(big.c_str());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], std::string(1023, 'k'));

  // Nothing behind the first 51200 characters is seen.
  std::string late = std::string(51300, 'a') + ";tail";
  TUtils::ListTokenizer t;
  EXPECT_EQ(t.setText(late.c_str()), 51200);
  ASSERT_NE(t.next(), nullptr);
  // The first item was cut to 1023 characters, and its remaining characters are discarded, not
  // handed out as further items. ";tail" starts at position 51300, past the limit, so nothing
  // follows.
  EXPECT_EQ(t.next(), nullptr);
}

// Points the temporary folder at a fresh directory for a test.
class DebugUtilsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = getenv("TMP");
    // The value is copied because the setenv below may invalidate the pointer that getenv
    // returned.
    savedTmp_ = tmp ? tmp : "";
    hadTmp_ = tmp != nullptr;
    char tmpl[] = "/tmp/tk_debugutils_XXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("TMP", dir_.c_str(), 1);
  }
  void TearDown() override {
    // TMP is put back before the folder is removed, so a failing removal cannot leave later tests
    // with a temporary folder that belongs to this one.
    if (hadTmp_)
      setenv("TMP", savedTmp_.c_str(), 1);
    else
      unsetenv("TMP");
    ASSERT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0);
  }
  void touch(const std::string& name) { std::ofstream(dir_ + "/" + name) << "x"; }
  // A missing file and an empty one both read as "", since a stream that failed to open delivers
  // no characters.
  std::string read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_, savedTmp_;
  // Tells a TMP that was unset from one that was set but empty; savedTmp_ is "" in both cases.
  bool hadTmp_ = false;
};

TEST_F(DebugUtilsFiles, DebugLogAppendsWithoutLineEnds) {
  TUtils::createDebugLog(7);
  EXPECT_EQ(read("tesk_dbg_log_7"), "");
  TUtils::debugLog(7, "a%d", 1);
  TUtils::debugLog(7, "%s", "b\n");
  EXPECT_EQ(read("tesk_dbg_log_7"), "a1b\n");
  // One message is cut to 1023 characters, so the file grows from the four bytes of "a1b\n" to 4 +
  // 1023.
  TUtils::debugLog(7, "%s", std::string(3000, 'z').c_str());
  EXPECT_EQ(read("tesk_dbg_log_7").size(), 4u + 1023u);
  TUtils::createDebugLog(7);  // empties it
  EXPECT_EQ(read("tesk_dbg_log_7"), "");
  TUtils::debugLog(8, "only after create? no: append creates");
  EXPECT_EQ(read("tesk_dbg_log_8"), "only after create? no: append creates");
}

// Another user of a shared temporary folder can plant a link at the log's fixed name: the log
// never writes through it, whether the link leads to a file or nowhere yet.
TEST_F(DebugUtilsFiles, DebugLogNeverFollowsAPlantedLink) {
  touch("victim");
  const std::string victim = dir_ + "/victim", missing = dir_ + "/made_through_link";
  ASSERT_EQ(symlink(victim.c_str(), (dir_ + "/tesk_dbg_log_3").c_str()), 0);
  ASSERT_EQ(symlink(missing.c_str(), (dir_ + "/tesk_dbg_log_4").c_str()), 0);
  // The two links cover both ways of opening a log: number 3 would append to an existing file,
  // number 4 would create the file its link names.
  TUtils::debugLog(3, "appended");
  TUtils::debugLog(4, "created");
  EXPECT_EQ(read("victim"), "x");
  struct stat st;
  EXPECT_NE(lstat(missing.c_str(), &st), 0);

  // Creating the log takes the link away and makes a file of the log's own.
  TUtils::createDebugLog(3);
  TUtils::debugLog(3, "mine");
  EXPECT_EQ(read("victim"), "x");
  // lstat looks at the name itself. stat would follow a link that was still there and report its
  // target as a regular file.
  ASSERT_EQ(lstat((dir_ + "/tesk_dbg_log_3").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read("tesk_dbg_log_3"), "mine");
}

TEST_F(DebugUtilsFiles, DebugLogWithoutAFolderDoesNothing) {
  setenv("TMP", (dir_ + "/missing").c_str(), 1);
  TUtils::createDebugLog(1);
  TUtils::debugLog(1, "lost");
  struct stat st;
  // Neither call may create the missing folder just to have a place for the log.
  EXPECT_NE(stat((dir_ + "/missing").c_str(), &st), 0);
}

std::vector<std::string> listed(TUtils::FileNameList& list) {
  std::vector<std::string> out;
  // Rewinding first makes the result independent of earlier next() calls. The loop leaves the list
  // at its end, which the order test relies on afterwards.
  list.rewind();
  while (const char* n = list.next()) out.push_back(n);
  return out;
}

// What find(1) lists for a glob in a folder, minus names beginning with "..".
std::vector<std::string> findGlob(const std::string& dir, const std::string& glob) {
  // The depth limits leave out the folder itself and anything inside subfolders. The doubled
  // backslash lets find receive \n and end each name with a line break.
  std::string cmd = "find '" + dir + "' -mindepth 1 -maxdepth 1 -name '" + glob + "' -printf '%f\\n'";
  std::vector<std::string> out;
  std::istringstream lines(testsupport::runCommand(cmd).output);
  for (std::string s; std::getline(lines, s);)
    if (s.compare(0, 2, "..") != 0) out.push_back(dir + "/" + s);
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(DebugUtilsFiles, FileNameListMatchesFind) {
  for (const char* n : {"a.txt", "B.txt", ".hidden.txt", "..odd.txt", "c.dat", "ab.txt", "abc.txt"}) touch(n);
  // A folder whose name matches the pattern belongs in the list too, because find is not
  // restricted to files either.
  mkdir((dir_ + "/sub.txt").c_str(), 0700);
  for (const char* glob : {"*.txt", "a*", "*", "?.txt"}) {
    TUtils::FileNameList list((dir_ + "/" + glob).c_str());
    list.sort();
    EXPECT_EQ(listed(list), findGlob(dir_, glob)) << glob;
  }
}

TEST_F(DebugUtilsFiles, FileNameListOrderAndAccess) {
  for (const char* n : {"abc", "ab", "B", "a"}) touch(n);
  TUtils::FileNameList list;
  EXPECT_TRUE(list.isEmpty());
  EXPECT_FALSE(list.find((dir_ + "/none*").c_str()));
  // Results carry the folder part as the pattern spelled it, so a search with backslashes must
  // return names with backslashes.
  std::string windows = dir_;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  ASSERT_TRUE(list.find((windows + "\\*").c_str()));
  EXPECT_EQ(list.count(), 4);
  list.sort();
  std::vector<std::string> expected;
  // Sorting goes by byte value: "B" (0x42) comes before "a" (0x61), and a name comes before longer
  // names that begin with it.
  for (const char* n : {"B", "a", "ab", "abc"}) expected.push_back(windows + "\\" + n);
  EXPECT_EQ(listed(list), expected);
  EXPECT_EQ(list.get(-1), nullptr);
  EXPECT_EQ(list.get(4), nullptr);
  EXPECT_EQ(list.next(), nullptr);  // at the end after listing
  list.rewind();
  EXPECT_EQ(std::string(list.next()), expected[0]);
  list.clear();
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.next(), nullptr);
}

TEST(DebugUtilsEnvironment, SyncKeepsEveryVariable) {
  // These values are the ones a copy could lose: an empty one, bytes that are not valid UTF-8, and
  // a value with its own '=', where only the first '=' separates the name.
  setenv("TK_SYNC_EMPTY", "", 1);
  setenv("TK_SYNC_BYTES", "a\xff\xfe", 1);
  setenv("TK_SYNC_EQ", "x=y", 1);
  std::vector<std::string> before;
  for (char** e = environ; *e; ++e) before.push_back(*e);
  TUtils::syncEnvironmentFromProcess();
  std::vector<std::string> after;
  for (char** e = environ; *e; ++e) after.push_back(*e);
  // The copy may rebuild the array in another order, so only the set of entries is compared.
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
  EXPECT_STREQ(getenv("TK_SYNC_EMPTY"), "");
  EXPECT_STREQ(getenv("TK_SYNC_BYTES"), "a\xff\xfe");
  EXPECT_STREQ(getenv("TK_SYNC_EQ"), "x=y");
  unsetenv("TK_SYNC_EMPTY");
  unsetenv("TK_SYNC_BYTES");
  unsetenv("TK_SYNC_EQ");
}

}  // namespace
