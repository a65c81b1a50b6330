// Equality of key-frame values and lists, and the storage sharing of equal lists.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "plugins/keyframecompare.h"

namespace {

using namespace TUtils;

// Checks when two key-frame values count as equal, and what happens to a list's storage when it
// equals an older one. Single values go through keyValuesEqual: floats and colours have a small
// absolute tolerance, transforms have none, and a NaN matches whatever it is compared with. Lists
// go through shareIfEqual, which on success makes the newer list point at the older storage and
// otherwise leaves both as they were. The order of its arguments therefore matters: the first is
// the one that may change.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct FloatCase {
  float a, b;
  bool equal;
};

// The tolerance is absolute and includes its limit of 1e-9. Neighbouring floats near 1 are about
// 1.2e-7 apart and near 1e6 about 0.06 apart, so at those sizes it never joins two different
// values. The difference of two infinities is NaN, so that pair must pass as well.
TEST(KeyframeCompare, FloatTolerance) {
  const FloatCase cases[] = {
      {0.0f, 5e-10f, true},       {0.0f, 1e-9f, true},
      {0.0f, 2e-9f, false},       {0.0f, -2e-9f, false},
      {1.0f, 1.0f, true},         {1.0f, 1.0f + 1.2e-7f, false},  // beyond 1e-9 only identical values are equal
      {1e6f, 1e6f, true},         {1e6f, std::nextafter(1e6f, 2e6f), false},
      {kNaN, 1.0f, true},         {1.0f, kNaN, true},
      {INFINITY, INFINITY, true},
  };
  for (const FloatCase& c : cases) {
    EXPECT_EQ(keyFloatsEqual(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    // The overload for float must agree with the plain float comparison.
    EXPECT_EQ(keyValuesEqual(c.a, c.b), c.equal) << c.a << " vs " << c.b;
  }
}

TEST(KeyframeCompare, ComponentsAndInts) {
  EXPECT_TRUE(keyValuesEqual(3, 3));
  EXPECT_FALSE(keyValuesEqual(3, 4));
  EXPECT_TRUE(keyValuesEqual(Vector(1, 2, 3), Vector(1, 2, 3 + 0.0f)));
  EXPECT_FALSE(keyValuesEqual(Vector(1, 2, 3), Vector(1, 2, 3.001f)));
  // Colour components follow the float tolerance: 2e-9 is outside it, and 5e-10 in the next check
  // is inside.
  EXPECT_FALSE(keyValuesEqual(Color(0, 0, 0), Color(0, 2e-9f, 0)));
  EXPECT_TRUE(keyValuesEqual(Color(0, 5e-10f, 0), Color(0, 0, 0)));
  EXPECT_FALSE(keyValuesEqual(AColor(1, 1, 1, 1), AColor(1, 1, 1, 0.5f)));
  // The NaN excuses only its own component; the other three still have to match.
  EXPECT_TRUE(keyValuesEqual(AColor(1, 1, 1, kNaN), AColor(1, 1, 1, 0.5f)));
}

TEST(KeyframeCompare, TransformsAreExactButNaNEqualsAnything) {
  Transform a = Transform::identity();
  Transform b = a;
  EXPECT_TRUE(keyValuesEqual(a, b));
  // A difference this small would pass the float tolerance.
  b.offs.z = 1e-12f;  // no tolerance here
  EXPECT_FALSE(keyValuesEqual(a, b));
  // Starts again from equal values, so the next check depends on the matrix alone.
  b = a;
  b.m.f[2].y = 1e-30f;
  EXPECT_FALSE(keyValuesEqual(a, b));
  b.m.f[2].y = kNaN;
  EXPECT_TRUE(keyValuesEqual(a, b));
  EXPECT_TRUE(keyValuesEqual(a.m, a.m));
}

// Sizes the array first and then writes through data(). An empty list gives a count of 0 and
// writes nothing.
template <class T>
PtrArray<T> listOf(std::initializer_list<T> values) {
  PtrArray<T> p(int(values.size()));
  int i = 0;
  for (const T& v : values) p.data()[i++] = v;
  return p;
}

TEST(KeyframeCompare, EqualListsShareTheOlderStorage) {
  PtrArray<int> older = listOf({1, 2, 3});
  PtrArray<int> newer = listOf({1, 2, 3});
  ASSERT_TRUE(shareIfEqual(newer, older));
  // Data and counter must both be the older list's, since the two lists now hold one storage
  // together and the share count is 2.
  EXPECT_EQ(newer.data(), older.data());
  EXPECT_EQ(newer.counter(), older.counter());
  EXPECT_EQ(older.shareCount(), 2);

  PtrArray<float> f1 = listOf({1.0f, 2.0f}), f2 = listOf({1.0f, 2.0f + 5e-10f});
  EXPECT_TRUE(shareIfEqual(f2, f1));
  EXPECT_EQ(f1.shareCount(), 2);
  PtrArray<Vector> v1 = listOf({Vector(1, 2, 3)}), v2 = listOf({Vector(1, 2, 3)});
  EXPECT_TRUE(shareIfEqual(v2, v1));
  EXPECT_EQ(v2.data(), v1.data());

  // Two empty lists are equal too.
  PtrArray<int> e1, e2;
  EXPECT_TRUE(shareIfEqual(e2, e1));
}

TEST(KeyframeCompare, UnequalListsAreLeftAlone) {
  // Covers a longer newer list, a shorter one, a difference in the last element only, and an empty
  // list against a single zero.
  struct {
    std::initializer_list<int> newer, older;
  } cases[] = {{{1, 2, 3}, {1, 2}}, {{1, 2}, {1, 2, 3}}, {{1, 2, 3}, {1, 2, 4}}, {{}, {0}}};
  for (const auto& c : cases) {
    PtrArray<int> older = listOf(c.older), newer = listOf(c.newer);
    // Kept to show that a failed comparison does not replace the newer list's storage.
    int* before = newer.data();
    EXPECT_FALSE(shareIfEqual(newer, older));
    EXPECT_EQ(newer.data(), before);
    EXPECT_EQ(newer.count(), int(c.newer.size()));
    EXPECT_EQ(older.shareCount(), 1);
  }
  PtrArray<float> f1 = listOf({0.0f}), f2 = listOf({2e-9f});
  EXPECT_FALSE(shareIfEqual(f2, f1));
}

using Channel = DefMapChannelsParam::MapChannel;

// Faces are a flat run of vertex indices, three in each channel built below.
Channel channel(int index, std::initializer_list<Vector> verts, std::initializer_list<int> faces) {
  Channel c;
  c.index = index;
  for (const Vector& v : verts) c.vertices.append(v);
  for (int f : faces) c.faces.append(f);
  return c;
}

PtrArray<Channel> channels(std::initializer_list<Channel> list) {
  PtrArray<Channel> p(int(list.size()));
  int i = 0;
  for (const Channel& c : list) p.data()[i++] = c;
  return p;
}

TEST(KeyframeCompare, MapChannelsMatchByNumber) {
  Channel one = channel(1, {Vector(0, 0, 0), Vector(1, 0, 0)}, {0, 1, 1});
  Channel two = channel(2, {Vector(0, 1, 0)}, {0, 0, 0});
  {
    // The same channels in opposite order are equal, because each is looked up by its index and
    // not by its position.
    PtrArray<Channel> older = channels({two, one}), newer = channels({one, two});
    EXPECT_TRUE(shareIfEqual(newer, older));
    EXPECT_EQ(newer.data(), older.data());
    EXPECT_EQ(older.shareCount(), 2);
  }
  {
    // The one newer channel has an equal in the older list, yet the counts differ, so a subset is
    // not enough.
    PtrArray<Channel> older = channels({one, two}), newer = channels({one});
    EXPECT_FALSE(shareIfEqual(newer, older));
    EXPECT_EQ(older.shareCount(), 1);
  }
  {
    // Only one vertex coordinate differs, with the number and faces unchanged.
    Channel moved = channel(1, {Vector(0, 0, 0), Vector(1, 0, 0.5f)}, {0, 1, 1});
    PtrArray<Channel> older = channels({one}), newer = channels({moved});
    EXPECT_FALSE(shareIfEqual(newer, older));
  }
  {
    // Only the last face index differs, with the vertices unchanged.
    Channel refaced = channel(1, {Vector(0, 0, 0), Vector(1, 0, 0)}, {0, 1, 0});
    PtrArray<Channel> older = channels({one}), newer = channels({refaced});
    EXPECT_FALSE(shareIfEqual(newer, older));
  }
  {
    // Holds the same vertices and faces as channel 2, so the number alone makes the lists unequal.
    Channel other = channel(3, {Vector(0, 1, 0)}, {0, 0, 0});
    PtrArray<Channel> older = channels({one, two}), newer = channels({one, other});
    EXPECT_FALSE(shareIfEqual(newer, older));
  }
}

TEST(KeyframeCompare, MapChannelTables) {
  Table<Vector> a, b;
  a.append(Vector(1, 2, 3));
  b.append(Vector(1, 2, 3));
  EXPECT_TRUE(keyTablesEqual(a, b));
  // The shared first element is still equal; the extra one makes the lengths differ.
  b.append(Vector());
  EXPECT_FALSE(keyTablesEqual(a, b));
  Table<int> i, j;
  EXPECT_TRUE(keyTablesEqual(i, j));
  i.append(4);
  j.append(5);
  EXPECT_FALSE(keyTablesEqual(i, j));
}

}  // namespace
