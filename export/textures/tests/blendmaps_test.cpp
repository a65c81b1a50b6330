// The mix, mask, composite, RGB tint and RGB multiply maps: parameters in order, the mix
// amount sampled only when it moves under motion blur, the mono mask, the composite's visible
// layers over the shared white mask, and map trees that are broken: a map that contains
// itself, missing sub-maps and masks. Golden dumps of a mix of a checker and a gradient ramp
// and of a three-layer composite.
#include <string>

#include "export/textures/tests/patterntest.h"
#include "plugins/sampledparams.h"

namespace {

using patterntest::PatternTest;
using TUtils::TeskPlugin;

class BlendMapTest : public PatternTest {};

TEST_F(BlendMapTest, MixAmountIsSampledOnlyWhenItMovesUnderMotionBlur) {
  struct Case {
    const char* what;
    int motionBlur;
    bool keyed, mixMap, mixMapOn;
    bool animated;
  };
  const Case cases[] = {
      {"animated amount, motion blur", 1, true, false, false, true},
      {"animated amount, no motion blur", 0, true, false, false, false},
      {"constant amount, motion blur", 1, false, false, false, false},
      {"mix map set but off", 1, false, true, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SceneExportState::motionBlur = c.motionBlur;
    PatternMap* mix = pattern(PATTERN_MIX_CLASS_ID, (u"Mix" + std::u16string(1, char16_t(u'0' + n++))).c_str());
    IParamBlock2* pb = mix->Block();
    if (c.keyed) {
      pb->SetKey(0, 0, 0.25f);
      pb->SetKey(0, 10 * GetTicksPerFrame(), 0.75f);
    } else {
      pb->SetValue(0, 0, 0.25f);
    }
    if (c.mixMap) setMap(mix, 8, leaf(u"Amount map"));
    pb->SetValue(11, 0, c.mixMapOn ? 1 : 0);
    TeskPlugin* p = exportTexmap(0, mix, flags);
    EXPECT_EQ(paramNames(p), "color1 color2 mix_map use_curve transition_lower transition_upper");
    TUtils::TeskPluginParameter* amount = p->getParam("mix_map");
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(amount->getType(0, 0.0), TUtils::kParamFloat) << "the amount, not a map";
    EXPECT_FLOAT_EQ(amount->getFloat(0, 0.0), 0.25f);
    auto* a = static_cast<AnimatedParameterInterface*>(amount->newInterface(AnimatedParameterInterface::kInterfaceID));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->isAnimated(), c.animated);
  }
}

TEST_F(BlendMapTest, MaskIsAMonoTextureWithAlphaFromIntensity) {
  PatternMap* mask = pattern(PATTERN_MASK_CLASS_ID, u"Cut");
  HostTexmap* tex = leaf(u"Tex");
  HostTexmap* m = leaf(u"Holes");
  setMap(mask, 0, tex);
  setMap(mask, 1, m);
  mask->Block()->SetValue(4, 0, 1);
  TeskPlugin* p = exportTexmap(0, mask, flags);
  EXPECT_EQ(paramNames(p), "texture mask invert_mask");
  EXPECT_EQ(nameOf(ref(p, "mask")), "Holes@tex_mono_0");
  EXPECT_EQ(value(ref(p, "mask"), "alpha_from_intensity"), "int 1");
  EXPECT_EQ(ref(p, "texture"), plugin("Tex@tex_1"));
  EXPECT_EQ(value(p, "invert_mask"), "int 1");
}

TEST_F(BlendMapTest, CompositeTakesItsVisibleLayersOverTheWhiteMask) {
  PatternMap* comp = pattern(PATTERN_COMPOSITE_CLASS_ID, u"Layers");
  IParamBlock2* pb = comp->Block();
  for (ParamID id : {1, 3, 5, 8, 9, 10}) pb->SetCount(id, 4);
  const char16_t* names[4] = {u"L0", u"L1", u"L2", u"L3"};
  for (int i = 0; i < 4; i++) {
    setMap(comp, 9, leaf(names[i]), i);
    pb->SetValue(1, 0, i == 1 ? 0 : 1, i);  // layer 1 hidden
    pb->SetValue(5, 0, i + 2, i);
    pb->SetValue(8, 0, 50.0f, i);
  }
  setMap(comp, 10, leaf(u"M0"), 0);
  pb->SetValue(3, 0, 1, 0);          // layer 0 masked
  setMap(comp, 10, leaf(u"M2"), 2);  // layer 2: a mask switched off
  pb->SetValue(3, 0, 1, 3);          // layer 3: the mask on but none set
  TeskPlugin* p = exportTexmap(0, comp, flags);
  EXPECT_EQ(paramNames(p), "textures blend_modes opacities masks");
  EXPECT_EQ(value(p, "textures"), "plugin list [\"L0@tex_1\", \"L2@tex_3\", \"L3@tex_4\"]");
  EXPECT_EQ(value(p, "masks"), "plugin list [\"M0@tex_2\", \"whiteMask\", \"whiteMask\"]");
  EXPECT_EQ(value(p, "blend_modes"), "int list [2, 4, 5]");
  EXPECT_EQ(value(p, "opacities"), "float list [0.5, 0.5, 0.5]");
  EXPECT_EQ(value("whiteMask", "texture"), "color (1 1 1)");
  // The shared mask is held, so it stays while no layer refers to it.
  EXPECT_EQ(factory().getPluginInfo(plugin("whiteMask"))->refCount, 1);
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0],
            "Composite map Layers: 1 layer(s) have their mask switched on but no mask (first layer 3); they are not "
            "masked");
  textest::expectGolden(dump(), "blend_composite.txt");
}

TEST_F(BlendMapTest, CompositeWithShortLayerTablesTakesTheDefaults) {
  PatternMap* comp = pattern(PATTERN_COMPOSITE_CLASS_ID, u"Short");
  comp->Block()->SetCount(9, 2);
  setMap(comp, 9, leaf(u"A"), 0);
  setMap(comp, 9, leaf(u"B"), 1);
  TeskPlugin* p = exportTexmap(0, comp, flags);
  EXPECT_EQ(value(p, "textures"), "plugin list [\"A@tex_1\", \"B@tex_2\"]");
  EXPECT_EQ(value(p, "opacities"), "float list [1, 1]");
  EXPECT_EQ(value(p, "masks"), "plugin list [\"whiteMask\", \"whiteMask\"]");
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0],
            "Composite map Short has 2 layers but some layer values only for 0; the missing values take their "
            "defaults");
}

TEST_F(BlendMapTest, RGBTintAndMultiplyTakeMapsOrConstants) {
  PatternMap* tint = pattern(PATTERN_RGB_TINT_CLASS_ID, u"Tint");
  TeskPlugin* t = exportTexmap(0, tint, flags);
  EXPECT_EQ(paramNames(t), "texture red green blue");
  EXPECT_EQ(value(t, "texture"), "plugin null");
  EXPECT_EQ(value(t, "green"), "color (0 1 0)");

  PatternMap* mul = pattern(PATTERN_RGB_MULTIPLY_CLASS_ID, u"Mul");
  mul->Block()->SetValue(1, 0, Color(0.5f, 0.5f, 0.5f));
  TeskPlugin* m = exportTexmap(0, mul, flags);
  EXPECT_EQ(paramNames(m), "color_a color_b alpha_mode");
  EXPECT_EQ(nameOf(ref(m, "color_a")), "Mul@tex_1_map1");
  EXPECT_EQ(value("Mul@tex_1_map2", "texture"), "color (0.5 0.5 0.5)");

  // A switched-on slot whose map fails gives an empty reference, not the constant.
  PatternMap* broken = pattern(PATTERN_RGB_MULTIPLY_CLASS_ID, u"Broken mul");
  setMap(broken, 2, leaf(u"Broken sub"));
  TeskPlugin* b = exportTexmap(0, broken, flags);
  EXPECT_EQ(value(b, "color_a"), "plugin null");
  EXPECT_EQ(plugin("Broken mul@tex_2_map1"), nullptr);
}

// A translator that meets its own map again: the tree of a map that contains itself.
TeskPlugin* selfContaining(TexExportContext* ctx) {
  TeskPlugin* inner = translateSubMap(*ctx, ctx->texmap);
  bool existed = false;
  TeskPlugin* p = PluginManagerUtils::global().newPlugin(ctx->pluginName, "TexMix", existed, {.replace = false});
  if (p && !existed) setColorOrTexture(p, "color1", inner, Color(0.2f, 0.3f, 0.4f));
  return p;
}

TEST_F(BlendMapTest, AMapThatContainsItselfEndsWithAWarning) {
  // The host refuses a reference loop, so a mix cannot hold a mask that holds the mix.
  PatternMap* mix = pattern(PATTERN_MIX_CLASS_ID, u"Loop");
  PatternMap* mask = pattern(PATTERN_MASK_CLASS_ID, u"Inner");
  setMap(mix, 6, mask);
  setMap(mask, 0, mix);
  EXPECT_EQ(mask->Block()->GetTexmap(0), nullptr);
  // A map whose translation meets the map again (as a host that allowed the loop would give)
  // stops there: the inner use gives no texture, and the slot takes its constant.
  const Class_ID selfClass(0x2f567899, 0x90d5ea4);
  registerTexmapTranslator(selfClass, selfContaining);
  HostTexmap* self = map(selfClass, u"Self");
  TeskPlugin* p = exportTexmap(0, self, flags);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(value(p, "color1"), "color (0.200000003 0.300000012 0.400000006)");
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0], "Texture Self contains itself; the inner use gives no texture");
  // Met again outside its own tree, the map translates as before.
  EXPECT_EQ(exportTexmap(0, self, flags), p);
}

TEST_F(BlendMapTest, MixOfACheckerAndAGradientRamp) {
  PatternMap* checker = pattern(PATTERN_CHECKER_CLASS_ID, u"Floor checks");
  checker->Block()->SetValue(2, 0, Color(0.9f, 0.9f, 0.8f));
  auto* ramp = static_cast<GradientRampMap*>(pattern(PATTERN_GRADIENT_RAMP_CLASS_ID, u"Sky ramp"));
  IParamBlock2* k = ramp->Keys();
  k->SetCount(GradientRamp::key_position, 3);
  k->SetCount(GradientRamp::key_color, 3);
  const float pos[3] = {0.0f, 0.5f, 1.0f};
  for (int i = 0; i < 3; i++) {
    k->SetValue(GradientRamp::key_position, 0, pos[i], i);
    k->SetValue(GradientRamp::key_color, 0, Color(0.1f * float(i), 0.2f, 0.8f), i);
  }
  k->SetValue(GradientRamp::interpolation, 0, 1.0f);
  PatternMap* mix = pattern(PATTERN_MIX_CLASS_ID, u"Blend");
  setMap(mix, 6, checker);
  setMap(mix, 7, ramp);
  mix->Block()->SetValue(0, 0, 0.4f);
  static_cast<StdTexoutGen*>(mix->Output())->Block()->SetValue(StdTexoutGen::rgb_level, 0, 1.5f);
  TeskPlugin* p = exportTexmap(0, mix, flags);
  // The mix takes its output's level itself.
  EXPECT_EQ(typeOfPlugin(p), "TexMix");
  EXPECT_EQ(value(p, "color_mult"), "acolor (1.5 1.5 1.5 1)");
  textest::expectGolden(dump(), "blend_mix_checker_ramp.txt");
}

}  // namespace
