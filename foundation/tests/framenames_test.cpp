// Frame-numbered file names, frame tokens and frame lists.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/framenames.h"

using namespace TUtils;

namespace {

// The buffer is filled with '#' and is four bytes longer than the size passed on, so out[size]
// shows a write just past the allowed end, even a lone terminator. Because of that fill, returning
// out.data() as a string relies on makeFrameFileName ending its output in every case, the null
// name included.
std::string frameName(const char* name, int digits, int frame, bool addDot, int size = 256) {
  std::vector<char> out(size_t(size) + 4, '#');
  makeFrameFileName(name, digits, frame, out.data(), size, addDot);
  EXPECT_EQ(out[size_t(size)], '#') << "wrote past the buffer";
  return out.data();
}

// The array is fixed at 256 bytes, so size must not exceed that. Unlike frameName there is no
// guard byte: a cut is judged by the returned text alone.
std::string suffixed(const char* name, const char* suffix, bool addDot, int size = 256) {
  char out[256];
  addFileNameSuffix(name, suffix, out, size, addDot);
  return out;
}

// Keeps the order of the list, so comparing with a vector checks the order of frames as well as
// their set.
std::vector<int> frames(const FrameList& l) { return std::vector<int>(l.frames.begin(), l.frames.end()); }

// Reads the first entry only. A result without entries gives "", which lets the text be printed
// for a success too.
std::string message(const ErrorCode& e) { return e.head() ? e.head()->message : ""; }

}  // namespace

// Each '#' stands for the whole padded number, not for one digit: "a##" with 2 digits and frame 5
// gives "05" twice. The sign uses up one of the places (-5 in 4 digits is "-005"), while a number
// that is too long is kept whole. A dot counts as the start of an extension only after the last
// path separator and not as the name's first character.
TEST(FrameNames, MakeFrameFileName) {
  struct Case {
    const char* name;
    int digits, frame;
    bool addDot;
    const char* want;
  } cases[] = {
      {"render#.exr", 4, 7, false, "render0007.exr"},
      {"render.exr", 4, 7, false, "render0007.exr"},
      {"render.exr", 4, 7, true, "render.0007.exr"},
      {"render..exr", 4, 7, true, "render.0007.exr"},  // no second dot after one that is there
      {"render#.exr", 0, 7, false, "render.exr"},
      {"a##", 2, 5, false, "a0505"},
      {"shot", 3, 12, true, "shot012"},  // no extension: appended, no dot
      {"C:\\out.d\\img", 2, 3, false, "C:\\out.d\\img03"},
      {".hidden", 2, 3, false, ".hidden03"},
      {"f.exr", 4, -5, false, "f-005.exr"},
      {"f.exr", 2, 12345, false, "f12345.exr"},
  };
  for (const Case& c : cases) EXPECT_EQ(frameName(c.name, c.digits, c.frame, c.addDot), c.want) << c.name;
  EXPECT_EQ(frameName(nullptr, 4, 1, false), "");
  // Size 8 leaves 7 characters and the terminator, so "render0007.exr" ends after its first zero.
  EXPECT_EQ(frameName("render.exr", 4, 7, false, 8), "render0");  // cut at size - 1
  // The padding must stop at the buffer and not at the digit count: 'f' and 14 zeros are 15
  // characters, and the 16th byte is the terminator.
  EXPECT_EQ(frameName("f#", 1000000, 1, false, 16), "f" + std::string(14, '0'));
  makeFrameFileName("x", 1, 1, nullptr, 10, false);  // a null out does nothing

  char same[32] = "img#.png";  // out may be the name's own buffer
  // The result is two characters longer than the name, so writing the number straight into the
  // shared buffer would overwrite ".png" before it is copied.
  makeFrameFileName(same, 3, 9, same, 32, false);
  EXPECT_STREQ(same, "img009.png");
}

TEST(FrameNames, Suffixes) {
  EXPECT_EQ(suffixed("beauty.exr", "_alpha", false), "beauty_alpha.exr");
  EXPECT_EQ(suffixed("beauty.exr", "alpha", true), "beauty.alpha.exr");
  EXPECT_EQ(suffixed("a.b\\c", "_x", false), "a.b\\c_x");
  EXPECT_EQ(suffixed("a.b/c", "_x", false), "a.b/c_x");
  EXPECT_EQ(suffixed("noext", "_x", true), "noext_x");
  EXPECT_EQ(suffixed("beauty.exr", nullptr, false), "beauty.exr");
  // Size 9 holds 8 characters of "beauty_alpha.exr", so the cut falls inside the suffix and the
  // extension is lost.
  EXPECT_EQ(suffixed("beauty.exr", "_alpha", false, 9), "beauty_a");
}

// The result is 1 when the output differs from the name, whether by a replacement or by a cut, and
// 0 when the name was copied whole.
TEST(FrameNames, ReplaceInFileName) {
  char out[64];
  EXPECT_EQ(replaceInFileName(out, 64, "img####.png", "####", "0005", false), 1);
  EXPECT_STREQ(out, "img0005.png");
  EXPECT_EQ(replaceInFileName(out, 64, "img####.png", "####", "0005", true), 1);
  EXPECT_STREQ(out, "img.0005.png");
  EXPECT_EQ(replaceInFileName(out, 64, "####.png", "####", "0005", true), 1);
  EXPECT_STREQ(out, "0005.png");  // nothing before it: no dot
  // The dot is decided separately for each match: the first "##" already follows a dot and gets
  // none, the second follows 'b' and gets one.
  EXPECT_EQ(replaceInFileName(out, 64, "a.##.b##", "##", "7", true), 1);
  EXPECT_STREQ(out, "a.7.b.7");
  // Matches are taken from the left and do not overlap: "aa" at the start becomes "b", and the
  // single 'a' left over is copied.
  EXPECT_EQ(replaceInFileName(out, 64, "aaa", "aa", "b", false), 1);
  EXPECT_STREQ(out, "ba");
  EXPECT_EQ(replaceInFileName(out, 64, "plain.png", "####", "1", false), 0);
  EXPECT_STREQ(out, "plain.png");
  // An empty search text would match at every position, so it counts as not found.
  EXPECT_EQ(replaceInFileName(out, 64, "plain.png", "", "1", false), 0);
  EXPECT_EQ(replaceInFileName(out, 6, "plain.png", "#", "1", false), 1);  // cut
  EXPECT_STREQ(out, "plain");
}

// The width is exact here, unlike in makeFrameFileName: short numbers are filled with spaces, or
// with zeros after a leading 0, and long ones lose their first digits. With zeros the sign goes in
// front of the fill, with spaces next to the digits. "%%" stays as two characters, which is not
// what printf would do.
TEST(FrameNames, ExpandTokens) {
  struct Case {
    const char* pattern;
    int frame;
    const char* want;
  } cases[] = {
      {"shot_<frame04>.exr", 12, "shot_0012.exr"},
      {"shot_<frame4>.exr", 12, "shot_  12.exr"},
      {"shot_<frame>.exr", 12, "shot_12.exr"},
      {"shot_%5d.exr", 12, "shot_   12.exr"},
      {"shot_%04d.exr", 12, "shot_0012.exr"},
      {"shot_%d_%i_%D_%I", -3, "shot_-3_-3_-3_-3"},
      {"100%% done", 1, "100%% done"},
      {"<frame13>", 5, "           5"},  // widths above 12 count as 12
      {"<frame013>", 5, "000000000005"},
      {"%u", 7, "7"},
      {"%u", -1, "4294967295"},
      {"%05d", -42, "-0042"},
      {"%5d", -42, "  -42"},
      {"%2d", -42, "42"},     // the digits fill the width: no room for the sign
      {"%3d", 12345, "345"},  // the last digits stay
      {"<frame", 1, "<frame"},
      {"<frame04", 1, "<frame04"},
      {"<<frame>", 1, "<<frame>"},  // the character after a '<' without "frame" is copied
      {"<x<frame>", 3, "<x3"},
      {"%x %", 1, "%x %"},
      {"%", 1, "%"},
  };
  for (const Case& c : cases) EXPECT_STREQ(expandFrameTokens(c.pattern, c.frame).ptr(), c.want) << c.pattern;
  // The fourteen nines do not fit in a 32-bit int, so the width has to be held at its limit while
  // it is read, or it could wrap to a small or negative number.
  EXPECT_STREQ(expandFrameTokens("%99999999999999d", 1).ptr(), "           1");  // a huge width is 12
  // A null pattern gives a string whose ptr() is null rather than empty, so callers cannot print
  // it unchecked.
  EXPECT_EQ(expandFrameTokens(nullptr, 1).ptr(), nullptr);
}

TEST(FrameNames, FormatsToTokens) {
  EXPECT_STREQ(frameFormatToTokens("img.%04d.exr").ptr(), "img.<frame04>.exr");
  EXPECT_STREQ(frameFormatToTokens("%d%u%I").ptr(), "<frame><frame><frame>");
  EXPECT_STREQ(frameFormatToTokens("%s %x 50%").ptr(), "%s %x 50%");
  // "%%" is no escape: the first '%' is copied as it stands, and the second starts a "%d" of its
  // own.
  EXPECT_STREQ(frameFormatToTokens("%%d").ptr(), "%<frame>");
}

TEST(FrameNames, FrameListsInFirstGivenOrder) {
  FrameList l;
  EXPECT_FALSE(parseFrameList("1-5;3;10-20,5", l).error());
  // The single 3 and the final 5 are already in the list and are dropped, so each frame keeps the
  // place of its first mention.
  EXPECT_EQ(frames(l), (std::vector<int>{1, 2, 3, 4, 5, 10, 15, 20}));
  EXPECT_EQ(l.maxFrame, 20);

  struct Case {
    const char* text;
    std::vector<int> want;
  } cases[] = {
      {"5-5,0", {5}},
      {"10-1,-2", {1, 3, 5, 7, 9}},
      {"-3--1", {-3, -2, -1}},
      {"+4", {4}},
      {"7x", {7}},  // characters after the number are ignored
      {"9;2;9;2-3", {9, 2, 3}},
      {"1-3,", {1, 2, 3}},
      {"", {}},
      {"2147483600-2147483647,100", {2147483600}},
      {"2147483647-2147483647", {2147483647}},
  };
  // A falling range is walked upwards from its lower end: "10-1,-2" gives 1, 3, 5, 7, 9 and not
  // 10, 8, 6. In "2147483600-2147483647,100" the next step would pass INT_MAX, so the walk must
  // end without wrapping round.
  for (const Case& c : cases) {
    FrameList f;
    ErrorCode e = parseFrameList(c.text, f);
    EXPECT_FALSE(e.error()) << c.text << ": " << message(e);
    EXPECT_EQ(frames(f), c.want) << c.text;
  }
}

TEST(FrameNames, FrameListErrorsHaveTheirTexts) {
  struct Case {
    const char* text;
    const char* message;
    std::vector<int> kept;
  } cases[] = {
      {"1-5,0", "Frame increment cannot be 0 if start and end frames are different in frame range \"1-5,0\"", {}},
      {"10-1", "Wrong sign for frame increment in frame range \"10-1\"", {}},
      {"1-5,-1", "Wrong sign for frame increment in frame range \"1-5,-1\"", {}},
      {"1;;2", "No frame number specified", {1}},
      {"1;", "No frame number specified", {1}},
      {"x", "No frame number specified", {}},
      {"-", "No frame number specified", {}},
      {"3-", "Error in frame range", {}},
      {"-x-4", "No frame number specified", {}},
      {"--4", "Error in frame range", {}},
      {" 5", "No frame number specified", {}},
      {"99999999999", "Error in frame range", {}},
      {"1-99999999999", "Error in frame range", {}},
      {"2;1-4,-1;6", "Wrong sign for frame increment in frame range \"1-4,-1\"", {2}},
  };
  for (const Case& c : cases) {
    FrameList f;
    ErrorCode e = parseFrameList(c.text, f);
    // This has to be an ASSERT, because the checks below use e.head() without testing it for null.
    ASSERT_TRUE(e.error()) << c.text;
    EXPECT_EQ(message(e), c.message) << c.text;
    EXPECT_EQ(e.getErrorCode(), -1);
    EXPECT_EQ(e.head()->name, nullptr);
    EXPECT_EQ(e.head()->next, nullptr);
    // Parsing stops at the first bad item. Frames of earlier items stay in the list and later
    // items are not read: "2;1-4,-1;6" leaves just 2.
    EXPECT_EQ(frames(f), c.kept) << c.text;
  }
}

TEST(FrameNames, HugeRangesAreRefused) {
  FrameList f;
  ErrorCode e = parseFrameList("1-2000000000", f);
  ASSERT_TRUE(e.error());
  EXPECT_EQ(message(e), "Too many frames in frame list \"1-2000000000\"");
  EXPECT_EQ(f.frames.count(), kMaxFrameListFrames);  // filled up to the bound, no further

  // Repeating frames already there adds nothing and is no error, however long the range.
  FrameList g;
  ASSERT_FALSE(parseFrameList("1-1000", g).error());
  // The bound applies to distinct frames and not to steps taken: these three ranges stay within 1
  // to 1000, so the count does not move.
  EXPECT_FALSE(parseFrameList("500-1000,7;1000-1,-1;1-1000", g).error());
  EXPECT_EQ(g.frames.count(), 1000);
  EXPECT_EQ(g.maxFrame, 1000);

  FrameList h;
  EXPECT_FALSE(parseFrameRange("-2147483648--2147483640,4", h).error());
  EXPECT_EQ(frames(h), (std::vector<int>{INT_MIN, INT_MIN + 4, INT_MIN + 8}));
  // All the frames are negative, so maxFrame must come from the frames themselves; a maximum that
  // started at 0 would stay 0.
  EXPECT_EQ(h.maxFrame, INT_MIN + 8);
}

TEST(FrameNames, LongItemsAreReadFromTheirFirst511Characters) {
  std::string item = "7" + std::string(600, ' ');
  FrameList f;
  // The item has 601 characters, more than are read, but its number lies at the front and what
  // follows a number is ignored anyway.
  EXPECT_FALSE(parseFrameList(item.c_str(), f).error());
  EXPECT_EQ(frames(f), (std::vector<int>{7}));
  std::string text(2000, ';');  // many empty items: the first gives the error
  ErrorCode e = parseFrameList(text.c_str(), f);
  EXPECT_EQ(message(e), "No frame number specified");
}
