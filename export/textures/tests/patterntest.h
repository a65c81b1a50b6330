// Fixture of the pattern-map tests: the map-family fixture with the translators of the pattern,
// procedural, gradient, blend, colour-correction and tile maps installed, and maps of the host
// stand-in's pattern classes made on demand at their defaults.
#pragma once

#include <string>

#include "export/textures/blendmaps.h"
#include "export/textures/colorcorrectmaps.h"
#include "export/textures/gradientmaps.h"
#include "export/textures/patternmaps.h"
#include "export/textures/procedural3d.h"
#include "export/textures/tests/maptest.h"
#include "export/textures/tilemaps.h"
#include "platform/maxsdk/patternmaps.h"
#include "platform/scenedesc/scene.h"

namespace patterntest {

using TUtils::TeskPlugin;

class PatternTest : public maptest::MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    registerPatternMapTranslators();
    registerProceduralMapTranslators();
    registerGradientMapTranslators();
    registerBlendMapTranslators();
    registerColorCorrectMapTranslators();
    registerTileMapTranslators();
    // The leaf texture of the map fixture stands on the checker's class; give it back its own.
    registerTexmapTranslator(kLeafClass, maptest::leafTexture);
    setTexUnsupportedWarning(&recordUnsupported);
    unsupported().clear();
  }
  void TearDown() override {
    setTexUnsupportedWarning(nullptr);
    setForestPackVersionQuery(nullptr);
    holder_.ReleaseAll();
    MapTest::TearDown();
  }

  // A map of a pattern class at its defaults.
  PatternMap* pattern(Class_ID cid, const char16_t* name) {
    PatternMap* m = NewPatternMap(cid);
    m->SetName(name);
    holder_.Add(m);
    return m;
  }
  // A leaf texture (a "TexBitmap" of its own name) on a class no pattern row uses.
  HostTexmap* leaf(const char16_t* name) {
    HostTexmap* m = map(kLeafClass, name, u"Leaf");
    addUVGen(m);
    return m;
  }
  static void setMap(PatternMap* owner, ParamID id, Texmap* sub, int tab = 0) {
    owner->Block()->SetValue(id, 0, sub, tab);
  }

  static std::vector<std::string>& unsupported() {
    static std::vector<std::string> texts;
    return texts;
  }
  static void recordUnsupported(const char* text) { unsupported().push_back(text); }

  // The bitmap class: its own translator is not installed here, so the leaf translator takes it.
  inline static const Class_ID kLeafClass{0x240, 0};

 private:
  scenedesc::ObjectHolder holder_;
};

}  // namespace patterntest
