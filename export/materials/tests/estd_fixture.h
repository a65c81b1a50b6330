// Fixture of the standard-material tests: the material export fixture with the standard
// material translators registered, host maps the fixture deletes, and two texture translators
// of its own (a checker map, and a normal-bump map that answers a bump request with a
// "BRDFBump" chain as the normal-map translators do), so the dumps depend on this code only.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "export/materials/basicmtl.h"
#include "export/materials/stdmtl.h"
#include "export/materials/tests/mtltest.h"
#include "export/textures/texbuilders.h"
#include "platform/maxsdk/estd_teskmtl.h"

namespace estdtest {

using TUtils::TeskPlugin;

inline Class_ID checkerClass() { return Class_ID(0x200, 0); }
inline Class_ID normalBumpClass() { return Class_ID(0x243e22c6, 0x63f6a014); }

inline bool nameStartsWith(Texmap* map, const char16_t* prefix) {
  const std::u16string name(map->GetName().data());
  return name.rfind(prefix, 0) == 0;
}

inline TeskPlugin* newTestPlugin(const char* name, const char* type, bool& existed, const NodeUpdateFlags& flags) {
  return PluginManagerUtils::global().newPlugin(name, type, existed, isReplaceSet(flags), false, false);
}

// A "TexChecker" under the dispatcher's name; a map named "Broken..." gives no texture.
inline TeskPlugin* checkerTexture(TexExportContext* ctx) {
  if (nameStartsWith(ctx->texmap, u"Broken")) return nullptr;
  bool existed = false;
  TeskPlugin* p = newTestPlugin(ctx->pluginName, "TexChecker", existed, ctx->flags);
  if (p && !existed) {
    attachTexParam(p, new TUtils::DefColorParam("color1", TUtils::Color(1.0f, 1.0f, 1.0f), 0));
    attachTexParam(p, new TUtils::DefColorParam("color2", TUtils::Color(0.0f, 0.0f, 0.0f), 0));
  }
  return p;
}

// A texture request gives a "TexNormalMapFlip"; a bump request the "BRDFBump" N with its base
// open and, for a map named "Additional...", the wrapper N + "_brdfbump_additional" around it.
inline TeskPlugin* normalBumpTexture(TexExportContext* ctx) {
  bool existed = false;
  if (!ctx->normalUVWGen) return newTestPlugin(ctx->pluginName, "TexNormalMapFlip", existed, ctx->flags);
  TeskPlugin* bump = newTestPlugin(ctx->pluginName, "BRDFBump", existed, ctx->flags);
  if (bump && !existed) {
    attachTexParam(bump, new TUtils::DefPluginParam("bump_tex_color", nullptr, nullptr, 0));
    attachTexParam(bump, new TUtils::DefFloatParam("bump_tex_mult", 0.8f, 0));
    attachTexParam(bump, new TUtils::DefIntParam("map_type", 1, 0));
  }
  if (!nameStartsWith(ctx->texmap, u"Additional")) return bump;
  const TUtils::CharString name = plainSubName(ctx->pluginName, nullptr, "_brdfbump_additional");
  TeskPlugin* outer = newTestPlugin(name.ptr(), "BRDFBump", existed, ctx->flags);
  if (outer && !existed) {
    attachTexParam(outer, new TUtils::DefPluginParam("bump_tex_color", nullptr, nullptr, 0));
    attachTexParam(outer, new TUtils::DefPluginParam("base_brdf", bump, nullptr, 0));
    attachTexParam(outer, new TUtils::DefIntParam("map_type", 5, 0));
    attachTexParam(outer, new TUtils::DefFloatParam("bump_tex_mult", 0.5f, 0));
  }
  return outer;
}

class StdMtlTest : public mtltest::MtlTest {
 protected:
  void SetUp() override {
    MtlTest::SetUp();
    overrideTexture(checkerClass(), checkerTexture);
    overrideTexture(normalBumpClass(), normalBumpTexture);
    overrideBrdf(TESK_MTL_CLASS_ID, exportBRDFTeskMtl);
    overrideBrdf(STD_MTL_CLASS_ID, exportBasicMaterial);
    overrideBrdf(STD2_MTL_CLASS_ID, exportBasicMaterial);
  }
  void TearDown() override {
    for (auto it = savedTex_.rbegin(); it != savedTex_.rend(); ++it) registerTexmapTranslator(it->first, it->second);
    // Maps first: a material that lets go of its last reference to a map deletes it.
    for (Texmap* m : maps_) m->DeleteMe();
    for (Mtl* m : ownMtls_) m->DeleteMe();
    clearTextureNames();
    MtlTest::TearDown();
  }

  void overrideTexture(const Class_ID& cid, TexmapTranslatorFn fn) {
    savedTex_.push_back({cid, findTexmapTranslator(cid)});
    ASSERT_TRUE(registerTexmapTranslator(cid, fn));
  }

  Texmap* map(const char16_t* name, const Class_ID& cid = checkerClass()) {
    auto* m = new HostTexmap(cid, u"Test Map");
    m->SetName(MSTR(name));
    maps_.push_back(m);
    return m;
  }
  template <class M, class... Args>
  M* own(const char16_t* name, Args... args) {
    M* m = new M(args...);
    m->SetName(MSTR(name));
    ownMtls_.push_back(m);
    return m;
  }

  static TeskPlugin* plugin(const char* name) { return factory().getPlugin(name); }
  // The plugin a plugin parameter of owner refers to (null when absent or empty).
  static TeskPlugin* ref(TeskPlugin* owner, const char* param) {
    TUtils::TeskPluginParameter* p = owner ? owner->getParam(param) : nullptr;
    return p ? TUtils::asTeskPlugin(p->getObject(0, 0.0, nullptr)) : nullptr;
  }
  static float floatOf(TeskPlugin* owner, const char* param) {
    TUtils::TeskPluginParameter* p = owner ? owner->getParam(param) : nullptr;
    EXPECT_NE(p, nullptr) << param;
    return p ? p->getFloat(0, 0.0) : -12345.0f;
  }
  static int intOf(TeskPlugin* owner, const char* param) {
    TUtils::TeskPluginParameter* p = owner ? owner->getParam(param) : nullptr;
    EXPECT_NE(p, nullptr) << param;
    return p ? p->getInt(0, 0.0) : -12345;
  }
  static std::string nameOf(TeskPlugin* p) { return p && p->getPluginName() ? p->getPluginName() : "(null)"; }
  static std::string typeOf(TeskPlugin* p) {
    const char* t = TUtils::pluginTypeName(p);
    return t ? t : "(none)";
  }
  // "TYPE NAME" of every plugin of the scene, in the dump's (name) order.
  std::vector<std::string> pluginList() {
    std::vector<std::string> list;
    std::istringstream text(dump());
    for (std::string line; std::getline(text, line);) {
      if (line.empty() || line[0] == ' ') continue;
      line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
      list.push_back(line);
    }
    return list;
  }

  NodeUpdateFlags flags = flagsWith(0);

 private:
  std::vector<std::pair<Class_ID, TexmapTranslatorFn>> savedTex_;
  std::vector<Mtl*> ownMtls_;
  std::vector<Texmap*> maps_;
};

}  // namespace estdtest
