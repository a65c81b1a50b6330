// A fixture for the engine's texture tests: a core plugin scene with helpers that make texture
// plugins and set their colour, number, integer and link parameters, the mean colour the engine
// shows, and a colour comparison.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/core/engine/texturemeans.h"
#include "platform/core/tests/coretest.h"
#include "plugins/listparams.h"

namespace coretest {

class TextureTest : public ::testing::Test {
 protected:
  using Color = TUtils::Color;
  using TeskPlugin = TUtils::TeskPlugin;

  TeskPlugin* make(const char* name, const char* type) { return c.make(name, type); }
  void color(TeskPlugin* p, const char* name, Color v) {
    c.scene.replaceParam(p, c.params.own(new TUtils::DefColorParam(name, v, 0)), 0.0);
  }
  void acolor(TeskPlugin* p, const char* name, TUtils::AColor v) {
    c.scene.replaceParam(p, c.params.own(new TUtils::DefAColorParam(name, v, 0)), 0.0);
  }
  void number(TeskPlugin* p, const char* name, float v) {
    c.scene.replaceParam(p, c.params.own(new TUtils::DefFloatParam(name, v, 0)), 0.0);
  }
  void integer(TeskPlugin* p, const char* name, int v) { c.scene.replaceParam(p, c.intParam(name, v), 0.0); }
  void link(TeskPlugin* p, const char* name, TeskPlugin* target) {
    c.scene.replaceParam(p, c.pluginParam(name, target), 0.0);
  }
  // A constant texture of one colour.
  TeskPlugin* constant(const char* name, Color v) {
    TeskPlugin* p = make(name, "TexAColor");
    color(p, "texture", v);
    return p;
  }
  // A ramp's "colors" and "positions" lists: constant keys named prefix0, prefix1, ... in the
  // order given (hosts give the end keys first).
  struct Key {
    float at;
    Color color;
  };
  void rampKeys(TeskPlugin* ramp, const char* prefix, std::initializer_list<Key> keys) {
    auto* colors = c.params.own(new TUtils::DefPluginListParam("colors", 0));
    auto* positions = c.params.own(new TUtils::DefFloatListParam("positions", 0));
    int i = 0;
    for (const Key& k : keys) {
      colors->setObject(constant((prefix + std::to_string(i)).c_str(), k.color), i, 0.0);
      positions->setFloat(k.at, i, 0.0);
      i++;
    }
    c.scene.replaceParam(ramp, colors, 0.0);
    c.scene.replaceParam(ramp, positions, 0.0);
  }
  // The colour the engine shows for p; its dependencies and unshown types are gathered.
  Color mean(TeskPlugin* p) {
    Color out(-1, -1, -1);
    EXPECT_TRUE(TUtils::textureMeanColor(p, &out, &deps, &unshown));
    return out;
  }
  // Each channel within the fixture's tolerance.
  void expectColor(const Color& got, const Color& want, const std::string& what = std::string()) const {
    EXPECT_NEAR(got.r, want.r, tolerance) << what;
    EXPECT_NEAR(got.g, want.g, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
  }

  CoreScene c;
  std::vector<const PluginBase*> deps;
  std::vector<std::string> unshown;
  double tolerance = 1e-5;
};

}  // namespace coretest
