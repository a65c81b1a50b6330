// Environment functions of the Win32 stand-in, checked against the C library's view.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/win32/windows.h"

namespace {

// Expected wide text is built with the same widening that file names use, so a test need not spell
// out how odd bytes are represented.
std::u16string w(const char* s) { return win32::widenFileName(s); }

}  // namespace

TEST(Win32Environment, SetAndGetWideRoundTripThroughTheProcessEnvironment) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"TK_ENV_TEST_A", u"caf\u00e9 bar"));
  EXPECT_STREQ(std::getenv("TK_ENV_TEST_A"), "caf\xC3\xA9 bar");
  WCHAR buf[32];
  // The return value counts UTF-16 units without the terminator: the accented letter is one unit
  // here but two bytes in UTF-8, so 8 units stand for 9 bytes.
  EXPECT_EQ(GetEnvironmentVariableW(u"TK_ENV_TEST_A", buf, 32), 8u);
  EXPECT_EQ(std::u16string(buf), u"caf\u00e9 bar");

  // Too small: the size needed with the terminator, and nothing written past the buffer.
  WCHAR small[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(GetEnvironmentVariableW(u"TK_ENV_TEST_A", small, 4), 9u);
  // A null buffer of size 0 is the measuring call: 8 units plus the terminator give 9.
  EXPECT_EQ(GetEnvironmentVariableW(u"TK_ENV_TEST_A", nullptr, 0), 9u);

  // A null value removes the variable; an empty one does not, as the next test shows.
  ASSERT_TRUE(SetEnvironmentVariableW(u"TK_ENV_TEST_A", nullptr));
  EXPECT_EQ(std::getenv("TK_ENV_TEST_A"), nullptr);
  // Cleared first, so the code checked below must come from the failed lookup.
  SetLastError(0);
  EXPECT_EQ(GetEnvironmentVariableW(u"TK_ENV_TEST_A", buf, 32), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
}

TEST(Win32Environment, EmptyValueIsKeptByWin32AndTellsApartFromMissing) {
  ASSERT_TRUE(SetEnvironmentVariableA("TK_ENV_TEST_E", ""));
  ASSERT_NE(std::getenv("TK_ENV_TEST_E"), nullptr);
  char buf[8] = "zz";
  // A return of 0 can mean an empty value or a missing variable, and only the last error tells
  // them apart. The planted 99 shows that the successful call resets it.
  SetLastError(99);
  EXPECT_EQ(GetEnvironmentVariableA("TK_ENV_TEST_E", buf, 8), 0u);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_STREQ(buf, "");
  unsetenv("TK_ENV_TEST_E");
}

TEST(Win32Environment, InvalidNamesAreRefused) {
  EXPECT_FALSE(SetEnvironmentVariableA("", "x"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SetEnvironmentVariableA("A=B", "x"));
  EXPECT_FALSE(SetEnvironmentVariableW(nullptr, u"x"));
  // The runtime call hands its error back as the return value.
  EXPECT_EQ(_wputenv_s(u"", u"x"), EINVAL);
  EXPECT_EQ(_wputenv_s(u"A=B", u"x"), EINVAL);
  EXPECT_EQ(_wputenv_s(nullptr, u"x"), EINVAL);
  // Null is an error here, whereas SetEnvironmentVariableW takes it as a request to remove.
  EXPECT_EQ(_wputenv_s(u"TK_ENV_TEST_N", nullptr), EINVAL);
}

TEST(Win32Environment, PutenvSetsAndEmptyValueRemoves) {
  ASSERT_EQ(_wputenv_s(u"TK_ENV_TEST_P", u"value"), 0);
  EXPECT_STREQ(std::getenv("TK_ENV_TEST_P"), "value");
  // Unlike SetEnvironmentVariableA, which keeps an empty value, this call treats it as removal.
  ASSERT_EQ(_wputenv_s(u"TK_ENV_TEST_P", u""), 0);
  EXPECT_EQ(std::getenv("TK_ENV_TEST_P"), nullptr);
  // Removing a variable that is not set is not an error.
  EXPECT_EQ(_wputenv_s(u"TK_ENV_TEST_P", u""), 0);
}

TEST(Win32Environment, WgetenvSMeasuresCopiesAndRefusesShortBuffers) {
  setenv("TK_ENV_TEST_G", "hello", 1);
  size_t need = 0;
  EXPECT_EQ(_wgetenv_s(&need, nullptr, 0, u"TK_ENV_TEST_G"), 0);
  EXPECT_EQ(need, 6u);

  WCHAR buf[32768];
  EXPECT_EQ(_wgetenv_s(&need, buf, 32768, u"TK_ENV_TEST_G"), 0);
  EXPECT_EQ(std::u16string(buf), u"hello");

  // Five units hold "hello" but not its terminator, so the call fails, still reports 6 and leaves
  // an empty string.
  WCHAR small[5];
  EXPECT_EQ(_wgetenv_s(&need, small, 5, u"TK_ENV_TEST_G"), ERANGE);
  EXPECT_EQ(need, 6u);
  EXPECT_EQ(small[0], 0);

  unsetenv("TK_ENV_TEST_G");
  // The planted letter shows that a missing variable empties the buffer. That case is a success
  // with a needed size of 0.
  buf[0] = u'x';
  EXPECT_EQ(_wgetenv_s(&need, buf, 32768, u"TK_ENV_TEST_G"), 0);
  EXPECT_EQ(need, 0u);
  EXPECT_EQ(buf[0], 0);

  EXPECT_EQ(_wgetenv_s(nullptr, buf, 8, u"X"), EINVAL);
  // A null buffer is accepted only together with size 0.
  EXPECT_EQ(_wgetenv_s(&need, nullptr, 8, u"X"), EINVAL);
}

TEST(Win32Environment, BytesThatAreNotUtf8SurviveTheWideInterface) {
  // 0xE9 opens a three-byte UTF-8 sequence, but 'z' cannot continue it, so the value is not valid
  // UTF-8.
  setenv("TK_ENV_TEST_B", "a\xE9z", 1);
  size_t need = 0;
  WCHAR buf[16];
  ASSERT_EQ(_wgetenv_s(&need, buf, 16, u"TK_ENV_TEST_B"), 0);
  EXPECT_EQ(std::u16string(buf), w("a\xE9z"));
  ASSERT_EQ(_wputenv_s(u"TK_ENV_TEST_C", buf), 0);
  EXPECT_STREQ(std::getenv("TK_ENV_TEST_C"), "a\xE9z");
  unsetenv("TK_ENV_TEST_B");
  unsetenv("TK_ENV_TEST_C");
}
