// Time-sampled transforms from animated host nodes, cameras, the render view and IES
// lights, and the particle transform list's cursor.
#include <cmath>

#include <gtest/gtest.h>

#include "foundation/transforminterp.h"
#include "platform/maxsdk/max.h"
#include "plugins/tests/keyframe_harness.h"
#include "plugins/tests/transformtesthelpers.h"
#include "plugins/transformparams.h"
#include "plugins/transformservices.h"

namespace {

using namespace keyframetest;
using namespace transformtest;
using keyframes::toTransform;

TUtils::Transform narrowed(const TUtils::PreciseTransform& p) { return p.toTransform(); }

// 90 degrees about Z, placed at (10, 0, 0).
Matrix3 turnedTM() { return Matrix3(Point3(0, 1, 0), Point3(-1, 0, 0), Point3(0, 0, 1), Point3(10, 0, 0)); }
Matrix3 scaledTM(float s) {
  return Matrix3(Point3(s, 0.0f, 0.0f), Point3(0.0f, s, 0.0f), Point3(0.0f, 0.0f, s), Point3(1, 2, 3));
}

struct Nodes : ::testing::Test {
  std::vector<INode*> nodes;
  void SetUp() override { MaxTime::Reset(); }
  void TearDown() override {
    for (INode* n : nodes) n->DeleteMe();
    MaxTime::Reset();
  }
  INode* node(const Matrix3& tm = Matrix3()) {
    INode* n = new INode();
    n->SetNodeTM(0, tm);
    nodes.push_back(n);
    return n;
  }
  // A node moving from the identity at frame 0 to turnedTM at frame 1.
  INode* movingNode() {
    INode* n = node();
    n->SetNodeTMKey(0, Matrix3());
    n->SetNodeTMKey(ticksOf(1), turnedTM());
    return n;
  }
};

using TransformParams = Nodes;

TEST_F(TransformParams, HostRowsBecomeColumns) {
  Matrix3 m(Point3(1, 2, 3), Point3(4, 5, 6), Point3(7, 8, 10), Point3(-1, -2, -3));
  TUtils::Transform t = toTransform(m);
  expectNear(t.m.f[0], {1, 2, 3});
  expectNear(t.m.f[2], {7, 8, 10});
  expectNear(t.offs, {-1, -2, -3});
  // The host's row-vector product and the transform agree on a point.
  Point3 p(0.5f, -2.0f, 3.0f), hp = p * m;
  expectNear(t.transformPoint({p.x, p.y, p.z}), {hp.x, hp.y, hp.z});
}

TEST_F(TransformParams, StillNodeOneKeyEverywhere) {
  INode* n = node(scaledTM(2.0f));
  for (bool animated : {false, true}) {
    DefInterpolatedTransformParam p("transform", n, identityType2TypeFunc<TUtils::Transform>());
    p.setAnimated(animated);
    KeyframeHarness h;
    h.add(&p);
    h.frame(0, 1, 3);
    h.frame(1, 2, 3);
    // Valid for all time: the first key covers every later sample.
    EXPECT_EQ(p.getKeyFrames().count(), 1) << animated;
    for (double t : {-5.0, 0.5, 7.0}) expectNear(narrowed(p.getTransform(0, t)), toTransform(scaledTM(2.0f)));
  }
  DefInterpolatedTransformParam p("transform", n, identityType2TypeFunc<TUtils::Transform>());
  EXPECT_EQ(p.getType(0, 0), TUtils::kParamTransform);
  EXPECT_STREQ(p.getName(), "transform");
  // A scaled ordinary node keeps its scale.
  expectNear(p.getMatrix(0, 0).f[1], {0, 2, 0});
}

TEST_F(TransformParams, MovingNodeKeysAndBlend) {
  INode* n = movingNode();
  DefInterpolatedTransformParam p("transform", n, identityType2TypeFunc<TUtils::Transform>());
  p.setAnimated(true);
  sampleFrame(&p, 0, 1, 3);
  std::vector<double> times = keyTimes(&p);
  ASSERT_EQ(times.size(), 3u);
  EXPECT_DOUBLE_EQ(times[1], 0.5);
  const auto& keys = p.getKeyFrames();
  // Each key is the node's transform at its time.
  expectNear(keys[0].value, TUtils::Transform::identity());
  expectNear(keys[1].value, toTransform(n->GetObjTMAfterWSM(ticksOf(0.5))));
  expectNear(keys[2].value, toTransform(turnedTM()));
  // Between keys: the transform blend of the two around the time.
  expectNear(narrowed(p.getTransform(0, 0.75)), TUtils::interpolateTransform(keys[1].value, keys[2].value, 0.5));
  expectNear(p.getMatrix(0, 0.25), TUtils::interpolateTransform(keys[0].value, keys[1].value, 0.5).m);
  // Outside: the ends.
  expectNear(narrowed(p.getTransform(0, 3.0)), toTransform(turnedTM()));
  // The offset is widened without loss.
  EXPECT_DOUBLE_EQ(p.getTransform(0, 1.0).offs.x, 10.0);
}

TEST_F(TransformParams, BlendTurnsRotationNotShrinks) {
  // Keys at the two ends only: the blend halfway is a 45-degree turn of unit scale.
  INode* n = movingNode();
  DefInterpolatedTransformParam p("transform", n, identityType2TypeFunc<TUtils::Transform>());
  p.setAnimated(true);
  sampleFrame(&p, 0, 1, 2);
  TUtils::Matrix half = p.getMatrix(0, 0.5);
  const float s = std::sqrt(0.5f);
  expectNear(half.f[0], {s, s, 0});
  expectNear(half.f[1], {-s, s, 0});
  expectNear(narrowed(p.getTransform(0, 0.5)).offs, {5, 0, 0});
}

// Adds 1 to the X offset: shows the converter runs once per key.
class ShiftX : public Type2TypeFunc<TUtils::Transform> {
 public:
  TUtils::Transform convert(TUtils::Transform t) override {
    calls++;
    t.offs.x += 1.0f;
    return t;
  }
  int calls = 0;
};

TEST_F(TransformParams, ConverterAppliedPerKey) {
  ShiftX shift;
  DefInterpolatedTransformParam p("transform", node(turnedTM()), &shift);
  for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(narrowed(p.getTransform(0, i)).offs.x, 11.0f);
  EXPECT_EQ(shift.calls, 1);
  DefInterpolatedTransformParam none("transform", nullptr, &shift);
  expectNear(narrowed(none.getTransform(0, 0)), TUtils::Transform(TUtils::Matrix::identity(), {1, 0, 0}));
}

TEST_F(TransformParams, SceneProxyReadsLikeNode) {
  INode* n = movingNode();
  DefInterpolatedTeskSceneTransformParam p(n, 1);
  DefInterpolatedTransformParam q("transform", n, identityType2TypeFunc<TUtils::Transform>());
  p.setAnimated(true);
  q.setAnimated(true);
  KeyframeHarness h;
  h.add(&p);
  h.add(&q);
  h.frame(0, 1, 4);
  EXPECT_STREQ(p.getName(), "transform");
  EXPECT_EQ(keyTimes(&p), keyTimes(&q));
  for (double t : {0.1, 0.4, 0.9}) expectNear(narrowed(p.getTransform(0, t)), narrowed(q.getTransform(0, t)));
}

struct CameraCase {
  Class_ID cls;
  bool nodeTransform;  // the node's own transform (no object offset)
};

TEST_F(TransformParams, CameraNodeUnscaledByClass) {
  const CameraCase cases[] = {
      {Class_ID(SIMPLE_CAM_CLASS_ID, 0), false},
      {PHYSICAL_CAMERA_CLASS_ID, true},
      {PHYSICAL_CAMERA_TK_CLASS_ID, true},
  };
  for (const CameraCase& c : cases) {
    INode* n = node(scaledTM(3.0f));
    HostCamera* cam = new HostCamera(c.cls);
    n->SetObjectRef(cam);
    n->SetObjOffsetPos(Point3(0, 0, 1));
    DefInterpolatedCameraTransformParam p(nullptr, n);
    TUtils::Transform t = narrowed(p.getTransform(0, 0));
    // Unscaled axes; the object offset (scaled by the node) only through the object transform.
    expectNear(t.m.f[0], {1, 0, 0});
    expectNear(t.m.f[2], {0, 0, 1});
    expectNear(t.offs, c.nodeTransform ? TUtils::Vector(1, 2, 3) : TUtils::Vector(1, 2, 6));
  }
  // Without an object the object transform is read.
  INode* bare = node(scaledTM(0.5f));
  DefInterpolatedCameraTransformParam p(nullptr, bare);
  expectNear(narrowed(p.getTransform(0, 0)),
             toTransform(Matrix3(Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1), Point3(1, 2, 3))));
}

TEST_F(TransformParams, CameraNodeAnimated) {
  INode* n = movingNode();
  n->SetObjectRef(new HostCamera(PHYSICAL_CAMERA_CLASS_ID));
  DefInterpolatedCameraTransformParam p(nullptr, n);
  p.setAnimated(true);
  sampleFrame(&p, 0, 1, 3);
  ASSERT_EQ(keyTimes(&p).size(), 3u);
  // The linear host blend at 0.5 is shrunk; the camera key is unit length again.
  TUtils::Matrix mid = p.getKeyFrames()[1].value.m;
  for (int i = 0; i < 3; i++) EXPECT_NEAR(std::sqrt(dot(mid.f[i], mid.f[i])), 1.0f, 1e-5f);
}

TEST_F(TransformParams, CameraFromViewIsInverseAndValidForever) {
  ViewParams view;
  view.affineTM = Matrix3(Point3(0, 0, -1), Point3(0, 1, 0), Point3(1, 0, 0), Point3(5, -6, 7));
  DefInterpolatedCameraTransformParam p(&view, nullptr);
  p.setAnimated(true);
  sampleFrame(&p, 0, 1, 3);
  // The view changes, but the key taken first is valid for all time.
  view.affineTM = Matrix3();
  sampleFrame(&p, 1, 2, 3);
  EXPECT_EQ(p.getKeyFrames().count(), 1);
  EXPECT_TRUE(p.getKeyFrames()[0].validity.IsInfinite());
  TUtils::Transform cam = narrowed(p.getTransform(0, 1.5));
  TUtils::Transform worldToView =
      toTransform(Matrix3(Point3(0, 0, -1), Point3(0, 1, 0), Point3(1, 0, 0), Point3(5, -6, 7)));
  expectNear(worldToView * cam, TUtils::Transform::identity());
  // Neither view nor node: the identity.
  DefInterpolatedCameraTransformParam none(nullptr, nullptr);
  expectNear(narrowed(none.getTransform(0, 0)), TUtils::Transform::identity());
}

// Gives node an IES light object; returns the light's angle block.
IParamBlock2* addIESLight(INode* node) {
  auto* light = new HostObject<Object>(LIGHT_CLASS_ID, PHOTOMETRIC_TARGET_LIGHT_CLASS_ID, u"IES light");
  IParamBlock2* pb = light->AddParamBlock(iesAnglesDesc());
  node->SetObjectRef(light);
  return pb;
}

struct IESCase {
  bool moving;     // the node moves as well
  ParamID keyed;   // the angle that turns over the frame
  float endAngle;  // degrees at frame 1
};

TEST_F(TransformParams, IESLightTurnedPerKey) {
  const IESCase cases[] = {{true, kIESRotationZ, 90.0f}, {false, kIESRotationY, 30.0f}};
  for (const IESCase& c : cases) {
    INode* n = c.moving ? movingNode() : node(turnedTM());
    IParamBlock2* pb = addIESLight(n);
    pb->SetValue(kIESRotationX, 0, 90.0f);
    pb->SetKey(c.keyed, 0, 0.0f);
    pb->SetKey(c.keyed, ticksOf(1), c.endAngle);
    DefInterpolatedTeskIESTransformParam p(n);
    p.setAnimated(true);
    sampleFrame(&p, 0, 1, 3);
    // A turning angle takes a key per sample even on a still node.
    ASSERT_EQ(p.getKeyFrames().count(), 3) << c.moving;
    EXPECT_STREQ(p.getName(), "transform");
    for (int k = 0; k < 3; k++) {
      TimeValue t = ticksOf(p.getKeyFrames()[k].time);
      Matrix3 tm = n->GetObjTMAfterWSM(t), want;
      getIESLightTransform(&want, &tm, pb, t, nullptr);
      expectNear(p.getKeyFrames()[k].value, toTransform(want));
      // The light's object was evaluated once for its key.
      EXPECT_EQ(n->EvalCount(t), 1) << k;
    }
    if (c.moving)
      expectNear(p.getKeyFrames()[0].value.m.f[1], {0, 0, -1});  // X by 90 on the identity
    else
      expectNear(p.getKeyFrames()[2].value.offs, {10, 0, 0});  // the offset is the node's
  }
  // No object: the node's transform unchanged.
  DefInterpolatedTeskIESTransformParam bare(node(turnedTM()));
  expectNear(narrowed(bare.getTransform(0, 0)), toTransform(turnedTM()));
}

struct SamplesCase {
  const char16_t* props;
  int samples;
};

TEST_F(TransformParams, GeomSamplesFromUserProperties) {
  const SamplesCase cases[] = {
      {u"", 0},
      {u"Tesk_MoBlur_GeomSamples = 5", 0},
      {u"Tesk_MoBlur_DefaultGeomSamples = true\r\nTesk_MoBlur_GeomSamples = 5", 0},
      {u"Tesk_MoBlur_DefaultGeomSamples = false\r\nTesk_MoBlur_GeomSamples = 5", 5},
      {u"tesk_moblur_defaultgeomsamples = 0\r\nTesk_MoBlur_GeomSamples = 9", 9},
      {u"Tesk_MoBlur_DefaultGeomSamples = false", 0},
      {u"Tesk_MoBlur_DefaultGeomSamples = false\r\nTesk_MoBlur_GeomSamples = -3", 0},
  };
  for (const SamplesCase& c : cases) {
    INode* n = node();
    n->SetUserPropBuffer(MSTR(c.props));
    EXPECT_EQ(keyframes::nodeGeomSamples(n), c.samples) << c.samples;
  }
  EXPECT_EQ(keyframes::nodeGeomSamples(nullptr), 0);
  // The count set by the exporter is what the session reads.
  INode* n = node();
  n->SetUserPropBuffer(MSTR(u"Tesk_MoBlur_DefaultGeomSamples = false\r\nTesk_MoBlur_GeomSamples = 4"));
  DefInterpolatedTransformParam p("transform", n, identityType2TypeFunc<TUtils::Transform>());
  p.numSamples = keyframes::nodeGeomSamples(n);
  EXPECT_EQ(animatedOf(&p)->getNumSamples(), 4);
}

struct ZovList : Nodes {
  DefInterpolatedTransformParam* a = nullptr;
  DefInterpolatedTransformParam* b = nullptr;
  void SetUp() override {
    Nodes::SetUp();
    a = new DefInterpolatedTransformParam("transform", node(scaledTM(1.0f)),
                                          identityType2TypeFunc<TUtils::Transform>());
    b = new DefInterpolatedTransformParam("transform", node(turnedTM()), identityType2TypeFunc<TUtils::Transform>());
  }
  void TearDown() override {
    delete a;
    delete b;
    Nodes::TearDown();
  }
};

using TransformParamsZov = ZovList;

TEST_F(TransformParamsZov, TypesAndElements) {
  ZovTransformListParam list("particle_transforms", 0);
  list.setObject(a, -1, 0);
  list.setObject(b, -1, 0);
  EXPECT_EQ(list.getType(-1, 0), TUtils::kParamList);
  EXPECT_EQ(list.getType(0, 0), TUtils::kParamTransform);
  EXPECT_EQ(list.getCount(0), 2);
  expectNear(narrowed(list.getTransform(1, 0)), toTransform(turnedTM()));
  expectNear(list.getMatrix(0, 0), TUtils::Matrix::identity());
  const char* output = "x";
  EXPECT_EQ(list.getObject(1, 0, &output), b);
  EXPECT_EQ(output, nullptr);
  // Outside the list: nothing.
  EXPECT_EQ(list.getObject(2, 0, nullptr), nullptr);
  expectNear(narrowed(list.getTransform(-3, 0)), TUtils::Transform());
  // Replacing an element in place.
  list.setObject(a, 1, 0);
  EXPECT_EQ(list.getObject(1, 0, nullptr), a);
}

TEST_F(TransformParamsZov, CursorChoosesElementAtDepthOne) {
  ZovTransformListParam list("particle_transforms", 0);
  list.setObject(a, -1, 0);
  list.setObject(b, -1, 0);
  EXPECT_EQ(list.pushListIndex(1), 0);
  // Depth 1: the remembered element, whatever index is asked.
  expectNear(narrowed(list.getTransform(5, 0)), toTransform(turnedTM()));
  expectNear(list.getMatrix(0, 0), toTransform(turnedTM()).m);
  EXPECT_EQ(list.getObject(0, 0, nullptr), b);
  EXPECT_EQ(list.getCount(0), -1);
  // Depth 2: the index argument again.
  list.pushListIndex(0);
  EXPECT_EQ(list.getObject(0, 0, nullptr), a);
  list.popListIndex();
  EXPECT_EQ(list.getObject(0, 0, nullptr), b);
  list.popListIndex();
  EXPECT_EQ(list.getObject(0, 0, nullptr), a);
  EXPECT_EQ(list.getCount(0), 2);
  // A cursor on an index outside the list reads nothing.
  list.pushListIndex(7);
  EXPECT_EQ(list.getObject(0, 0, nullptr), nullptr);
  list.popListIndex();
}

TEST_F(TransformParamsZov, CloneSharesElements) {
  ZovTransformListParam list("particle_transforms", 1);
  list.setObject(a, -1, 0);
  list.setObject(b, -1, 0);
  list.pushListIndex(1);
  auto* cloneable = TUtils::queryInterface<TUtils::TeskCloneableParamInterface>(&list);
  ASSERT_NE(cloneable, nullptr);
  TUtils::TeskPluginParameter* copy = cloneable->clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->getName(), "particle_transforms");
  // The copy starts at the top level and holds the same element objects.
  EXPECT_EQ(copy->getCount(0), 2);
  EXPECT_EQ(copy->getObject(0, 0, nullptr), a);
  EXPECT_EQ(copy->getObject(1, 0, nullptr), b);
  delete copy;
  EXPECT_EQ(list.getObject(0, 0, nullptr), b);
}

}  // namespace
