// The IES light turn and the dome light's orientation, checked against matrix products
// computed independently in the column convention of the foundation's matrices.
#include <cmath>

#include <gtest/gtest.h>

#include "foundation/matrix.h"
#include "platform/maxsdk/max.h"
#include "plugins/tests/keyframe_harness.h"
#include "plugins/tests/transformtesthelpers.h"
#include "plugins/transformservices.h"

namespace {

using keyframetest::ticksOf;
using namespace transformtest;

constexpr float kPi = 3.14159265358979f;

// The axis rows of a host matrix as the rows of a foundation matrix.
TUtils::Matrix rowsOf(const Matrix3& m) {
  auto v = [](const Point3& p) { return TUtils::Vector(p.x, p.y, p.z); };
  return TUtils::Matrix::fromRows(v(m.GetRow(0)), v(m.GetRow(1)), v(m.GetRow(2)));
}

void expectNear(const Point3& got, const Point3& want, float tolerance = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

// Only the three axis rows are compared. A test that cares about the translation has to check
// GetTrans() itself.
void expectRowsNear(const Matrix3& got, const TUtils::Matrix& want, float tolerance = 1e-5f) {
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) EXPECT_NEAR(got.GetRow(r)[c], want.at(r, c), tolerance) << "row " << r << " col " << c;
}

struct IESBlock : ::testing::Test {
  HostObject<ReferenceTarget>* owner = nullptr;
  IParamBlock2* pb = nullptr;
  void SetUp() override {
    MaxTime::Reset();
    owner = new HostObject<ReferenceTarget>(REF_TARGET_CLASS_ID, Class_ID(0x1e5, 0x1));
    // The block comes from owner, and TearDown deletes only owner, so pb must not be used after
    // that.
    pb = owner->AddParamBlock(iesAnglesDesc());
  }
  void TearDown() override {
    owner->DeleteMe();
    MaxTime::Reset();
  }
  // Angles are in degrees and are written at time 0, the time at which the tests using this helper
  // read them.
  void setAngles(float x, float y, float z) {
    pb->SetValue(kIESRotationX, 0, x);
    pb->SetValue(kIESRotationY, 0, y);
    pb->SetValue(kIESRotationZ, 0, z);
  }
};

using TransformServicesIES = IESBlock;

// A turned, scaled and placed light transform.
Matrix3 someLightTM() {
  // The axes have lengths 2, 1 and 0.5. With unequal scales, a turn applied on the wrong side of
  // the matrix gives different rows instead of passing by chance.
  return Matrix3(Point3(0.0f, 2.0f, 0.0f), Point3(-1.0f, 0.0f, 0.0f), Point3(0.0f, 0.0f, 0.5f),
                 Point3(3.0f, -4.0f, 5.0f));
}

TEST_F(TransformServicesIES, WithoutBlockCopiesInput) {
  // The output starts filled with nines, so a call that leaves any part of it unwritten fails the
  // comparison.
  Matrix3 in = someLightTM(), out(Point3(9, 9, 9), Point3(9, 9, 9), Point3(9, 9, 9), Point3(9, 9, 9));
  Interval valid = FOREVER;
  EXPECT_EQ(getIESLightTransform(&out, &in, nullptr, 0, &valid), &out);
  EXPECT_TRUE(out == in);
  EXPECT_TRUE(valid.IsInfinite());
}

TEST_F(TransformServicesIES, ZeroAnglesLeaveTransform) {
  Matrix3 in = someLightTM(), out;
  Interval valid = FOREVER;
  getIESLightTransform(&out, &in, pb, 0, &valid);
  // The comparison is exact: zero angles may not disturb the matrix even by rounding.
  EXPECT_TRUE(out == in);
  EXPECT_TRUE(valid.IsInfinite());
}

TEST_F(TransformServicesIES, NinetyAboutXOnIdentity) {
  setAngles(90.0f, 0.0f, 0.0f);
  Matrix3 in, out;
  // The validity pointer is optional; null means that the caller does not need the interval.
  getIESLightTransform(&out, &in, pb, 0, nullptr);
  expectNear(out.GetRow(0), Point3(1.0f, 0.0f, 0.0f));
  // The rows equal those of a column-convention X rotation, whose second row is (0, cos, -sin),
  // which is (0, 0, -1) at 90 degrees.
  expectNear(out.GetRow(1), Point3(0.0f, 0.0f, -1.0f));
  expectNear(out.GetRow(2), Point3(0.0f, 1.0f, 0.0f));
  expectNear(out.GetTrans(), Point3(0.0f, 0.0f, 0.0f));
}

struct AngleCase {
  float x, y, z;
};

// Rz(-z) · Ry(-y) · Rx(x) · M, the Y and Z angles reversed; the translation is kept.
TEST_F(TransformServicesIES, TurnOrderAndSigns) {
  // The first four cases turn about one axis each and so check the signs. The last two turn about
  // all three, where a wrong order of the factors shows, and include angles beyond 90 and 180
  // degrees.
  const AngleCase cases[] = {{0, 90, 0}, {0, 0, 90}, {30, 0, 0}, {0, -45, 0}, {10, 20, 30}, {-70, 135, 200}};
  for (const AngleCase& c : cases) {
    setAngles(c.x, c.y, c.z);
    Matrix3 in = someLightTM(), out;
    getIESLightTransform(&out, &in, pb, 0, nullptr);
    const float k = kPi / 180.0f;
    // The turns stand to the left of the light's matrix. With the host's row vectors, a point is
    // therefore turned in the light's own space first and then scaled and placed.
    TUtils::Matrix want = rotZ(-c.z * k) * rotY(-c.y * k) * rotX(c.x * k) * rowsOf(in);
    SCOPED_TRACE(::testing::Message() << c.x << " " << c.y << " " << c.z);
    expectRowsNear(out, want);
    // The translation must come through bit for bit, so no tolerance is used.
    EXPECT_TRUE(out.GetTrans() == in.GetTrans());
    // The same turn as the photometric light's web rotation.
    EXPECT_TRUE(rotateByLightAngles(in, c.x, c.y, c.z) == out);
  }
  // The Y turn alone on the identity: the first axis goes to -Z.
  setAngles(0, 90, 0);
  Matrix3 in, out;
  getIESLightTransform(&out, &in, pb, 0, nullptr);
  // The reversed sign is visible here: a Y rotation by +90 would give (0, 0, 1) as its first row.
  expectNear(out.GetRow(0), Point3(0.0f, 0.0f, -1.0f));
  expectNear(out.GetRow(2), Point3(1.0f, 0.0f, 0.0f));
}

TEST_F(TransformServicesIES, InPlaceAndAnimatedAngleNarrowsValidity) {
  pb->SetKey(kIESRotationZ, 0, 0.0f);
  // Frame 1 lies halfway between the keys, so the angle read there is 90 degrees.
  pb->SetKey(kIESRotationZ, ticksOf(2), 180.0f);
  Matrix3 tm;
  Interval valid = FOREVER;
  // The same matrix is input and output, so the function may not overwrite a row that it still has
  // to read.
  getIESLightTransform(&tm, &tm, pb, ticksOf(1), &valid);
  // The angle changes at every tick around frame 1, so the result holds for that single instant
  // only.
  EXPECT_EQ(valid, Interval(ticksOf(1), ticksOf(1)));
  // Rz(-90): the first row becomes the old second row, the second the negated first.
  expectNear(tm.GetRow(0), Point3(0.0f, 1.0f, 0.0f));
  expectNear(tm.GetRow(1), Point3(-1.0f, 0.0f, 0.0f));
}

struct DomeNode : ::testing::Test {
  INode* node = nullptr;
  void SetUp() override {
    MaxTime::Reset();
    node = new INode();
  }
  void TearDown() override {
    node->DeleteMe();
    // The reset matters because a test here moves the host's current time, which would otherwise
    // carry over into the next test.
    MaxTime::Reset();
  }
};

using TransformServicesDome = DomeNode;

// 90 degrees about Z (X axis to +Y), placed at (1, 2, 3), scaled by s.
Matrix3 domeTM(float s) {
  return Matrix3(Point3(0.0f, s, 0.0f), Point3(-s, 0.0f, 0.0f), Point3(0.0f, 0.0f, s), Point3(1, 2, 3));
}

TEST_F(TransformServicesDome, InverseOrientationWithoutScale) {
  node->SetNodeTM(0, domeTM(1.0f));
  DomeTransformAccessHelper helper(node);
  Matrix3 out;
  Interval valid = FOREVER;
  EXPECT_EQ(helper.getTransform(out, valid), &out);
  EXPECT_TRUE(valid.IsInfinite());
  // out undoes the light's placement: the light's position maps to the origin and its axes
  // to the world axes.
  Matrix3 tm = domeTM(1.0f);
  // The host multiplies row vectors from the left, so this takes the point (1, 2, 3) through the
  // inverse to the origin.
  expectNear(tm.GetTrans() * out, Point3(0.0f, 0.0f, 0.0f));
  expectRowsNear(tm * out, TUtils::Matrix::identity());
  for (float s : {2.0f, 0.25f}) {
    // The helper was built before this change and still has to see it, so it must read the node on
    // each call and not when it is constructed.
    node->SetNodeTM(0, domeTM(s));
    Matrix3 scaled;
    helper.getTransform(scaled, valid);
    // Row 3 is the translation, and it must not depend on the scale either. It is (-2, 1, -3) for
    // each s, whereas a plain inverse at s = 2 would halve it to (-1, 0.5, -1.5).
    for (int r = 0; r < 4; r++) expectNear(scaled.GetRow(r), out.GetRow(r));
  }
}

TEST_F(TransformServicesDome, ReadsAtHostCurrentTime) {
  node->SetNodeTMKey(0, Matrix3());
  node->SetNodeTMKey(ticksOf(2), domeTM(1.0f));
  DomeTransformAccessHelper helper(node);
  Matrix3 at0, at2;
  Interval valid = FOREVER;
  // getTransform takes no time argument, so the host's current time decides which pose is read.
  MaxTime::SetCurrent(ticksOf(2));
  helper.getTransform(at2, valid);
  expectRowsNear(at2, rowsOf(Inverse(domeTM(1.0f))));
  MaxTime::SetCurrent(ticksOf(1));
  // The interval is reset because the previous call may have narrowed it, and this check is about
  // the read at frame 1 alone.
  valid = FOREVER;
  helper.getTransform(at0, valid);
  EXPECT_EQ(valid, Interval(ticksOf(1), ticksOf(1)));
}

TEST_F(TransformServicesDome, DegenerateNodeGivesIdentityOrientation) {
  // The first axis has zero length, so no rotation can be derived from the rows. The orientation
  // falls back to the identity, but the position (4, 5, 6) is still undone.
  node->SetNodeTM(0, Matrix3(Point3(0, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1), Point3(4, 5, 6)));
  DomeTransformAccessHelper helper(node);
  Matrix3 out;
  Interval valid = FOREVER;
  helper.getTransform(out, valid);
  expectRowsNear(out, TUtils::Matrix::identity());
  expectNear(out.GetTrans(), Point3(-4.0f, -5.0f, -6.0f));
  DomeTransformAccessHelper none(nullptr);
  // The output still holds the previous result, so a helper without a node must write the identity
  // and not just return.
  none.getTransform(out, valid);
  EXPECT_TRUE(out.IsIdentity());
}

TEST_F(TransformServicesDome, CloneIsAHelperOnTheSameNode) {
  node->SetNodeTM(0, domeTM(3.0f));
  DomeTransformAccessHelper helper(node);
  TransformAccessHelper* copy = helper.clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, &helper);
  // The downcast is valid because the clone of a dome helper is itself a dome helper.
  EXPECT_EQ(static_cast<DomeTransformAccessHelper*>(copy)->getNode(), node);
  Matrix3 a, b;
  Interval valid = FOREVER;
  helper.getTransform(a, valid);
  copy->getTransform(b, valid);
  EXPECT_TRUE(a == b);
  // The clone belongs to the caller and is deleted through the base class pointer.
  delete copy;
  DomeTextureTransform record;
  EXPECT_EQ(record.flag, 1);
  EXPECT_EQ(record.option, 0);
}

}  // namespace
