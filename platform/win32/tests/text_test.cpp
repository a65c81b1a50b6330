// Path mapping and code-page conversion of the Win32 stand-in.
#include <gtest/gtest.h>

#include "platform/win32/windows.h"

// Feeds fixed names, paths and text through the conversions: file names must keep their bytes
// through UTF-16 and back, Windows paths must become host paths, and code-page calls must report
// sizes and refuse short buffers.
TEST(Win32Text, FileNamesSurviveTheWideRoundTrip) {
  const std::string names[] = {"plain.txt", "caf\xC3\xA9", "bad\xE9name", "\xC0\x80", "\xF0\x9F\x98\x80", ""};
  for (const std::string& n : names) {
    std::u16string w = win32::widenFileName(n);
    EXPECT_EQ(win32::narrowFileName(w.c_str()), n);
  }
  // A byte that is not UTF-8 becomes a surrogate pair with the byte in its low half: 0xDC00 + 0xE9
  // = 0xDCE9.
  EXPECT_EQ(win32::widenFileName("\xE9"), (std::u16string{char16_t(0xDBC0), char16_t(0xDCE9)}));
}

TEST(Win32Text, HostPathMapsSeparatorsAndDrives) {
  EXPECT_EQ(win32::hostPath(std::string("C:\\tmp\\a.txt")), "/tmp/a.txt");
  EXPECT_EQ(win32::hostPath(std::string("c:/tmp")), "/tmp");
  EXPECT_EQ(win32::hostPath(std::string("\\\\server\\share\\x")), "//server/share/x");
  EXPECT_EQ(win32::hostPath(std::string("rel\\dir/f")), "rel/dir/f");
  EXPECT_EQ(win32::hostPath(std::string("D:")), "/");
}

TEST(Win32Text, CodePageConversionMeasuresAndRefusesShortBuffers) {
  const char* s = "a\xC3\xA9";
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0), 3);  // a, e-acute, terminator
  WCHAR w[3];
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, s, -1, w, 3), 3);
  EXPECT_EQ(w[1], 0xE9);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, s, -1, w, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  char back[8];
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, w, -1, back, 8, nullptr, nullptr), 4);
  EXPECT_STREQ(back, s);
  WCHAR bad[2];
  // Unlike a file name, an invalid byte becomes U+FFFD here and cannot be recovered.
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xFF", 1, bad, 2), 1);
  EXPECT_EQ(bad[0], 0xFFFD);
}
