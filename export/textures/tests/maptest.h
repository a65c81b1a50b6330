// Fixture of the map-family tests: the texture fixture with every map translator of the
// plug-in installed as at its start, a small leaf texture of its own (a map of the checker
// class that makes a "TexBitmap" over its UV generator and applies its own output object,
// reference 1, as the image translators do; a map named "Broken..." gives no plugin, one named
// "Throwing..." throws as an allocation failure does), and readers of plugin parameters.
#pragma once

#include <string>

#include "foundation/exceptions.h"

#include "export/textures/attributemaps.h"
#include "export/textures/bumpmaps.h"
#include "export/textures/colormaps.h"
#include "export/textures/multitex.h"
#include "export/textures/projectionmaps.h"
#include "export/textures/tests/textest.h"
#include "export/textures/triplanartex.h"

namespace maptest {

using TUtils::TeskPlugin;

inline const Class_ID kLeaf(0x200, 0);

inline TeskPlugin* leafTexture(TexExportContext* ctx) {
  const std::u16string name(ctx->texmap->GetName().data());
  if (name.rfind(u"Broken", 0) == 0) return nullptr;
  if (name.rfind(u"Throwing", 0) == 0) throw TUtils::ExceptionMsg("cannot allocate");
  TeskPlugin* uvw = exportUVWGen(ctx->texmap->GetTheUVGen(), ctx->pluginName, ctx->flags, ctx->uvwOptions, 0);
  bool existed = false;
  TeskPlugin* p = PluginManagerUtils::global().newPlugin(ctx->pluginName, "TexBitmap", existed,
                                                         {.replace = isReplaceSet(ctx->flags)});
  if (p && !existed && uvw) attachTexParam(p, new TUtils::DefPluginParam("uvwgen", uvw, nullptr, 0));
  ReferenceTarget* out = ctx->texmap->GetReference(1);
  if (!out || out->SuperClassID() != TEXOUTPUT_CLASS_ID) return p;
  return wrapTextureOutput(p, static_cast<TextureOutput*>(out), ctx->pluginName, ctx->flags, 0);
}

class MapTest : public textest::TexTest {
 protected:
  void SetUp() override {
    TexTest::SetUp();
    registerBumpMapTranslators();
    registerProjectionMapTranslators();
    registerMultiTexTranslator();
    registerTriPlanarTranslator();
    registerAttributeMapTranslators();
    registerColorMapTranslators();
    registerTexmapTranslator(kLeaf, leafTexture);
  }

  // A leaf texture with a UV generator on map channel 1.
  HostTexmap* leaf(const char16_t* name) {
    HostTexmap* m = map(kLeaf, name, u"Checker");
    addUVGen(m);
    return m;
  }
  static IParamBlock2* block(Texmap* m) { return m->GetParamBlock(0); }

  TeskPlugin* ref(TeskPlugin* owner, const char* param) {
    TUtils::TeskPluginParameter* p = owner ? owner->getParam(param) : nullptr;
    return p ? TUtils::asTeskPlugin(p->getObject(0, 0.0, nullptr)) : nullptr;
  }
  static std::string nameOf(TeskPlugin* p) { return p && p->getPluginName() ? p->getPluginName() : "(null)"; }
  static std::string typeOfPlugin(TeskPlugin* p) {
    const char* t = p ? TUtils::pluginTypeName(p) : nullptr;
    return t ? t : "(none)";
  }
  // The names of the parameters of p, in the order attached.
  static std::string paramNames(TeskPlugin* p) {
    std::string names;
    for (int i = 0; p && i < p->getNumParams(); i++)
      if (TUtils::TeskPluginParameter* param = p->getParam(i))
        names += (names.empty() ? "" : " ") + std::string(param->getName() ? param->getName() : "?");
    return names;
  }
  // The texts of the warnings logged so far.
  std::vector<std::string> warnings() const {
    std::vector<std::string> texts;
    for (const plugintest::Message& m : log.messages)
      if (m.level == TUtils::kLevelWarning) texts.push_back(m.text);
    return texts;
  }
};

}  // namespace maptest
