// The extra-attribute text: how values are typed, the syntax errors with their positions, an
// insert OpenEXR refuses, and parsing under a numeric locale with a decimal comma (switched on
// the parsing thread only).
#include "imageio/exrextraattributes.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <thread>

#include "imageio/exrcodec.h"
#include "imageio/numericlocaleguard.h"
#include "imageio/tests/exrtesttools.h"
#include "testsupport/commalocale.h"
#include "testsupport/filefaults.h"
#include "testsupport/shell.h"
#include "testsupport/tempfolder.h"

namespace {

using exrtest::userAttributes;
using Attributes = std::map<std::string, std::string>;

// Parses text into a fresh header; the attributes it got.
Attributes parse(const std::string& text, TUtils::ErrorCode* error = nullptr) {
  Imf::Header header;
  // The writer takes a writable char pointer, so it works on a private copy and the caller's text
  // stays as it was.
  std::string copy = text;
  TUtils::ErrorCode result;
  writeEXRExtraAttributes(result, header, copy.data());
  if (error) *error = result;
  // The attributes are returned even when the text had an error, which lets the syntax tests check
  // what was stored before the parser stopped.
  return userAttributes(header);
}

// One number with a point or an exponent turns a whole list into floats, so (1,2,3.5) is v3f while
// (1,2,3) is v3i. Lists of 2, 3, 4, 9 and 16 numbers have types of their own, (7) is a plain int,
// and five numbers stay a string with their parentheses. Spellings such as .5 and 1E5 become
// strings, not errors.
TEST(ExrExtraAttributes, ValuesAreTypedByHowTheyAreWritten) {
  const struct {
    const char* text;
    Attributes expected;
  } cases[] = {
      {" a = 5 ", {{"a", "int 5"}}},
      {"a=5;;  b = -2.5e3;", {{"a", "int 5"}, {"b", "float -2500"}}},
      {"c=(1,2)", {{"c", "v2i 1 2"}}},
      {"c=( 1.5 , 2 )", {{"c", "v2f 1.5 2"}}},
      {"c=(1,2,3)", {{"c", "v3i 1 2 3"}}},
      {"c=(1,2,3.5)", {{"c", "v3f 1 2 3.5"}}},
      {"c=(7)", {{"c", "int 7"}}},
      {"r=(0,0,10,20)", {{"r", "box2i 0 0 10 20"}}},
      {"r=(0,0,1.5,2)", {{"r", "box2f 0 0 1.5 2"}}},
      {"m=(1,0,0,0,1,0,0,0,1)", {{"m", "m33f 1 0 0 0 1 0 0 0 1"}}},
      {"m=(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16)", {{"m", "m44f 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16"}}},
      {"t=(1,2,3,4,5)", {{"t", "string (1,2,3,4,5)"}}},
      {"t=(1,x)", {{"t", "string (1,x)"}}},
      {"t=(1,2) x", {{"t", "string (1,2) x"}}},
      {"s='hello world'", {{"s", "string hello world"}}},
      {"s=\"quoted\"", {{"s", "string quoted"}}},
      {"s='hello", {{"s", "string 'hello"}}},
      {"s='", {{"s", "string "}}},
      {"x=1e5", {{"x", "float 100000"}}},
      {"x=.5", {{"x", "string .5"}}},
      {"x=1E5", {{"x", "string 1E5"}}},
      {"x=-", {{"x", "int 0"}}},
      {"a=1;a=2", {{"a", "int 2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TUtils::ErrorCode error;
    EXPECT_EQ(parse(c.text, &error), c.expected);
    EXPECT_FALSE(error.error()) << error.getErrorString().ptr();
  }
}

// Positions count from the first character after leading white space: "  a=1;b" is seven
// characters long, yet its end is reported at 5. An attribute is stored only once its value has
// ended properly, so "a=1=2" keeps nothing, while "a=1;b;c=2" keeps a and never reaches c.
TEST(ExrExtraAttributes, SyntaxErrorsKeepWhatCameBefore) {
  const struct {
    const char* text;
    int code;
    const char* message;
    Attributes kept;
  } cases[] = {
      {"=1", -1, "attribute name expected at position 0", {}},
      {"a=", -2, "attribute value expected at position 2", {}},
      {"a= ;", -2, "attribute value expected at position 3", {}},
      {"a=1=2", -4, "Unexpected token '=' at position 3", {}},
      {";a=1", -4, "Unexpected token ';' at position 0", {}},
      {"abc", -3, "Unexpected end of stream at position 3", {}},
      {"a=1;b", -3, "Unexpected end of stream at position 5", {{"a", "int 1"}}},
      {"  a=1;b", -3, "Unexpected end of stream at position 5", {{"a", "int 1"}}},
      {"a=1;b;c=2", -4, "Unexpected token ';' at position 5", {{"a", "int 1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TUtils::ErrorCode error;
    EXPECT_EQ(parse(c.text, &error), c.kept);
    // Fatal, because head() is dereferenced below.
    ASSERT_TRUE(error.error());
    EXPECT_EQ(error.getErrorCode(), c.code);
    EXPECT_STREQ(error.head()->message, c.message);
    EXPECT_STREQ(error.head()->name, "<unnamed>::AttrParser<<unnamed>::ExrHeaderWrapper>::WriteEXRExtraAttributes");
  }
}

TEST(ExrExtraAttributes, OnlyTheFourWhiteSpaceCharactersAreCut) {
  // A vertical tab is part of the name; tab, line feed and carriage return are cut.
  EXPECT_EQ(parse("a\v=1"), (Attributes{{"a\v", "int 1"}}));
  EXPECT_EQ(parse("\t\r\na\t=\n2\r"), (Attributes{{"a", "int 2"}}));
}

TEST(ExrExtraAttributes, AnInsertOpenExrRefusesIsThrownToTheCaller) {
  Imf::Header header;
  // The first a is an int and the second a string. OpenEXR lets an insert replace an attribute
  // only with one of the same type, so the second insert throws and the int stays.
  std::string text = "a=1;a=text";
  TUtils::ErrorCode result;
  const std::string thrown = exrtest::thrownText([&] { writeEXRExtraAttributes(result, header, text.data()); });
  EXPECT_NE(thrown, "");
  EXPECT_EQ(userAttributes(header), (Attributes{{"a", "int 1"}}));
}

// Runs in a child process: the locale and LOCPATH stay the child's, and glibc's own
// allocations for LOCPATH are not taken for leaks of the test.
TEST(ExrExtraAttributes, ParsesTheSameUnderADecimalComma) {
  testsupport::TempFolder dir;
  // The lambda answers with the reason for the first step that failed, or with an empty text when
  // all of them held.
  const testsupport::ChildResult child = testsupport::runInChild([&]() -> std::string {
    if (testsupport::makeCommaLocale(dir).empty()) return "unavailable: no de_DE locale could be built with localedef";
    // Without a real comma in force the steps below would pass and prove nothing.
    if (std::string(localeconv()->decimal_point) != ",") return "the locale's decimal point is not a comma";
    // A parse that followed the locale would stop at the point and read 0.5 as 0.
    const Attributes parsed = parse("f=0.5;v=(1.5,2)");
    if (parsed != Attributes{{"f", "float 0.5"}, {"v", "v2f 1.5 2"}}) return "parsed " + parsed.begin()->second;
    if (std::string(localeconv()->decimal_point) != ",") return "the locale was not given back";
    {
      NumericLocaleGuard guard;
      if (!guard.changed() || std::string(localeconv()->decimal_point) != ".") return "the guard did not switch";
      // The process's locale is untouched: another thread still reads a comma.
      std::string other;
      // Joined at once, so the thread has finished writing other before it is read.
      std::thread([&] { other = localeconv()->decimal_point; }).join();
      if (other != ",") return "another thread reads " + other;
    }
    if (std::string(localeconv()->decimal_point) != ",") return "the guard did not give the locale back";
    // With a point already in force there is nothing to switch, so the next guard must report no
    // change.
    std::setlocale(LC_NUMERIC, "C");
    NumericLocaleGuard unchanged;
    return unchanged.changed() ? "a guard changed the C locale" : "";
  });
  // A machine that cannot build the locale skips the test. This has to come before the checks
  // below, which would count it as a failure.
  if (child.code == testsupport::kUnavailable) GTEST_SKIP() << child.message;
  EXPECT_TRUE(child.exited) << child.message;
  EXPECT_EQ(child.code, 0) << child.message;
}

}  // namespace
