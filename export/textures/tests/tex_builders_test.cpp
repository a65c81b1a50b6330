// The sub-plugin builders: UVW generators by slot and source, the time-sampled UV transform
// under motion blur, the XYZ generator's fixed transform, the output wrapper's choices and
// colour curves, combiners, the inverter, the colour-to-mono converter, the block adders and
// the bounded names.
#include <cmath>
#include <string>

#include "export/textures/tests/textest.h"
#include "platform/maxsdk/maxtime.h"
#include "plugins/tests/keyframe_harness.h"
#include "plugins/transformservices.h"

namespace {

using textest::TexTest;
using TUtils::TeskPlugin;

// The tests hand the sub-plugin builders generators, output wrappers and blocks made on the spot,
// then read the plugins back by name, type and parameter. Builders name a plugin after its owner
// plus a suffix. UVW generators, "TexOutput" wrappers and combiners found under their name come
// back unchanged, whereas XYZ generators and outputs applied in place are written again.
// SceneExportState is shared by all builders: motionBlur decides whether animation counts, and
// uvwgenOverride supplies the generator reference, so the order in which a test sets them matters.
const Class_ID kUnknown(0x1234, 0x5678);

// A UV generator of another class than the standard one.
class OtherUVGen : public HostObject<UVGen> {
 public:
  // The foreign class id means that only the virtual slot type and source can be relied on, not
  // the settings of StdUVGen.
  OtherUVGen(int slot, int source)
      : HostObject<UVGen>(UVGEN_CLASS_ID, Class_ID(0x77, 0x77), u"Other"), slot(slot), source(source) {}
  int GetSlotType() override { return slot; }
  int GetUVWSource() override { return source; }
  int slot, source;
};

// A matrix source scaling the axes apart.
class AxisScale : public TransformAccessHelper {
 public:
  Matrix3* getTransform(Matrix3& out, Interval&) override {
    // Three different factors make a swapped or dropped axis visible in the exported matrix.
    out = ScaleMatrix(Point3(2.0f, 3.0f, 4.0f));
    return &out;
  }
  // The class holds no state, so a new object is as good as a copy.
  TransformAccessHelper* clone() override { return new AxisScale(); }
};

class TexBuildersTest : public TexTest {
 protected:
  // A map with a block of a float (0), an int (1), a colour (2), a text (3), a map (4) and a
  // second float (5).
  HostTexmap* blockMap(const char16_t* name) {
    // The description is built on the first call and shared by every map after that, so a test
    // must change values in its map's block and not here.
    static ParamBlockDesc2* desc = [] {
      ParamBlockDesc2* d = NewHostBlockDesc(0, u"test");
      // The defaults 40 and 25 suit the percent tests, which expect 0.4 and 0.25 from them.
      d->AddParam(0, u"amount", TYPE_FLOAT, P_ANIMATABLE).Default(40.0f);
      d->AddParam(1, u"count", TYPE_INT).Default(25);
      d->AddParam(2, u"tint", TYPE_RGBA, P_ANIMATABLE).Default(Color(0.1f, 0.2f, 0.3f));
      d->AddParam(3, u"label", TYPE_STRING);
      d->AddParam(4, u"map", TYPE_TEXMAP);
      d->AddParam(5, u"other", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f);
      return d;
    }();
    HostTexmap* m = map(kUnknown, name);
    m->AddParamBlock(desc);
    return m;
  }
  // Every parameter the builders wrote is one its plugin's type declares.
  void TearDown() override {
    EXPECT_EQ(factory().getParamReports(), std::vector<std::string>());
    TexTest::TearDown();
  }
  // A plugin of a type the output wrapper may write into, with its own colour multiplier.
  TeskPlugin* checkerPlugin(const char* name) {
    TeskPlugin* p = make(name, "TexBitmap");
    // A multiplier of 0.5 instead of 1 shows whether an output level is combined with the
    // texture's own value: level 2 must give 1, not 2.
    attachTexParam(p, new TUtils::DefAColorParam("color_mult", TUtils::AColor(0.5f, 0.5f, 0.5f, 1.0f), 0));
    return p;
  }
};

TEST_F(TexBuildersTest, UVWGeneratorBySlotAndSource) {
  struct Case {
    int slot, source, coordMapping;
    bool std;
    const char* type;     // "" for none
    const char* mapping;  // "mapping_type" as dumped, "" when absent
  };
  // In slot 0 the source picks the generator type, and sources 2 and 4 give none. In slot 1 the
  // type is fixed and the coordinate mapping picks "mapping_type"; code 5 has no such text, but
  // the generator is still made.
  const Case cases[] = {
      {0, 0, 0, true, "UVWGenChannel", ""},
      {0, 1, 0, true, "UVWGenObjectBBox", ""},
      {0, 3, 0, true, "UVWGenPlanarWorld", ""},
      {0, 2, 0, true, "", ""},
      {0, 4, 0, true, "", ""},
      {1, 0, 1, true, "UVWGenEnvironment", "string \"max_spherical\""},
      {1, 0, 2, true, "UVWGenEnvironment", "string \"max_cylindrical\""},
      {1, 0, 3, true, "UVWGenEnvironment", "string \"max_shrink_wrap\""},
      {1, 0, 4, true, "UVWGenEnvironment", "string \"screen\""},
      {1, 0, 5, true, "UVWGenEnvironment", ""},
      // Another generator class: its UVW source is the mapping code.
      {1, 2, 0, false, "UVWGenEnvironment", "string \"max_cylindrical\""},
  };
  int i = 0;
  for (const Case& c : cases) {
    HostTexmap* m = map(kUnknown, u"Map");
    UVGen* gen;
    if (c.std) {
      StdUVGen* s = addUVGen(m);
      s->SetSlotType(c.slot);
      s->SetUVWSource(c.source);
      s->SetCoordMapping(c.coordMapping);
      gen = s;
    } else {
      gen = new OtherUVGen(c.slot, c.source);
      m->SetUVGen(gen, 0);
    }
    // Every case needs a name of its own: a generator that exists under the name comes back
    // untouched, so later cases would see the first one's plugin.
    const std::string name = "tex" + std::to_string(i++);
    TeskPlugin* p = exportUVWGen(gen, name.c_str(), flags, nullptr, 0);
    if (!*c.type) {
      EXPECT_EQ(p, nullptr) << name;
      continue;
    }
    ASSERT_NE(p, nullptr) << name;
    EXPECT_STREQ(p->getPluginName(), (name + "_uvwgen").c_str());
    EXPECT_EQ(typeOf(p->getPluginName()), c.type) << name;
    EXPECT_EQ(value(p, "mapping_type"), c.mapping) << name;
    EXPECT_NE(p->getParam("uvw_transform"), nullptr);
    // Environment, object-box and world generators always carry the tiling.
    EXPECT_EQ(value(p, "wrap_mode"), "int 1") << name;
  }
  EXPECT_EQ(exportUVWGen(nullptr, "x", flags, nullptr, 0), nullptr);
}

TEST_F(TexBuildersTest, MapChannelGeneratorTilingOptionsAndProjector) {
  struct Case {
    int tiling;
    int applyTiling, skipTiling;
    const char* crop_u;
    const char* wrap_u;
    const char* crop_v;
    const char* wrap_v;
  };
  // Bits 1 and 2 tile u and v, bits 4 and 8 mirror them. In the third case u has both of its bits
  // and comes out as tiled (1), while v has only its mirror bit and gives 2. With no bit set the
  // axis is cropped. The last two cases write nothing, because tiling is either not asked for or
  // skipped.
  const Case cases[] = {
      {3, 1, 0, "int 0", "int 1", "int 0", "int 1"},
      {4 | 8, 1, 0, "int 0", "int 2", "int 0", "int 2"},
      {1 | 4 | 8, 1, 0, "int 0", "int 1", "int 0", "int 2"},
      {0, 1, 0, "int 1", "int 0", "int 1", "int 0"},
      {3, 0, 0, "", "", "", ""},
      {3, 1, 1, "", "", "", ""},
  };
  int i = 0;
  for (const Case& c : cases) {
    HostTexmap* m = map(kUnknown, u"Map");
    StdUVGen* gen = addUVGen(m);
    gen->SetTextureTiling(c.tiling);
    gen->SetMapChannel(3);
    UVWGenOptions options;
    options.applyTiling = c.applyTiling;
    const std::string name = "tiled" + std::to_string(i++);
    TeskPlugin* p = exportUVWGen(gen, name.c_str(), flags, &options, c.skipTiling);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(value(p, "uvw_channel"), "int 3");
    EXPECT_EQ(value(p, "crop_u"), c.crop_u) << name;
    EXPECT_EQ(value(p, "wrap_u"), c.wrap_u) << name;
    EXPECT_EQ(value(p, "crop_v"), c.crop_v) << name;
    EXPECT_EQ(value(p, "wrap_v"), c.wrap_v) << name;
    // No override is set during these cases, so no reference to another generator may appear.
    EXPECT_EQ(value(p, "uvwgen"), "") << name;
  }

  // While a light's projector map translates, the generator refers to the light.
  TeskPlugin* light = make("Light@light_1", "LightOmni");
  SceneExportState::uvwgenOverride = light;
  HostTexmap* m = map(kUnknown, u"Map");
  AxisScale turn;
  UVWGenOptions options;
  options.matrixSource = &turn;
  TeskPlugin* p = exportUVWGen(addUVGen(m), "projected", flags, &options, 0);
  EXPECT_EQ(value(p, "uvwgen"), "plugin \"Light@light_1\"");
  EXPECT_EQ(value(p, "uvw_matrix"), "matrix ((2 0 0) (0 3 0) (0 0 4))");
  // Met again: the existing generator comes back untouched.
  SceneExportState::uvwgenOverride = nullptr;
  // The name passed already ends in "_uvwgen". The suffix is not added twice, so this finds the
  // plugin that was made from "projected".
  EXPECT_EQ(exportUVWGen(static_cast<HostTexmap*>(m)->GetTheUVGen(), "projected_uvwgen", flags, nullptr, 0), p);
  EXPECT_EQ(value(p, "uvwgen"), "plugin \"Light@light_1\"");
}

TEST_F(TexBuildersTest, AnimatedUVTransformIsSampledOnlyUnderMotionBlur) {
  HostTexmap* m = map(kUnknown, u"Moving");
  StdUVGen* gen = addUVGen(m);
  const TimeValue f1 = GetTicksPerFrame();
  // Offset and tiling both change between frames 0 and 1, while the angle stays fixed, so each
  // sample has a transform of its own.
  gen->Block()->SetKey(StdUVGen::u_offset, 0, 0.0f);
  gen->Block()->SetKey(StdUVGen::u_offset, f1, 0.5f);
  gen->Block()->SetKey(StdUVGen::u_tiling, 0, 1.0f);
  gen->Block()->SetKey(StdUVGen::u_tiling, f1, 3.0f);
  gen->Block()->SetValue(StdUVGen::w_angle, 0, float(M_PI / 2));

  TeskPlugin* still = exportUVWGen(gen, "still", flags, nullptr, 0);
  // "still" has to be exported before this line, since the builder looks at motion blur when it is
  // called. Both plugins come from the same animated generator.
  SceneExportState::motionBlur = 1;
  TeskPlugin* moving = exportUVWGen(gen, "moving", flags, nullptr, 0);
  TUtils::TeskPluginParameter* a = still->getParam("uvw_transform");
  TUtils::TeskPluginParameter* b = moving->getParam("uvw_transform");
  keyframetest::KeyframeHarness harness;
  harness.add(a);
  harness.add(b);
  // Three samples over frames 0 to 1 fall at 0, 0.5 and 1, which are the key times expected of the
  // moving transform. The still one must have no keys at all.
  harness.frame(0.0, 1.0, 3);
  EXPECT_TRUE(keyframetest::keyTimes(a).empty());
  EXPECT_EQ(keyframetest::keyTimes(b), (std::vector<double>{0.0, 0.5, 1.0}));
  // At frame 1 the tiling is 3 and the offset 0.5: u' = 3 * (0.5 - v) + 1, turned by 90 degrees.
  const TUtils::PreciseTransform t1 = b->getTransform(0, 1.0);
  // The factor of v in the formula above is -3, which is the x of the second axis. At v = 0 the
  // formula leaves 1.5 + 1 = 2.5, the offset checked below.
  EXPECT_NEAR(t1.m.f[1].x, -3.0f, 1e-5f);
  EXPECT_NEAR(t1.m.f[0].y, 1.0f, 1e-5f);
  EXPECT_NEAR(t1.offs.x, 0.5 + 0.5 + 1.5, 1e-5);
  // At frame 0 the tiling is 1 and the offset 0, so u' = (0.5 - v) + 0.5 = 1 - v: a slope of -1
  // and an offset of 1.
  const TUtils::PreciseTransform t0 = b->getTransform(0, 0.0);
  EXPECT_NEAR(t0.m.f[1].x, -1.0f, 1e-5f);
  EXPECT_NEAR(t0.offs.x, 1.0, 1e-5);
}

TEST_F(TexBuildersTest, XYZGeneratorTransformAndSystems) {
  HostTexmap* m = map(kUnknown, u"Solid");
  StdXYZGen* gen = addXYZGen(m);
  IParamBlock2* b = gen->Block();
  b->SetValue(StdXYZGen::offset_x, 0, 1.0f);
  b->SetValue(StdXYZGen::offset_y, 0, 2.0f);
  b->SetValue(StdXYZGen::offset_z, 0, 3.0f);
  b->SetValue(StdXYZGen::tiling_x, 0, 2.0f);
  b->SetValue(StdXYZGen::angle_z, 0, float(M_PI / 2));
  TeskPlugin* p = exportXYZGen(gen, "solid", flags);
  EXPECT_EQ(typeOf("solid_uvwgen"), "UVWGenObject");
  // Translate, turn about Z by 90 degrees (which turns the offset too), then scale x by 2:
  // the axes x -> (0 1 0), y -> (-2 0 0), z -> (0 0 1); the offset (-2 1 3) is not scaled.
  const TUtils::PreciseTransform t = p->getParam("uvw_transform")->getTransform(0, 0.0);
  EXPECT_NEAR(t.m.f[0].y, 1.0f, 1e-5f);
  EXPECT_NEAR(t.m.f[0].x, 0.0f, 1e-5f);
  EXPECT_NEAR(t.m.f[1].x, -2.0f, 1e-5f);
  EXPECT_NEAR(t.m.f[1].y, 0.0f, 1e-5f);
  EXPECT_NEAR(t.m.f[2].z, 1.0f, 1e-5f);
  EXPECT_NEAR(t.offs.x, -2.0, 1e-5);
  EXPECT_NEAR(t.offs.y, 1.0, 1e-5);
  EXPECT_NEAR(t.offs.z, 3.0, 1e-5);

  // An existing generator is written again.
  b->SetValue(StdXYZGen::offset_z, 0, 5.0f);
  EXPECT_EQ(exportXYZGen(gen, "solid", flags), p);
  EXPECT_NEAR(p->getParam("uvw_transform")->getTransform(0, 0.0).offs.z, 5.0, 1e-5);

  // The coordinate system picks the generator type: 3 gives the world generator, 1 the map channel
  // one and 2 none at all. Each call uses a new name, so the type found belongs to that call.
  gen->SetCoordSystem(3);
  EXPECT_EQ(typeOf(exportXYZGen(gen, "world", flags)->getPluginName()), "UVWGenPlanarWorld");
  gen->SetCoordSystem(1);
  // Any plugin will do as the override; the solid generator is merely at hand. The check below
  // finds it as the "uvwgen" of the channel generator.
  SceneExportState::uvwgenOverride = p;
  TeskPlugin* channel = exportXYZGen(gen, "channel_uvwgen", flags);
  EXPECT_STREQ(channel->getPluginName(), "channel_uvwgen");
  EXPECT_EQ(value(channel, "uvw_channel"), "int 1");
  EXPECT_EQ(value(channel, "uvwgen"), "plugin \"solid_uvwgen\"");
  gen->SetCoordSystem(2);
  EXPECT_EQ(exportXYZGen(gen, "vertex", flags), nullptr);
}

TEST_F(TexBuildersTest, OutputWrapperChoosesNeutralInPlaceOrTexOutput) {
  struct Case {
    const char* what;
    float level, offset, amount, bump;
    int flagBits;
    const char* type;  // type of the texture plugin
    int noInPlace;
    const char* result;  // "same", "inplace" or "output"
  };
  // Level, amount, inversion and alpha from RGB can be written into the texture itself, provided
  // its type has the output parameters and the caller does not forbid it. Offset, bump and
  // clamping need a "TexOutput" around it. With everything neutral the texture comes back without
  // any added parameter.
  const Case cases[] = {
      {"defaults", 1, 0, 1, 1, 0, "TexBitmap", 0, "same"},
      {"level", 2, 0, 1, 1, 0, "TexBitmap", 0, "inplace"},
      {"level, amount", 2, 0, 0.5f, 1, 0, "TexBitmap", 0, "inplace"},
      {"invert", 1, 0, 1, 1, TEXOUT_INVERT, "TexBitmap", 0, "inplace"},
      {"level, forced", 2, 0, 1, 1, 0, "TexBitmap", 1, "output"},
      {"level, type without output params", 2, 0, 1, 1, 0, "TexAColor", 0, "output"},
      {"offset", 1, 0.5f, 1, 1, 0, "TexBitmap", 0, "output"},
      {"bump", 1, 0, 1, 2, 0, "TexBitmap", 0, "output"},
      {"clamp", 1, 0, 1, 1, TEXOUT_CLAMP, "TexBitmap", 0, "output"},
      {"alpha from RGB", 1, 0, 1, 1, TEXOUT_ALPHA_RGB, "TexBitmap", 0, "inplace"},
  };
  int i = 0;
  for (const Case& c : cases) {
    HostTexmap* m = map(kUnknown, u"Map");
    StdTexoutGen* out = addOutput(m);
    out->Block()->SetValue(StdTexoutGen::rgb_level, 0, c.level);
    out->Block()->SetValue(StdTexoutGen::rgb_offset, 0, c.offset);
    out->Block()->SetValue(StdTexoutGen::output_amount, 0, c.amount);
    out->Block()->SetValue(StdTexoutGen::bump_amount, 0, c.bump);
    out->Block()->SetValue(StdTexoutGen::flags, 0, c.flagBits);
    // A wrapper that already exists is returned unchanged, so each case works under its own name.
    const std::string name = "wrap" + std::to_string(i++);
    TeskPlugin* texture = make(name.c_str(), c.type);
    TeskPlugin* result = wrapTextureOutput(texture, out, name.c_str(), flags, c.noInPlace);
    const std::string expected = c.result;
    if (expected == "output") {
      ASSERT_NE(result, texture) << c.what;
      EXPECT_STREQ(result->getPluginName(), (name + "_output").c_str()) << c.what;
      EXPECT_EQ(typeOf(result->getPluginName()), "TexOutput");
      EXPECT_EQ(value(result, "texmap"), "plugin \"" + name + "\"");
    } else {
      EXPECT_EQ(result, texture) << c.what;
    }
    if (expected == "same") {
      // A neutral output must not even write a multiplier of 1 into the texture.
      EXPECT_EQ(texture->getParam("color_mult"), nullptr) << c.what;
    }
    if (expected == "inplace") {
      // In place, level and amount are folded into one multiplier: 2 * 0.5 gives a colour of 1,
      // while alpha follows the amount alone and becomes 0.5.
      const float l = c.level * c.amount;
      TUtils::AColor cm = texture->getParam("color_mult")->getAColor(0, 0.0);
      EXPECT_EQ(cm, TUtils::AColor(l, l, l, 1.0f)) << c.what;
      EXPECT_FLOAT_EQ(texture->getParam("alpha_mult")->getFloat(0, 0.0), c.amount) << c.what;
      EXPECT_EQ(value(texture, "invert"), c.flagBits & TEXOUT_INVERT ? "int 1" : "int 0");
      EXPECT_EQ(value(texture, "alpha_from_intensity"), c.flagBits & TEXOUT_ALPHA_RGB ? "int 1" : "int 0");
      // Inverting the output leaves alpha as it was, also in the case that sets "invert".
      EXPECT_EQ(value(texture, "invert_alpha"), "int 0");
    }
  }

  // An RGB offset: level and offset apart, the amount on all four channels.
  HostTexmap* m = map(kUnknown, u"Map");
  StdTexoutGen* out = addOutput(m);
  out->Block()->SetValue(StdTexoutGen::rgb_offset, 0, 0.5f);
  out->Block()->SetValue(StdTexoutGen::rgb_level, 0, 2.0f);
  out->Block()->SetValue(StdTexoutGen::output_amount, 0, 0.25f);
  TeskPlugin* wrapped = wrapTextureOutput(make("offset", "TexBitmap"), out, "offset", flags, 0);
  // The level stays 2 here because the amount of 0.25 has its own "output_mult"; folded together
  // as in place, the colour would read 0.5.
  EXPECT_EQ(value(wrapped, "color_mult"), "acolor (2 2 2 1)");
  EXPECT_EQ(value(wrapped, "color_offset"), "acolor (0.5 0.5 0.5 1)");
  EXPECT_EQ(value(wrapped, "output_mult"), "acolor (0.25 0.25 0.25 0.25)");
  EXPECT_EQ(value(wrapped, "bump_amount"), "float 1");
  EXPECT_EQ(value(wrapped, "output_clamp"), "int 0");
  // Met again the wrapper comes back as it is.
  out->Block()->SetValue(StdTexoutGen::rgb_level, 0, 3.0f);
  EXPECT_EQ(wrapTextureOutput(plugin("offset"), out, "offset", flags, 0), wrapped);
  // The level has been raised to 3 by now; the old 2 shows that an existing wrapper is not
  // refreshed.
  EXPECT_EQ(value(wrapped, "color_mult"), "acolor (2 2 2 1)");
  EXPECT_EQ(wrapTextureOutput(nullptr, out, "none", flags, 0), nullptr);
}

TEST_F(TexBuildersTest, InPlaceWrapKeepsTheTexturesOwnStateAndIsNotAppliedTwice) {
  HostTexmap* m = map(kUnknown, u"Map");
  StdTexoutGen* out = addOutput(m);
  out->Block()->SetValue(StdTexoutGen::rgb_level, 0, 2.0f);
  out->SetFlag(TEXOUT_INVERT, 1);
  TeskPlugin* texture = checkerPlugin("own");
  EXPECT_EQ(wrapTextureOutput(texture, out, "own", flags, 0), texture);
  // The texture's own 0.5 times the level of 2 gives 1.
  EXPECT_EQ(value(texture, "color_mult"), "acolor (1 1 1 1)");
  // The same map met again in the export: the same texture, no "TexOutput" over it and the
  // level not applied twice.
  EXPECT_EQ(wrapTextureOutput(texture, out, "own", flags, 0), texture);
  EXPECT_EQ(value(texture, "color_mult"), "acolor (1 1 1 1)");
  EXPECT_EQ(plugin("own_output"), nullptr);
  // A changed level re-applied to a texture kept in place starts from its own value.
  out->Block()->SetValue(StdTexoutGen::rgb_level, 0, 4.0f);
  wrapTextureOutput(texture, out, "own", flags, 0);
  // 0.5 * 4 gives 2. Starting from the 1 left by the previous call would give 4, so the texture's
  // own value has to be remembered apart from the one written.
  EXPECT_EQ(value(texture, "color_mult"), "acolor (2 2 2 1)");
  // The translator filled it again: that value is the base.
  attachTexParam(texture, new TUtils::DefAColorParam("color_mult", TUtils::AColor(0.25f, 0.25f, 0.25f, 1.0f), 0));
  wrapTextureOutput(texture, out, "own", flags, 0);
  // The new base of 0.25 times the level of 4 gives 1 again. The value remembered before, 0.5,
  // would have given 2.
  EXPECT_EQ(value(texture, "color_mult"), "acolor (1 1 1 1)");

  // Clamped now: the texture takes back its own values under a "TexOutput".
  out->SetFlag(TEXOUT_CLAMP, 1);
  TeskPlugin* clamped = wrapTextureOutput(texture, out, "own", flags, 0);
  EXPECT_STREQ(clamped->getPluginName(), "own_output");
  // Both effects move out of the texture: it returns to 0.25 without inversion, and the wrapper
  // inverts instead. Left in the texture as well, they would be applied twice.
  EXPECT_EQ(value(texture, "color_mult"), "acolor (0.25 0.25 0.25 1)");
  EXPECT_EQ(value(texture, "invert"), "int 0");
  EXPECT_EQ(value(clamped, "invert"), "int 1");
  // Clamping is switched off again so that it cannot be the reason for the wrappers below. Level 4
  // and the inversion remain, so none of the following outputs is neutral.
  out->SetFlag(TEXOUT_CLAMP, 0);

  // Its own inversion, offset or animation keep the wrapper out of a texture.
  TeskPlugin* inverted = checkerPlugin("inverted");
  attachTexParam(inverted, new TUtils::DefIntParam("invert", 1, 0));
  EXPECT_NE(wrapTextureOutput(inverted, out, "inverted", flags, 0), inverted);
  TeskPlugin* offset = checkerPlugin("offsetted");
  // A hundredth in a single channel already counts as an offset of the texture's own.
  attachTexParam(offset, new TUtils::DefAColorParam("color_offset", TUtils::AColor(0, 0, 0.01f, 0), 0));
  EXPECT_NE(wrapTextureOutput(offset, out, "offsetted", flags, 0), offset);
  out->Block()->SetKey(StdTexoutGen::output_amount, 0, 1.0f);
  out->Block()->SetKey(StdTexoutGen::output_amount, GetTicksPerFrame(), 0.5f);
  TeskPlugin* still = checkerPlugin("still");
  EXPECT_EQ(wrapTextureOutput(still, out, "still", flags, 0), still);
  // This has to come after "still": the same animated amount may go into a texture as long as
  // motion blur is off, and needs a wrapper once it is on.
  SceneExportState::motionBlur = 1;
  TeskPlugin* animated = checkerPlugin("animated");
  EXPECT_NE(wrapTextureOutput(animated, out, "animated", flags, 0), animated);
}

TEST_F(TexBuildersTest, ColourCurvesFollowPenColoursAndPointTypes) {
  HostTexmap* m = map(kUnknown, u"Curved");
  StdTexoutGen* out = addOutput(m);
  // The first flag turns the curves on; the second selects separate curves for red, green and
  // blue, without which the single mono curve is used, as in the second half of this test.
  out->SetFlag(TEXOUT_COLOR_MAP, 1);
  out->SetFlag(TEXOUT_COLOR_MAP_RGB, 1);
  ICurveCtl* ctl = new ICurveCtl();
  out->ReplaceReference(1, ctl);
  ctl->SetNumCurves(4);
  // Blue, red, black (skipped), green.
  const COLORREF pens[] = {0xFF0000, 0x0000FF, 0x000000, 0x00FF00};
  for (int i = 0; i < 4; i++) {
    ICurve* c = ctl->GetControlCurve(i);
    c->SetPenProperty(pens[i]);
    // The type equals the curve's index and is exported one higher, so the number tells which
    // curve a channel took: red is curve 1 and gives 2, green is curve 3 and gives 4, blue is
    // curve 0 and gives 1.
    c->SetOutOfRangeType(i);
    CurvePoint p0;
    // The height of the first point is the curve's index as well, so the red list starts with 0, 1
    // and the blue one with 0, 0.
    p0.p = Point2(0.0f, float(i));
    p0.in = Point2(-0.1f, 0.0f);
    p0.out = Point2(0.1f, 0.0f);
    p0.flags = CURVEP_BEZIER;
    CurvePoint p1;
    p1.p = Point2(1.0f, 1.0f);
    // Three kinds of point are covered: smooth Bezier is exported as 2, Bezier with a corner as 1,
    // and a plain corner as 0. Only curve 1, the red one, has the mixed kind.
    p1.flags = i == 1 ? (CURVEP_BEZIER | CURVEP_CORNER) : CURVEP_CORNER;
    c->SetNumPts(2);
    c->SetPoint(0, 0, &p0);
    c->SetPoint(0, 1, &p1);
  }
  TeskPlugin* texture = make("curved", "TexChecker");
  TeskPlugin* wrapper = wrapTextureOutput(texture, out, "curved", flags, 0);
  // The curves sit between the two: the wrapper reads the curve plugin, and that reads the
  // texture. Linking the wrapper to the texture directly would bypass the curves.
  EXPECT_EQ(value(wrapper, "texmap"), "plugin \"curved_bezier\"");
  TeskPlugin* bezier = plugin("curved_bezier");
  ASSERT_NE(bezier, nullptr);
  EXPECT_EQ(typeOf("curved_bezier"), "TexBezierCurveColor");
  EXPECT_EQ(value(bezier, "input_color"), "plugin \"curved\"");
  // Each point takes six numbers: position, incoming handle and outgoing handle, with x before y.
  // The second point has no handles set and ends in four zeros.
  EXPECT_EQ(value(bezier, "points_r"), "float list [0, 1, -0.100000001, 0, 0.100000001, 0, 1, 1, 0, 0, 0, 0]");
  EXPECT_EQ(value(bezier, "types_r"), "int list [2, 1]");
  EXPECT_EQ(value(bezier, "out_of_range_type_r"), "int 2");
  EXPECT_EQ(value(bezier, "types_g"), "int list [2, 0]");
  EXPECT_EQ(value(bezier, "out_of_range_type_g"), "int 4");
  EXPECT_EQ(value(bezier, "points_b").substr(0, 18), "float list [0, 0, ");
  EXPECT_EQ(value(bezier, "out_of_range_type_b"), "int 1");

  // Mono: the first curve of reference 2, red lists only.
  HostTexmap* mono = map(kUnknown, u"Mono");
  StdTexoutGen* monoOut = addOutput(mono);
  monoOut->SetFlag(TEXOUT_COLOR_MAP, 1);
  ICurveCtl* monoCtl = new ICurveCtl();
  monoOut->ReplaceReference(2, monoCtl);
  monoCtl->SetNumCurves(1);
  wrapTextureOutput(make("mono", "TexChecker"), monoOut, "mono", flags, 0);
  TeskPlugin* monoCurve = plugin("mono_bezier");
  ASSERT_NE(monoCurve, nullptr);
  // The curve was given no points here, so this is its initial line from (0, 0) to (1, 1) with
  // flat handles.
  EXPECT_EQ(value(monoCurve, "points_r"), "float list [0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0]");
  EXPECT_EQ(value(monoCurve, "points_g"), "");
  EXPECT_EQ(value(monoCurve, "out_of_range_type_r"), "int 2");
}

TEST_F(TexBuildersTest, CombinersNamesAndFallbacks) {
  HostTexmap* sub = map(kUnknown, u"Sub");
  TeskPlugin* c = combineColorTex("Owner", "diffuse", 0, sub, Color(0.5f, 0.25f, 1.0f), 0.75f, flags, 1.0f);
  EXPECT_STREQ(c->getPluginName(), "Ownerdiffuse_combine");
  EXPECT_EQ(typeOf("Ownerdiffuse_combine"), "TexCombineColor");
  EXPECT_EQ(value(c, "color"), "color (0.5 0.25 1)");
  EXPECT_EQ(value(c, "texture"), "plugin \"Sub@tex_0\"");
  EXPECT_EQ(value(c, "texture_multiplier"), "float 0.75");
  // A result multiplier of 1 changes nothing and is left out; the call further down with 3 writes
  // it.
  EXPECT_EQ(value(c, "result_multiplier"), "");
  // A multiplier of 0 gives the constant even with a map; the result multiplier scales it.
  TeskPlugin* k = combineColorTex("Owner", "refl", 0, sub, Color(0.5f, 0.25f, 1.0f), 0.0f, flags, 2.0f);
  EXPECT_STREQ(k->getPluginName(), "Ownerrefl_color");
  EXPECT_EQ(typeOf("Ownerrefl_color"), "TexAColor");
  // The constant is the colour times the result multiplier, 2 * (0.5, 0.25, 1), and is not limited
  // to 1.
  EXPECT_EQ(value(k, "texture"), "color (1 0.5 2)");
  EXPECT_EQ(value(combineColorTex("Owner", nullptr, 0, sub, Color(), 1.0f, flags, 3.0f), "result_multiplier"),
            "float 3");

  // Float slots take the map as a mono texture.
  TeskPlugin* f = combineFloatTex("Owner", "gloss", 0, sub, 0.4f, 0.6f, flags, 0);
  EXPECT_EQ(typeOf("Ownergloss_combine"), "TexCombineFloat");
  // The mono texture has a name of its own, so one map can serve colour and float slots at the
  // same time with a plugin for each.
  EXPECT_EQ(value(f, "texture"), "plugin \"Sub@tex_mono_0\"");
  EXPECT_EQ(value(f, "value"), "float 0.400000006");
  EXPECT_EQ(value(f, "texture_clamp"), "");
  EXPECT_EQ(value(combineFloatTex("Owner", "ior", 0, sub, 1, 1, flags, 1), "texture_clamp"), "int 1");
  TeskPlugin* none = combineFloatTex("Owner", "bare", 0, nullptr, 0.4f, 0.6f, flags, 1);
  // Without a map there is nothing to combine, so both the type and the suffix differ from the
  // case with a map.
  EXPECT_EQ(typeOf("Ownerbare_float"), "TexColorToFloat");
  EXPECT_EQ(none->getParam("value"), nullptr);

  // Clamping and the result multiplier exclude each other: with the clamp on, the 5 is dropped,
  // and with it off, the 5 is written and no clamp.
  TeskPlugin* clamped = combineFloatTexWithResult("Owner", "a", 0, flags, sub, 0.1f, 1.0f, 1, 5.0f);
  EXPECT_EQ(value(clamped, "texture_clamp"), "int 1");
  EXPECT_EQ(value(clamped, "result_multiplier"), "");
  TeskPlugin* scaled = combineFloatTexWithResult("Owner", "b", 0, flags, sub, 0.1f, 1.0f, 0, 5.0f);
  EXPECT_EQ(value(scaled, "texture_clamp"), "");
  EXPECT_EQ(value(scaled, "result_multiplier"), "float 5");
  EXPECT_EQ(typeOf(combineFloatTexWithResult("Owner", "c", 0, flags, nullptr, 0, 1, 0, 1)->getPluginName()),
            "TexColorToFloat");
  // Met again: the combiner as it was made.
  EXPECT_EQ(combineColorTex("Owner", "diffuse", 0, sub, Color(), 0.1f, flags, 1.0f), c);
  // The call above asked for black and 0.1; the earlier 0.75 shows that none of it reached the
  // existing combiner.
  EXPECT_EQ(value(c, "texture_multiplier"), "float 0.75");
}

TEST_F(TexBuildersTest, InverterAndCombinedColourSlots) {
  HostTexmap* sub = map(kUnknown, u"Sub");
  TexExportContext ctx;
  ctx.texmap = sub;
  TeskPlugin* inv = invertTexture(&ctx);
  EXPECT_STREQ(inv->getPluginName(), "Sub@tex_0_invert");
  EXPECT_EQ(typeOf("Sub@tex_0_invert"), "TexInvert");
  EXPECT_EQ(value(inv, "texture"), "plugin \"Sub@tex_0\"");
  EXPECT_EQ(value(inv, "invert_alpha"), "int 0");
  EXPECT_EQ(ctx.pluginName, nullptr);  // the caller's context is left alone
  TexExportContext empty;
  EXPECT_EQ(invertTexture(&empty), nullptr);

  // The combined slot without texture, with the map, and with the map inverted.
  TexExportContext owner;
  owner.pluginName = "Owner";
  // No map is set on the context yet, so the multiplier is written as 0 in spite of the 0.5
  // passed. The colour then stands alone.
  TeskPlugin* plain = makeCombinedColorTex(&owner, Color(1.0f, 0.0f, 0.0f), 1, 0.5f, "slot", 0);
  EXPECT_STREQ(plain->getPluginName(), "Ownerslot_combined");
  EXPECT_EQ(value(plain, "texture"), "plugin null");
  EXPECT_EQ(value(plain, "texture_multiplier"), "float 0");
  owner.texmap = sub;
  TeskPlugin* withMap = makeCombinedColorTex(&owner, Color(1.0f, 0.0f, 0.0f), 1, 0.5f, "tex", 0);
  EXPECT_EQ(value(withMap, "texture"), "plugin \"Sub@tex_0\"");
  EXPECT_EQ(value(withMap, "texture_multiplier"), "float 0.5");
  EXPECT_STREQ(owner.pluginName, "Sub@tex_0");  // dispatched on the caller's context
  // The previous call left the map's plugin name in the context. Without putting the owner's back,
  // the next slot would be named after the map.
  owner.pluginName = "Owner";
  TeskPlugin* inverted = makeCombinedColorTex(&owner, Color(1.0f, 0.0f, 0.0f), 1, 2.0f, "inv", 1);
  EXPECT_EQ(value(inverted, "texture"), "plugin \"Sub@tex_0_invert\"");
  // The name survives this time, because the inverter dispatches the map on a context of its own.
  EXPECT_STREQ(owner.pluginName, "Owner");
  // The switch after the colour is 0, which wins over both the map and the multiplier of 2.
  TeskPlugin* off = makeCombinedColorTex(&owner, Color(1.0f, 0.0f, 0.0f), 0, 2.0f, "off", 0);
  EXPECT_EQ(value(off, "texture_multiplier"), "float 0");
}

TEST_F(TexBuildersTest, MonoParameterFromBlockWithAndWithoutMap) {
  HostTexmap* m = blockMap(u"Holder");
  IParamBlock2* block = m->GetParamBlock(0);
  TeskPlugin* owner = make("owner", "TexChecker");
  // The last argument asks for a percentage: the block's 40 is written as 0.4. The calls below
  // pass 0, and the converter receives the full 40.
  setMonoTexParamFromPBlock2(owner, "amount", 0, 4, block, 0, flags, 1);
  EXPECT_FLOAT_EQ(owner->getParam("amount")->getFloat(0, 0.0), 0.4f);
  HostTexmap* sub = map(kUnknown, u"Sub");
  block->SetValue(4, 0, static_cast<Texmap*>(sub));
  setMonoTexParamFromPBlock2(owner, "amount", 0, 4, block, 0, flags, 0);
  EXPECT_EQ(value(owner, "amount"), "plugin \"owneramount_combine\"");
  TeskPlugin* mono = plugin("owneramount_combine");
  EXPECT_EQ(typeOf("owneramount_combine"), "ColorTextureToMono");
  EXPECT_EQ(value(mono, "color_texture"), "plugin \"Sub@tex_mono_0\"");
  EXPECT_EQ(value(mono, "value"), "float 40");
  // A converter that existed sets nothing, not even on the owner.
  TeskPlugin* second = make("second", "TexChecker");
  // The converter is made beforehand under exactly the name the builder will ask for: owner,
  // parameter, "_combine".
  make("secondamount_combine", "ColorTextureToMono");
  setMonoTexParamFromPBlock2(second, "amount", 0, 4, block, 0, flags, 0);
  EXPECT_EQ(second->getParam("amount"), nullptr);
}

TEST_F(TexBuildersTest, BlockAddersAndAnimationTests) {
  HostTexmap* m = blockMap(u"Holder");
  IParamBlock2* block = m->GetParamBlock(0);
  TeskPlugin* p = make("adders", "TexChecker");
  setIntParamFromPBlock2(p, "i", 1, block, 0);
  setFloatParamFromPBlock2(p, "f", 0, block, 0);
  setPercentParamFromPBlock2(p, "pf", 0, block, 0);
  // The integer 25 is exported as the float 0.25; whole-number division would lose it.
  setIntPercentParamFromPBlock2(p, "pi", 1, block, 0);
  setColorParamFromPBlock2(p, "c", 2, block, 0);
  // The text was never set. The last argument decides what happens then: 0 writes no parameter,
  // and 1 in the next call writes an empty string.
  setStringParamFromPBlock2(block, 3, 0, 0, "missing", p, 0);
  setStringParamFromPBlock2(block, 3, 0, 0, "empty", p, 1);
  EXPECT_EQ(value(p, "i"), "int 25");
  EXPECT_EQ(value(p, "f"), "float 40");
  EXPECT_FLOAT_EQ(p->getParam("pf")->getFloat(0, 0.0), 0.4f);
  EXPECT_EQ(value(p, "pi"), "float 0.25");
  EXPECT_EQ(value(p, "c"), "color (0.100000001 0.200000003 0.300000012)");
  EXPECT_EQ(value(p, "missing"), "");
  EXPECT_EQ(value(p, "empty"), "string \"\"");
  block->SetValue(3, 0, u"Größe");
  setStringParamFromPBlock2(block, 3, 0, 0, "text", p, 0);
  // The literal is split before the "e" because that letter is a hexadecimal digit and would
  // otherwise be read as part of the \x9F escape.
  EXPECT_EQ(value(p, "text"),
            "string \"Gr\xC3\xB6\xC3\x9F"
            "e\"");

  block->SetKey(0, 0, 1.0f);
  block->SetKey(0, GetTicksPerFrame(), 2.0f);
  block->SetKey(2, 0, Color(0.0f, 0.0f, 0.0f));
  block->SetKey(2, GetTicksPerFrame(), Color(1.0f, 1.0f, 1.0f));
  // Parameter 0 has keys, yet it counts as animated only when the last argument, motion blur, is
  // on. Parameter 5 has no keys and never counts, and a null block gives 0.
  EXPECT_EQ(isPBlock2FloatAnimated(block, 0, 0, 0), 0);
  EXPECT_EQ(isPBlock2FloatAnimated(block, 0, 0, 1), 1);
  EXPECT_EQ(isPBlock2FloatAnimated(block, 5, 0, 1), 0);
  EXPECT_EQ(isPBlock2ColorAnimated(block, 2, 0, 1), 1);
  EXPECT_EQ(isPBlock2ColorAnimated(block, 2, 0, 0), 0);
  EXPECT_EQ(isPBlock2FloatAnimated(nullptr, 0, 0, 1), 0);
}

TEST_F(TexBuildersTest, SubPluginNamesAndPaths) {
  EXPECT_EQ(std::string(plainSubName("Owner", "slot", "_combine").ptr()), "Ownerslot_combine");
  // Null parts add nothing, so only the suffix is left.
  EXPECT_EQ(std::string(plainSubName(nullptr, nullptr, "_color").ptr()), "_color");
  EXPECT_EQ(std::string(boundedSubName("Map@tex_0", "_uvwgen", true).ptr()), "Map@tex_0_uvwgen");
  EXPECT_EQ(std::string(boundedSubName("Map_uvwgen", "_uvwgen", true).ptr()), "Map_uvwgen");
  // Without the third argument the suffix is added again even if the name already ends in it.
  EXPECT_EQ(std::string(boundedSubName("Map_uvwgen", "_uvwgen").ptr()), "Map_uvwgen_uvwgen");
  // Owners of 255 characters that differ only at their end keep apart, and never equal
  // their sub-plugins.
  const std::string a = std::string(248, 'a') + "@tex_12", b = std::string(248, 'a') + "@tex_13";
  const std::string sa = boundedSubName(a.c_str(), "_uvwgen", true).ptr();
  const std::string sb = boundedSubName(b.c_str(), "_uvwgen", true).ptr();
  EXPECT_EQ(sa.size(), 255u);
  EXPECT_NE(sa, sb);
  EXPECT_NE(sa, a);
  EXPECT_EQ(sa.substr(sa.size() - 7), "_uvwgen");
  // Of the 255 characters, 239 come from the owner's start and 7 are the suffix. The 9 in between
  // are what keeps the two results apart.
  EXPECT_EQ(sa.substr(0, 239), std::string(239, 'a'));

  struct Case {
    const char* in;
    const char* out;
  };
  // Both kinds of slash separate folders and the last one of either kind decides. A path that ends
  // in a slash leaves an empty name.
  const Case cases[] = {{"C:\\maps\\wood.png", "wood.png"}, {"/a/b/c.exr", "c.exr"}, {"plain.tif", "plain.tif"},
                        {"mixed/dir\\x.jpg", "x.jpg"},      {"folder/", ""},         {"", ""}};
  for (const Case& c : cases) {
    // stripFolder changes the text in place, so it needs a writable copy and not the literal.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s", c.in);
    stripFolder(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

}  // namespace
