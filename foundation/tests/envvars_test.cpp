// Environment references, replace-all, buffer replacement and setting variables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/envvars.h"

using namespace TUtils;

namespace {

std::string expanded(const char* text) {
  CharString s(text);
  expandEnvVars(s);
  // A null string is shown as "(null)", since building a std::string from a null pointer is
  // undefined.
  return s.ptr() ? s.ptr() : "(null)";
}

std::string inBuffer(const char* text, int size, const char* what, const char* with) {
  // The function is told only the first size bytes. The eight '#' behind them must survive, so a
  // write beyond the limit shows up as a changed guard. The text with its terminator has to fit in
  // size, as strcpy does not check.
  std::string buf(size_t(size) + 8, '#');  // guard bytes after the buffer
  std::strcpy(buf.data(), text);
  replaceInBuffer(buf.data(), size, what, with);
  EXPECT_EQ(buf.substr(size_t(size)), std::string(8, '#')) << "wrote past the buffer";
  return buf.c_str();
}

}  // namespace

TEST(EnvVars, ExpandsReferences) {
  setenv("TK_HOME", "C:\\Users\\x", 1);
  setenv("TK_B", "X", 1);
  setenv("TK_AX", "Y", 1);
  setenv("TK_NEST", "${TK_HOME}\\inner", 1);
  unsetenv("TK_UNDEFINED_NAME");
  // In the nested case the inner reference goes first: TK_B gives X, which completes the name
  // TK_AX, whose value is Y. An undefined or empty name expands to nothing, while a reference
  // without its closing brace stays as written.
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"${TK_HOME}\\data", "C:\\Users\\x\\data"},
      {"${TK_HOME};${TK_HOME}", "C:\\Users\\x;C:\\Users\\x"},
      {"${TK_UNDEFINED_NAME}", ""},
      {"a${}b", "ab"},
      {"${TK_HOME", "${TK_HOME"},
      {"${TK_A${TK_B}}", "Y"},
      {"a}b${TK_HOME}", "a}b${TK_HOME}"},       // a "}" before the first reference ends expansion
      {"${TK_NEST}!", "C:\\Users\\x\\inner!"},  // references in values expand too
      {"no references", "no references"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(expanded(c.text), c.want) << c.text;
  CharString null;
  expandEnvVars(null);
  EXPECT_EQ(null.ptr(), nullptr);
}

TEST(EnvVars, SelfReferencesStopAtTheBound) {
  setenv("TK_SELF", "<${TK_SELF}>", 1);
  std::string s = expanded("${TK_SELF}");
  // One pass per nesting level, then the reference that is left stays.
  EXPECT_EQ(s, std::string(kMaxEnvVarPasses, '<') + "${TK_SELF}" + std::string(kMaxEnvVarPasses, '>'));

  // Each pass swaps one name for the other, so the original text comes back only if
  // kMaxEnvVarPasses is even. With an odd bound the result would be "x${TK_PONG}y", and this
  // expectation has to change along with the constant.
  setenv("TK_PING", "${TK_PONG}", 1);
  setenv("TK_PONG", "${TK_PING}", 1);
  EXPECT_EQ(expanded("x${TK_PING}y"), "x${TK_PING}y");  // an even number of passes

  setenv("TK_DOUBLE", "${TK_DOUBLE}${TK_DOUBLE}", 1);  // doubles every pass
  CharString big("${TK_DOUBLE}");
  expandEnvVars(big);
  // The pass bound alone would allow enormous growth here. The length limit stops it, but a text
  // just under that limit can still double in one more pass, which explains the factor of two.
  EXPECT_LE(big.length(), 2 * kMaxEnvVarTextLength + 64);
  // A reference that is left over shows that a bound ended the expansion, not a lack of
  // references.
  EXPECT_NE(std::strstr(big.ptr(), "${TK_DOUBLE}"), nullptr);
}

TEST(EnvVars, FindReference) {
  // The innermost reference is found first, which is what lets nested names resolve from the
  // inside out. Here "${Y}" begins at index 5, and end points at its closing brace at index 8, not
  // behind it. When nothing is found, start is set to null.
  const char* text = "ab${X${Y}}";
  const char *start, *end;
  ASSERT_EQ(findVarReference(text, &start, &end), 1);
  EXPECT_EQ(start, text + 5);
  EXPECT_EQ(end, text + 8);
  for (const char* none : {"abc", "}${X}", "${X", "x}"}) {
    EXPECT_EQ(findVarReference(none, &start, &end), 0) << none;
    EXPECT_EQ(start, nullptr);
  }
  EXPECT_EQ(findVarReference(nullptr, &start, &end), 0);
}

TEST(EnvVars, ReplaceAll) {
  // The search runs from left to right without overlaps: in "aaa" the first two characters become
  // "b" and the single "a" left over does not match. An empty search text changes nothing, because
  // it would match everywhere.
  struct Case {
    const char* text;
    const char* what;
    const char* with;
    const char* want;
  } cases[] = {
      {"aaa", "aa", "b", "ba"}, {"say \"hi\"", "\"", "'", "say 'hi'"},
      {"abc", "", "x", "abc"},  {"abab", "ab", "abab", "abababab"},  // replaced text is not searched again
      {"abc", "b", "", "ac"},
  };
  for (const Case& c : cases) {
    CharString s(c.text);
    replaceAll(s, CharString(c.what), CharString(c.with));
    EXPECT_STREQ(s.ptr(), c.want) << c.text;
  }
  CharString null;
  replaceAll(null, CharString("a"), CharString("b"));
  EXPECT_EQ(null.ptr(), nullptr);
}

// The result may use size minus 1 characters; the rest is dropped. Replacing "b" in "abc" would
// give "a12345c", but six bytes hold only "a1234". For "a.a.a", eight bytes take the whole
// "a--a--a" and six keep "a--a-". A null replacement deletes the match.
TEST(EnvVars, ReplaceInBufferCutsAtTheBufferEnd) {
  EXPECT_EQ(inBuffer("xA", 16, "A", "AA"), "xAA");
  EXPECT_EQ(inBuffer("abc", 6, "b", "12345"), "a1234");
  EXPECT_EQ(inBuffer("abcabc", 16, "bc", "X"), "aXaX");
  EXPECT_EQ(inBuffer("abcabc", 16, "bc", "XY"), "aXYaXY");
  EXPECT_EQ(inBuffer("a.a.a", 8, ".", "--"), "a--a--a");
  EXPECT_EQ(inBuffer("a.a.a", 6, ".", "--"), "a--a-");
  EXPECT_EQ(inBuffer("aaaa", 5, "a", "bb"), "bbbb");
  EXPECT_EQ(inBuffer("abc", 4, "", "x"), "abc");
  EXPECT_EQ(inBuffer("abc", 4, "b", nullptr), "ac");
  EXPECT_EQ(inBuffer("", 4, "a", "b"), "");
  // An unterminated buffer is cut at its last byte first.
  char raw[4] = {'a', 'b', 'c', 'd'};
  replaceInBuffer(raw, 4, "b", "B");
  EXPECT_STREQ(raw, "aBc");
}

TEST(EnvVars, SetEnv) {
  EXPECT_EQ(setEnv("", "x"), -1);
  EXPECT_EQ(setEnv(nullptr, "x"), -1);
  ASSERT_EQ(setEnv("TK_SETENV", "caf\xC3\xA9"), 0);
  EXPECT_STREQ(std::getenv("TK_SETENV"), "caf\xC3\xA9");
  // An empty value removes the variable, so getenv returns null afterwards and not an empty text.
  ASSERT_EQ(setEnv("TK_SETENV", ""), 0);
  EXPECT_EQ(std::getenv("TK_SETENV"), nullptr);
  // '=' separates name and value in the environment, so a name that contains one is refused.
  EXPECT_NE(setEnv("TK=BAD", "x"), 0);
}
