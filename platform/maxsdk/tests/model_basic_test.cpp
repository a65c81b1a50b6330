// Host value types: intervals, tables, strings and matrices.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "platform/maxsdk/max.h"

// Both intervals start at INT_MIN, so only the end tells them apart. A plain start <= t <= end
// test would place INT_MIN inside NEVER, which is why the loop tries that value first.
TEST(ModelInterval, ForeverAndNeverAreTheHostValues) {
  EXPECT_EQ(FOREVER.Start(), INT_MIN);
  EXPECT_EQ(FOREVER.End(), INT_MAX);
  EXPECT_EQ(NEVER.Start(), INT_MIN);
  EXPECT_EQ(NEVER.End(), INT_MIN);
  EXPECT_EQ(Interval(), NEVER);
  EXPECT_TRUE(NEVER.Empty());
  // NEVER holds no time at all, also not INT_MIN itself.
  for (TimeValue t : {INT_MIN, INT_MIN + 1, -1, 0, 160, INT_MAX}) {
    EXPECT_FALSE(NEVER.InInterval(t)) << t;
    EXPECT_TRUE(FOREVER.InInterval(t)) << t;
  }
}

// An intersection takes the later start and the earlier end. For 0..10 and 20..30 that gives start
// 20 and end 10, and such a crossed result must become NEVER itself, not an interval with its ends
// reversed.
TEST(ModelInterval, IntersectionNarrows) {
  struct Case {
    Interval a, b, expected;
  } cases[] = {
      {FOREVER, Interval(0, 100), Interval(0, 100)},
      {Interval(0, 100), Interval(50, 200), Interval(50, 100)},
      {Interval(0, 10), Interval(20, 30), NEVER},
      {Interval(5, 5), Interval(0, 10), Interval(5, 5)},
      {NEVER, FOREVER, NEVER},
  };
  for (const Case& c : cases) {
    Interval v = c.a;
    v &= c.b;
    EXPECT_EQ(v, c.expected) << c.a.Start() << ".." << c.a.End() << " & " << c.b.Start() << ".." << c.b.End();
  }
  // Both ends count: 159 - 0 + 1 = 160. The same sum for FOREVER doesn't fit an int, so it is held
  // at INT_MAX, and for NEVER it would give 1, so the empty interval needs its own answer of 0.
  EXPECT_EQ(Interval(0, 159).Duration(), 160);
  EXPECT_EQ(FOREVER.Duration(), INT_MAX);
  EXPECT_EQ(NEVER.Duration(), 0);
  // A default interval is NEVER, so the first added time must replace it with 10..10 and not
  // stretch it from INT_MIN. Adding -5 then moves only the start.
  Interval grow;
  grow += 10;
  grow += -5;
  EXPECT_EQ(grow, Interval(-5, 10));
}

TEST(ModelTab, CountsAppendsAndDeletes) {
  Tab<int> t;
  EXPECT_EQ(t.Count(), 0);
  int v[] = {1, 2, 3, 4};
  EXPECT_EQ(t.Append(4, v), 0);
  EXPECT_EQ(t.Count(), 4);
  // Removes two entries from index 1 on, so {1, 2, 3, 4} becomes {1, 4}.
  EXPECT_EQ(t.Delete(1, 2), 2);
  EXPECT_EQ(t[0], 1);
  EXPECT_EQ(t[1], 4);
  t.SetCount(5);
  EXPECT_EQ(t[4], 0);  // new elements are zero
  int x = 9;
  // The table is now {9, 1, 4, 0, 0, 0}, which is why 4 is found at index 2 and the later counts
  // are 6.
  t.Insert(0, 1, &x);
  EXPECT_EQ(t[0], 9);
  EXPECT_EQ(t.IndexOf(4), 2);
  EXPECT_EQ(t.IndexOf(42), -1);
  // A copy has storage of its own: writing 7 into it must leave the 9 in the source.
  Tab<int> copy = t;
  copy[0] = 7;
  EXPECT_EQ(t[0], 9);
  Tab<int>& alias = copy;
  // An assignment that released its old elements before copying would lose them here, as source
  // and target are the same.
  copy = alias;  // self-assignment keeps the data
  EXPECT_EQ(copy.Count(), 6);
  // The storage is {count, capacity, elements}, as values handed through interfaces expect.
  const TabHeader* h = t.Header();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->count, 6);
  EXPECT_GE(h->capacity, 6);
  // The elements begin right behind the header, so one step past it is element 0. The table object
  // itself is a single pointer to that storage.
  EXPECT_EQ(reinterpret_cast<const int*>(h + 1)[0], 9);
  EXPECT_EQ(sizeof(Tab<int>), sizeof(void*));
}

TEST(ModelTab, OutOfRangeThrowsTheHostText) {
  Tab<float> t;
  float f = 1.0f;
  t.Append(1, &f);
  // With one element, index 1 is the first one past the end, where an off-by-one check would let
  // it through.
  for (int i : {-1, 1, 100}) {
    try {
      (void)t[i];
      FAIL() << "index " << i << " did not throw";
    } catch (const MaxSDK::Util::OutOfRangeException& e) {
      EXPECT_STREQ(e.what(), "Invalid index passed into a Max SDK Tab::operator[]");
    }
  }
  INodeTab empty;
  // An empty table has no valid index, so even 0 must throw.
  EXPECT_THROW((void)empty[0], MaxSDK::Util::MaxException);
  MaxSDK::Array<int> a(2);
  try {
    (void)a[2];
    FAIL();
  } catch (const MaxSDK::Util::OutOfRangeException& e) {
    EXPECT_STREQ(e.what(), "Argument index out of bounds, passed into a MaxSDK::Array::operator[]");
  }
}

TEST(ModelStrings, WideTextIsUtf16) {
  static_assert(sizeof(MCHAR) == 2, "host text is UTF-16");
  // Seven UTF-8 bytes (1 + 2 + 4) become four UTF-16 units (1 + 1 + 2). The emoji is U+1F600: less
  // 0x10000 that is 0xF600, whose upper ten bits 0x3D give 0xD83D and whose lower ten bits 0x200
  // give 0xDE00.
  MSTR s = MSTR::FromUTF8("a\xC3\xA9\xF0\x9F\x98\x80");  // a, e-acute, an emoji (surrogate pair)
  ASSERT_EQ(s.Length(), 4);
  EXPECT_EQ(s[1], char16_t(0xE9));
  EXPECT_EQ(s[2], char16_t(0xD83D));
  EXPECT_EQ(s[3], char16_t(0xDE00));
  EXPECT_EQ(s.ToUTF8(), "a\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(MSTR::FromUTF8("\xFF").ToUTF8(), "\xEF\xBF\xBD");  // invalid byte becomes U+FFFD
  EXPECT_EQ(MSTR(nullptr).Length(), 0);
  EXPECT_EQ(MSTR(u"Key").icompare(MSTR(u"kEY")), 0);
  EXPECT_EQ(mstrlen(u"abc"), 3u);
}

TEST(ModelGeom, PointsTransformAsRowVectors) {
  Matrix3 m;
  m.SetTranslate(Point3(10.0f, 0.0f, 0.0f));
  EXPECT_EQ(Point3(1.0f, 2.0f, 3.0f) * m, Point3(11.0f, 2.0f, 3.0f));
  // RotateZ by 90 degrees turns the x axis into y (counter-clockwise), then the translation applies.
  Matrix3 r = RotateZMatrix(1.5707963f);
  Point3 p = Point3(1.0f, 0.0f, 0.0f) * r;
  EXPECT_NEAR(p.x, 0.0f, 1e-6f);
  EXPECT_NEAR(p.y, 1.0f, 1e-6f);
  // Composition applies the left matrix first.
  Matrix3 both = r * m;
  // The point goes (1, 0, 0) to (0, 1, 0) by the rotation, then to (10, 1, 0) by the translation.
  // In the opposite order it would end at (0, 11, 0).
  Point3 q = Point3(1.0f, 0.0f, 0.0f) * both;
  EXPECT_NEAR(q.x, 10.0f, 1e-5f);
  EXPECT_NEAR(q.y, 1.0f, 1e-5f);
  // Post-multiplied operations: Translate after RotateZ moves along world x.
  Matrix3 post;
  post.RotateZ(1.5707963f);
  post.Translate(Point3(10.0f, 0.0f, 0.0f));
  EXPECT_TRUE(post.Equals(both));
  // Pre-translation moves along the matrix's own axes.
  Matrix3 pre = r;
  pre.PreTranslate(Point3(1.0f, 0.0f, 0.0f));
  // The step of 1 along x is itself turned by the rotation and lands on y. Translate in place of
  // PreTranslate would leave y at 0.
  EXPECT_NEAR(pre.GetTrans().y, 1.0f, 1e-6f);
}

TEST(ModelGeom, InverseAndScale) {
  // The unequal scales make the transpose useless as an inverse, so a shortcut for pure rotations
  // would fail here.
  Matrix3 m = RotateXMatrix(0.3f) * RotateYMatrix(-1.1f) * ScaleMatrix(Point3(2.0f, 3.0f, 0.5f));
  m.SetTrans(Point3(4.0f, -5.0f, 6.0f));
  Matrix3 id = m * Inverse(m);
  EXPECT_TRUE(id.Equals(Matrix3(), 1e-5f));
  Point3 p(1.5f, -2.0f, 0.25f);
  Point3 back = (p * m) * Inverse(m);
  EXPECT_NEAR(back.x, p.x, 1e-5f);
  EXPECT_NEAR(back.y, p.y, 1e-5f);
  EXPECT_NEAR(back.z, p.z, 1e-5f);
  Matrix3 s;
  s.SetTrans(Point3(1.0f, 1.0f, 1.0f));
  // The last argument tells whether the translation is scaled too: FALSE leaves it at 1, TRUE
  // doubles it to 2.
  s.Scale(Point3(2.0f, 2.0f, 2.0f), FALSE);
  EXPECT_EQ(s.GetTrans(), Point3(1.0f, 1.0f, 1.0f));  // translation row kept
  s.Scale(Point3(2.0f, 2.0f, 2.0f), TRUE);
  EXPECT_EQ(s.GetTrans(), Point3(2.0f, 2.0f, 2.0f));
  s.NoScale();
  // Two scalings by 2 left the rows with length 4, and NoScale brings them back to unit length.
  EXPECT_NEAR(s.GetRow(0).Length(), 1.0f, 1e-6f);
}

TEST(ModelGeom, QuaternionsMatchMatrices) {
  struct Case {
    Point3 axis;
    float angle;
  } cases[] = {{Point3(1.0f, 0.0f, 0.0f), 0.7f},
               {Point3(0.0f, 1.0f, 0.0f), -2.0f},
               {Point3(0.0f, 0.0f, 1.0f), 3.0f},
               {Point3(1.0f, 2.0f, -1.0f), 1.2f}};
  for (const Case& c : cases) {
    Matrix3 fromQuat;
    QuatToMatrix(Quat(AngAxis(c.axis, c.angle)), fromQuat);
    Matrix3 fromAxis = RotAngleAxisMatrix(c.axis, c.angle);
    EXPECT_TRUE(fromQuat.Equals(fromAxis, 1e-6f));
    // The way back is compared as matrices because a quaternion and its negative are the same
    // rotation, so comparing components could fail on a correct result.
    Quat back(fromQuat);
    Matrix3 again;
    QuatToMatrix(back, again);
    EXPECT_TRUE(again.Equals(fromQuat, 1e-5f));
  }
  // The loop compares two axis-angle routes, which would also agree if both turned the wrong way.
  // This ties the direction to RotateXMatrix.
  Matrix3 rx;
  QuatToMatrix(Quat(AngAxis(Point3(1.0f, 0.0f, 0.0f), 0.7f)), rx);
  EXPECT_TRUE(rx.Equals(RotateXMatrix(0.7f), 1e-6f));
  // Quaternion products compose in the same order as matrices.
  Quat a(AngAxis(Point3(1.0f, 0.0f, 0.0f), 0.5f)), b(AngAxis(Point3(0.0f, 0.0f, 1.0f), 1.0f));
  Matrix3 ab;
  QuatToMatrix(a * b, ab);
  EXPECT_TRUE(ab.Equals(RotateXMatrix(0.5f) * RotateZMatrix(1.0f), 1e-5f));
}

TEST(ModelGeom, BoxesAndColours) {
  Box3 b;
  EXPECT_TRUE(b.IsEmpty());
  // The first point must become both corners of the empty box. With the second the box spans (-1,
  // 0, 3) to (1, 2, 5), hence a width of 2 on each axis.
  b += Point3(1.0f, 2.0f, 3.0f);
  b += Point3(-1.0f, 0.0f, 5.0f);
  EXPECT_EQ(b.Min(), Point3(-1.0f, 0.0f, 3.0f));
  EXPECT_EQ(b.Width(), Point3(2.0f, 2.0f, 2.0f));
  Box3 moved = b * TransMatrix(Point3(10.0f, 0.0f, 0.0f));
  EXPECT_EQ(moved.Min().x, 9.0f);
  EXPECT_EQ(Color(1.0f, 0.0f, 0.0f).toRGB(), 0x000000FFu);  // red in the low byte
  EXPECT_EQ(Color(DWORD(0x00FF0000)).b, 1.0f);
}

// Frame rate and current time are shared by the whole process, so the test resets them at both
// ends, or its 25 frames per second would leak into other tests. Ticks per frame are 4800 divided
// by the rate: 160 at 30 and 192 at 25.
TEST(ModelTime, TicksAndCurrentTime) {
  MaxTime::Reset();
  EXPECT_EQ(TIME_TICKSPERSEC, 4800);
  EXPECT_EQ(GetTicksPerFrame(), 160);
  EXPECT_EQ(GetFrameRate(), 30);
  SetFrameRate(25);
  EXPECT_EQ(GetTicksPerFrame(), 192);
  SetTicksPerFrame(0);  // refused
  EXPECT_EQ(GetTicksPerFrame(), 192);
  MaxTime::SetCurrent(480);
  EXPECT_EQ(MaxTime::Current(), 480);
  // The range keeps its 16000 ticks though a frame is 192 ticks by now: changing the rate doesn't
  // rescale it.
  EXPECT_EQ(MaxTime::AnimRange(), Interval(0, 100 * 160));
  MaxTime::Reset();
  EXPECT_EQ(MaxTime::Current(), 0);
  EXPECT_EQ(GetTicksPerFrame(), 160);
}
