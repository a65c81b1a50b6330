// Unsigned range sets: the text form and its errors, merging checked against a std::set
// model, intersection and the value walk.
#include <climits>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/charstring.h"
#include "foundation/uintrangeset.h"

namespace {

std::string text(const UIntRangeSet& s) {
  TUtils::CharString out;
  s.toString(out);
  return out.ptr() ? out.ptr() : "<null>";
}

// The ranges sorted, disjoint and not touching.
void expectCanonical(const UIntRangeSet& s) {
  unsigned lo, hi, prevHi = 0;
  for (int i = 0; s.getRange(i, lo, hi); i++) {
    ASSERT_LE(lo, hi);
    if (i) {
      ASSERT_GT(static_cast<uint64_t>(lo), static_cast<uint64_t>(prevHi) + 1) << text(s);
    }
    prevHi = hi;
  }
}

std::vector<unsigned> values(const UIntRangeSet& s) {
  std::vector<unsigned> out;
  UIntRangeSet::IterationState st;
  s.beginIteration(st);
  unsigned v;
  while (s.nextValue(st, v)) out.push_back(v);
  return out;
}

// The parsing rules written directly over sscanf("%u%n"), to check the library's own number
// reader against the C runtime on texts whose numbers fit in 32 bits.
int referenceParse(const char* t, unsigned min, unsigned max, std::set<unsigned>& out) {
  out.clear();
  auto blanks = [](const char* p) {
    while (*p == ' ') p++;
    return p;
  };
  const char* p = t;
  unsigned v, start = 0;
  int used;
  bool dash = false;
  while (std::sscanf(p, "%u%n", &v, &used) == 1) {
    v = v < min ? min : v;
    v = v > max ? max : v;
    p = blanks(p + used);
    if (*p == '-') {
      if (dash) return out.clear(), -1;
      p = blanks(p + 1);
      dash = true;
      start = v;
      continue;
    }
    if (*p == ',') p = blanks(p + 1);
    unsigned a = dash ? start : v;
    for (uint64_t x = std::min(a, v); x <= std::max(a, v); x++) out.insert(static_cast<unsigned>(x));
    dash = false;
  }
  unsigned char c = *blanks(p);
  if (c >= 32 && c < 128) return out.clear(), -1;
  return static_cast<int>(out.size());
}

}  // namespace

TEST(UIntRangeSetParse, TextFormsAndErrors) {
  struct Case {
    const char* text;
    unsigned min, max;
    int result;
    const char* written;
  } cases[] = {
      {"1, 3-5 ,7", 0, 100, 5, "1,3-5,7"},
      {"1-2-3", 0, 100, -1, "<null>"},
      {"1;2", 0, 100, -1, "<null>"},
      {"1,,2", 0, 100, -1, "<null>"},
      {"1,2 x", 0, 100, -1, "<null>"},
      {"1-,3", 0, 100, -1, "<null>"},
      {"0-70000", 1024, 65535, 64512, "1024-65535"},
      {"5-", 0, 10, 0, "<null>"},
      {"", 0, 10, 0, "<null>"},
      {"   ", 0, 10, 0, "<null>"},
      {"1 2", 0, 10, 2, "1-2"},  // blanks alone separate values
      {"7-3", 0, 10, 5, "3-7"},  // reversed range
      {"5 - 9", 0, 100, 5, "5-9"},
      {"1-3,2-6,10", 0, 100, 7, "1-6,10"},
      {"  10 , 12 ,11", 0, 100, 3, "10-12"},
      {"1,2\n", 0, 100, 2, "1-2"},        // a control character ends the text
      {"1,2\n3", 0, 100, 3, "1-3"},       // unless a number follows: %u skips it as white space
      {"4,5\xc3\xa9", 0, 100, 2, "4-5"},  // so does a non-ASCII byte
      {"+8", 0, 100, 1, "8"},
      {"-1", 0, 100, 1, "100"},  // the sign as %u reads it: 4294967295, clamped
      {"3", 5, 9, 1, "5"},
      {"99999999999", 0, 4294967295u, 1, "4294967295"},                 // saturates instead of wrapping
      {"0-4294967295", 0, 4294967295u, INT_MAX, "0-4294967295"},        // 2^32 values: capped
      {"-1,2--5", 2, 4294967295u, INT_MAX, "2-4294967291,4294967295"},  // would wrap to -5
  };
  for (const Case& c : cases) {
    UIntRangeSet s;
    s.addRange(50, 60);  // every parse starts from an empty set
    EXPECT_EQ(s.parse(c.text, c.min, c.max), c.result) << c.text;
    EXPECT_EQ(text(s), c.written) << c.text;
    expectCanonical(s);
  }
  UIntRangeSet s;
  s.addRange(1, 2);
  EXPECT_EQ(s.parse(nullptr, 0, 10), 0);
  EXPECT_TRUE(s.empty());
}

TEST(UIntRangeSetParse, AgreesWithSscanfOnRandomTexts) {
  std::mt19937 rng(3);
  const char alphabet[] = "0123456789012345678901234567  ,,,--+\t;x";
  for (int iter = 0; iter < 4000; iter++) {
    std::string t;
    int len = rng() % 14;
    for (int i = 0; i < len; i++) t += alphabet[rng() % (sizeof alphabet - 1)];
    // Keep numbers short so that sscanf's result is defined.
    std::string clean;
    int digits = 0;
    for (char ch : t) {
      digits = (ch >= '0' && ch <= '9') ? digits + 1 : 0;
      if (digits <= 4) clean += ch;
    }
    std::set<unsigned> expect;
    int want = referenceParse(clean.c_str(), 2, 5000, expect);
    UIntRangeSet s;
    ASSERT_EQ(s.parse(clean.c_str(), 2, 5000), want) << '"' << clean << '"';
    std::vector<unsigned> got = values(s);
    ASSERT_EQ(std::set<unsigned>(got.begin(), got.end()), expect) << '"' << clean << '"';
  }
}

TEST(UIntRangeSetAdd, MergesTouchingAndOverlappingRanges) {
  UIntRangeSet s;
  s.addRange(8, 9);
  s.addRange(1, 3);
  EXPECT_EQ(text(s), "1-3,8-9");
  s.addRange(4, 6);
  EXPECT_EQ(text(s), "1-6,8-9");
  s.addRange(7, 7);
  EXPECT_EQ(text(s), "1-9");
  s.addRange(20, 10);
  EXPECT_EQ(text(s), "1-20");
  s.addRange(30, 40);
  s.addRange(50, 60);
  s.addRange(25, 45);  // swallows 30-40 and stays apart from 50-60
  EXPECT_EQ(text(s), "1-20,25-45,50-60");
  s.addRange(0, 100);
  EXPECT_EQ(text(s), "0-100");
}

TEST(UIntRangeSetAdd, RangesAtTheTopOfTheValueRange) {
  // hi + 1 must not wrap to 0 for a range that ends at 4294967295.
  UIntRangeSet s;
  s.addRange(5, 10);
  s.addRange(4294967290u, 4294967295u);
  EXPECT_EQ(text(s), "5-10,4294967290-4294967295");
  s.addRange(0, 3);
  EXPECT_EQ(text(s), "0-3,5-10,4294967290-4294967295");
  s.addRange(4, 4);
  EXPECT_EQ(text(s), "0-10,4294967290-4294967295");
  s.addRange(4294967295u, 4294967280u);
  EXPECT_EQ(text(s), "0-10,4294967280-4294967295");
}

TEST(UIntRangeSetAdd, ModelCheckAgainstStdSet) {
  std::mt19937 rng(11);
  for (int round = 0; round < 300; round++) {
    // Half the rounds work at the top of the value range.
    uint32_t base = round % 2 ? 4294967295u - 199 : 0;
    UIntRangeSet s;
    std::set<unsigned> model;
    int adds = 1 + rng() % 25;
    for (int k = 0; k < adds; k++) {
      uint32_t a = base + rng() % 200, b = base + rng() % 200;
      if (rng() % 3 == 0)
        b = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(a) + rng() % 3, base + 199));
      s.addRange(a, b);
      for (uint64_t x = std::min(a, b); x <= std::max(a, b); x++) model.insert(static_cast<unsigned>(x));
      expectCanonical(s);
    }
    std::vector<unsigned> got = values(s);
    ASSERT_EQ(got, std::vector<unsigned>(model.begin(), model.end())) << text(s);
    for (uint32_t x = base; x - base < 200; x++) ASSERT_EQ(s.contains(x), model.count(x) == 1) << x;
    // The text form reads back to the same set.
    UIntRangeSet back;
    std::string t = text(s);
    EXPECT_EQ(back.parse(t.c_str(), 0, 4294967295u), static_cast<int>(model.size()));
    EXPECT_EQ(text(back), t);
    // Intersection agrees with the models of two sets.
    UIntRangeSet other;
    std::set<unsigned> otherModel;
    for (int k = 0; k < 3; k++) {
      uint32_t a = base + rng() % 200, b = std::min<uint64_t>(a + rng() % 8, base + 199);
      other.addRange(a, b);
      for (uint64_t x = a; x <= b; x++) otherModel.insert(static_cast<unsigned>(x));
    }
    bool common = false;
    for (unsigned x : otherModel) common |= model.count(x) == 1;
    EXPECT_EQ(s.intersects(other), common);
    EXPECT_EQ(other.intersects(s), common);
  }
}

TEST(UIntRangeSetQuery, IntersectsGetRangeAndCopy) {
  UIntRangeSet a, b, c, none;
  a.addRange(1, 3);
  b.addRange(4, 6);
  c.addRange(3, 9);
  EXPECT_FALSE(a.intersects(b));
  EXPECT_TRUE(a.intersects(c));
  EXPECT_FALSE(a.intersects(none));
  EXPECT_FALSE(none.intersects(a));
  unsigned lo = 77, hi = 88;
  EXPECT_TRUE(c.getRange(0, lo, hi));
  EXPECT_EQ(lo, 3u);
  EXPECT_EQ(hi, 9u);
  lo = hi = 77;
  EXPECT_FALSE(c.getRange(1, lo, hi));
  EXPECT_FALSE(c.getRange(-1, lo, hi));
  EXPECT_EQ(lo, 77u);
  EXPECT_EQ(hi, 77u);
  UIntRangeSet d = a;
  d.addRange(5, 5);
  a = d;
  EXPECT_EQ(text(a), "1-3,5");
  UIntRangeSet& alias = a;
  a = alias;
  EXPECT_EQ(text(a), "1-3,5");
}

TEST(UIntRangeSetIterate, WalksEveryValueInOrder) {
  UIntRangeSet s;
  s.addRange(2, 3);
  s.addRange(7, 7);
  EXPECT_EQ(values(s), (std::vector<unsigned>{2, 3, 7}));
  UIntRangeSet top;
  top.addRange(4294967294u, 4294967295u);
  EXPECT_EQ(values(top), (std::vector<unsigned>{4294967294u, 4294967295u}));  // ends, no wrap
  UIntRangeSet empty;
  EXPECT_TRUE(values(empty).empty());
  // A walk over a set that shrinks under it stops instead of reading past the ranges.
  UIntRangeSet::IterationState st;
  s.beginIteration(st);
  unsigned v;
  ASSERT_TRUE(s.nextValue(st, v));
  ASSERT_TRUE(s.nextValue(st, v));
  s.clear();
  EXPECT_FALSE(s.nextValue(st, v));
}
