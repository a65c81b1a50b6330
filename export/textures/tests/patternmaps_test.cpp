// The checker, falloff, gamma, randomising multi-sub, Forest Color and particle-diffuse maps:
// parameters in order, slots, the falloff's mix curve and its nested falloff, the gamma
// converters, the aligned multi-sub lists (a failed host read drops one entry, an allocation
// failure goes on up), and Forest Pack's version gate.
#include <cmath>
#include <string>

#include "export/textures/tests/patterntest.h"
#include "foundation/exceptions.h"
#include "platform/maxsdk/curvecontrol.h"

namespace {

using patterntest::PatternTest;
using TUtils::TeskPlugin;

// Sets parameters by number on a described map, exports it and compares the plugins it gets by
// name, type and text. The number in a name such as "B@tex_1" follows the order in which maps are
// first named, so adding, removing or reordering an export within a test changes the names it must
// expect.
class PatternMapTest : public PatternTest {};

TEST_F(PatternMapTest, CheckerTakesAMapOnlyWhenSetAndOnAndCarriesUVNoise) {
  PatternMap* checker = pattern(PATTERN_CHECKER_CLASS_ID, u"Board");
  IParamBlock2* pb = checker->Block();
  // These floats have no exact binary form and the dump writes nine digits, which is why 0.1 is
  // expected below as 0.100000001.
  pb->SetValue(1, 0, Color(0.1f, 0.2f, 0.3f));
  HostTexmap* a = leaf(u"A");
  HostTexmap* b = leaf(u"B");
  setMap(checker, 3, a);
  pb->SetValue(5, 0, 0);  // map 1 set but off
  setMap(checker, 4, b);
  // The cast is unchecked, so it relies on the checker having a StdUVGen as its generator.
  auto* gen = static_cast<StdUVGen*>(checker->GetTheUVGen());
  gen->SetFlag(StdUVGen::UV_NOISE, 1);
  gen->Block()->SetValue(StdUVGen::noise_level, 0, 3);
  gen->Block()->SetValue(StdUVGen::noise_amt, 0, 0.5f);
  TeskPlugin* p = exportTexmap(0, checker, flags);
  EXPECT_EQ(typeOfPlugin(p), "TexChecker");
  EXPECT_EQ(paramNames(p),
            "uvwgen nouvw_color black_color white_color uv_noise_on uv_noise_animate uv_noise_amount uv_noise_size "
            "un_noise_phase uv_noise_levels");
  EXPECT_EQ(typeOfPlugin(ref(p, "uvwgen")), "UVWGenChannel");
  EXPECT_EQ(value(p, "nouvw_color"), "acolor (0 0 0 0)");
  EXPECT_EQ(value(p, "black_color"), "color (0.100000001 0.200000003 0.300000012)");
  // A map that is switched off must not be translated at all, so it has no name. That is also why
  // B gets number 1 straight after the checker's 0.
  EXPECT_EQ(findTextureName(a, false), nullptr);
  EXPECT_EQ(ref(p, "white_color"), plugin("B@tex_1"));
  EXPECT_EQ(value(p, "uv_noise_levels"), "float 3");
  EXPECT_EQ(value(p, "uv_noise_animate"), "int 0");
}

TEST_F(PatternMapTest, FalloffSlotsCurveAndNestedFalloff) {
  struct Case {
    const char* what;
    bool curve;
    float frontAmount;
    const char* params;
  };
  const Case cases[] = {
      {"no curve, front amount 0", false, 0.0f,
       "color1 color2 type direction_type fresnel_ior dist_extrapolate dist_near dist_far use_blend_input"},
      {"mix curve, front map at 50%", true, 50.0f,
       "color1 color2 type direction_type fresnel_ior dist_extrapolate dist_near dist_far use_blend_input "
       "blend_input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both resets are needed: the second case expects its names to start at tex_0 again, and
    // leftovers of the first case would shift them.
    endSceneExport();
    clearTextureNames();
    PatternMap* falloff = pattern(PATTERN_FALLOFF_CLASS_ID, c.curve ? u"Curved" : u"Edge");
    IParamBlock2* pb = falloff->Block();
    // The map comes with a mix curve at reference 3, so the case without one has to take it away.
    if (!c.curve) falloff->ReplaceReference(3, nullptr);
    pb->SetValue(0, 0, Color(1.0f, 0.0f, 0.0f));
    pb->SetValue(1, 0, c.frontAmount);
    setMap(falloff, 2, leaf(u"Front"));
    pb->SetValue(8, 0, 3);  // shadow/light
    TeskPlugin* p = exportTexmap(0, falloff, flags);
    // The two expected lists differ only in the final blend_input, which is written just when
    // there is a curve to feed it.
    EXPECT_EQ(paramNames(p), c.params);
    EXPECT_EQ(value(p, "use_blend_input"), c.curve ? "int 1" : "int 0");
    if (!c.curve) {
      EXPECT_EQ(value(p, "color1"), "color (1 0 0)") << "an amount of 0 keeps the colour";
      EXPECT_EQ(plugin("Edge@tex_0_subFalloff"), nullptr);
      EXPECT_TRUE(unsupported().empty()) << "no warning without a mix curve";
      continue;
    }
    TeskPlugin* combined = ref(p, "color1");
    EXPECT_EQ(nameOf(combined), "Curved@tex_0_map1_combined");
    EXPECT_EQ(value(combined, "texture_multiplier"), "float 0.5");
    TeskPlugin* curve = ref(p, "blend_input");
    EXPECT_EQ(nameOf(curve), "Curved@tex_0_mix_curve");
    EXPECT_EQ(paramNames(curve), "points types input_float");
    EXPECT_EQ(value(curve, "types"), "int list [0, 0]");
    TeskPlugin* inner = plugin("Curved@tex_0_subFalloff");
    ASSERT_NE(inner, nullptr);
    // The chain runs from the outer falloff's blend_input to the curve, and from the curve's
    // input_float to the nested falloff's blend_output. The nested one has use_blend_input at 0,
    // so it asks for no curve and the nesting ends after one level.
    EXPECT_EQ(value(curve, "input_float"), "plugin \"Curved@tex_0_subFalloff\":\"blend_output\"");
    EXPECT_EQ(value(inner, "use_blend_input"), "int 0");
    // Outer and nested falloff share the unsupported type, so a count of exactly 1 shows that it
    // is not reported twice.
    ASSERT_EQ(unsupported().size(), 1u);
    EXPECT_EQ(unsupported()[0], "Shadow/Light Falloff type") << "warned by the nested falloff only";
  }
}

// The switch turns the gamma into its reciprocal, so 2.2 becomes about 0.4545. A gamma of 0 stays
// 0 even when reversed, since its reciprocal would be infinite.
TEST_F(PatternMapTest, GammaConvertsByItsReverseSwitch) {
  struct Case {
    float gamma;
    int reverse;
    float expected;
  };
  const Case cases[] = {{2.2f, 0, 2.2f}, {2.2f, 1, 1.0f / 2.2f}, {0.0f, 1, 0.0f}};
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i);
    // Adds a single digit to make each name unique, which works for up to ten cases.
    const std::u16string name = u"G" + std::u16string(1, char16_t(u'0' + i++));
    PatternMap* g = pattern(PATTERN_GAMMA_CLASS_ID, name.c_str());
    g->Block()->SetValue(3, 0, c.gamma);
    g->Block()->SetValue(5, 0, c.reverse);
    TeskPlugin* p = exportTexmap(0, g, flags);
    // The export returns the converter, whose name is the map's own name with a suffix, so the two
    // names differ.
    EXPECT_EQ(nameOf(p), std::string(findTextureName(g, false)) + "_gamma");
    EXPECT_EQ(paramNames(p), "input multiplier color_space gamma");
    EXPECT_NEAR(p->getParam("gamma")->getFloat(0, 0.0), c.expected, 1e-5);
    EXPECT_EQ(value(p, "color_space"), "int 1");
    EXPECT_EQ(value(p, "input"), "acolor (0.5 0.5 0.5 1)");
  }
}

// Entry i of one list belongs to entry i of the other, so an entry that is skipped or fails must
// leave both. With entry 1 off, the values 10, 20, 30 become 10, 30 beside S0 and S2; dropping it
// from one list only would give S2 the value 20.
TEST_F(PatternMapTest, MultiSubListsStayAlignedAndAFailedReadDropsOneEntry) {
  PatternMap* multi = pattern(PATTERN_MULTIX_CLASS_ID, u"Multi");
  IParamBlock2* pb = multi->Block();
  pb->SetCount(0, 3);
  pb->SetCount(16, 3);
  pb->SetCount(17, 3);
  for (int i = 0; i < 3; i++) {
    setMap(multi, 0, leaf((u"S" + std::u16string(1, char16_t(u'0' + i))).c_str()), i);
    pb->SetValue(16, 0, i == 1 ? 0 : 1, i);
    pb->SetValue(17, 0, 10 * (i + 1), i);
  }
  TeskPlugin* p = exportTexmap(0, multi, flags);
  EXPECT_EQ(paramNames(p),
            "all_gamma all_hue all_sat rnd_gamma rnd_hue rnd_sat occ_gamma occ_hue occ_sat use_color def_color rnd_by "
            "rnd_seed probs_list textures_list");
  EXPECT_EQ(value(p, "probs_list"), "int list [10, 30]");
  // S2 has number 2 and not 3 because S1, being off, was never translated and used up no number.
  EXPECT_EQ(value(p, "textures_list"), "plugin list [\"S0@tex_1\", \"S2@tex_2\"]");

  // A host read that fails in one entry drops that entry alone, with a warning.
  PatternMap* failing = pattern(PATTERN_MULTIX_CLASS_ID, u"Failing");
  IParamBlock2* fb = failing->Block();
  fb->SetCount(0, 2);
  fb->SetCount(16, 2);
  fb->SetCount(17, 2);
  for (int i = 0; i < 2; i++) {
    setMap(failing, 0, leaf((u"F" + std::u16string(1, char16_t(u'0' + i))).c_str()), i);
    fb->SetValue(16, 0, 1, i);
  }
  // Every read of this table throws, so both entries fail, each with its own warning, and the
  // plugin is still made with an empty list.
  fb->SetThrowOnRead(17);
  TeskPlugin* f = exportTexmap(0, failing, flags);
  EXPECT_EQ(value(f, "textures_list"), "plugin list []");
  ASSERT_EQ(warnings().size(), 2u);
  EXPECT_EQ(warnings()[0],
            "Multi-sub map Failing: entry 0 could not be read (Parameter block read failed) and is left out");

  // An allocation failure of a sub-map's translation is not the host's: it goes on up.
  PatternMap* throwing = pattern(PATTERN_MULTIX_CLASS_ID, u"Throwing owner");
  throwing->Block()->SetCount(0, 1);
  throwing->Block()->SetCount(16, 1);
  throwing->Block()->SetValue(16, 0, 1, 0);
  setMap(throwing, 0, leaf(u"Throwing child"), 0);
  // Only read failures of the host are turned into a dropped entry and a warning; this exception
  // type has to pass through the same loop untouched.
  EXPECT_THROW(exportTexmap(0, throwing, flags), TUtils::ExceptionMsg);
}

// Below version 512 the map is not translated itself: the export returns the default map's plugin,
// or a constant colour if there is none, and reports it once. From 512 on it becomes a plugin with
// aligned lists. The cases at 511 and 512 pin the limit on both sides.
TEST_F(PatternMapTest, ForestColorFollowsTheForestPackVersion) {
  struct Case {
    const char* what;
    int version;  // -1: no Forest Pack
    bool defaultMap;
    const char* result;  // name of the plugin returned
  };
  const Case cases[] = {
      {"no Forest Pack, no default map", -1, false, "Forest0@tex_0_fp_const_color_100"},
      {"an old version, a default map", 511, true, "Default@tex_1"},
      {"version 512", 512, false, "Forest2@tex_0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    endSceneExport();
    clearTextureNames();
    // Each old-version case leaves one message, so without this the next case would count two, or
    // one where it expects none.
    unsupported().clear();
    // The version is captured by value, so the query does not depend on the loop variable after
    // this round.
    setForestPackVersionQuery([v = c.version] { return v; });
    // The index comes from the element's address, so c has to stay a reference into cases; a copy
    // would give a meaningless difference.
    const std::u16string name = u"Forest" + std::u16string(1, char16_t(u'0' + (&c - cases)));
    PatternMap* forest = pattern(PATTERN_FOREST_COLOR_CLASS_ID, name.c_str());
    IParamBlock2* pb = forest->Block();
    pb->SetValue(2, 0, Color(0.2f, 0.4f, 0.6f));
    if (c.defaultMap) setMap(forest, 1, leaf(u"Default"));
    for (ParamID id : {3, 4, 5, 6}) pb->SetCount(id, 3);
    for (int i = 0; i < 3; i++) {
      pb->SetValue(4, 0, 1, i);
      pb->SetValue(5, 0, Color(float(i), 0, 0), i);
      // Each entry gets its own red value and weight, so a swapped or shifted entry shows up in
      // the expected lists.
      pb->SetValue(6, 0, 0.25f * float(i + 1), i);
    }
    setMap(forest, 3, leaf(u"E0"), 0);
    // Entry 2 is left without a map on purpose: its colour (2, 0, 0) must become a constant colour
    // plugin, so that maps_list keeps three entries beside the three probabilities.
    setMap(forest, 3, leaf(u"E1"), 1);
    TeskPlugin* p = exportTexmap(0, forest, flags);
    EXPECT_EQ(nameOf(p), c.result);
    if (c.version < 512) {
      ASSERT_EQ(unsupported().size(), 1u);
      EXPECT_EQ(unsupported()[0], "Tesk does not suppots Forest Color with installed Forest Pack Pro version.");
      if (!c.defaultMap) {
        EXPECT_EQ(value(p, "texture"), "color (0.200000003 0.400000006 0.600000024)");
      }
      continue;
    }
    EXPECT_TRUE(unsupported().empty());
    EXPECT_EQ(paramNames(p),
              "tint_override tint_min tint_max tint_mode tint_map_mode tint_mix_mode map_id_mode tint_variation "
              "tint_color_1 tint_color_2 source_geom_map_channel default_color probabilities_list maps_list");
    EXPECT_EQ(value(p, "tint_max"), "float 1");  // an int percentage
    EXPECT_EQ(value(p, "source_geom_map_channel"), "int 400");
    EXPECT_EQ(value(p, "probabilities_list"), "float list [0.25, 0.5, 0.75]");
    EXPECT_EQ(value(p, "maps_list"), "plugin list [\"E0@tex_1\", \"E1@tex_2\", \"Forest2@tex_0_fp_const_color_2\"]");
    EXPECT_EQ(value("Forest2@tex_0_fp_const_color_2", "texture"), "color (2 0 0)");
  }
}

TEST_F(PatternMapTest, ParticleDiffuseIsAPluginWithoutParameters) {
  TeskPlugin* p = exportTexmap(0, pattern(PATTERN_PARTICLE_DIFFUSE_CLASS_ID, u"Dust"), flags);
  EXPECT_EQ(typeOfPlugin(p), "TexParticleDiffuse");
  // The type alone carries the meaning of this map, so a parameter appearing here would be a
  // change in the export.
  EXPECT_EQ(p->getNumParams(), 0);
}

}  // namespace
