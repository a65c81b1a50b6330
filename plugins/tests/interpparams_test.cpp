// Time-sampled texture values: the colour texture's colour, the HDRI orientation matrix
// and the UVW generator transform, sampled from host blocks and generators and blended.
#include <cmath>

#include <gtest/gtest.h>

#include "foundation/transforminterp.h"
#include "platform/maxsdk/max.h"
#include "plugins/interpparams.h"
#include "plugins/tests/keyframe_harness.h"
#include "plugins/tests/transformtesthelpers.h"

namespace {

using namespace keyframetest;
using namespace transformtest;

// Each test fills host objects with known values or keys, builds a parameter over them, takes key
// frames where time matters, and compares what the typed getters return with numbers worked out by
// hand. A sample sets off a read of the host at its own time, and a getter called between two
// samples blends them. The host time is global state, so the tests reset it before they start. The
// parameters hold pointers to blocks and generators owned elsewhere, so those must live as long as
// the parameters are read.
constexpr float kHalfPi = 1.57079632679f;

// The descriptor is a function-local static, built on the first call and shared by the colour
// tests. Its defaults are part of the expected results: a test that sets nothing reads red 0.5,
// green 0.25, blue 1, alpha 0.7, multiplier 2 and gamma 2.2.
ParamBlockDesc2* colorTexDesc() {
  static ParamBlockDesc2* d = [] {
    ParamBlockDesc2* desc = NewHostBlockDesc(0, u"color_texture");
    desc->AddParam(TeskColorTexColorParam::kRed, u"red", TYPE_FLOAT, P_ANIMATABLE).Default(0.5f);
    desc->AddParam(TeskColorTexColorParam::kGreen, u"green", TYPE_FLOAT, P_ANIMATABLE).Default(0.25f);
    desc->AddParam(TeskColorTexColorParam::kBlue, u"blue", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f);
    desc->AddParam(TeskColorTexColorParam::kAlpha, u"alpha", TYPE_FLOAT, P_ANIMATABLE).Default(0.7f);
    desc->AddParam(TeskColorTexColorParam::kMultiplier, u"multiplier", TYPE_FLOAT, P_ANIMATABLE).Default(2.0f);
    desc->AddParam(TeskColorTexColorParam::kGamma, u"gamma", TYPE_FLOAT, P_ANIMATABLE).Default(2.2f);
    return desc;
  }();
  return d;
}

// The defaults of zero mean an untouched block stands for no turn at all, which the identity check
// relies on.
ParamBlockDesc2* hdriDesc() {
  static ParamBlockDesc2* d = [] {
    ParamBlockDesc2* desc = NewHostBlockDesc(0, u"hdri_map");
    desc->AddParam(InterpHDRIUvwMatParam::kAngleZ, u"horiz_rotation", TYPE_FLOAT, P_ANIMATABLE).Default(0.0f);
    desc->AddParam(InterpHDRIUvwMatParam::kAngleX, u"vert_rotation", TYPE_FLOAT, P_ANIMATABLE).Default(0.0f);
    desc->AddParam(InterpHDRIUvwMatParam::kAngleY, u"ground_rotation", TYPE_FLOAT, P_ANIMATABLE).Default(0.0f);
    return desc;
  }();
  return d;
}

// Gives each test a fresh owner for its parameter blocks. Parameters declared in a test body are
// destroyed before TearDown deletes the owner, so none of them outlives its block.
struct Block : ::testing::Test {
  HostObject<ReferenceTarget>* owner = nullptr;
  void SetUp() override {
    MaxTime::Reset();
    owner = new HostObject<ReferenceTarget>(REF_TARGET_CLASS_ID, Class_ID(0x7e1, 0x3));
  }
  void TearDown() override {
    owner->DeleteMe();
    MaxTime::Reset();
  }
  IParamBlock2* block(ParamBlockDesc2* desc) { return owner->AddParamBlock(desc); }
};

using InterpParamsColor = Block;

// Expected values come from the defaults as (channel * multiplier) ^ gamma: red 0.5 * 2 = 1 stays
// 1, green 0.25 * 2 = 0.5 gives about 0.218, and blue 1 * 2 = 2 gives about 4.59. Applying gamma
// first would give other numbers. Alpha takes neither step.
TEST_F(InterpParamsColor, MultiplierThenGammaAlphaKept) {
  TeskColorTexColorParam p("texture", block(colorTexDesc()), 0);
  TUtils::AColor c = p.getAColor(0, 0);
  EXPECT_FLOAT_EQ(c.r, 1.0f);
  EXPECT_NEAR(c.g, std::pow(0.5, 2.2), 1e-6);
  EXPECT_NEAR(c.b, std::pow(2.0, 2.2), 1e-5);
  EXPECT_FLOAT_EQ(c.a, 0.7f);
  EXPECT_EQ(p.getType(0, 0), TUtils::kParamAColor);
  EXPECT_STREQ(p.getName(), "texture");
  // The colour getter converts from the colour with alpha.
  EXPECT_FLOAT_EQ(p.getColor(0, 0).r, 1.0f);
  EXPECT_FALSE(p.isAnimated());
  // A missing block reads as transparent black.
  TeskColorTexColorParam none("texture", nullptr, 0);
  EXPECT_FLOAT_EQ(none.getAColor(0, 0).b, 0.0f);
}

TEST_F(InterpParamsColor, AnimatedKeysBlendPerChannel) {
  IParamBlock2* pb = block(colorTexDesc());
  // With gamma and multiplier both 1, the keyed values reach the result unchanged and the blend
  // can be checked directly.
  pb->SetValue(TeskColorTexColorParam::kGamma, 0, 1.0f);
  pb->SetValue(TeskColorTexColorParam::kMultiplier, 0, 1.0f);
  pb->SetKey(TeskColorTexColorParam::kRed, 0, 0.0f);
  pb->SetKey(TeskColorTexColorParam::kRed, ticksOf(1), 1.0f);
  pb->SetKey(TeskColorTexColorParam::kAlpha, 0, 1.0f);
  pb->SetKey(TeskColorTexColorParam::kAlpha, ticksOf(1), 0.0f);
  TeskColorTexColorParam p("texture", pb, 1);
  // Two samples over [0, 1] fall exactly on the host keys, so the blend under test is the
  // parameter's own and not the host's.
  sampleFrame(&p, 0, 1, 2);
  ASSERT_EQ(keyTimes(&p).size(), 2u);
  // A quarter of the way, red rises from 0 to 0.25 and alpha falls from 1 to 0.75, while green has
  // no keys and keeps its default.
  TUtils::AColor c = p.getAColor(0, 0.25);
  EXPECT_FLOAT_EQ(c.r, 0.25f);
  EXPECT_FLOAT_EQ(c.g, 0.25f);
  EXPECT_FLOAT_EQ(c.a, 0.75f);
  // Times outside the sampled range take the nearest end: the first key frame before it, the last
  // one after it.
  EXPECT_FLOAT_EQ(p.getAColor(0, -1).r, 0.0f);
  EXPECT_FLOAT_EQ(p.getAColor(0, 9).r, 1.0f);
  // Not animated: the first sample stays.
  TeskColorTexColorParam still("texture", pb, 0);
  sampleFrame(&still, 0, 1, 3);
  EXPECT_EQ(still.getKeyFrames().count(), 1);
  EXPECT_FLOAT_EQ(still.getAColor(0, 1).r, 0.0f);
}

TEST_F(InterpParamsColor, EqualSamplesCollapse) {
  // Animated alpha whose keys hold the same value: every sample reads, equal runs collapse.
  IParamBlock2* pb = block(colorTexDesc());
  // The second key lies beyond the sampled interval, so the samples at 0, 0.25, 0.5, 0.75 and 1
  // are all taken between two equal keys.
  pb->SetKey(TeskColorTexColorParam::kAlpha, 0, 0.5f);
  pb->SetKey(TeskColorTexColorParam::kAlpha, ticksOf(4), 0.5f);
  TeskColorTexColorParam p("texture", pb, 1);
  sampleFrame(&p, 0, 1, 5);
  std::vector<double> times = keyTimes(&p);
  // Both ends of the run must stay, so that the value is still known to hold over the whole
  // interval.
  ASSERT_EQ(times.size(), 2u);
  EXPECT_DOUBLE_EQ(times[0], 0.0);
  EXPECT_DOUBLE_EQ(times[1], 1.0);
}

// A block-colour reader built on the colour-with-alpha base: the base blends and answers.
class BlockAColorReader : public DefInterpolatedAColorParamBase {
 public:
  BlockAColorReader(IParamBlock2* b, Type2TypeFunc<TUtils::AColor>* converter)
      : DefInterpolatedAColorParamBase("color", converter), block(b) {
    setAnimated(true);
  }
  // The time argument is ignored and the block is read at keyframes::hostNow(), so the host time
  // has to be set before a key frame is created. The block narrows the validity passed in.
  TUtils::AColor readHost(double, Interval& validity) override {
    float v = 0.0f;
    block->GetValue(TeskColorTexColorParam::kRed, keyframes::hostNow(), v, validity);
    // Green is twice red, so a mix-up of channels shows in the result.
    return TUtils::AColor(v, 2.0f * v, 0.0f, 1.0f);
  }
  IParamBlock2* block;
};

class Halve : public Type2TypeFunc<TUtils::AColor> {
 public:
  // Scales alpha along with the colour, which is why the test below expects an alpha of 0.5 from a
  // host value of 1.
  TUtils::AColor convert(TUtils::AColor c) override { return c * 0.5f; }
};

TEST_F(InterpParamsColor, BaseBlendAndConverter) {
  IParamBlock2* pb = block(colorTexDesc());
  pb->SetKey(TeskColorTexColorParam::kRed, 0, 0.0f);
  pb->SetKey(TeskColorTexColorParam::kRed, ticksOf(2), 1.0f);
  Halve halve;
  BlockAColorReader p(pb, &halve);
  sampleFrame(&p, 0, 2, 2);
  // Halfway between the samples at 0 and 2, red is 0.5 and green 1, and the converter halves them
  // to 0.25 and 0.5. Halving is linear, so the result is the same whether it comes before or after
  // the blend.
  TUtils::AColor c = p.getAColor(0, 1.0);
  EXPECT_FLOAT_EQ(c.r, 0.25f);
  EXPECT_FLOAT_EQ(c.g, 0.5f);
  EXPECT_FLOAT_EQ(c.a, 0.5f);
  EXPECT_EQ(p.getType(0, 0), TUtils::kParamAColor);
}

// A stand-in access object: a fixed transform, and a count of live instances.
class FixedHelper : public TransformAccessHelper {
 public:
  explicit FixedHelper(const Matrix3& m) : tm(m) { live++; }
  // Written out because the implicit copy would not raise the live count. It leaves reads at 0, so
  // a clone counts its own reads.
  FixedHelper(const FixedHelper& o) : TransformAccessHelper(o), tm(o.tm) { live++; }
  ~FixedHelper() override { live--; }
  Matrix3* getTransform(Matrix3& out, Interval& validity) override {
    reads++;
    out = tm;
    // Cuts the validity down to time 0, the only instant this transform claims to hold for.
    validity &= Interval(0, 0);
    return &out;
  }
  // The caller owns the new object and must delete it, or the live count stays up and the exact
  // counts checked later fail.
  TransformAccessHelper* clone() override { return new FixedHelper(*this); }
  Matrix3 tm;
  int reads = 0;
  static int live;
};
int FixedHelper::live = 0;

using InterpParamsHDRI = Block;

TEST_F(InterpParamsHDRI, ZeroAnglesIdentityAndVerticalTurn) {
  IParamBlock2* pb = block(hdriDesc());
  InterpHDRIUvwMatParam p("uvw_matrix", pb, nullptr);
  expectNear(p.getMatrix(0, 0), TUtils::Matrix::identity());
  EXPECT_EQ(p.getType(0, 0), TUtils::kParamMatrix);
  EXPECT_FALSE(p.isAnimated());
  pb->SetValue(InterpHDRIUvwMatParam::kAngleX, 0, kHalfPi);
  // A second parameter is built after the angle changes, so the check does not depend on what p
  // may have kept from its earlier read.
  InterpHDRIUvwMatParam q("uvw_matrix", pb, nullptr);
  expectNear(q.getMatrix(0, 0).f[1], {0, 0, 1});
  // The transform view has no offset.
  TUtils::PreciseTransform t = q.getTransform(0, 0);
  EXPECT_EQ(t.offs.x, 0.0);
  EXPECT_EQ(t.offs.y, 0.0);
  EXPECT_EQ(t.offs.z, 0.0);
  expectNear(t.m.f[1], {0, 0, 1});
}

// Initialisers follow the order Z, X, Y: a3 goes to kAngleZ, a4 to kAngleX and a36 to kAngleY.
struct HDRIAngles {
  float a3, a4, a36;
};

TEST_F(InterpParamsHDRI, TurnsAboutXThenYThenZOfHelperOrientation) {
  IParamBlock2* pb = block(hdriDesc());
  // The helper's host matrix: rows become the columns of M0.
  Matrix3 helperTM(Point3(0, 1, 0), Point3(-1, 0, 0), Point3(0, 0, 1), Point3(7, 8, 9));
  const TUtils::Matrix m0(TUtils::Vector(0, 1, 0), TUtils::Vector(-1, 0, 0), TUtils::Vector(0, 0, 1));
  // The first three cases turn about one axis each, to tie every angle to its axis and sign; the
  // last two combine all three, where a wrong order of the product would show.
  const HDRIAngles cases[] = {{0.3f, 0, 0}, {0, 0.4f, 0}, {0, 0, -0.5f}, {0.3f, 1.1f, -0.7f}, {2.5f, -1.0f, 3.0f}};
  for (const HDRIAngles& c : cases) {
    pb->SetValue(InterpHDRIUvwMatParam::kAngleZ, 0, c.a3);
    pb->SetValue(InterpHDRIUvwMatParam::kAngleX, 0, c.a4);
    pb->SetValue(InterpHDRIUvwMatParam::kAngleY, 0, c.a36);
    SCOPED_TRACE(::testing::Message() << c.a3 << " " << c.a4 << " " << c.a36);
    InterpHDRIUvwMatParam plain("uvw_matrix", pb, nullptr);
    expectNear(plain.getMatrix(0, 0), rotZ(c.a3) * rotY(c.a36) * rotX(c.a4));
    FixedHelper helper(helperTM);
    InterpHDRIUvwMatParam following("uvw_matrix", pb, &helper);
    expectNear(following.getMatrix(0, 0), rotZ(c.a3) * rotY(c.a36) * rotX(c.a4) * m0);
    // The parameter reads its own copy of the helper.
    EXPECT_EQ(helper.reads, 0);
  }
}

TEST_F(InterpParamsHDRI, OwnsCloneOfHelper) {
  IParamBlock2* pb = block(hdriDesc());
  INode* node = new INode();
  // A quarter turn about Z, scaled by 2 and moved, so that scale and offset must both be dropped
  // to reach the expected matrix.
  node->SetNodeTM(0, Matrix3(Point3(0, 2, 0), Point3(-2, 0, 0), Point3(0, 0, 2), Point3(1, 1, 1)));
  {
    auto* helper = new FixedHelper(Matrix3());
    InterpHDRIUvwMatParam p("uvw_matrix", pb, helper);
    // The caller's helper and the parameter's clone.
    EXPECT_EQ(FixedHelper::live, 2);
    delete helper;  // the caller's object may go; the parameter keeps its clone
    expectNear(p.getMatrix(0, 0), TUtils::Matrix::identity());
  }
  // Leaving the scope destroyed the parameter, and its clone with it.
  EXPECT_EQ(FixedHelper::live, 0);
  // With the dome light's own helper: the light's unscaled inverse orientation.
  DomeTransformAccessHelper dome(node);
  InterpHDRIUvwMatParam p("uvw_matrix", pb, &dome);
  expectNear(p.getMatrix(0, 0),
             TUtils::Matrix(TUtils::Vector(0, -1, 0), TUtils::Vector(1, 0, 0), TUtils::Vector(0, 0, 1)));
  node->DeleteMe();
}

TEST_F(InterpParamsHDRI, MatrixKeysKeptWhenDifferentCollapsedWhenEqual) {
  IParamBlock2* pb = block(hdriDesc());
  pb->SetKey(InterpHDRIUvwMatParam::kAngleZ, 0, 0.0f);
  pb->SetKey(InterpHDRIUvwMatParam::kAngleZ, ticksOf(4), 0.0f);
  InterpHDRIUvwMatParam still("uvw_matrix", pb, nullptr);
  still.setAnimated(true);
  sampleFrame(&still, 0, 1, 3);
  EXPECT_EQ(keyTimes(&still).size(), 2u);  // three equal samples: the first and the last
  // Frame 4 now holds 2 radians, so the samples at 0, 0.5 and 1 read 0, 0.25 and 0.5 and no two
  // are equal.
  pb->SetKey(InterpHDRIUvwMatParam::kAngleZ, ticksOf(4), 2.0f);
  InterpHDRIUvwMatParam turning("uvw_matrix", pb, nullptr);
  turning.setAnimated(true);
  sampleFrame(&turning, 0, 1, 3);
  ASSERT_EQ(keyTimes(&turning).size(), 3u);
  const auto& keys = turning.getKeyFrames();
  // Time 0.25 lies midway between the key frames at 0 and 0.5, hence the factor 0.5.
  expectNear(turning.getMatrix(0, 0.25), TUtils::interpolateMatrix(keys[0].value, keys[1].value, 0.5));
  // The blend of rotations is a rotation: 0.125 radians halfway between 0 and 0.25.
  expectNear(turning.getMatrix(0, 0.25), rotZ(0.125f));
}

// A UVW generator whose UV transform follows the time of its last update: scale 1 + frame
// on U, translation (1, 2, 3); each update is valid for its instant only.
class TimedUVGen : public HostObject<UVGen> {
 public:
  TimedUVGen() : HostObject<UVGen>(UVGEN_CLASS_ID, Class_ID(0x7e1, 0x77), u"TimedUVGen") {}
  // Stores the time that GetUVTransform later works from, so a transform fetched without a fresh
  // Update belongs to the previous time.
  void Update(TimeValue t, Interval& valid) override {
    updates++;
    at = t;
    valid &= Interval(t, t);
  }
  void GetUVTransform(Matrix3& m) override {
    // At frame 0.5 this gives 1.5; before any Update it gives 1.
    float s = 1.0f + float(at) / float(GetTicksPerFrame());
    m = Matrix3(Point3(s, 0.0f, 0.0f), Point3(0, 1, 0), Point3(0, 0, 1), Point3(1, 2, 3));
  }
  TimeValue at = 0;
  int updates = 0;
};

TEST(InterpParamsUVGen, TranslationKeptOrRemoved) {
  MaxTime::Reset();
  auto* gen = new TimedUVGen();
  InterpolatedUVGenTransformParam keep("uvw_transform", gen, false, 0, identityType2TypeFunc<TUtils::Transform>());
  // The fourth argument is the only difference from keep: 1 drops the translation and leaves the
  // matrix as it is.
  InterpolatedUVGenTransformParam drop("uvw_transform", gen, false, 1, identityType2TypeFunc<TUtils::Transform>());
  TUtils::PreciseTransform k = keep.getTransform(0, 0), d = drop.getTransform(0, 0);
  EXPECT_EQ(k.offs.x, 1.0);
  EXPECT_EQ(k.offs.y, 2.0);
  EXPECT_EQ(k.offs.z, 3.0);
  EXPECT_EQ(d.offs.x, 0.0);
  EXPECT_EQ(d.offs.y, 0.0);
  EXPECT_EQ(d.offs.z, 0.0);
  expectNear(d.m.f[0], {1, 0, 0});
  EXPECT_EQ(keep.getType(0, 0), TUtils::kParamTransform);
  // One update for each parameter; asking for the type added none.
  EXPECT_EQ(gen->updates, 2);
  // Without a generator the parameter answers identity, even when flagged as animated.
  InterpolatedUVGenTransformParam none("uvw_transform", nullptr, true, 0, identityType2TypeFunc<TUtils::Transform>());
  expectNear(none.getMatrix(0, 0), TUtils::Matrix::identity());
  gen->DeleteMe();
}

TEST(InterpParamsUVGen, AnimatedSampledAtEachTime) {
  MaxTime::Reset();
  auto* gen = new TimedUVGen();
  InterpolatedUVGenTransformParam p("uvw_transform", gen, true, 0, identityType2TypeFunc<TUtils::Transform>());
  sampleFrame(&p, 0, 1, 3);
  ASSERT_EQ(keyTimes(&p).size(), 3u);
  // One update per sample, at 0, 0.5 and 1, giving scales 1, 1.5 and 2.
  EXPECT_EQ(gen->updates, 3);
  EXPECT_FLOAT_EQ(p.getKeyFrames()[1].value.m.f[0].x, 1.5f);
  // Pure scales blend linearly.
  EXPECT_NEAR(p.getMatrix(0, 0.75).f[0].x, 1.75f, 1e-5f);
  // The translation is the same in every key frame, so the blend must leave it at 2.
  EXPECT_NEAR(p.getTransform(0, 0.75).offs.y, 2.0, 1e-6);
  gen->DeleteMe();
}

TEST(InterpParamsUVGen, StandardGeneratorTransform) {
  MaxTime::Reset();
  auto* gen = new StdUVGen();
  gen->Block()->SetValue(StdUVGen::u_tiling, 0, 2.0f);
  gen->Block()->SetValue(StdUVGen::u_offset, 0, 0.25f);
  // The expected transform is read from the generator itself, so the test checks the parameter's
  // update and conversion without repeating the tiling and offset formula.
  Matrix3 host;
  gen->GetUVTransform(host);
  InterpolatedUVGenTransformParam p("uvw_transform", gen, false, 0, identityType2TypeFunc<TUtils::Transform>());
  TUtils::Transform t = p.getTransform(0, 0).toTransform();
  TUtils::Transform want = keyframes::toTransform(host);
  expectNear(t.m.f[0], want.m.f[0]);
  expectNear(t.offs, want.offs);
  EXPECT_GT(gen->UpdateCalls(), 0);
  gen->DeleteMe();
}

}  // namespace
