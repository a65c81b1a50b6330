// Hex digit runs and dumps, checked against xxd.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "foundation/hextext.h"
#include "foundation/tests/text_testutil.h"

using namespace TUtils;

namespace {

// A buffer that was never written has null data, from which a std::string must not be built, so it
// reads as empty text.
std::string text(const TextBuffer& b) { return b.getData() ? std::string(b.getData(), size_t(b.getLength())) : ""; }

std::string xxd(const std::string& options, const std::vector<unsigned char>& bytes) {
  return texttest::runOnBytes("xxd " + options, bytes.data(), bytes.size());
}

std::vector<unsigned char> counting(int n) {
  std::vector<unsigned char> v(static_cast<size_t>(n));
  // The bytes run 01, 12, 23, 34 and so on, so a swapped digit or byte is visible in the output.
  // At i = 15 the value 256 wraps to 00.
  for (int i = 0; i < n; i++) v[size_t(i)] = static_cast<unsigned char>(i * 17 + 1);
  return v;
}

struct Call {
  // The line number given to the callback and the number of groups written before it.
  int64_t line, done;
};
// The callback receives no pointer to user data, so its calls are kept in a global, which a test
// must clear before it counts them.
std::vector<Call> g_calls;

int record(TextBuffer& b, int64_t line, int64_t done) {
  g_calls.push_back({line, done});
  // The mark shows at which place in the text the callback ran.
  b.append('|');
  return 0;
}

// Offsets in xxd's form: the callback knows the groups before the line.
int offset(TextBuffer& b, int64_t, int64_t done) {
  // Assumes groups of 4 bytes: after 4 groups it writes "00000010: ", ten characters in all.
  b.appendf("%08llx: ", (unsigned long long)(done * 4));
  return 0;
}

}  // namespace

TEST(HexText, DigitRuns) {
  const unsigned char b[] = {0x01, 0xAB};
  TextBuffer t;
  EXPECT_EQ(text(t.appendHex(b, 2, 0)), "01ab");
  TextBuffer u;
  // Bit 0 of the flags selects capital digits and bit 1 reverses the byte order. The value 3 below
  // combines them.
  EXPECT_EQ(text(u.appendHex(b, 2, 1)), "01AB");
  TextBuffer r;
  EXPECT_EQ(text(r.appendHex(b, 2, 3)), "AB01");
  TextBuffer none;
  // Null data or a zero length adds nothing, and the buffer does not even allocate.
  none.appendHex(nullptr, 2).appendHex(b, 0);
  EXPECT_EQ(none.getData(), nullptr);
}

TEST(HexText, DigitRunsAgreeWithXxd) {
  std::mt19937 rng(7);
  for (int n : {1, 2, 31, 256, 5000}) {
    std::vector<unsigned char> bytes(static_cast<size_t>(n));
    for (auto& c : bytes) c = static_cast<unsigned char>(rng());
    // Starts small, so the longer runs must grow the buffer: 5000 bytes need 10000 digits.
    TextBuffer t(16);
    EXPECT_EQ(text(t.appendHex(bytes.data(), n)), xxd("-p -c0", bytes)) << n;
  }
}

TEST(HexText, DumpLines) {
  HexDumpLayout l;
  l.bytesPerGroup = 4;
  l.groupsPerLine = 2;
  l.groupSeparator = " ";
  auto d10 = counting(10);
  TextBuffer ten;
  // The third group opens a new line although it has only 2 of its 4 bytes. No separator is
  // written before the line break.
  EXPECT_EQ(text(ten.appendHexDump(d10.data(), 10, &l)), "01122334 45566778\n899a");
  TextBuffer eight;
  // A dump that ends with a full line gets no line break after it.
  EXPECT_EQ(text(eight.appendHexDump(d10.data(), 8, &l)), "01122334 45566778");

  HexDumpLayout p;
  p.bytesPerGroup = 4;
  p.groupPrefix = "<";
  p.groupSuffix = ">";
  p.indentCount = 2;
  p.indentChar = '.';
  p.lineCallback = record;
  g_calls.clear();
  TextBuffer three;
  EXPECT_EQ(text(three.appendHexDump(d10.data(), 3, &p)), "<011223>");  // no indentation, no callback
  EXPECT_TRUE(g_calls.empty());

  // No line limit: one line of all groups, the callback once with line 0 and 0 groups.
  auto d12 = counting(12);
  TextBuffer twelve;
  // The order at a line start is indentation, callback, then groups. The prefix and suffix enclose
  // each group.
  EXPECT_EQ(text(twelve.appendHexDump(d12.data(), 12, &p, 1)), "..|<01122334><45566778><899AABBC>");
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].line, 0);
  EXPECT_EQ(g_calls[0].done, 0);

  // Groups of little-endian bytes read as numbers with bit 1.
  const unsigned char le[] = {0x78, 0x56, 0x34, 0x12, 0xEF, 0xBE};
  HexDumpLayout g;
  g.bytesPerGroup = 4;
  g.groupSeparator = " ";
  TextBuffer rev;
  // The short last group is reversed within its own two bytes, so EF BE reads beef.
  EXPECT_EQ(text(rev.appendHexDump(le, 6, &g, 2)), "12345678 beef");
}

TEST(HexText, DumpCallbackNumbersTheExtraLineAsTheLastFullOne) {
  HexDumpLayout l;
  l.bytesPerGroup = 4;
  l.groupsPerLine = 2;
  l.groupSeparator = " ";
  l.lineCallback = record;
  // Matches the single character that record writes for each line.
  l.lineHeaderWidth = 1;
  // 20 bytes are five groups: two full lines of two, and one group left over.
  auto d20 = counting(20);
  g_calls.clear();
  TextBuffer b;
  b.appendHexDump(d20.data(), 20, &l);
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[0].line, 0);
  EXPECT_EQ(g_calls[0].done, 0);
  EXPECT_EQ(g_calls[1].line, 1);
  EXPECT_EQ(g_calls[1].done, 2);
  // The left-over line repeats line number 1, while done moves on to 4. A callback that prints
  // positions must therefore use done, as offset does.
  EXPECT_EQ(g_calls[2].line, 1);
  EXPECT_EQ(g_calls[2].done, 4);
  EXPECT_EQ(text(b), "|01122334 45566778\n|899aabbc cddeef00\n|11223344");

  // A short group after full lines starts its own line.
  g_calls.clear();
  TextBuffer s;
  // 18 bytes are four whole groups and 2 bytes, so the short group follows two full lines.
  s.appendHexDump(d20.data(), 18, &l);
  EXPECT_EQ(text(s), "|01122334 45566778\n|899aabbc cddeef00\n|1122");
  EXPECT_EQ(g_calls.back().line, 1);
  EXPECT_EQ(g_calls.back().done, 4);
}

TEST(HexText, DumpAgreesWithXxdColumns) {
  std::mt19937 rng(11);
  HexDumpLayout l;
  l.bytesPerGroup = 4;
  l.groupsPerLine = 4;
  l.groupSeparator = " ";
  l.lineCallback = offset;
  l.lineHeaderWidth = 10;
  // From one whole group on: data shorter than a group is written without a line start.
  for (int n : {4, 5, 15, 16, 17, 31, 32, 33, 100, 1000}) {
    std::vector<unsigned char> bytes(static_cast<size_t>(n));
    for (auto& c : bytes) c = static_cast<unsigned char>(rng());
    // xxd -g4 -c16 without its text column: offset, ": " and 35 columns of digits.
    std::string want, all = xxd("-g4 -c16", bytes);
    size_t start = 0;
    while (start < all.size()) {
      size_t end = all.find('\n', start);
      if (end == std::string::npos) end = all.size();
      // 45 columns are 8 for the offset, 2 for ": " and 35 for four groups of 8 digits with 3
      // blanks between. Padding on short lines is trimmed below.
      std::string line = all.substr(start, std::min<size_t>(end - start, 45));
      while (!line.empty() && line.back() == ' ') line.pop_back();
      // The line break goes before each line but the first, because the dump does not end with
      // one.
      want += (start ? "\n" : "") + line;
      start = end + 1;
    }
    TextBuffer t(16);
    EXPECT_EQ(text(t.appendHexDump(bytes.data(), n, &l)), want) << n;
  }
}

TEST(HexText, DumpSizeEstimateSurvivesLongSeparators) {
  HexDumpLayout l;
  l.bytesPerGroup = 1;
  l.groupsPerLine = 1;
  // With one group per line the separator is never written, yet it is longer than the rest of a
  // line, which puts the size estimate to the test.
  l.groupSeparator = "a separator much longer than the indentation";
  auto d = counting(8);
  TextBuffer t(16);
  t.appendHexDump(d.data(), 8, &l);
  EXPECT_EQ(text(t), "01\n12\n23\n34\n45\n56\n67\n78");
  // The text has only 23 characters, so a capacity beyond this bound would mean that the estimate
  // went astray.
  EXPECT_LT(t.getCapacity(), 1024);
}
