// What the engine shows of the environment settings: the background, the haze of a uniform
// fog by depth, the exposure of the colour mapping, and the light linker's lists, read from
// the plugins and seen in an image.
#include <cmath>

#include "platform/core/engine/atmosphere.h"
#include "plugins/listparams.h"
#include "testsupport/engine/enginescene.h"

namespace {

using testsupport::AColor;
using testsupport::EngineScene;
using testsupport::RenderTarget;
using TUtils::Color;
using TUtils::EngineAtmosphere;
using TUtils::TeskPlugin;

struct Plugins : EngineScene {
  TeskPlugin* fog(const char* name, float distance, const Color& color, int affectBackground = 1) {
    TeskPlugin* f = make(name, "EnvironmentFog");
    f->setParameter(own(new TUtils::DefColorParam("color", color, 0)));
    f->setParameter(own(new TUtils::DefFloatParam("color_mult", 1.0f, 0)));
    f->setParameter(own(new TUtils::DefFloatParam("distance", distance, 0)));
    f->setParameter(own(new TUtils::DefIntParam("affect_background", affectBackground, 0)));
    return f;
  }
  TeskPlugin* exposure(const Color& c) {
    TeskPlugin* m = make("colorMapping", "SettingsColorMapping");
    m->setParameter(own(new TUtils::DefColorParam("exposure", c, 0)));
    return m;
  }
  // The light linker with one sub-list per light (light first) and the flags given.
  TeskPlugin* linker(const std::vector<std::vector<TeskPlugin*>>& subLists, const std::vector<int>& flags) {
    TeskPlugin* l = make("settingsLightLinker", "SettingsLightLinker");
    auto* lists = own(new TUtils::DefListOfListPluginParam("ignored_lights"));
    for (const auto& sub : subLists) {
      auto* s = lists->addList();
      for (TeskPlugin* p : sub) s->append(static_cast<Plugin*>(p));
    }
    auto* f = own(new TUtils::DefIntListParam("include_exclude_light_flags", 0));
    for (int v : flags) f->getValues().append(v);
    l->setParameter(lists);
    l->setParameter(f);
    return l;
  }
};

EngineAtmosphere read(std::initializer_list<TeskPlugin*> plugins) {
  EngineAtmosphere a;
  for (TeskPlugin* p : plugins) EXPECT_TRUE(a.read(p, TUtils::pluginTypeName(p)));
  return a;
}

TEST(EngineAtmosphere, UniformFogApproachesItsColourWithDepth) {
  Plugins s;
  const Color white(1.0f, 1.0f, 1.0f);
  struct Case {
    const char* what;
    float distance;
    int affectBackground;
    float depth;
    bool miss;
    float expected;  // of a black surface seen through the fog
  };
  const Case cases[] = {
      {"at the camera", 100.0f, 1, 0.0f, false, 0.0f},
      {"one distance away", 100.0f, 1, 100.0f, false, 1.0f - std::exp(-1.0f)},
      {"three distances away", 100.0f, 1, 300.0f, false, 1.0f - std::exp(-3.0f)},
      {"the background", 100.0f, 1, 0.0f, true, 1.0f},
      {"the background left clear", 100.0f, 0, 0.0f, true, 0.0f},
      {"a distance of zero gives no fog", 0.0f, 1, 300.0f, false, 0.0f},
      {"a negative distance gives no fog", -5.0f, 1, 300.0f, false, 0.0f},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineAtmosphere a = read({s.fog(("fog" + std::to_string(k++)).c_str(), c.distance, white, c.affectBackground)});
    float alpha = 0.0f;
    const Color seen = a.throughFog(Color(), c.depth, c.miss, &alpha);
    EXPECT_NEAR(seen.g, c.expected, 1e-5f);
    EXPECT_NEAR(alpha, c.expected, 1e-5f);
  }
}

TEST(EngineAtmosphere, ExposureScalesWhatIsSeenAndBadValuesAreIgnored) {
  Plugins s;
  EngineAtmosphere a = read({s.exposure(Color(2.0f, 2.0f, 2.0f))});
  EXPECT_FLOAT_EQ(a.throughFog(Color(0.25f, 0.25f, 0.25f), 10.0f, false, nullptr).r, 0.5f);
  EngineAtmosphere bad = read({s.exposure(Color(NAN, 1.0f, 1.0f))});
  EXPECT_FLOAT_EQ(bad.exposure.r, 1.0f);
}

TEST(EngineAtmosphere, LightLinksByFlagWithUnflaggedListsExcluding) {
  Plugins s;
  TeskPlugin* a = s.make("a", "LightOmni");
  TeskPlugin* b = s.make("b", "LightOmni");
  TeskPlugin* c = s.make("c", "LightOmni");
  TeskPlugin* free = s.make("free", "LightOmni");
  TeskPlugin* box = s.make("box", "Node");
  TeskPlugin* ball = s.make("ball", "Node");
  // a excludes the box, b includes only the box, c's list has no flag: it excludes the ball.
  EngineAtmosphere l = read({s.linker({{a, box}, {b, box}, {c, ball}}, {0, 1})});
  EXPECT_FALSE(l.lights(a, box));
  EXPECT_TRUE(l.lights(a, ball));
  EXPECT_TRUE(l.lights(b, box));
  EXPECT_FALSE(l.lights(b, ball));
  EXPECT_FALSE(l.lights(c, ball));
  EXPECT_TRUE(l.lights(free, ball));
}

// The two boxes of the engine scene: the light excluding the right one leaves it unlit, and
// a fog brings the image toward its colour.
TEST(EngineAtmosphere, ImagesShowTheLinksAndTheFog) {
  constexpr int kW = 64, kH = 48;
  auto mean = [&](const std::vector<AColor>& img, int x0, int x1) {
    double sum = 0;
    int n = 0;
    for (int y = kH / 3; y < 2 * kH / 3; y++)
      for (int x = x0; x < x1; x++, n++) sum += img[static_cast<size_t>(y * kW + x)].g;
    return static_cast<float>(sum / n);
  };
  std::vector<AColor> plain, linked, fogged;
  for (int variant = 0; variant < 3; variant++) {
    Plugins s;
    s.buildTwoBoxes();
    if (variant == 1) s.linker({{s.scene.getPlugin("light"), s.rightBox}}, {0});
    if (variant == 2) s.fog("haze", 2.0f, Color(1.0f, 1.0f, 1.0f));
    s.scene.commitChanges();
    RenderTarget target(kW, kH);
    EXPECT_EQ(target.begin(s.renderer, 2), 1);
    (variant == 0 ? plain : variant == 1 ? linked : fogged) = target.render(s, 4);
  }
  const float plainRight = mean(plain, kW / 2 + 4, kW - 8), linkedRight = mean(linked, kW / 2 + 4, kW - 8);
  EXPECT_GT(plainRight, 0.05f);
  EXPECT_LT(linkedRight, plainRight * 0.2f) << "the excluded box is unlit";
  EXPECT_NEAR(mean(linked, 8, kW / 2 - 4), mean(plain, 8, kW / 2 - 4), 0.02f) << "the other box is lit as before";
  // Ten units away with a fog distance of two, nearly the fog's white everywhere.
  EXPECT_GT(mean(fogged, 0, kW), 0.95f);
  EXPECT_GT(mean(fogged, 0, kW), mean(plain, 0, kW) + 0.3f);
}

}  // namespace
