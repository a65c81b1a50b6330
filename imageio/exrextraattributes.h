// The user's extra OpenEXR attributes: a line of "name = value" pairs separated by ";", each
// value typed by how it is written (int, float, a parenthesised tuple of 1 to 4 ints or
// floats, a 3 x 3 or 4 x 4 float matrix, or a string with optional quotes), inserted into an
// OpenEXR header. Both OpenEXR writers use it, under a NumericLocaleGuard so that decimal
// points parse the same in every locale.
#pragma once

#include <ImfHeader.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/exceptions.h"

// Inserts typed attributes into one OpenEXR header; an attribute of the same name and type
// is replaced, one of the same name and another type makes OpenEXR throw.
class ExrHeaderWrapper {
 public:
  explicit ExrHeaderWrapper(Imf::Header& header) : header_(header) {}

  void setInt(const char* name, int value);
  void setFloat(const char* name, float value);
  void setString(const char* name, const char* value);
  // 1 an int, 2 a V2i, 3 a V3i, 4 a Box2i (min = the first two, max = the last two); false
  // and nothing inserted for other counts. setFloats the same with floats.
  bool setInts(const char* name, int count, const int* values);
  bool setFloats(const char* name, int count, const float* values);
  // 9 an M33f, 16 an M44f, filled row by row; false for other counts.
  bool setFloatMatrix(const char* name, int count, const float* values);

 private:
  Imf::Header& header_;
};

namespace exrattr {

// The parser's white space: tab, line feed, carriage return and space, nothing else.
inline bool isSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
inline bool isIntLead(char c) { return c != 0 && std::strchr("-+0123456789", c) != nullptr; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isFloatChar(char c) { return c != 0 && std::strchr("-+0123456789.e", c) != nullptr; }

// A token of the integer lead character and digits after it.
inline bool isIntText(const char* s) {
  if (!isIntLead(s[0])) return false;
  for (const char* p = s + 1; *p; ++p)
    if (!isDigit(*p)) return false;
  return true;
}

// A token of the integer lead character and float characters after it.
inline bool isFloatText(const char* s) {
  if (!isIntLead(s[0])) return false;
  for (const char* p = s + 1; *p; ++p)
    if (!isFloatChar(*p)) return false;
  return true;
}

// The parser's error records carry this name.
constexpr const char* kParserName = "<unnamed>::AttrParser<<unnamed>::ExrHeaderWrapper>::WriteEXRExtraAttributes";

}  // namespace exrattr

// A non-empty token of the integer lead character and digits; value = atoi(token).
inline bool isEXRIntToken(const char* token, int& value) {
  if (!token || !exrattr::isIntText(token)) return false;
  value = std::atoi(token);
  return true;
}

// A value of the form "(v1, ..., vn)" with nothing but white space after ")", n in {1, 2, 3,
// 4, 9, 16}: inserted as ints when n <= 4 and every token is an int, else as floats (every
// token must then read as a number). False, with nothing inserted, when it is not a tuple.
template <class Wrapper>
bool parseEXRTupleValue(Wrapper& header, const char* name, const char* value) {
  using namespace exrattr;
  if (value[0] != '(') return false;
  const char* close = std::strchr(value, ')');
  if (!close) return false;
  for (const char* p = close + 1; *p; ++p)
    if (!isSpace(*p)) return false;
  std::vector<std::string> tokens(1);
  for (const char* p = value + 1; p < close; ++p) {
    if (*p == ',')
      tokens.emplace_back();
    else
      tokens.back() += *p;
  }
  const int count = int(tokens.size());
  if (count != 1 && count != 2 && count != 3 && count != 4 && count != 9 && count != 16) return false;
  for (std::string& t : tokens) {
    size_t b = 0, e = t.size();
    while (b < e && isSpace(t[b])) ++b;
    while (e > b && isSpace(t[e - 1])) --e;
    t = t.substr(b, e - b);
  }
  if (count <= 4) {
    int ints[4];
    bool allInts = true;
    for (int i = 0; i < count && allInts; ++i) allInts = isEXRIntToken(tokens[size_t(i)].c_str(), ints[i]);
    if (allInts) return header.setInts(name, count, ints);
  }
  float floats[16];
  for (int i = 0; i < count; ++i) {
    if (!isFloatText(tokens[size_t(i)].c_str())) return false;
    floats[i] = float(std::atof(tokens[size_t(i)].c_str()));
  }
  return count >= 9 ? header.setFloatMatrix(name, count, floats) : header.setFloats(name, count, floats);
}

// The parser over a header face (ExrHeaderWrapper in the program, a recorder in tests).
template <class Wrapper>
class AttrParser {
 public:
  // Parses the whole text, inserting attributes as it goes; those inserted before a syntax
  // error stay. The text is written into (terminators), so callers pass a private copy.
  // Syntax errors (positions are byte offsets from the first character that is not white
  // space): -1 a name is missing, -2 a value is missing, -3 the text ends inside a name, -4 an
  // unexpected "=" or ";". OpenEXR's refusal of an insert is thrown on to the caller.
  static TUtils::ErrorCode WriteEXRExtraAttributes(Wrapper& header, char* text);

 private:
  static void insert(Wrapper& header, const char* name, char* value);
};

template <class Wrapper>
TUtils::ErrorCode AttrParser<Wrapper>::WriteEXRExtraAttributes(Wrapper& header, char* text) {
  using namespace exrattr;
  if (!text) return TUtils::ErrorCode();
  char* p = text;
  while (isSpace(*p)) ++p;
  char* const base = p;
  auto at = [&](const char* q) { return int(q - base); };
  auto trimEnd = [](char* start, char* end) {
    while (end > start && isSpace(end[-1])) --end;
    *end = 0;
  };
  char* name = p;
  char* value = nullptr;
  bool readingValue = false;
  for (;;) {
    const char c = *p;
    if (c == '=') {
      if (readingValue) return TUtils::ErrorCode(kParserName, -4, "Unexpected token '%c' at position %d", c, at(p));
      trimEnd(name, p);
      if (!*name) return TUtils::ErrorCode(kParserName, -1, "attribute name expected at position %d", at(name));
      ++p;
      while (isSpace(*p)) ++p;
      value = p;
      readingValue = true;
      continue;
    }
    if (c != ';' && c != 0) {
      ++p;
      continue;
    }
    if (!readingValue) {
      if (c == 0) return TUtils::ErrorCode(kParserName, -3, "Unexpected end of stream at position %d", at(p));
      return TUtils::ErrorCode(kParserName, -4, "Unexpected token '%c' at position %d", c, at(p));
    }
    trimEnd(value, p);
    if (!*value) return TUtils::ErrorCode(kParserName, -2, "attribute value expected at position %d", at(value));
    insert(header, name, value);
    if (c == 0) return TUtils::ErrorCode();
    ++p;
    while (isSpace(*p) || *p == ';') ++p;
    if (!*p) return TUtils::ErrorCode();
    name = p;
    readingValue = false;
  }
}

template <class Wrapper>
void AttrParser<Wrapper>::insert(Wrapper& header, const char* name, char* value) {
  using namespace exrattr;
  if (isIntText(value)) {
    header.setInt(name, std::atoi(value));
  } else if (isFloatText(value)) {
    header.setFloat(name, float(std::atof(value)));
  } else if (!parseEXRTupleValue(header, name, value)) {
    const size_t n = std::strlen(value);
    if ((value[0] == '\'' || value[0] == '"') && value[n - 1] == value[0]) {
      if (n >= 2) value[n - 1] = 0;
      header.setString(name, n >= 2 ? value + 1 : "");
    } else {
      header.setString(name, value);
    }
  }
}
