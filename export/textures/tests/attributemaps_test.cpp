// The user-attribute, hair-information and curvature maps: colour and float slots, the
// attribute text, and the scalar map's colour wrapper.
#include <string>

#include "export/textures/tests/maptest.h"

namespace {

using maptest::MapTest;
using TUtils::TeskPlugin;

class AttributeMapTest : public MapTest {};

TEST_F(AttributeMapTest, UserColorDefaultIsACombinationOnlyForAPositiveAmountOfAnOnMap) {
  // One map shared by the rows. Just the first row exports it, after its own map, which is why it
  // is numbered tex_1 although it was created first.
  HostTexmap* tint = leaf(u"Tint");
  struct Case {
    const char16_t* name;
    float amount;
    int on;
    bool withMap;
    std::string expected;
  } cases[] = {
      {u"Half", 50.0f, 1, true, "plugin \"Half@tex_0_default_color_combine\""},
      {u"Zero", 0.0f, 1, true, "color (0.25 0.5 0.75)"},
      {u"Negative", -10.0f, 1, true, "color (0.25 0.5 0.75)"},
      {u"Off", 100.0f, 0, true, "color (0.25 0.5 0.75)"},
      {u"Empty", 100.0f, 1, false, "color (0.25 0.5 0.75)"},
  };
  // Each row differs from "Half" in what should suppress the combination: amount 0, a negative
  // amount, the switch off, or no map. Those rows must fall back to the plain colour.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(MSTR(c.name).ToUTF8()));
    DescribedMap* m = described(TK_USER_COLOR_CLASS_ID, c.name);
    IParamBlock2* pb = block(m);
    pb->SetValue(TkUserColor::default_color, 0, Color(0.25f, 0.5f, 0.75f));
    pb->SetValue(TkUserColor::default_map, 0, c.withMap ? static_cast<Texmap*>(tint) : nullptr);
    pb->SetValue(TkUserColor::default_map_on, 0, c.on);
    pb->SetValue(TkUserColor::default_amount, 0, c.amount);
    TeskPlugin* p = exportTexmap(0, m, flags);
    EXPECT_EQ(value(p, "default_color"), c.expected);
    // No attribute text: no "user_attribute".
    EXPECT_EQ(paramNames(p), "default_color");
  }
  // The amount is a percentage: 50 becomes a multiplier of 0.5.
  EXPECT_EQ(value("Half@tex_0_default_color_combine", "texture_multiplier"), "float 0.5");
  EXPECT_EQ(ref(plugin("Half@tex_0_default_color_combine"), "texture"), plugin("Tint@tex_1"));
}

// A scalar map is exported as two plugins: the scalar itself and a TexFloatToColor on top, named
// with "_mono". The dispatcher hands out the converter, and the scalar is reached through its
// "input".
TEST_F(AttributeMapTest, UserScalarIsWrappedOnceAndCarriesItsAttribute) {
  DescribedMap* m = described(TK_USER_SCALAR_CLASS_ID, u"Weight");
  block(m)->SetValue(TkUserScalar::default_value, 0, 0.25f);
  // The last letter is outside ASCII, so the expected text below holds its two UTF-8 bytes, C3 84.
  block(m)->SetValue(TkUserScalar::attribute, 0, u"wear_Ä");
  TeskPlugin* first = exportTexmap(0, m, flags);
  EXPECT_EQ(nameOf(first), "Weight@tex_0_mono");
  EXPECT_EQ(typeOfPlugin(first), "TexFloatToColor");
  // Kept to compare by address after the second export: a parameter set again would be a different
  // object.
  TUtils::TeskPluginParameter* input = first->getParam("input");
  TeskPlugin* scalar = ref(first, "input");
  EXPECT_EQ(nameOf(scalar), "Weight@tex_0");
  EXPECT_EQ(value(scalar, "default_value"), "float 0.25");
  EXPECT_EQ(value(scalar, "user_attribute"), "string \"wear_\xC3\x84\"");
  EXPECT_EQ(exportTexmap(0, m, flags), first);
  EXPECT_EQ(first->getParam("input"), input);  // set once
}

TEST_F(AttributeMapTest, HairInfoAndCurvatureValues) {
  DescribedMap* hair = described(TK_HAIR_INFO_CLASS_ID, u"Hair");
  IParamBlock2* pb = block(hair);
  pb->SetValue(TkHairInfo::output, 0, 3);
  pb->SetValue(TkHairInfo::seed_offset, 0, 7);
  pb->SetValue(TkHairInfo::color_a_map, 0, static_cast<Texmap*>(leaf(u"Roots")));
  pb->SetValue(TkHairInfo::color_a_amount, 0, 80.0f);
  pb->SetValue(TkHairInfo::bias, 0, 0.375f);
  pb->SetValue(TkHairInfo::bias_map, 0, static_cast<Texmap*>(leaf(u"Bias map")));
  // The bias map is present but switched off, so the plain 0.375 must be written.
  pb->SetValue(TkHairInfo::bias_map_on, 0, 0);
  TeskPlugin* p = exportTexmap(0, hair, flags);
  EXPECT_EQ(paramNames(p), "output seed_offset color_a color_b bias");
  EXPECT_EQ(value(p, "color_a"), "plugin \"Hair@tex_0_color_a_combine\"");
  EXPECT_EQ(value(p, "color_b"), "color (1 1 1)");
  EXPECT_EQ(value(p, "bias"), "float 0.375");  // its map is off

  // The bias map on: a clamped float combination of its mono texture.
  DescribedMap* biased = described(TK_HAIR_INFO_CLASS_ID, u"Biased");
  // bias_map_on is not set here, yet a combination is expected, so the switch is on by default.
  block(biased)->SetValue(TkHairInfo::bias_map, 0, static_cast<Texmap*>(leaf(u"Bias map")));
  block(biased)->SetValue(TkHairInfo::bias_amount, 0, 50.0f);
  TeskPlugin* b = exportTexmap(0, biased, flags);
  TeskPlugin* combine = ref(b, "bias");
  // Number 2, because Hair and Roots took 0 and 1; Hair's switched-off bias map was not exported
  // and used up no number.
  EXPECT_EQ(nameOf(combine), "Biased@tex_2_bias_combine");
  EXPECT_EQ(value(combine, "texture_clamp"), "int 1");
  EXPECT_EQ(value(combine, "texture_multiplier"), "float 0.5");

  DescribedMap* curvature = described(TK_CURVATURE_CLASS_ID, u"Curves");
  block(curvature)->SetValue(TkCurvature::subdivs, 0, 16);
  block(curvature)->SetValue(TkCurvature::scale, 0, 4.0f);
  TeskPlugin* c = exportTexmap(0, curvature, flags);
  // The parameters left at their defaults are written too, in this order.
  EXPECT_EQ(paramNames(c), "subdivs sample_spread out_color_min out_color_max scale");
  EXPECT_EQ(value(c, "subdivs"), "int 16");
  EXPECT_EQ(value(c, "scale"), "float 4");
  // The dump covers the three maps together, so adding or reordering exports above changes the
  // numbers in the golden file.
  textest::expectGolden(dump(), "attribute_maps.txt");
}

}  // namespace
