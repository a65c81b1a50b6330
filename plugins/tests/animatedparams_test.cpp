// Animated int, float and colour parameters read from host nodes, parameter blocks and a
// fluid-simulation source, sampled through the key-frame harness.
#include <vector>

#include <gtest/gtest.h>

#include "platform/maxsdk/max.h"
#include "plugins/animatedparams.h"
#include "plugins/blockparams.h"
#include "plugins/tests/keyframe_harness.h"

namespace {

using namespace keyframetest;

// Checks how animated parameters turn host values into ints, floats and colours, both read
// directly and blended between samples. A test wraps a node, a parameter block or a scripted
// source in a parameter; where animation matters it registers the parameter with KeyframeHarness,
// takes samples, and then asks for values between them. Key counts are checked next to the values,
// because runs of equal samples collapse. Host nodes and blocks are released through DeleteMe, by
// the test itself or through the fixture's owner object.
struct VisibilityCase {
  float visibility;
  int asInt;
  float asFloat;
};

TEST(AnimatedParams, VisibilityThresholds) {
  // The int flag turns on between 1e-6, which still gives 0, and 2e-6, which gives 1. The float is
  // clamped to 0..1 instead: -0.2 reads as 0 and 1.3 as 1, while 1e-6 passes unchanged.
  const VisibilityCase cases[] = {
      {0.5f, 1, 0.5f},   {-0.2f, 0, 0.0f},  {1.3f, 1, 1.0f}, {0.0f, 0, 0.0f},
      {1e-6f, 0, 1e-6f}, {2e-6f, 1, 2e-6f}, {1.0f, 1, 1.0f},
  };
  for (const VisibilityCase& c : cases) {
    INode* node = new INode();
    node->SetVisibility(0, c.visibility);
    NodeVisibilityIntParam asInt("visibility", node);
    NodeVisibilityFloatParam asFloat("visibility", node, 0, identityType2TypeFunc<float>());
    // The flag reports itself animated even on a node without keys; the float, built with 0 as its
    // third argument, does not.
    EXPECT_TRUE(asInt.isAnimated());
    EXPECT_FALSE(asFloat.isAnimated());
    EXPECT_EQ(asInt.getInt(0, 0), c.asInt) << c.visibility;
    EXPECT_FLOAT_EQ(asFloat.getFloat(0, 0), c.asFloat) << c.visibility;
    EXPECT_EQ(asInt.getType(0, 0), TUtils::kParamInt);
    EXPECT_EQ(asFloat.getType(0, 0), TUtils::kParamFloat);
    node->DeleteMe();
  }
}

TEST(AnimatedParams, InheritedVisibilityCombinesTheParent) {
  INode* parent = new INode();
  INode* child = new INode();
  parent->AttachChild(child);
  parent->SetVisibility(0, 0.5f);
  child->SetVisibility(0, 0.5f);
  child->SetInheritVisibility(TRUE);
  NodeVisibilityFloatParam inherited("visibility", child, 1, identityType2TypeFunc<float>());
  // The parent's 0.5 times the child's own 0.5 gives 0.25; without inheritance the child's 0.5
  // stands alone.
  EXPECT_FLOAT_EQ(inherited.getFloat(0, 0), 0.25f);
  child->SetInheritVisibility(FALSE);
  // A second parameter is built after the flag changes, so nothing here depends on whether an
  // existing one would notice the change.
  NodeVisibilityFloatParam own("visibility", child, 1, identityType2TypeFunc<float>());
  EXPECT_FLOAT_EQ(own.getFloat(0, 0), 0.5f);
  child->DeleteMe();
  parent->DeleteMe();
}

TEST(AnimatedParams, AnimatedVisibilityFlagTruncatesBetweenKeys) {
  INode* node = new INode();
  node->SetVisibilityKey(0, 1.0f);
  node->SetVisibilityKey(ticksOf(1), 0.0f);
  NodeVisibilityIntParam flag("visibility", node);
  NodeVisibilityFloatParam amount("visibility", node, 1, identityType2TypeFunc<float>());
  KeyframeHarness h;
  h.add(&flag);
  h.add(&amount);
  // Three samples over frames 0 to 1 fall at 0, 0.5 and 1.
  h.frame(0, 1, 3);
  // Host visibility 1, 0.5, 0 gives the flags 1, 1, 0.
  EXPECT_EQ(keyTimes(&flag).size(), 3u);
  EXPECT_EQ(flag.getInt(0, 0.25), 1);
  // Halfway between flag 1 at 0.5 and flag 0 at 1 the blend is 0.5, which truncates to 0. At 0.25
  // both neighbours are 1, so the flag holds.
  EXPECT_EQ(flag.getInt(0, 0.75), 0);
  EXPECT_EQ(flag.getInt(0, 1), 0);
  EXPECT_FLOAT_EQ(amount.getFloat(0, 0.75), 0.25f);
  node->DeleteMe();
}

TEST(AnimatedParams, IntBlendTruncates) {
  KeyframeHarness h;
  HostScript script;
  ScriptedIntParam p(script, true);
  h.add(&p);
  // The script must be set before each sample call, since that call reads it.
  script.values = {0};
  h.sample(0);
  script.values = {1};
  h.sample(1);
  // The blend is 0.999 and still truncates to 0; the new value appears only at its own key.
  EXPECT_EQ(p.getInt(0, 0.999), 0);
  EXPECT_EQ(p.getInt(0, 1), 1);
  EXPECT_EQ(p.interpolate(1, 0, 0.5), 0);
  EXPECT_EQ(p.interpolate(0, 1, 0.5), 0);
  // -4 + 0.25 * 8 is exactly -2, whereas the next case reaches 19.5 and drops to 19 where rounding
  // would give 20.
  EXPECT_EQ(p.interpolate(-4, 4, 0.25), -2);
  EXPECT_EQ(p.interpolate(10, 20, 0.95), 19);
}

TEST(AnimatedParams, FloatGetIntTruncatesTowardZero) {
  KeyframeHarness h;
  HostScript script;
  ScriptedFloatParam p(script, true);
  h.add(&p);
  script.values = {-2.0f};
  h.sample(0);
  script.values = {-3.0f};
  h.sample(1);
  EXPECT_FLOAT_EQ(p.getFloat(0, 0.7), -2.7f);
  // -2 blended 0.7 of the way to -3 is -2.7. Truncation gives -2; a floor would give -3.
  EXPECT_EQ(p.getInt(0, 0.7), -2);
}

// A fluid object that answers every float with value and records the reads.
class FakeFluid : public ZovariParamReader {
 public:
  float readFloat(const MCHAR* key, double ticks, int element) override {
    keys.push_back(key);
    times.push_back(ticks);
    // Latches: one read with another element leaves it false for good.
    elementZero = elementZero && element == 0;
    return value;
  }
  int readInt(const MCHAR*, double, int) override { return 0; }
  Color readColor(const MCHAR*, double, int) override { return Color(0.0f, 0.0f, 0.0f); }
  Texmap* readTexmap(const MCHAR*, double, int) override { return nullptr; }
  INode* readNode(const MCHAR*, double, int) override { return nullptr; }
  int readCount(const MCHAR*) override { return 0; }
  int readInt(const char*, double, int) override { return 0; }
  // The narrow-key overload records nothing, so a parameter reading through it would fail the
  // count of recorded times.
  float readFloat(const char*, double, int) override { return 0.0f; }
  Color readColor(const char*, double, int) override { return Color(0.0f, 0.0f, 0.0f); }
  ZovString readString(const char*, double, int) override { return ZovString(); }
  INode* readNode(const char*, double, int) override { return nullptr; }
  int readCount(const char*) override { return 0; }
  float value = 2.0f;
  std::vector<const MCHAR*> keys;
  std::vector<double> times;
  bool elementZero = true;
};

TEST(AnimatedParams, FluidFloatSamplesEveryTimeAndCollapsesEqualRuns) {
  FakeFluid fluid;
  const MCHAR* key = u"play_speed";
  DefZovAnimFloatParam p("play_speed", key, &fluid, 0.5f);
  EXPECT_TRUE(p.isAnimated());
  KeyframeHarness h;
  h.add(&p);
  h.frame(0, 1, 3);
  ASSERT_EQ(fluid.times.size(), 3u);
  EXPECT_DOUBLE_EQ(fluid.times[1], 0.5 * GetTicksPerFrame());  // ticks, not frames
  // Compares addresses, not text: the parameter has to pass on the very pointer it was given.
  EXPECT_EQ(fluid.keys[0], key);
  EXPECT_TRUE(fluid.elementZero);
  std::vector<double> times = keyTimes(&p);
  // Three equal samples keep only the first and last key of the run, so the middle one at 0.5 is
  // gone.
  ASSERT_EQ(times.size(), 2u);
  EXPECT_DOUBLE_EQ(times[0], 0.0);
  EXPECT_DOUBLE_EQ(times[1], 1.0);
  // The source answers 2.0 and the last constructor argument 0.5 scales it to 1.0.
  EXPECT_FLOAT_EQ(p.getFloat(0, 0.5), 1.0f);
  // Its validity is the instant read.
  EXPECT_EQ(p.getKeyFrames()[1].validity, Interval(ticksOf(1), ticksOf(1)));
}

ParamBlockDesc2* colorDesc() {
  // Built once and shared by the tests that use the block, so a test must not alter the
  // descriptor.
  static ParamBlockDesc2* d = [] {
    ParamBlockDesc2* desc = NewHostBlockDesc(0, u"sampled_colors");
    desc->AddParam(1, u"color", TYPE_RGBA, P_ANIMATABLE).Default(Color(0.5f, 0.25f, 1.0f));
    desc->AddParam(2, u"multiplier", TYPE_FLOAT, P_ANIMATABLE).Default(2.0f);
    desc->AddParam(3, u"colors", TYPE_RGBA_TAB, P_ANIMATABLE).TabSize(2);
    return desc;
  }();
  return d;
}

struct ColorBlock : ::testing::Test {
  HostObject<ReferenceTarget>* owner = nullptr;
  IParamBlock2* pb = nullptr;
  // Runs before each test, so keys set on the block in one test do not reach the next.
  void SetUp() override {
    owner = new HostObject<ReferenceTarget>(REF_TARGET_CLASS_ID, Class_ID(0x5a3, 0x1));
    pb = owner->AddParamBlock(colorDesc());
  }
  void TearDown() override { owner->DeleteMe(); }
};

using AnimatedParamsBlock = ColorBlock;

void expectColor(const TUtils::Color& c, float r, float g, float b) {
  EXPECT_FLOAT_EQ(c.r, r);
  EXPECT_FLOAT_EQ(c.g, g);
  EXPECT_FLOAT_EQ(c.b, b);
}

TEST_F(AnimatedParamsBlock, BlockColourWithAlphaOne) {
  AnimatedPBlockColor p("diffuse", 0, pb, 1, 0, identityType2TypeFunc<TUtils::Color>());
  expectColor(p.getColor(0, 0), 0.5f, 0.25f, 1.0f);
  TUtils::AColor a = p.getAColor(0, 0);
  EXPECT_FLOAT_EQ(a.a, 1.0f);
  EXPECT_FLOAT_EQ(a.g, 0.25f);
  EXPECT_EQ(p.getType(0, 0), TUtils::kParamColor);
}

TEST_F(AnimatedParamsBlock, AnimatedBlockColourAtTabIndex) {
  // Keys go to tab element 1 alone, so reading element 0 by mistake would not give the blended
  // colour expected below.
  pb->SetKey(3, 0, Color(0.0f, 0.0f, 0.0f), 1);
  pb->SetKey(3, ticksOf(1), Color(1.0f, 0.5f, 0.0f), 1);
  AnimatedPBlockColor p("colors", 1, pb, 3, 1, identityType2TypeFunc<TUtils::Color>());
  KeyframeHarness h;
  h.add(&p);
  h.frame(0, 1, 2);
  EXPECT_EQ(keyTimes(&p).size(), 2u);
  // The midpoint of (0, 0, 0) and (1, 0.5, 0).
  expectColor(p.getColor(0, 0.5), 0.5f, 0.25f, 0.0f);
  EXPECT_FLOAT_EQ(p.getAColor(0, 0.5).a, 1.0f);
}

TEST_F(AnimatedParamsBlock, LightMaterialColourTimesMultiplier) {
  LightMtlMultColorParam p("color", pb, 1, 2, 1);
  // The default (0.5, 0.25, 1) times the default multiplier 2; blue reaches 2, so the product is
  // not clamped to 1.
  expectColor(p.getColor(0, 0), 1.0f, 0.5f, 2.0f);
  EXPECT_FLOAT_EQ(p.getAColor(0, 0).a, 1.0f);
  // Both reads narrow the validity: an animated multiplier takes keys.
  pb->SetKey(2, 0, 1.0f);
  pb->SetKey(2, ticksOf(2), 3.0f);
  LightMtlMultColorParam q("color", pb, 1, 2, 1);
  KeyframeHarness h;
  h.add(&q);
  h.frame(0, 2, 3);
  // Frames 0, 1 and 2 see multipliers 1, 2 and 3. The products differ, so no key collapses
  // although the colour itself is constant.
  EXPECT_EQ(keyTimes(&q).size(), 3u);
  expectColor(q.getColor(0, 1), 1.0f, 0.5f, 2.0f);
}

TEST(AnimatedParams, OldStyleBlockColourThroughItsConverter) {
  ParamBlockDescID layout[] = {{TYPE_RGBA, nullptr, TRUE, 0}, {TYPE_RGBA, nullptr, TRUE, 1}};
  IParamBlock* pb = CreateParameterBlock(layout, 2);
  // The colour goes into entry 1, the index both parameters below read.
  pb->SetValue(1, 0, Color(0.2f, 0.4f, 0.6f));
  AnimatedPBlock1Color plain("color", 0, pb, 1, identityType2TypeFunc<TUtils::Color>());
  expectColor(plain.getColor(0, 0), 0.2f, 0.4f, 0.6f);
  EXPECT_FLOAT_EQ(plain.getAColor(0, 0).a, 1.0f);
  AnimatedPBlock1Color complement("transparency", 0, pb, 1, WhiteComplColor2ColorFunc::instance());
  // The converter subtracts each channel from 1, so 0.2, 0.4, 0.6 become 0.8, 0.6, 0.4.
  expectColor(complement.getColor(0, 0), 0.8f, 0.6f, 0.4f);
  pb->DeleteMe();
}

}  // namespace
