// Value converters and the parameter-block, old-style block and light floats.
#include <vector>

#include <gtest/gtest.h>

#include "platform/maxsdk/max.h"
#include "plugins/blockparams.h"
#include "plugins/tests/keyframe_harness.h"

namespace {

using namespace keyframetest;

// Checks how host values become plugin parameter values: first the converters on their own, then
// parameters that read a parameter block, an old-style block or a light. The fixture gives each of
// its tests a fresh owner and block, all built from one shared descriptor. A test sets values or
// keys on the host side and reads them back through a parameter. The read is either direct or
// follows sampling by a KeyframeHarness over a frame interval, in which case values between
// samples are interpolated.
struct FloatConversion {
  Type2TypeFunc<float>* f;
  float in, out;
};

TEST(BlockParams, FloatConverters) {
  // The inverse has a cut-off near zero instead of producing infinity or a huge number: 0 and 1e-7
  // both give 0, while -1e-6 is still inverted, to -1e6. Negative inputs keep their sign, so -4
  // gives -0.25.
  const FloatConversion cases[] = {
      {InverseFloat2FloatFunc::instance(), 2.0f, 0.5f},         {InverseFloat2FloatFunc::instance(), 1e-7f, 0.0f},
      {InverseFloat2FloatFunc::instance(), -1e-6f, -1e6f},      {InverseFloat2FloatFunc::instance(), 0.0f, 0.0f},
      {InverseFloat2FloatFunc::instance(), -4.0f, -0.25f},      {FromPercentFloat2FloatFunc::instance(), 50.0f, 0.5f},
      {FromPercentFloat2FloatFunc::instance(), -200.0f, -2.0f}, {identityType2TypeFunc<float>(), 3.5f, 3.5f},
  };
  for (const FloatConversion& c : cases) EXPECT_FLOAT_EQ(c.f->convert(c.in), c.out) << c.in;
  // Compares pointers: instance() must hand out one shared converter, not a new object per call.
  EXPECT_EQ(InverseFloat2FloatFunc::instance(), InverseFloat2FloatFunc::instance());
}

TEST(BlockParams, WhiteComplementAndIdentities) {
  // Each channel becomes 1 minus itself and stops at 0: 0.25 gives 0.75, 1.0 gives 0, and 1.5
  // would give -0.5 but is held at 0.
  TUtils::Color c = WhiteComplColor2ColorFunc::instance()->convert(TUtils::Color(0.25f, 1.0f, 1.5f));
  EXPECT_FLOAT_EQ(c.r, 0.75f);
  EXPECT_FLOAT_EQ(c.g, 0.0f);
  EXPECT_FLOAT_EQ(c.b, 0.0f);
  EXPECT_EQ(identityType2TypeFunc<int>()->convert(-7), -7);
  TUtils::AColor a = identityType2TypeFunc<TUtils::AColor>()->convert(TUtils::AColor(1, 2, 3, 4));
  EXPECT_FLOAT_EQ(a.a, 4.0f);
  TUtils::Transform t = identityType2TypeFunc<TUtils::Transform>()->convert(TUtils::Transform::identity());
  EXPECT_FLOAT_EQ(t.m.f[1].y, 1.0f);
  EXPECT_FLOAT_EQ(identityType2TypeFunc<TUtils::Matrix>()->convert(TUtils::Matrix::identity()).f[2].z, 1.0f);
}

ParamBlockDesc2* floatDesc() {
  // The static local runs the lambda once, so the block descriptor is built on first use and
  // shared by all tests of the fixture. The tests address parameters by the ids 1 to 4 given here,
  // so a changed id must be changed there too.
  static ParamBlockDesc2* d = [] {
    ParamBlockDesc2* desc = NewHostBlockDesc(0, u"sampled_floats");
    desc->AddParam(1, u"gamma", TYPE_FLOAT, P_ANIMATABLE).Default(2.0f);
    desc->AddParam(2, u"mix_amount", TYPE_FLOAT, P_ANIMATABLE).Default(0.3f);
    // Two entries are needed because TabIndexIsRead works on entry 1.
    desc->AddParam(3, u"weights", TYPE_FLOAT_TAB, P_ANIMATABLE).Default(1.0f).TabSize(2);
    desc->AddParam(4, u"tint", TYPE_FRGBA, P_ANIMATABLE).Default(AColor(0.1f, 0.2f, 0.3f, 0.4f));
    return desc;
  }();
  return d;
}

struct FloatBlock : ::testing::Test {
  HostObject<ReferenceTarget>* owner = nullptr;
  IParamBlock2* pb = nullptr;
  void SetUp() override {
    // The host time is global state, so it is reset before each test to keep one test's time out
    // of the next.
    MaxTime::Reset();
    owner = new HostObject<ReferenceTarget>(REF_TARGET_CLASS_ID, Class_ID(0x5a3, 0x2));
    pb = owner->AddParamBlock(floatDesc());
  }
  void TearDown() override { owner->DeleteMe(); }
};

using BlockParamsBlock = FloatBlock;

TEST_F(BlockParamsBlock, WithoutControllerNotAnimatedOneKey) {
  DefPBlockFloatParam p("gamma", pb, 1, 0, InverseFloat2FloatFunc::instance());
  EXPECT_FALSE(p.isAnimated());
  KeyframeHarness h;
  h.add(&p);
  h.frame(0, 1, 3);
  // The new value arrives between two sampled intervals. Having no controller, the parameter keeps
  // the single key taken from the default 2.0, so it still reads 1/2 = 0.5 and not 1/4. A second
  // conversion of the stored key would show as 2.0.
  pb->SetValue(1, 0, 4.0f);
  h.frame(1, 2, 3);
  ASSERT_EQ(p.getKeyFrames().count(), 1);
  EXPECT_FLOAT_EQ(p.getFloat(0, 2), 0.5f);  // converted once, when sampled
  EXPECT_EQ(p.getType(0, 0), TUtils::kParamFloat);
  EXPECT_EQ(p.getInt(0, 0), 0);
}

TEST_F(BlockParamsBlock, ControllerMakesItAnimated) {
  pb->SetKey(1, 0, 10.0f);
  pb->SetKey(1, ticksOf(1), 30.0f);
  DefPBlockFloatParam p("texture_multiplier", pb, 1, 0, FromPercentFloat2FloatFunc::instance());
  EXPECT_TRUE(p.isAnimated());
  KeyframeHarness h;
  h.add(&p);
  h.frame(0, 1, 3);
  EXPECT_EQ(keyTimes(&p).size(), 3u);
  // The keys run from 10 to 30 percent over one frame, so a quarter of the way is 10 + 0.25 * 20 =
  // 15, which the converter turns into 0.15.
  EXPECT_FLOAT_EQ(p.getFloat(0, 0.25), 0.15f);
  EXPECT_FLOAT_EQ(p.getFloat(0, 1), 0.3f);
}

TEST_F(BlockParamsBlock, TabIndexIsRead) {
  // The last argument is the table index. Entry 0 keeps its default of 1, so reading 7 proves that
  // the parameter's own index is used.
  pb->SetValue(3, 0, 7.0f, 1);
  DefPBlockFloatParam p("weight", pb, 3, 1, identityType2TypeFunc<float>());
  EXPECT_FLOAT_EQ(p.getFloat(0, 0), 7.0f);
  // A controller on another tab entry than 0 does not make it animated.
  pb->SetKey(3, 0, 1.0f, 1);
  DefPBlockFloatParam q("weight", pb, 3, 1, identityType2TypeFunc<float>());
  EXPECT_FALSE(q.isAnimated());
}

TEST_F(BlockParamsBlock, MixAmountInverted) {
  MaxBlendMixParam straight("mix_map", pb, 2, 0, 0);
  // The fourth argument inverts the amount: the default 0.3 reads as 1 - 0.3 = 0.7. The fifth is
  // the animation flag tested at the end.
  MaxBlendMixParam inverted("mix_map", pb, 2, 1, 0);
  EXPECT_FLOAT_EQ(straight.getFloat(0, 0), 0.3f);
  EXPECT_FLOAT_EQ(inverted.getFloat(0, 0), 0.7f);
  // Read as a colour, the single amount fills r, g and b, and alpha is 1 whatever the amount.
  TUtils::AColor c = inverted.getAColor(0, 0);
  EXPECT_FLOAT_EQ(c.r, 0.7f);
  EXPECT_FLOAT_EQ(c.g, 0.7f);
  EXPECT_FLOAT_EQ(c.b, 0.7f);
  EXPECT_FLOAT_EQ(c.a, 1.0f);
  // The flag replaces the controller test.
  pb->SetKey(2, 0, 0.0f);
  EXPECT_FALSE(MaxBlendMixParam("mix_map", pb, 2, 0, 0).isAnimated());
  EXPECT_TRUE(MaxBlendMixParam("mix_map", pb, 2, 0, 1).isAnimated());
}

TEST_F(BlockParamsBlock, BlockAColor) {
  AnimatedPBlockAColor p("color", 0, pb, 4, 0, identityType2TypeFunc<TUtils::AColor>());
  TUtils::AColor c = p.getAColor(0, 0);
  EXPECT_FLOAT_EQ(c.r, 0.1f);
  EXPECT_FLOAT_EQ(c.a, 0.4f);
  EXPECT_EQ(p.getType(0, 0), TUtils::kParamAColor);
  pb->SetKey(4, 0, AColor(0.0f, 0.0f, 0.0f, 0.0f));
  pb->SetKey(4, ticksOf(1), AColor(1.0f, 1.0f, 1.0f, 1.0f));
  AnimatedPBlockAColor q("color", 1, pb, 4, 0, identityType2TypeFunc<TUtils::AColor>());
  KeyframeHarness h;
  h.add(&q);
  h.frame(0, 1, 2);
  // With samples at frames 0 and 1 and every channel going from 0 to 1, the result equals the
  // time. Both the colour and the colour-with-alpha reading interpolate the same keys.
  EXPECT_FLOAT_EQ(q.getAColor(0, 0.25).a, 0.25f);
  EXPECT_FLOAT_EQ(q.getColor(0, 0.75).g, 0.75f);
}

TEST(BlockParams, OldStyleBlockFloat) {
  ParamBlockDescID layout[] = {{TYPE_FLOAT, nullptr, TRUE, 0}, {TYPE_FLOAT, nullptr, TRUE, 1}};
  IParamBlock* pb = CreateParameterBlock(layout, 2);
  pb->SetValue(1, 0, 2.5f);
  DefPBlock1FloatParam still("intensity", pb, 1, 0, identityType2TypeFunc<float>());
  EXPECT_FALSE(still.isAnimated());
  EXPECT_FLOAT_EQ(still.getFloat(0, 0), 2.5f);
  // Here the flag and the controller each suffice: entry 1 has no keys but is forced by the flag,
  // and entry 0 below is animated by its keys with the flag at 0. MaxBlendMixParam differs, since
  // it ignores the controller.
  DefPBlock1FloatParam forced("intensity", pb, 1, 1, identityType2TypeFunc<float>());
  EXPECT_TRUE(forced.isAnimated());
  pb->SetKey(0, 0, 1.0f);
  DefPBlock1FloatParam keyed("intensity", pb, 0, 0, identityType2TypeFunc<float>());
  EXPECT_TRUE(keyed.isAnimated());
  pb->DeleteMe();
  MaxTime::Reset();
}

struct LightCase {
  int which;
  float value;
};

TEST(BlockParams, LightFloatsByWhich) {
  auto* light = static_cast<HostLight*>(CreateHostObject(LIGHT_CLASS_ID, Class_ID(OMNI_LIGHT_CLASS_ID, 0), u"Omni"));
  IParamBlock* ob = light->OldBlock();
  ob->SetValue(HostLight::omni_decay_radius, 0, 11.0f);
  ob->SetValue(HostLight::omni_near_start, 0, 1.0f);
  ob->SetValue(HostLight::omni_near_end, 0, 2.0f);
  ob->SetValue(HostLight::omni_far_start, 0, 3.0f);
  ob->SetValue(HostLight::omni_far_end, 0, 4.0f);
  light->Switches()->SetValue(HostLight::ray_bias, 0, 0.125f);
  light->Switches()->SetValue(HostLight::map_bias, 0, 0.5f);
  INode* node = new INode();
  node->SetObjectRef(light);
  // Selectors 0 to 4 read the old-style block, 5 and 6 read the switches block, and a selector
  // outside that range gives 0. The non-zero values all differ, so a swapped mapping would fail.
  const LightCase cases[] = {{0, 11.0f},  {1, 1.0f}, {2, 2.0f}, {3, 3.0f}, {4, 4.0f},
                             {5, 0.125f}, {6, 0.5f}, {7, 0.0f}, {-1, 0.0f}};
  for (const LightCase& c : cases) {
    DefGenLightFloatParam p("light_value", node, c.which, 0, identityType2TypeFunc<float>());
    EXPECT_FLOAT_EQ(p.getFloat(0, 0), c.value) << "which " << c.which;
  }
  node->DeleteMe();
}

TEST(BlockParams, UnknownLightValueKeepsOneKeyWhenAnimated) {
  auto* light = static_cast<HostLight*>(CreateHostObject(LIGHT_CLASS_ID, Class_ID(OMNI_LIGHT_CLASS_ID, 0), u"Omni"));
  light->OldBlock()->SetKey(HostLight::omni_decay_radius, 0, 10.0f);
  light->OldBlock()->SetKey(HostLight::omni_decay_radius, ticksOf(1), 20.0f);
  INode* node = new INode();
  node->SetObjectRef(light);
  // Selector 7 names no light value, so even with the animation flag set there is nothing to
  // sample: one key valid forever is kept. The decay parameter beside it gets a key for each of
  // the three samples and reads 10 + 0.25 * 10 = 12.5.
  DefGenLightFloatParam unknown("shadowBias", node, 7, 1, identityType2TypeFunc<float>());
  DefGenLightFloatParam decay("decay_start", node, 0, 1, identityType2TypeFunc<float>());
  KeyframeHarness h;
  h.add(&unknown);
  h.add(&decay);
  h.frame(0, 1, 3);
  ASSERT_EQ(unknown.getKeyFrames().count(), 1);
  EXPECT_EQ(unknown.getKeyFrames()[0].validity, FOREVER);
  EXPECT_FLOAT_EQ(unknown.getFloat(0, 0.5), 0.0f);
  EXPECT_EQ(keyTimes(&decay).size(), 3u);
  EXPECT_FLOAT_EQ(decay.getFloat(0, 0.25), 12.5f);
  // A node whose object is not a light reads 0.
  INode* empty = new INode();
  DefGenLightFloatParam none("decay_start", empty, 0, 1, identityType2TypeFunc<float>());
  EXPECT_FLOAT_EQ(none.getFloat(0, 0), 0.0f);
  empty->DeleteMe();
  node->DeleteMe();
}

}  // namespace
