// UTF-8 / UTF-16 conversion: the byte escapes, buffer limits, and glibc's iconv as referee.
#include "foundation/utf.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Converts in two passes: a null destination measures the text, then a buffer of n + 1 units takes
// it with its terminator. Both passes must report the same length, which leaves the terminator
// out. The 0xFFFF filler makes the terminator check prove a write. Input goes in through c_str(),
// so a NUL byte would end it early.
std::u16string toUtf16(const std::string& s) {
  int n = TUtils::utf8ToUtf16(s.c_str(), nullptr, 0);
  std::u16string out(size_t(n) + 1, u'\xFFFF');
  EXPECT_EQ(TUtils::utf8ToUtf16(s.c_str(), out.data(), n + 1), n);
  EXPECT_EQ(out[size_t(n)], 0);
  out.resize(size_t(n));
  return out;
}

std::string toUtf8(const std::u16string& w) {
  int n = TUtils::utf16ToUtf8(w.c_str(), nullptr, 0);
  std::string out(size_t(n) + 1, '\x7F');
  EXPECT_EQ(TUtils::utf16ToUtf8(w.c_str(), out.data(), n + 1), n);
  EXPECT_EQ(out[size_t(n)], 0);
  out.resize(size_t(n));
  return out;
}

std::u16string units(std::initializer_list<unsigned> us) {
  std::u16string s;
  for (unsigned u : us) s.push_back(char16_t(u));
  return s;
}

// Converts with iconv; fails the test when iconv refuses the input.
std::string iconvConvert(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, (iconv_t)-1);
  // Four output bytes for each input byte, plus some slack, is more than the conversions from
  // UTF-32 below can need, so iconv does not stop for lack of room.
  std::string out(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  EXPECT_NE(r, size_t(-1)) << "iconv " << from << " -> " << to << ": " << std::strerror(errno);
  iconv_close(cd);
  // iconv lowers dstLeft as it writes, so the difference is the number of bytes produced.
  out.resize(out.size() - dstLeft);
  return out;
}

// Joins byte pairs, low byte first. The uint8_t casts matter where char is signed: a byte such as
// 0xE9 would otherwise sign-extend and overwrite the high half. An odd last byte is dropped.
std::u16string fromLittleEndian(const std::string& bytes) {
  std::u16string s;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    s.push_back(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
  return s;
}

}  // namespace

TEST(Utf, EdgeCasesConvertBothWays) {
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;
  };
  // A byte b that is not part of an accepted sequence becomes the pair 0xDBC0, 0xDC00 + b, so 0xE9
  // gives 0xDBC0, 0xDCE9. Those pairs are the UTF-16 form of U+100000..U+1000FF, which is why that
  // range is reserved and its own UTF-8 form is escaped byte by byte. Each row is checked in both
  // directions, so its two texts must map to each other exactly.
  const Case cases[] = {
      {"two-byte character", "\xC3\xA9", units({0xE9})},
      {"lone byte", "\xE9", units({0xDBC0, 0xDCE9})},
      {"overlong NUL", "\xC0\x80", units({0xDBC0, 0xDCC0, 0xDBC0, 0xDC80})},
      {"cut three-byte sequence",
       "\xE2\x82"
       "A",
       units({0xDBC0, 0xDCE2, 0xDBC0, 0xDC82, 0x41})},
      {"reserved code point", "\xF4\x80\x80\x80",
       units({0xDBC0, 0xDCF4, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80})},
      {"encoded surrogate",
       "\xED\xA0\x80"
       "A",
       units({0xD800, 0x41})},
      {"two encoded low surrogates", "\xED\xB0\x80\xED\xB0\x81", units({0xDC00, 0xDC01})},
      // An encoded high then low surrogate would pair in UTF-16 and come back as U+10000,
      // or as an escaped byte; the low one is escaped so that the bytes survive.
      {"encoded surrogate pair", "\xED\xA0\x80\xED\xB0\x80",
       units({0xD800, 0xDBC0, 0xDCED, 0xDBC0, 0xDCB0, 0xDBC0, 0xDC80})},
      {"encoded escape lead", "\xED\xAF\x80\xED\xB3\xA9",
       units({0xDBC0, 0xDBC0, 0xDCED, 0xDBC0, 0xDCB3, 0xDBC0, 0xDCA9})},
      {"supplementary character", "\xF0\x9F\x98\x80", units({0xD83D, 0xDE00})},
      {"highest code point", "\xF4\x8F\xBF\xBF", units({0xDBFF, 0xDFFF})},
      {"past the highest code point", "\xF4\x90\x80\x80",
       units({0xDBC0, 0xDCF4, 0xDBC0, 0xDC90, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80})},
      {"stray continuation byte",
       "a\x80"
       "b",
       units({0x61, 0xDBC0, 0xDC80, 0x62})},
      {"five-byte form", "\xF8\x88\x80\x80\x80",
       units({0xDBC0, 0xDCF8, 0xDBC0, 0xDC88, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80})},
      {"lead byte FF", "\xFF", units({0xDBC0, 0xDCFF})},
      {"overlong three-byte slash", "\xE0\x80\xAF", units({0xDBC0, 0xDCE0, 0xDBC0, 0xDC80, 0xDBC0, 0xDCAF})},
      {"empty", "", units({})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toUtf16(c.utf8), c.utf16) << c.what;
    EXPECT_EQ(toUtf8(c.utf16), c.utf8) << c.what;
  }
}

TEST(Utf, WideOnlyInputs) {
  // An escape pair from wide text is the byte it stands for; unpaired surrogates are written
  // as three-byte sequences.
  EXPECT_EQ(toUtf8(units({0xDBC0, 0xDC41})), "A");
  EXPECT_EQ(toUtf8(units({0xD800, 0x41})),
            "\xED\xA0\x80"
            "A");
  // Two low surrogates never form a pair, so each is written separately.
  EXPECT_EQ(toUtf8(units({0xDC00, 0xDC00})), "\xED\xB0\x80\xED\xB0\x80");
  // A high surrogate at the very end has only the terminator after it and must not be paired with
  // it.
  EXPECT_EQ(toUtf8(units({0xD800})), "\xED\xA0\x80");
}

TEST(Utf, EveryInvalidByteIsEscapedAndRestored) {
  // None of these bytes is a whole character alone: each is a continuation byte, a lead byte cut
  // off by the terminator, or a byte UTF-8 does not use.
  for (int b = 0x80; b <= 0xFF; ++b) {
    std::string s(1, char(b));
    EXPECT_EQ(toUtf16(s), units({0xDBC0, 0xDC00u + unsigned(b)})) << b;
    EXPECT_EQ(toUtf8(toUtf16(s)), s) << b;
  }
}

TEST(Utf, AnyByteSequenceSurvivesTheRoundTrip) {
  // Every pair of non-zero bytes, then random strings weighted towards the bytes that start
  // and continue sequences.
  std::string s(2, '\0');
  // Zero is left out of both loops because it would end the text.
  for (int a = 1; a < 256; ++a)
    for (int b = 1; b < 256; ++b) {
      s[0] = char(a);
      s[1] = char(b);
      ASSERT_EQ(toUtf8(toUtf16(s)), s) << a << " " << b;
    }
  std::mt19937 rng(1234);
  const unsigned char interesting[] = {0x41, 0x7F, 0x80, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xED,
                                       0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFC, 0xFE, 0xFF, 0x9F};
  for (int i = 0; i < 20000; ++i) {
    std::string t(rng() % 24 + 1, '\0');
    for (char& c : t) {
      unsigned r = rng();
      // The lowest random bit picks the source, so about half the bytes come from the table, and
      // the remaining bits pick the byte. The other branch yields 1 to 255, never a NUL that would
      // cut the text short.
      c = char(r & 1 ? interesting[(r >> 1) % sizeof interesting] : 1 + (r >> 1) % 255);
    }
    ASSERT_EQ(toUtf8(toUtf16(t)), t);
  }
}

TEST(Utf, EveryValidCodePointMatchesIconv) {
  // All scalar values except NUL and the reserved escape range, in one text, converted by
  // iconv from UTF-32 and compared with ours in both directions.
  std::string utf32;
  for (uint32_t cp = 1; cp <= 0x10FFFF; ++cp) {
    // Surrogates are not scalar values and iconv would refuse them. The reserved range is skipped
    // because our conversion escapes it, where iconv writes ordinary characters.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0x100000 && cp <= 0x1000FF)) continue;
    // Lowest byte first, to match the UTF-32LE named in the iconv calls.
    for (int i = 0; i < 4; ++i) utf32.push_back(char(cp >> (8 * i)));
  }
  std::string utf8 = iconvConvert("UTF-8", "UTF-32LE", utf32);
  // Naming the byte order keeps iconv from putting a byte order mark in front, which would make
  // the texts differ.
  std::u16string utf16 = fromLittleEndian(iconvConvert("UTF-16LE", "UTF-32LE", utf32));
  // Guards against a failed conversion, where two empty texts would compare equal and pass.
  ASSERT_FALSE(utf8.empty());
  // Compared as a plain bool, so a mismatch does not print two texts of over a million characters.
  EXPECT_TRUE(toUtf16(utf8) == utf16);
  EXPECT_TRUE(toUtf8(utf16) == utf8);
}

TEST(Utf, ReservedCodePointsComeBackAsEscapedBytes) {
  // U+100000..U+1000FF cannot be represented: in UTF-8 they are four escaped bytes that come
  // back unchanged, in UTF-16 they are the bytes they stand for.
  for (uint32_t cp = 0x100000; cp <= 0x1000FF; ++cp) {
    // Encodes the code point by hand as a four-byte sequence: U+100000 gives F4 80 80 80 and
    // U+1000FF gives F4 80 83 BF.
    char u8[5] = {char(0xF0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 0x3F)), char(0x80 | ((cp >> 6) & 0x3F)),
                  char(0x80 | (cp & 0x3F)), 0};
    std::u16string w = toUtf16(u8);
    // Four escaped bytes at two units each. Taken as an ordinary character, it would be a single
    // pair of 2 units.
    ASSERT_EQ(w.size(), 8u);
    EXPECT_EQ(toUtf8(w), u8);
  }
}

TEST(Utf, DestinationLimits) {
  struct Case {
    const char* what;
    std::u16string src;
    int size;
    int result;
    std::string written;  // bytes before the guard, terminator included when written
  };
  // A character is written whole or not at all, and the terminator only when space is left. With
  // size 2, "ab" fills the buffer and goes unterminated, while an accented letter after "a" needs
  // two bytes where one is left, so the result is 1 and that byte takes the terminator. A size of
  // zero or less writes nothing.
  const Case toNarrow[] = {
      {"exact fit, no terminator", u"abc", 3, 3, "abc"},
      {"room for the terminator", u"abc", 4, 3, std::string("abc\0", 4)},
      {"cut before a character", u"abc", 2, 2, "ab"},
      {"two-byte character does not fit", u"a\u00E9", 2, 1, std::string("a\0", 2)},
      {"two-byte character fills exactly", u"a\u00E9", 3, 3, "a\xC3\xA9"},
      {"four-byte character cut", units({0x61, 0xD83D, 0xDE00}), 4, 1, std::string("a\0", 2)},
      {"empty into one", u"", 1, 0, std::string("\0", 1)},
      {"size zero", u"abc", 0, 0, ""},
      {"negative size", u"abc", -5, 0, ""},
  };
  for (const Case& c : toNarrow) {
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(TUtils::utf16ToUtf8(c.src.c_str(), buf, c.size), c.result) << c.what;
    EXPECT_EQ(std::string(buf, c.written.size()), c.written) << c.what;
    // The first byte past the expected text must still be the filler, which catches a write beyond
    // the limit and an unexpected terminator.
    EXPECT_EQ(buf[c.written.size()], '#') << c.what;
  }

  struct WideCase {
    const char* what;
    std::string src;
    int size;
    int result;
    std::u16string written;
  };
  // The wide direction is stricter for pairs: a pair or an escape goes in only if a unit remains
  // after it. With size 3, "a" leaves two units, yet the pair is dropped and the result is 1; with
  // size 4 it fits and the terminator takes the last unit. Single units may still fill the buffer
  // to the end, as "abc" in 3 does.
  const WideCase toWide[] = {
      {"a pair never takes the last unit", "a\xF0\x9F\x98\x80", 3, 1, units({0x61, 0})},
      {"a pair with room after it", "a\xF0\x9F\x98\x80", 4, 3, units({0x61, 0xD83D, 0xDE00, 0})},
      {"an escape never takes the last unit", "a\xE9", 3, 1, units({0x61, 0})},
      {"exact fit of single units", "abc", 3, 3, u"abc"},
      {"terminator when there is room", "abc", 4, 3, units({0x61, 0x62, 0x63, 0})},
      {"second escape of a sequence cut", "\xC0\x80", 4, 2, units({0xDBC0, 0xDCC0, 0})},
      {"empty into one", "", 1, 0, units({0})},
      {"size zero", "abc", 0, 0, u""},
  };
  for (const WideCase& c : toWide) {
    WCHAR buf[16];
    for (WCHAR& u : buf) u = u'#';
    EXPECT_EQ(TUtils::utf8ToUtf16(c.src.c_str(), buf, c.size), c.result) << c.what;
    EXPECT_EQ(std::u16string(buf, c.written.size()), c.written) << c.what;
    EXPECT_EQ(buf[c.written.size()], u'#') << c.what;
  }
  EXPECT_EQ(TUtils::utf8ToUtf16("", nullptr, 0), 0);
  EXPECT_EQ(TUtils::utf16ToUtf8(u"", nullptr, 0), 0);
  // Measuring ignores the size.
  EXPECT_EQ(TUtils::utf8ToUtf16("a\xF0\x9F\x98\x80\xE9", nullptr, 1), 5);
  // One, two and three bytes make 6. The null destination selects measuring, since the same kind
  // of size with a real buffer gives 0 above.
  EXPECT_EQ(TUtils::utf16ToUtf8(u"a\u00E9\u20AC", nullptr, -1), 6);
}

TEST(Utf, FopenByNameWithAnInvalidByte) {
  // An array rather than a pointer to a literal, because mkdtemp overwrites the X characters in
  // place.
  char dirTemplate[] = "/tmp/tk_utf_XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string name = std::string("caf\xC3\xA9-\xE9-\xFF") + ".txt";
  const std::string path = std::string(dirTemplate) + "/" + name;
  FILE* f = TUtils::uniFopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("x", f);
  std::fclose(f);
  // The directory holds exactly the bytes of the name.
  DIR* d = opendir(dirTemplate);
  ASSERT_NE(d, nullptr);
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.emplace_back(e->d_name);
  closedir(d);
  EXPECT_EQ(names, std::vector<std::string>{name});
  // Windows mode letters and a Windows-style path reach the same file.
  std::string windowsPath = path;
  for (char& c : windowsPath)
    if (c == '/') c = '\\';
  // The drive prefix, the backslashes and the "t" mode letter must all be accepted at once;
  // reading back the 'x' shows that it is the file written above.
  f = TUtils::uniFopen(("C:" + windowsPath).c_str(), "rt");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), 'x');
  std::fclose(f);
  EXPECT_EQ(TUtils::uniFopen((std::string(dirTemplate) + "/missing").c_str(), "rb"), nullptr);
  // errno must still hold the reason for the failed open when uniFopen returns.
  EXPECT_EQ(errno, ENOENT);
  // A long path goes through the heap copy rather than the stack buffer.
  std::string longPath(dirTemplate);
  // Each "/." stays in the same directory, so this adds 800 characters without needing any new
  // directories.
  for (int i = 0; i < 400; ++i) longPath += "/.";
  longPath += "/long";
  f = TUtils::uniFopen(longPath.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // Removing the file by its short name shows that the long path was not cut on the way.
  EXPECT_EQ(unlink((std::string(dirTemplate) + "/long").c_str()), 0);
  unlink(path.c_str());
  // rmdir works only on an empty directory, so both files have to go first.
  rmdir(dirTemplate);
}
