// The colour correction and ColorCorrect maps: conversions, sections made only when switched
// on, texture-driven values, and which map keeps its parent's name suffix. A golden dump of a
// ColorCorrect map with every section on.
#include <string>

#include "export/textures/tests/patterntest.h"

namespace {

using patterntest::PatternTest;
using TUtils::TeskPlugin;

// Builds maps in memory, writes their parameter blocks by numeric id at time 0, runs them through
// exportTexmap and compares the resulting plugins as printed text. Parameter names are compared as
// one string, so a reordered, added or dropped parameter fails a test. Values and sub-maps are set
// before the export that reads them, and plugins behind a reference are looked up by name.
class ColorCorrectTest : public PatternTest {};

TEST_F(ColorCorrectTest, ColorCorrectionConvertsItsValues) {
  PatternMap* cc = pattern(PATTERN_COLOR_CORRECTION_CLASS_ID, u"Grade");
  IParamBlock2* pb = cc->Block();
  // These three percentages end up in one colour: 100, 50 and 0 become (1 0.5 0) in
  // adv_rgb_brightness.
  pb->SetValue(8, 0, 50.0f);    // saturation
  pb->SetValue(13, 0, 100.0f);  // contrast
  pb->SetValue(19, 0, 100.0f);
  pb->SetValue(20, 0, 50.0f);
  pb->SetValue(21, 0, 0.0f);
  pb->SetValue(7, 0, 12.0f);
  TeskPlugin* p = exportTexmap(0, cc, flags);
  EXPECT_EQ(paramNames(p),
            "texture_map rewire_red rewire_green rewire_blue rewire_alpha hue_shift saturation hue_tint tint_strength "
            "brightness contrast lightness_mode adv_exposure_mode adv_brightness adv_contrast adv_base adv_offset "
            "adv_use_red adv_use_green adv_use_blue adv_rgb_brightness adv_rgb_contrast adv_rgb_base adv_rgb_offset "
            "adv_printer_lights_per");
  EXPECT_EQ(value(p, "texture_map"), "acolor (0.5 0.5 0.5 1)");
  EXPECT_EQ(value(p, "saturation"), "float 0.5");
  EXPECT_EQ(value(p, "contrast"), "float 2");
  EXPECT_EQ(value(p, "hue_shift"), "float 12");
  EXPECT_EQ(value(p, "adv_rgb_brightness"), "color (1 0.5 0)");
  EXPECT_EQ(value(p, "rewire_blue"), "int 2");

  PatternMap* flat = pattern(PATTERN_COLOR_CORRECTION_CLASS_ID, u"Flat");
  // Together with 100 giving 2 above, this fits 1 + value / 100; scaling alone would give 0 here.
  EXPECT_EQ(value(exportTexmap(0, flat, flags), "contrast"), "float 1") << "contrast 0 gives 1";
}

TEST_F(ColorCorrectTest, ColorCorrectMakesOnlyTheSectionsSwitchedOn) {
  PatternMap* off = pattern(PATTERN_COLORCORRECT_CLASS_ID, u"Off");
  TeskPlugin* p = exportTexmap(0, off, flags);
  EXPECT_EQ(paramNames(p), "source_color");
  EXPECT_EQ(value(p, "source_color"), "acolor (0.5 0.5 0.5 1)");

  PatternMap* hsv = pattern(PATTERN_COLORCORRECT_CLASS_ID, u"HSV");
  hsv->Block()->SetValue(65, 0, 1);
  // The same 80 in both ids shows two treatments: the hue gain arrives unscaled, the saturation
  // gain is multiplied by 0.01. Dividing by 100 would round to 0.800000012 and fail the exact
  // text.
  hsv->Block()->SetValue(3, 0, 80.0f);
  hsv->Block()->SetValue(5, 0, 80.0f);
  TeskPlugin* h = exportTexmap(0, hsv, flags);
  EXPECT_EQ(paramNames(h),
            "source_color hsv_on hsv_hue_offset hsv_hue_gain hsv_saturation_offset hsv_saturation_gain "
            "hsv_value_offset hsv_value_gain");
  EXPECT_EQ(value(h, "hsv_hue_gain"), "float 80");
  EXPECT_EQ(value(h, "hsv_saturation_gain"), "float 0.799999952");  // 80 x 0.01 in float
}

TEST_F(ColorCorrectTest, SuffixesAndTextureDrivenValues) {
  // The colour correction map's map keeps the parent's suffix, the ColorCorrect map's has none:
  // seen on a renderer normal map, whose name takes the suffix.
  DescribedMap* normal = described(TK_NORMAL_MAP_CLASS_ID, u"N");
  PatternMap* cc = pattern(PATTERN_COLOR_CORRECTION_CLASS_ID, u"CC");
  setMap(cc, 1, normal);
  exportTexmap(0, cc, flags, "bump");
  EXPECT_STREQ(findTextureName(normal, false), "N@tex_1_bump");
  DescribedMap* normal2 = described(TK_NORMAL_MAP_CLASS_ID, u"N2");
  PatternMap* ct = pattern(PATTERN_COLORCORRECT_CLASS_ID, u"CT");
  setMap(ct, 21, normal2);
  // Numbers run on across exports: the first pair took 0 and 1, this map takes 2 and its sub-map
  // 3, so another export placed earlier would change the expected name.
  exportTexmap(0, ct, flags, "bump");
  EXPECT_STREQ(findTextureName(normal2, false), "N2@tex_3");

  PatternMap* red = pattern(PATTERN_COLORCORRECT_CLASS_ID, u"Red");
  red->Block()->SetValue(66, 0, 1);
  setMap(red, 32, leaf(u"Offsets"));
  // The number stays in use beside the map: the converter carries it as its own value, with the
  // texture wired to color_texture.
  red->Block()->SetValue(8, 0, 20.0f);
  TeskPlugin* r = exportTexmap(0, red, flags);
  const std::string base = findTextureName(red, false);
  TeskPlugin* converter = ref(r, "red_offset");
  EXPECT_EQ(nameOf(converter), base + "red_offset_combine");
  EXPECT_EQ(typeOfPlugin(converter), "ColorTextureToMono");
  EXPECT_EQ(value(converter, "value"), "float 0.199999988");  // 20 x 0.01 in float
  // Mono textures are numbered on their own, so this one gets 0 although the exports above had
  // reached 3.
  EXPECT_EQ(ref(converter, "color_texture"), plugin("Offsets@tex_mono_0"));
}

TEST_F(ColorCorrectTest, ColorCorrectWithEverySection) {
  PatternMap* all = pattern(PATTERN_COLORCORRECT_CLASS_ID, u"Every section");
  IParamBlock2* pb = all->Block();
  for (ParamID id : {63, 64, 65, 66, 67}) pb->SetValue(id, 0, 1);
  pb->SetValue(20, 0, Color(0.8f, 0.6f, 0.4f));
  setMap(all, 21, leaf(u"Photo"));
  setMap(all, 29, leaf(u"Hue gain"));
  pb->SetValue(39, 0, 2.2f);
  pb->SetValue(51, 0, 25.0f);
  // The comma operator runs the export first, drops its result and passes on the dump; the inner
  // parentheses keep the two from being read as separate arguments.
  textest::expectGolden((exportTexmap(0, all, flags), dump()), "colorcorrect_all_sections.txt");
}

}  // namespace
