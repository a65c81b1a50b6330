// Microsoft C-runtime formatting, _wfopen and the heap walker of the stand-in.
#include "platform/win32/crt.h"
#include "platform/win32/text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// Marks a build with AddressSanitizer, for which the heap size check further down is left out. GCC
// defines a macro for it, while Clang answers through __has_feature; that question sits in a
// nested #if because a preprocessor without __has_feature could not parse it in the same
// condition.
#define TK_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TK_TEST_ASAN 1
#endif
#endif

namespace {

// Checks the Microsoft-style formatting functions, _wfopen and the heap walk against fixed
// expectations, and in the last test compares formatting with the C library's snprintf. The helper
// here turns a format call into a string for the tables of cases, while tests about cut or
// unterminated output call _snprintf on raw buffers, where the count and the missing terminator
// matter. The heap tests install a table of entries for the length of a scope and walk it; with no
// table the walk reports the heap of the process.
std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  char buf[512];
  int n = _vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  EXPECT_GE(n, 0) << fmt;
  // The length comes from the returned count and not from a terminator; a refused format gives a
  // visible marker, so the comparison fails with a readable text.
  return n < 0 ? std::string("<error>") : std::string(buf, size_t(n));
}

}  // namespace

TEST(CrtFormat, BoundedFormattingReturnsAndTermination) {
  struct Case {
    size_t count;
    int result;
    const char* written;  // bytes before the guard
    size_t writtenSize;
  };
  const Case cases[] = {
      {8, 5, "12345\0", 6},                      // fits: terminated
      {6, 5, "12345\0", 6}, {5, 5, "12345", 5},  // fills exactly: not terminated
      {4, -1, "1234", 4},                        // longer: cut, not terminated
      {1, -1, "1", 1},      {0, -1, "", 0},
  };
  for (const Case& c : cases) {
    char buf[16];
    // The fill makes each byte that formatting leaves alone recognisable.
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(_snprintf(buf, c.count, "%d", 12345), c.result) << c.count;
    EXPECT_EQ(std::memcmp(buf, c.written, c.writtenSize), 0) << c.count;
    // With a count of 5 this byte shows that no terminator was added; with 8 it shows that the
    // rest of the buffer is not padded with zeros.
    EXPECT_EQ(buf[c.writtenSize], '#') << c.count;
  }
  // A null buffer with a count of zero only measures: "abc-42" has 6 characters. A null buffer
  // with any other count is an error, as the last line of the test shows.
  EXPECT_EQ(_snprintf(nullptr, 0, "%s-%d", "abc", 42), 6);
  EXPECT_EQ(_scprintf("%s-%d", "abc", 42), 6);
  EXPECT_EQ(_snprintf(nullptr, 4, "x"), -1);
}

TEST(CrtFormat, PointersInTheWindowsForm) {
  EXPECT_EQ(format("%p", reinterpret_cast<void*>(0x12ab34cdULL)), "0000000012AB34CD");
  EXPECT_EQ(format("%p", nullptr), "0000000000000000");
  EXPECT_EQ(format("[%p]", reinterpret_cast<void*>(0xFEDCBA9876543210ULL)), "[FEDCBA9876543210]");
  // The pointer takes 16 digits with no 0x in front, so a width of 20 adds four spaces.
  EXPECT_EQ(format("%20p|", reinterpret_cast<void*>(1)), "    0000000000000001|");
  EXPECT_EQ(format("%-18p|", reinterpret_cast<void*>(1)), "0000000000000001  |");
  // A plugin name built from a pointer, as the exporters do.
  void* node = reinterpret_cast<void*>(0x7f00deadbeefULL);
  EXPECT_EQ(format("node_%p@%u", node, 3u), "node_00007F00DEADBEEF@3");
}

TEST(CrtFormat, ConversionsAndWindowsLengths) {
  struct Case {
    std::string got;
    const char* expected;
  };
  const WCHAR wide[] = u"w\u00E9\U0001F600";
  // This surrogate pair is the code point U+1000E9, which is expected to come back as the single
  // byte 0xE9 and not as a UTF-8 sequence.
  const WCHAR escaped[] = {0xDBC0, 0xDCE9, 0};
  // Some expected values follow from narrowing: 70000 as a short is 70000 - 65536 = 4464, and 300
  // as a char is 300 - 256 = 44. A negative width given through * means left alignment. 2.25 is
  // exact in binary and lies halfway, so one decimal rounds to the even 2.2.
  const Case cases[] = {
      {format("%d|%i|%u|%x|%X|%o", -5, 7, 4000000000u, 255, 255, 8), "-5|7|4000000000|ff|FF|10"},
      {format("%5d|%-5d|%05d|%+d|% d", 42, 42, 42, 42, 42), "   42|42   |00042|+42| 42"},
      {format("%*d|%-*d|%.*f", 4, 7, 3, 7, 2, 3.14159), "   7|7  |3.14"},
      {format("%*d|", -4, 7), "7   |"},
      {format("%ld", LONG(-7)), "-7"},  // Windows long is 32 bits
      {format("%lx", DWORD(0xFFFFFFFFu)), "ffffffff"},
      {format("%I64d|%lld|%I64X", -9000000000LL, 9000000000LL, 0x1234567890ULL), "-9000000000|9000000000|1234567890"},
      {format("%Iu|%zu", size_t(1) << 40, size_t(5)), "1099511627776|5"},
      {format("%I32d", -3), "-3"},
      {format("%hd|%hu|%hhd|%hhu", 70000, 70000, 300, 300), "4464|4464|44|44"},
      {format("%.3f|%e|%g|%10.2f|%-8.1f|", 1.5, 1234.5, 0.0001, 2.5, 2.25),
       "1.500|1.234500e+03|0.0001|      2.50|2.2     |"},
      {format("%s|%5s|%-5s|%.2s|%5.1s", "abc", "ab", "ab", "abc", "xyz"), "abc|   ab|ab   |ab|    x"},
      {format("%s", static_cast<const char*>(nullptr)), "(null)"},
      {format("%c%c|%3c", 'o', 'k', 'x'), "ok|  x"},
      {format("%S|%ls|%ws", wide, wide, wide),
       "w\xC3\xA9\xF0\x9F\x98\x80|w\xC3\xA9\xF0\x9F\x98\x80|w\xC3\xA9\xF0\x9F\x98\x80"},
      {format("%S", escaped), "\xE9"},
      {format("%hs|%hS", "n", "n"), "n|n"},
      {format("%C|%lc", int(u'\u00E9'), int(u'z')), "\xC3\xA9|z"},
      {format("100%%|%%d"), "100%|%d"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(CrtFormat, InvalidFormatsAreRefused) {
  char buf[32];
  int n = 0;
  // %n would store a count through its argument; the whole format is refused instead, and n keeps
  // its zero.
  EXPECT_EQ(_snprintf(buf, sizeof buf, "abc%n", &n), -1);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(_snprintf(buf, sizeof buf, "abc%"), -1);
  EXPECT_EQ(_snprintf(buf, sizeof buf, "%y", 1), -1);
  EXPECT_EQ(_scprintf("%k"), -1);
  EXPECT_EQ(_snprintf(buf, sizeof buf, nullptr), -1);
}

TEST(CrtFormat, LongOutputIsMeasuredAndCut) {
  std::string big(5000, 'z');
  EXPECT_EQ(_scprintf("%s%d", big.c_str(), 1), 5001);
  // One digit, the point and 300 decimals make 302.
  EXPECT_EQ(_scprintf("%.300f", 1.0), 302);
  EXPECT_EQ(_scprintf("%600d", 1), 600);
  char buf[100];
  EXPECT_EQ(_snprintf(buf, sizeof buf, "%600d", 1), -1);
  // The cut output has no terminator, so the string is built with an explicit length; the number
  // would stand at the very end, so the first 100 characters are all padding.
  EXPECT_EQ(std::string(buf, 100), std::string(100, ' '));
}

TEST(CrtWfopen, OpensByWideNameWithWindowsModes) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char dir[] = "/tmp/tk_crt_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/f\xE9.txt";  // a byte that is not UTF-8
  std::u16string wide = win32::widenFileName(path);
  FILE* f = _wfopen(wide.c_str(), u"wt,ccs=UTF-8");
  ASSERT_NE(f, nullptr);
  std::fputs("hello", f);
  std::fclose(f);
  // Looking the file up by its original bytes shows that 0xE9 survived the way through the wide
  // name.
  EXPECT_EQ(access(path.c_str(), F_OK), 0);
  // Backslashes and a drive letter name the same file.
  std::string windows = "C:" + path;
  for (char& c : windows)
    if (c == '/') c = '\\';
  // The N in the mode is a Microsoft addition that keeps child processes from inheriting the file;
  // the mode must be accepted with it.
  f = _wfopen(win32::widenFileName(windows).c_str(), u"rbN");
  ASSERT_NE(f, nullptr);
  // Zero-filled, so the 5 bytes read are followed by a terminator for the string comparison.
  char text[8] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, f), 5u);
  EXPECT_STREQ(text, "hello");
  std::fclose(f);
  EXPECT_EQ(_wfopen(win32::widenFileName(std::string(dir) + "/none").c_str(), u"r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  // A mode has to begin with how the file is opened; t alone names only the text translation.
  EXPECT_EQ(_wfopen(wide.c_str(), u"t"), nullptr);
  EXPECT_EQ(errno, EINVAL);
  unlink(path.c_str());
  rmdir(dir);
}

TEST(CrtHeapWalk, WalksAnInstalledTable) {
  unsigned char a[16], b[32], c[8];
  {
    win32::HeapWalkTable table({{a, sizeof a, true}, {b, sizeof b, false}, {c, sizeof c, true}});
    _HEAPINFO info = {};
    std::vector<std::pair<void*, size_t>> seen;
    int status;
    // A zeroed info starts the walk, and each call finds the next entry from the _pentry the last
    // one left, so the same struct must be passed on unchanged.
    while ((status = _heapwalk(&info)) == _HEAPOK) {
      seen.emplace_back(info._pentry, info._size);
      EXPECT_EQ(info._useflag, info._pentry == static_cast<void*>(b) ? _FREEENTRY : _USEDENTRY);
    }
    EXPECT_EQ(status, _HEAPEND);
    EXPECT_EQ(seen, (std::vector<std::pair<void*, size_t>>{{a, 16}, {b, 32}, {c, 8}}));
    EXPECT_EQ(_heapchk(), _HEAPOK);
    // Continuing from an entry that is not in the heap.
    info._pentry = reinterpret_cast<int*>(&status);
    EXPECT_EQ(_heapwalk(&info), _HEAPBADPTR);
    {
      // The inner table hides the outer one while it lives. Its single entry is walked normally,
      // and the damage is reported where the end would have been.
      win32::HeapWalkTable damaged({{a, 1, true}}, _HEAPBADNODE, _HEAPBADNODE);
      info = {};
      EXPECT_EQ(_heapwalk(&info), _HEAPOK);
      EXPECT_EQ(_heapwalk(&info), _HEAPBADNODE);
      EXPECT_EQ(_heapchk(), _HEAPBADNODE);
    }
    // Starts over from the beginning; info still names an entry of the inner table, which is gone
    // by now.
    info = {};
    EXPECT_EQ(_heapwalk(&info), _HEAPOK);
    EXPECT_EQ(info._pentry, reinterpret_cast<int*>(a));  // the outer table is back
  }
  {
    win32::HeapWalkTable empty({}, _HEAPEMPTY);
    _HEAPINFO info = {};
    EXPECT_EQ(_heapwalk(&info), _HEAPEMPTY);
  }
}

TEST(CrtHeapWalk, DefaultWalkShowsTheHeapInUse) {
  std::vector<char> hold(1 << 20, 1);  // at least this much is in use
  _HEAPINFO info = {};
  size_t inUse = 0;
  int entries = 0;
  int status;
  while ((status = _heapwalk(&info)) == _HEAPOK) {
    ++entries;
    if (info._useflag == _USEDENTRY) inUse += info._size;
  }
  EXPECT_EQ(status, _HEAPEND);
  // The whole heap is reported as a single entry in use, not block by block.
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(_heapchk(), _HEAPOK);
#ifndef TK_TEST_ASAN  // the sanitizer's allocator is not glibc's heap
  EXPECT_GE(inUse, hold.size());
#else
  (void)inUse;
#endif
}

TEST(CrtFormat, AgreesWithTheCLibraryWhereTheRuntimesAgree) {
  // Random flags, widths and precisions on the conversions whose text both runtimes share.
  std::mt19937 rng(99);
  // The number of entries must agree with the remainder of 9 taken below.
  const char* flags[] = {"", "-", "+", " ", "#", "0", "-+", "0#", "+ "};
  const char convs[] = {'d', 'i', 'u', 'x', 'X', 'o', 'f', 'e', 'E', 'g', 'G', 's', 'c'};
  for (int i = 0; i < 5000; ++i) {
    char conv = convs[rng() % sizeof convs];
    std::string spec = "<%";
    spec += flags[rng() % 9];
    if (rng() % 2) spec += std::to_string(rng() % 30);
    if (rng() % 2) {
      spec += '.';
      spec += std::to_string(rng() % 20);
    }
    // Only integer conversions get the ll length; the same flag later selects the argument type,
    // which has to match the format.
    bool wide = rng() % 2 && std::strchr("diuxXo", conv);
    if (wide) spec += "ll";
    spec += conv;
    spec += ">";
    char ours[256], theirs[256];
    int a, b;
    // Shifting by 0 to 63 bits spreads the values over all magnitudes, small ones included, and
    // keeps the sign.
    long long v = (long long)(uint64_t(rng()) << 32 | rng()) >> (rng() % 64);
    // Scaling by 2^-40 to 2^39 keeps values below about 1.2e21, so the longest %f output has 22
    // digits, a point and 19 decimals and fits the buffers.
    double d = std::ldexp(double(int32_t(rng())), int(rng() % 80) - 40);
    switch (conv) {
      case 'f':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
        a = _snprintf(ours, sizeof ours, spec.c_str(), d);
        b = std::snprintf(theirs, sizeof theirs, spec.c_str(), d);
        break;
      case 's':
        a = _snprintf(ours, sizeof ours, spec.c_str(), "text");
        b = std::snprintf(theirs, sizeof theirs, spec.c_str(), "text");
        break;
      case 'c':
        a = _snprintf(ours, sizeof ours, spec.c_str(), 'q');
        b = std::snprintf(theirs, sizeof theirs, spec.c_str(), 'q');
        break;
      default:
        a = wide ? _snprintf(ours, sizeof ours, spec.c_str(), v) : _snprintf(ours, sizeof ours, spec.c_str(), int(v));
        b = wide ? std::snprintf(theirs, sizeof theirs, spec.c_str(), v)
                 : std::snprintf(theirs, sizeof theirs, spec.c_str(), int(v));
    }
    ASSERT_EQ(a, b) << spec;
    ASSERT_STREQ(ours, theirs) << spec;
  }
}
