// What the engine shows of fluid simulators: grid texts read or refused whole, and the smoke of
// a simulator listed by the shared volume shader seen in an image, each simulator once.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/core/engine/fluidgrid.h"
#include "platform/core/engine/fluidvolume.h"
#include "plugins/listparams.h"
#include "testsupport/engine/enginescene.h"
#include "testsupport/tempfolder.h"

namespace {

using testsupport::AColor;
using TUtils::Color;
using TUtils::FluidGrid;
using TUtils::TeskPlugin;

TEST(EngineFluidGrid, TextsAreReadOrRefusedWhole) {
  struct Case {
    const char* what;
    std::string text;
    bool ok;
    const char* error;  // a part of the message
  };
  const Case cases[] = {
      {"uniform", "zovgrid 1\nsize 2 3 4\ncell 0.5\n", true, ""},
      {"densities", "zovgrid 1 size 2 1 1 cell 1 density 0.25 nan", true, ""},
      {"a negative size", "zovgrid 1\nsize -2 3 4\ncell 1\n", false, "from 1 to 256"},
      {"a huge size", "zovgrid 1\nsize 2 3 4000000000\ncell 1\n", false, "from 1 to 256"},
      {"a fractional size", "zovgrid 1\nsize 2.5 3 4\ncell 1\n", false, "whole numbers"},
      {"too many cells", "zovgrid 1\nsize 256 256 256\ncell 1\n", false, "more than"},
      {"fewer densities than cells", "zovgrid 1 size 2 2 1 cell 1 density 1 1 1", false, "found 3"},
      {"more densities than cells", "zovgrid 1 size 1 1 1 cell 1 density 1 1", false, "more than 1"},
      {"a zero cell", "zovgrid 1 size 1 1 1 cell 0", false, "cell size"},
      {"another version", "zovgrid 2 size 1 1 1 cell 1", false, "zovgrid 1"},
      {"empty", "", false, "zovgrid 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FluidGrid g;
    g.cells[0] = 7;
    std::string error;
    EXPECT_EQ(TUtils::parseFluidGrid(c.text.data(), c.text.size(), &g, &error), c.ok) << error;
    if (!c.ok) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      EXPECT_EQ(g.cells[0], 7) << "a refused text leaves the grid as it was";
    }
  }
  FluidGrid g;
  const std::string text = "zovgrid 1 size 2 1 1 cell 1 density 0.25 nan";
  ASSERT_TRUE(TUtils::parseFluidGrid(text.data(), text.size(), &g, nullptr));
  EXPECT_EQ(g.at(0, 0, 0), 0.25f);
  EXPECT_EQ(g.at(1, 0, 0), 0.0f);  // NaN reads as nothing
}

// A simulator plugin with its cache, listed by the shared volume shader of a node.
struct FluidScene : testsupport::EngineScene {
  TeskPlugin* sim(const char* name, const std::string& cachePath, const Color& color) {
    TeskPlugin* cache = make((std::string(name) + "_cache").c_str(), "ZovariFDCache");
    cache->setParameter(own(new TUtils::DefStringParam("cache_path", cachePath.c_str(), 0)));
    TeskPlugin* s = make(name, "ZovariFDSim");
    s->setParameter(own(new TUtils::DefPluginParam("cache", cache, nullptr, 0)));
    s->setParameter(own(new TUtils::DefTransformParam("node_transform", testsupport::translation(0, 0, -1), 0)));
    s->setParameter(own(new TUtils::DefAColorParam("simple_color", TUtils::AColor(color, 1.0f), 0)));
    return s;
  }
  TeskPlugin* volume(std::initializer_list<TeskPlugin*> sims) {
    TeskPlugin* v = make("__ZovariFDSimVolume__", "ZovariFDSimVol");
    auto* list = own(new TUtils::DefPluginListParam("zovari_sim", 0));
    for (TeskPlugin* s : sims) list->setObject(s, -1, 0.0);
    v->setParameter(list);
    return v;
  }
};

TEST(EngineFluid, TheSmokeOfACacheGridTintsTheImageOnce) {
  testsupport::TempFolder dir("fluid");
  ASSERT_TRUE(dir.ok());
  // A 4 x 4 x 2 grid of unit cells in front of the camera, dense enough to hide the background.
  std::string text = "zovgrid 1\nsize 4 4 2\ncell 1\ndensity\n";
  for (int i = 0; i < 32; i++) text += "3 ";
  const std::string grid = dir.write("smoke.zgrid", text);
  constexpr int kW = 40, kH = 30;
  auto centre = [&](const std::vector<AColor>& img) { return img[size_t((kH / 2) * kW + kW / 2)]; };
  auto corner = [&](const std::vector<AColor>& img) { return img[size_t(kW + 1)]; };
  std::vector<AColor> images[3];
  for (int variant = 0; variant < 3; variant++) {
    FluidScene s;
    s.view(testsupport::Vector(0.0f, 0.0f, 10.0f), 0.8f);
    TeskPlugin* a = s.sim("smoke_sim", grid, Color(1.0f, 0.5f, 0.0f));
    if (variant == 1) s.volume({a});
    if (variant == 2) {
      // Listed twice, and the shared shader the geometry of two nodes: one smoke still.
      TeskPlugin* v = s.volume({a, a});
      s.node("smoke", v, testsupport::translation(0, 0, 0), Color(1, 1, 1));
      s.node("fire", v, testsupport::translation(3, 0, 0), Color(1, 1, 1));
    }
    s.scene.commitChanges();
    testsupport::RenderTarget target(kW, kH);
    EXPECT_EQ(target.begin(s.renderer, 2), 1);
    images[variant] = target.render(s, 2);
  }
  // Without a shader nothing shows; with it the centre takes the smoke's orange, the corner
  // stays background; listed twice it is the same smoke.
  EXPECT_LT(centre(images[0]).r, 0.05f);
  EXPECT_GT(centre(images[1]).r, 0.8f);
  EXPECT_NEAR(centre(images[1]).g, 0.5f * centre(images[1]).r, 0.05f);
  EXPECT_GT(centre(images[1]).a, 0.95f);
  EXPECT_LT(corner(images[1]).a, 0.05f);
  EXPECT_NEAR(centre(images[2]).r, centre(images[1]).r, 1e-4f);
  EXPECT_NEAR(centre(images[2]).a, centre(images[1]).a, 1e-4f);
}

TEST(EngineFluid, AnUnreadableCacheIsNamedAndNotShown) {
  FluidScene s;
  TeskPlugin* a = s.sim("lost_sim", "/no/such/folder/smoke.zgrid", Color(1, 1, 1));
  TUtils::EngineFluids fluids;
  fluids.read(s.volume({a}));
  EXPECT_TRUE(fluids.empty());
  ASSERT_EQ(fluids.warnings.size(), 1u);
  EXPECT_NE(fluids.warnings[0].find("\"lost_sim\" is not shown"), std::string::npos) << fluids.warnings[0];
}

}  // namespace
