// The host's standard materials as "BRDFDiffuse", and the bump wrapper rule.
#include "export/materials/basicmtl.h"

#include <cstring>

#include "export/materials/brdfdispatch.h"
#include "export/textures/texbuilders.h"
#include "export/textures/texexport.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"

using TUtils::TeskPlugin;
using TUtils::TeskPluginParameter;

namespace {

// Map slots of the standard material's maps block (the table index) and its ParamIDs.
constexpr int kSlotDiffuse = 1, kSlotOpacity = 6, kSlotBump = 8;
// These ids address table parameters, so the same three serve each slot: the slot constant is
// passed as the table index beside them.
constexpr ParamID kMapOn = 0, kMapMap = 1, kMapAmount = 2;
constexpr ParamID kOpacity = 1;  // in the extended block, the material's sub-anim 2

TUtils::Color coreColor(const Color& c) { return TUtils::Color(c.r, c.g, c.b); }

// The callers set parameters only when existed comes back false, so a plugin that is found again
// keeps what it was given the first time.
TeskPlugin* newPlugin(const char* name, const char* type, bool& existed, const NodeUpdateFlags& flags) {
  existed = false;
  return PluginManagerUtils::global().newPlugin(name, type, existed, {.replace = isReplaceSet(flags)});
}

// Reads element 0 at time 0. Null stands for a missing owner, a missing parameter and an empty
// link alike, so callers can test the result once.
TeskPlugin* pluginParam(TeskPlugin* owner, const char* name) {
  TeskPluginParameter* p = owner ? owner->getParam(name) : nullptr;
  return p ? TUtils::asTeskPlugin(p->getObject(0, 0.0, nullptr)) : nullptr;
}

// A wrapper's "bump_tex_mult"; a wrapper without one counts as 0.
float bumpMultiplier(TeskPlugin* wrapper) {
  TeskPluginParameter* p = wrapper->getParam("bump_tex_mult");
  return p ? p->getFloat(0, 0.0) : 0.0f;
}

// A copy of param that the caller owns: its own clone, or for a parameter that cannot clone
// itself a plain parameter of its value at time 0 (null for kinds a wrapper never holds).
TeskPluginParameter* copyParam(TeskPluginParameter* param) {
  // The clone comes first because the fallback keeps only element 0 at time 0, which would flatten
  // a list or an animated value into one constant.
  if (auto* c = static_cast<TUtils::TeskCloneableParamInterface*>(
          param->newInterface(TUtils::TeskCloneableParamInterface::kInterfaceID)))
    return c->clone();
  const char* name = param->getName();
  switch (param->getType(0, 0.0)) {
    case TUtils::kParamInt: return new TUtils::DefIntParam(name, param->getInt(0, 0.0), 1);
    case TUtils::kParamFloat: return new TUtils::DefFloatParam(name, param->getFloat(0, 0.0), 1);
    case TUtils::kParamColor: return new TUtils::DefColorParam(name, param->getColor(0, 0.0), 1);
    case TUtils::kParamAColor: return new TUtils::DefAColorParam(name, param->getAColor(0, 0.0), 1);
    case TUtils::kParamPlugin: {
      // The output name travels with the link, so the copy reads the same output of the target.
      // The target plugin itself is shared, not copied.
      const char* output = nullptr;
      PluginBase* target = param->getObject(0, 0.0, &output);
      return new TUtils::DefPluginParam(name, target, output, 1);
    }
    // fillWrapperCopy leaves a parameter out of the copy when it gets null here.
    default: return nullptr;
  }
}

// Fills copy with wrapper's parameters in their order, with base as "base_brdf" and the
// wrapper's multiplier times amount as "bump_tex_mult" (appended when the wrapper lacks them).
void fillWrapperCopy(TeskPlugin* copy, TeskPlugin* wrapper, TeskPlugin* base, float amount) {
  // Computed before the loop because either the replacement inside it or the append after it may
  // need the value. A wrapper at 0.5 with an amount of 0.4 gives 0.2.
  const float mult = bumpMultiplier(wrapper) * amount;
  bool hasBase = false, hasMult = false;
  for (int i = 0; i < wrapper->getNumParams(); ++i) {
    TeskPluginParameter* p = wrapper->getParam(i);
    if (!p) continue;
    const char* pname = p->getName();
    // The wrapper's own base link is replaced, not copied: it belongs to the map's chain, while
    // the copy must lead to this material's BRDF. A parameter without a name matches neither test
    // and is copied like the others.
    if (pname && std::strcmp(pname, "base_brdf") == 0) {
      attachTexParam(copy, new TUtils::DefPluginParam("base_brdf", base, nullptr, 0));
      hasBase = true;
    } else if (pname && std::strcmp(pname, "bump_tex_mult") == 0) {
      attachTexParam(copy, new TUtils::DefFloatParam("bump_tex_mult", mult, 0));
      hasMult = true;
    } else if (TeskPluginParameter* c = copyParam(p)) {
      attachTexParam(copy, c);
    }
  }
  if (!hasBase) attachTexParam(copy, new TUtils::DefPluginParam("base_brdf", base, nullptr, 0));
  if (!hasMult) attachTexParam(copy, new TUtils::DefFloatParam("bump_tex_mult", mult, 0));
}

}  // namespace

bool isBrdfBumpWrapper(TeskPlugin* plugin) { return plugin && plugin->getPluginTypeID() == kBrdfBumpTypeID; }

// The plugin is identified by baseName and suffix alone. A second call with the same pair gets the
// first result back, whatever brdf and amount it passes, so a material with several bumped BRDFs
// needs a different suffix for each.
TeskPlugin* wrapBrdfWithBump(TeskPlugin* brdf, TeskPlugin* bumpTexture, float amount, NodeUpdateFlags* flags,
                             const char* baseName, const char* suffix) {
  if (!bumpTexture) return brdf;
  const NodeUpdateFlags f = flags ? *flags : NodeUpdateFlags();
  const TUtils::CharString name = plainSubName(baseName, nullptr, suffix);
  if (!isBrdfBumpWrapper(bumpTexture)) {
    bool existed;
    TeskPlugin* bump = newPlugin(name.ptr(), "BRDFBump", existed, f);
    // Null and an already filled plugin both leave here, so the parameters below are attached
    // once.
    if (!bump || existed) return bump;
    attachTexParam(bump, new TUtils::DefPluginParam("base_brdf", brdf, nullptr, 0));
    attachTexParam(bump, new TUtils::DefPluginParam("bump_tex", bumpTexture, nullptr, 0));
    attachTexParam(bump, new TUtils::DefFloatParam("bump_tex_mult", amount, 0));
    attachTexParam(bump, new TUtils::DefIntParam("map_type", 5, 0));
    return bump;
  }
  // The chain belongs to the map and may serve several materials: this BRDF gets a copy of
  // its own, filled once per export session, so the map's chain is never re-pointed and the
  // multipliers never compound.
  bool existed;
  TeskPlugin* outer = newPlugin(name.ptr(), "BRDFBump", existed, f);
  if (!outer || existed) return outer;
  TeskPlugin* base = brdf;
  // Read from the map's chain, not from the copy, which is still empty. When the link is not a
  // wrapper, base stays brdf and the outer copy holds the BRDF directly.
  TeskPlugin* inner = pluginParam(bumpTexture, "base_brdf");
  if (isBrdfBumpWrapper(inner)) {
    const TUtils::CharString innerName = plainSubName(name.ptr(), nullptr, "_inner");
    bool innerExisted;
    base = newPlugin(innerName.ptr(), "BRDFBump", innerExisted, f);
    // The inner copy must exist before the outer one is filled, since it becomes the outer's base.
    // Amount scales both levels: multipliers of 1.0 outside and 0.5 inside with an amount of 0.3
    // become 0.3 and 0.15.
    if (base && !innerExisted) fillWrapperCopy(base, inner, brdf, amount);
  }
  fillWrapperCopy(outer, bumpTexture, base, amount);
  return outer;
}

TeskPlugin* exportBasicMaterial(TimeValue t, Mtl* mtl, const char* brdfName, NodeUpdateFlags* flags) {
  if (!mtl || !brdfName) return nullptr;
  const NodeUpdateFlags f = flags ? *flags : NodeUpdateFlags();

  // The shading component's diffuse colour, the extended block's opacity, the three slots.
  Color diffuse = mtl->GetDiffuse();
  // The shader is asked for its colour at time t. GetDiffuse takes no time here and serves only
  // when sub-anim 1 is not a Shader.
  if (auto* shader = dynamic_cast<Shader*>(mtl->SubAnim(1))) diffuse = shader->GetDiffuseClr(t);
  // Without an extended block the material counts as opaque, which gives a transparency of 0.
  float opacity = 1.0f;
  if (auto* extended = dynamic_cast<IParamBlock2*>(mtl->SubAnim(2))) opacity = extended->GetFloat(kOpacity, t);
  struct Slot {
    Texmap* map = nullptr;
    float amount = 0.0f;
  } slots[3];
  // The order here fixes the meaning of slots: 0 is diffuse, 1 opacity, 2 bump. The code below
  // relies on these positions.
  const int slotIndex[3] = {kSlotDiffuse, kSlotOpacity, kSlotBump};
  if (IParamBlock2* maps = mtl->GetParamBlock(3)) {
    for (int i = 0; i < 3; ++i) {
      // A slot that is switched off keeps its null map, so the later steps need to test only the
      // map.
      if (!maps->GetInt(kMapOn, t, slotIndex[i])) continue;
      slots[i].map = maps->GetTexmap(kMapMap, t, slotIndex[i]);
      slots[i].amount = maps->GetFloat(kMapAmount, t, slotIndex[i]);
    }
  }

  TeskPlugin* diffuseTex = slots[0].map ? exportTexmap(t, slots[0].map, f) : nullptr;
  TeskPlugin* opacityTex = nullptr;
  if (slots[1].map) {
    TexExportContext ctx;
    ctx.time = t;
    ctx.texmap = slots[1].map;
    // Opacity is the opposite of transparency, so its map goes through invertTexture just as the
    // constant goes through 1 - opacity. The mono flag is set on this context's flags only, and
    // the diffuse and bump maps are exported without it.
    ctx.flags = withMono(f);
    opacityTex = invertTexture(&ctx);
  }
  TeskPlugin* bumpTex = nullptr;
  if (slots[2].map) {
    TexExportContext ctx;
    ctx.time = t;
    ctx.texmap = slots[2].map;
    ctx.flags = f;
    // Set for the bump map only. The answer may be a plain texture or a ready wrapper chain, and
    // wrapBrdfWithBump tells the two apart.
    ctx.normalUVWGen = 1;
    bumpTex = exportTexmapDispatch(&ctx);
  }

  const TUtils::CharString name = plainSubName(brdfName, nullptr, "_diffuse");
  bool existed;
  TeskPlugin* brdf = newPlugin(name.ptr(), "BRDFDiffuse", existed, f);
  if (!brdf) return nullptr;
  if (!existed) {
    // An opacity of 0.75 gives 0.25 in all three channels.
    const Color transparency(1.0f - opacity, 1.0f - opacity, 1.0f - opacity);
    attachTexParam(brdf, new TUtils::DefColorParam("color", coreColor(diffuse), 0));
    if (diffuseTex) {
      attachTexParam(brdf, new TUtils::DefPluginParam("color_tex", diffuseTex, nullptr, 0));
      attachTexParam(brdf, new TUtils::DefFloatParam("color_tex_mult", slots[0].amount, 0));
    }
    // This tests the exported texture, not the slot, so a map that yields no plugin falls back to
    // the constant colour.
    if (!opacityTex) {
      attachTexParam(brdf, new TUtils::DefColorParam("transparency", coreColor(transparency), 0));
    } else {
      const TUtils::CharString combineName = plainSubName(brdfName, nullptr, "_combine");
      bool combineExisted;
      // The combine plugin carries both the constant and the map, with the slot's amount as the
      // map's multiplier. If it already exists it is only linked again.
      TeskPlugin* combine = newPlugin(combineName.ptr(), "TexCombineColor", combineExisted, f);
      if (combine && !combineExisted) {
        attachTexParam(combine, new TUtils::DefColorParam("color", coreColor(transparency), 0));
        attachTexParam(combine, new TUtils::DefPluginParam("texture", opacityTex, nullptr, 0));
        attachTexParam(combine, new TUtils::DefFloatParam("texture_multiplier", slots[1].amount, 0));
      }
      attachTexParam(brdf, new TUtils::DefPluginParam("transparency_tex", combine, nullptr, 0));
    }
  }
  // Outside the test for a new plugin, so a BRDF that is found again still gets its bump wrapper.
  if (!bumpTex) return brdf;
  TeskPlugin* bumped = wrapBrdfWithBump(brdf, bumpTex, slots[2].amount, flags, brdfName, "_bump");
  // When no wrapper can be made, the material keeps its BRDF without the bump.
  return bumped ? bumped : brdf;
}

// The function's signature selects the plain overload, so these rows never receive the withoutNode
// argument.
void registerBasicMaterialTranslators() {
  registerBrdfTranslator(STD_MTL_CLASS_ID, &exportBasicMaterial);
  registerBrdfTranslator(STD2_MTL_CLASS_ID, &exportBasicMaterial);
}
