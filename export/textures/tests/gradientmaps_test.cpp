// The gradient and gradient-ramp maps: parameters in order, "has_textures", the UV noise
// group, the ramp's key lists, names and interpolation codes, one position per key, and the
// warnings for keys without positions or out of order.
#include <string>

#include "export/textures/tests/patterntest.h"

namespace {

using patterntest::PatternTest;
using TUtils::TeskPlugin;

// Exports gradient and gradient-ramp maps and checks the parameters, the per-key plugins and the
// collected warnings. ramp() sizes positions and colours separately, so a test can leave keys
// without a position; maps and interpolation values per key are added by the tests themselves. In
// the ramp's lists the two end keys come first and the middle keys follow, which is why positions
// such as 0, 1, 0.5 appear. Warnings pile up during a test, so the checks on them depend on what
// was exported before.
class GradientMapTest : public PatternTest {
 protected:
  // A ramp with n keys: positions (when given), colours (i / 10, 0, 0).
  GradientRampMap* ramp(const char16_t* name, std::vector<float> positions, int colors) {
    auto* r = static_cast<GradientRampMap*>(pattern(PATTERN_GRADIENT_RAMP_CLASS_ID, name));
    IParamBlock2* k = r->Keys();
    k->SetCount(GradientRamp::key_position, int(positions.size()));
    for (size_t i = 0; i < positions.size(); i++) k->SetValue(GradientRamp::key_position, 0, positions[i], int(i));
    k->SetCount(GradientRamp::key_color, colors);
    // Key 1 is red 0.1, which prints as 0.100000001 in float; the differing reds tell the keys
    // apart.
    for (int i = 0; i < colors; i++) k->SetValue(GradientRamp::key_color, 0, Color(float(i) / 10, 0, 0), i);
    return r;
  }
};

TEST_F(GradientMapTest, InterpolationCodes) {
  // Only 5, 4, 1 and 2 are remapped; 0, 3 and 6 come back as they went in.
  const int table[][2] = {{5, 0}, {4, 1}, {1, 2}, {2, 4}, {0, 0}, {3, 3}, {6, 6}};
  for (const auto& row : table) EXPECT_EQ(gradRampInterpolationCode(row[0]), row[1]) << row[0];
}

TEST_F(GradientMapTest, GradientParametersTexturesAndUVNoise) {
  struct Case {
    const char* what;
    bool maps, on, failing, noise;
    const char* hasTextures;
  };
  const Case cases[] = {
      {"maps set but off", true, false, false, false, "int 0"},
      {"the only map on fails", true, true, true, true, "int 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Names and numbers are cleared between cases, otherwise the count of one texture name below
    // would include those of an earlier case.
    endSceneExport();
    clearTextureNames();
    PatternMap* g = pattern(PATTERN_GRADIENT_CLASS_ID, c.failing ? u"Ramp1" : u"Ramp0");
    IParamBlock2* pb = g->Block();
    // Ids 3 to 5 hold the three maps and 6 to 8 their switches; at most the first switch is turned
    // on.
    for (int i = 0; i < 3; i++) {
      if (c.maps) setMap(g, ParamID(3 + i), leaf(c.failing ? u"Broken" : u"Sub"));
      pb->SetValue(ParamID(6 + i), 0, c.on && i == 0 ? 1 : 0);
    }
    pb->SetValue(9, 0, 0.25f);
    pb->SetValue(15, 0, 3.5f);
    auto* gen = static_cast<StdUVGen*>(g->GetTheUVGen());
    gen->SetFlag(StdUVGen::UV_NOISE, c.noise ? 1 : 0);
    // The level is set in both cases, so its absence from the first plugin comes from the UV_NOISE
    // flag alone.
    gen->Block()->SetValue(StdUVGen::noise_level, 0, 3);
    TeskPlugin* p = exportTexmap(0, g, flags);
    std::string names =
        "uvwgen nouvw_color color1 color2 color3 has_textures middle type noise_amount noise_type noise_size "
        "noise_phase noise_iterations noise_low noise_high noise_smooth";
    if (c.noise) names += " uv_noise_on uv_noise_animate uv_noise_amount uv_noise_size un_noise_phase uv_noise_levels";
    EXPECT_EQ(paramNames(p), names);
    EXPECT_EQ(value(p, "nouvw_color"), "color (0 0 0)");
    EXPECT_EQ(value(p, "color1"), "color (0 0 0)");
    // The value follows the switch, not the outcome: the map that is on but fails still gives 1,
    // while color1 falls back to its constant black.
    EXPECT_EQ(value(p, "has_textures"), c.hasTextures);
    EXPECT_EQ(value(p, "middle"), "float 0.25");
    EXPECT_EQ(value(p, "noise_iterations"), "float 3.5");
    if (c.noise) {
      EXPECT_EQ(value(p, "uv_noise_levels"), "float 3");
    }
    if (!c.on) {
      // The one name counted is the gradient's own.
      EXPECT_EQ(textureNameCount(false), 1) << "the switched-off maps are not translated";
    }
  }
}

TEST_F(GradientMapTest, RampKeysNamesPositionsAndInterpolation) {
  struct Case {
    const char* what;
    float global;
    std::vector<float> positions;
    std::vector<float> own;  // the keys' own interpolation controllers
    const char* expectedPositions;
    const char* expectedInterpolation;
  };
  // A global value other than 0 applies to all keys: 4 becomes code 1 and 5 becomes code 0. With
  // global 0 each key uses its own: the first key's 3 arrives as 1, the code that the table above
  // gives for 4, and the second, having none, gets 0. Without positions the two end keys sit at 0
  // and 1.
  const Case cases[] = {
      {"two keys without controllers, global 4", 4, {}, {}, "float list [0, 1]", "int list [1, 1]"},
      {"global 0, the first key's own reads 3", 0, {}, {3}, "float list [0, 1]", "int list [1, 0]"},
      {"end keys with controllers keep one position each",
       5,
       {0.0f, 1.0f, 0.5f},
       {},
       "float list [0, 1, 0.5]",
       "int list [0, 0, 0]"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string name = u"R" + std::u16string(1, char16_t(u'0' + n++));
    // At least two colours are made, so the cases with no positions still have both end keys.
    GradientRampMap* r = ramp(name.c_str(), c.positions, std::max<int>(2, int(c.positions.size())));
    r->Keys()->SetValue(GradientRamp::interpolation, 0, c.global);
    r->Keys()->SetCount(GradientRamp::key_interpolation, int(c.own.size()));
    for (size_t i = 0; i < c.own.size(); i++) r->Keys()->SetValue(GradientRamp::key_interpolation, 0, c.own[i], int(i));
    TeskPlugin* p = exportTexmap(0, r, flags);
    const std::string base = findTextureName(r, false);
    EXPECT_EQ(paramNames(p),
              "uvwgen gradient_type noise_amount noise_type noise_size noise_phase noise_levels noise_treshold_low "
              "noise_treshold_high noise_smooth colors positions interpolation");
    EXPECT_EQ(value(p, "positions"), c.expectedPositions);
    EXPECT_EQ(value(p, "interpolation"), c.expectedInterpolation);
    EXPECT_EQ(typeOf((base + "_0").c_str()), "TexAColor");
    EXPECT_EQ(value((base + "_1").c_str(), "texture"), "color (0.100000001 0 0)");
  }
  // The count covers all three ramps: the first two run 0, 1 and add nothing, and in the third 0.5
  // follows 1.
  EXPECT_TRUE(warnings().size() == 1) << "the third ramp's keys are not ascending";
}

TEST_F(GradientMapTest, RampKeyMapsSourceMapAndBadKeys) {
  GradientRampMap* r = ramp(u"Keys", {0.0f, 1.0f, 0.4f}, 3);
  // Key 0 has no map and keeps its colour, key 1 has one that fails, key 2 one that works. The
  // numbers show the order of translation: the ramp takes 0, the source map 1, and only then come
  // the key maps.
  r->Keys()->SetCount(GradientRamp::key_map, 3);
  r->Keys()->SetValue(GradientRamp::key_map, 0, static_cast<Texmap*>(leaf(u"Broken key")), 1);
  r->Keys()->SetValue(GradientRamp::key_map, 0, static_cast<Texmap*>(leaf(u"Key map")), 2);
  r->Keys()->SetValue(GradientRamp::source_map, 0, static_cast<Texmap*>(leaf(u"Source")));
  TeskPlugin* p = exportTexmap(0, r, flags);
  // A key whose map gives nothing keeps its place in the list, empty; a key with a map has no
  // constant of its own.
  EXPECT_EQ(value(p, "colors"), "plugin list [\"Keys@tex_0_0\", null, \"Key map@tex_3\"]");
  // This is the name that a constant for key 2 would have had.
  EXPECT_EQ(plugin("Keys@tex_0_2"), nullptr);
  EXPECT_EQ(ref(p, "texture_map"), plugin("Source@tex_1"));
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0],
            "Gradient ramp Keys: its keys are not in the order of their positions; they are kept as given");

  // A middle key without a position takes the one before it; the lists keep one entry per key.
  GradientRampMap* unplaced = ramp(u"Unplaced", {0.0f, 1.0f}, 3);
  TeskPlugin* u = exportTexmap(0, unplaced, flags);
  EXPECT_EQ(value(u, "positions"), "float list [0, 1, 1]");
  // The list still holds the warning about the first ramp, so the newest entry is read.
  EXPECT_EQ(warnings().back(),
            "Gradient ramp Unplaced: 1 key(s) have no position and take the position of the key before");
}

}  // namespace
