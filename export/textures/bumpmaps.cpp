// The normal-bump, normal and bump map translators.
#include "export/textures/bumpmaps.h"

#include "export/textures/texbuilders.h"
#include "export/textures/texparams.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"

using TUtils::TeskPlugin;
using namespace texparams;

namespace {

// Each id ties one host map class to its translator in registerBumpMapTranslators. The two normal
// maps have separate translators because their parameter layouts and their bump chains differ.
const Class_ID kNormalBumpClass(0x243e22c6, 0x63f6a014);
const Class_ID kNormalMapClass(TexClass::kNormalMapA, TexClass::kNormalMapB);
const Class_ID kBumpMapClass(0x31e15d1d, 0x7d7e2810);

// The host's normal-bump map, block 0.
enum : ParamID {
  kNbNormalMult = 0,
  kNbBumpMult = 1,
  kNbNormalMap = 2,
  kNbBumpMap = 3,
  kNbNormalOn = 4,
  kNbBumpOn = 5,
  kNbMethod = 6,
  kNbFlipRed = 7,
  kNbFlipGreen = 8,
  kNbSwap = 9,
};
// The renderer's normal map, block 0 (read at time 0).
enum : ParamID {
  kNmNormalMap = 0,
  kNmChannel = 1,
  kNmNormalOn = 2,
  kNmNormalAmount = 3,
  kNmBumpMap = 4,
  kNmBumpOn = 5,
  kNmBumpAmount = 6,
  kNmFlipRed = 7,
  kNmFlipGreen = 8,
  kNmSwap = 9,
};
// The renderer's bump map, block 0.
enum : ParamID { kBmBumpMap = 0, kBmAmount = 1 };

// "map_type" of a wrapper that adds a plain bump texture to the one inside it.
constexpr int kMapTypeAdditionalBump = 5;

// Any non-zero switch counts as on, so 0 gives 1 and both 1 and 2 give 0.
int negated(int on) { return on ? 0 : 1; }

// The normal texture with its channels flipped: owner + "_normalmap", filled when new.
TeskPlugin* makeFlipTexture(const char* owner, TeskPlugin* normalTexture, const NormalFlipSwitches& s,
                            const NodeUpdateFlags& flags) {
  // The name must differ from the owner's, because on a bump request the BRDFBump takes the plain
  // owner name.
  const TUtils::CharString name = plainSubName(owner, nullptr, "_normalmap");
  bool existed = false;
  TeskPlugin* flip = newTexPlugin(name.ptr(), "TexNormalMapFlip", existed, flags);
  if (!flip || existed) return flip;
  setInt(flip, "flip_red", s.flipRed);
  setInt(flip, "flip_green", s.flipGreen);
  setInt(flip, "swap_redgreen", s.swapRedGreen);
  setPlugin(flip, "texmap", normalTexture);
  return flip;
}

// A map-channel generator with every wrap on, filled when new.
TeskPlugin* makeChannelGenerator(const char* name, int channel, const NodeUpdateFlags& flags) {
  bool existed = false;
  TeskPlugin* gen = newTexPlugin(name, "UVWGenChannel", existed, flags);
  if (!gen || existed) return gen;
  setInt(gen, "uvw_channel", channel);
  setInt(gen, "wrap_u", 1);
  setInt(gen, "wrap_v", 1);
  setInt(gen, "wrap_w", 1);
  return gen;
}

// The normal-bump map's generator: the source map's own 2D generator, its standard 3D one, or
// channel 1.
TeskPlugin* normalBumpGenerator(Texmap* source, const char* name, const TexExportContext& ctx) {
  // The order matters: a 2D generator wins over a 3D one, and a non-standard 3D generator falls
  // through to channel 1. Whichever branch runs, the generator gets the same name.
  if (UVGen* uv = source->GetTheUVGen()) return exportUVWGen(uv, name, ctx.flags, ctx.uvwOptions, 0);
  XYZGen* xyz = source->GetTheXYZGen();
  if (xyz && xyz->IsStdXYZGen()) return exportXYZGen(xyz, name, ctx.flags);
  return makeChannelGenerator(name, 1, ctx.flags);
}

}  // namespace

// Exactly one flip is negated, and the swap decides which. Flips of 1 and 1 without swap give red
// 1, green 0; with swap they give red 0, green 1. With all switches at 0, the result is still
// green 1.
NormalFlipSwitches convertNormalBumpSwitches(int flipRed, int flipGreen, int swapRedGreen) {
  NormalFlipSwitches s;
  s.swapRedGreen = swapRedGreen;
  if (!swapRedGreen) {
    s.flipRed = flipRed;
    s.flipGreen = negated(flipGreen);
  } else {
    s.flipRed = negated(flipRed);
    s.flipGreen = flipGreen;
  }
  return s;
}

// The sub-maps are translated first, then the flip texture is built over the normal one. A texture
// request ends there; a bump request builds a BRDFBump over the flip, and a second around it if
// there is a bump texture.
TeskPlugin* exportNormalBumpMap(TexExportContext* ctx) {
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  if (!pb) return nullptr;
  const TimeValue t = ctx->time;
  const float normalMult = pb->GetFloat(kNbNormalMult, t);
  const float bumpMult = pb->GetFloat(kNbBumpMult, t);
  Texmap* normalMap = pb->GetTexmap(kNbNormalMap, t);
  Texmap* bumpMap = pb->GetTexmap(kNbBumpMap, t);
  const bool normalOn = pb->GetInt(kNbNormalOn, t) != 0;
  const bool bumpOn = pb->GetInt(kNbBumpOn, t) != 0;
  const int method = pb->GetInt(kNbMethod, t);
  const NormalFlipSwitches switches =
      convertNormalBumpSwitches(pb->GetInt(kNbFlipRed, t), pb->GetInt(kNbFlipGreen, t), pb->GetInt(kNbSwap, t));

  TeskPlugin* normalTex = nullptr;
  TeskPlugin* bumpTex = nullptr;
  if (normalMap && normalOn) {
    TexExportContext sub = subContext(*ctx, normalMap, ctx->nameSuffix);
    normalTex = exportTexmapDispatch(&sub);
  }
  if (bumpMap && bumpOn) {
    TexExportContext sub = subContext(*ctx, bumpMap, ctx->nameSuffix);
    bumpTex = exportTexmapDispatch(&sub);
  }
  const char* name = ctx->pluginName;
  // Without a normal texture there is nothing to flip, so a texture request on such a map returns
  // null even if its bump map gave a texture.
  TeskPlugin* flip = normalTex ? makeFlipTexture(name, normalTex, switches, ctx->flags) : nullptr;
  if (!ctx->normalUVWGen) return flip;

  // The generator follows the normal map, else the bump map, whether or not they are on.
  TeskPlugin* generator = nullptr;
  // Only the presence of a map counts here, not its switch, so turning the normal map off does not
  // move the generator to the bump map.
  if (Texmap* source = normalMap ? normalMap : bumpMap) {
    const TUtils::CharString genName = boundedSubName(name, "_normal_uvwgen");
    generator = normalBumpGenerator(source, genName.ptr(), *ctx);
  }

  bool existed = false;
  TeskPlugin* bump = newTexPlugin(name, "BRDFBump", existed, ctx->flags);
  if (!bump) return nullptr;
  if (!existed) {
    // The generator and flip are set only with a normal texture. The plugin is made without one
    // too, because the additional bump needs it as its base.
    if (normalTex) {
      if (generator) setPlugin(bump, "normal_uvwgen", generator);
      setPlugin(bump, "bump_tex_color", flip);
    }
    setFloat(bump, "bump_tex_mult", normalMult);
    // The host's method counts from 0 and map_type is one higher: method 0 gives 1, method 2 gives
    // 3.
    setInt(bump, "map_type", method + 1);
  }
  if (!bumpTex) return bump;

  const TUtils::CharString additionalName = boundedSubName(name, "_brdfbump_additional");
  // From here existed describes the wrapper, no longer the inner bump.
  TeskPlugin* additional = newTexPlugin(additionalName.ptr(), "BRDFBump", existed, ctx->flags);
  // If the wrapper cannot be made, the inner bump is returned, so the normal effect survives
  // without the additional bump.
  if (!additional) return bump;
  if (!existed) {
    setPlugin(additional, "bump_tex_color", bumpTex);
    // The inner bump becomes the base of the wrapper. The inner one's own base_brdf is not set
    // here, which leaves the end of the chain open for the material's BRDF.
    setPlugin(additional, "base_brdf", bump);
    setInt(additional, "map_type", kMapTypeAdditionalBump);
    setFloat(additional, "bump_tex_mult", bumpMult);
  }
  // Also when it existed: a second bump slot of the same map keeps the additional bump.
  return additional;
}

// The switches and amounts are read at time 0, while the sub-maps are translated at ctx->time, so
// animation of this map's own values has no effect here.
TeskPlugin* exportTexNormalMap(TexExportContext* ctx) {
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  if (!pb) return nullptr;
  Texmap* normalMap = pb->GetTexmap(kNmNormalMap, 0);
  Texmap* bumpMap = pb->GetTexmap(kNmBumpMap, 0);
  const int channel = pb->GetInt(kNmChannel, 0);
  const bool normalOn = pb->GetInt(kNmNormalOn, 0) != 0;
  const bool bumpOn = pb->GetInt(kNmBumpOn, 0) != 0;
  const float normalAmount = pb->GetFloat(kNmNormalAmount, 0);
  const float bumpAmount = pb->GetFloat(kNmBumpAmount, 0);
  NormalFlipSwitches switches;
  switches.flipRed = pb->GetInt(kNmFlipRed, 0);
  // Green is negated whether or not the swap is on, and red is passed as it is. This differs from
  // convertNormalBumpSwitches, so the two conversions are not interchangeable.
  switches.flipGreen = negated(pb->GetInt(kNmFlipGreen, 0));
  switches.swapRedGreen = pb->GetInt(kNmSwap, 0);

  TeskPlugin* normalTex = normalMap && normalOn
                              ? exportTexmap(ctx->time, normalMap, ctx->flags, ctx->nameSuffix, ctx->uvwOptions)
                              : nullptr;
  TeskPlugin* bumpTex =
      bumpMap && bumpOn ? exportTexmap(ctx->time, bumpMap, ctx->flags, ctx->nameSuffix, ctx->uvwOptions) : nullptr;
  const char* name = ctx->pluginName;
  TeskPlugin* flip = normalTex ? makeFlipTexture(name, normalTex, switches, ctx->flags) : nullptr;
  if (!ctx->normalUVWGen) return flip;

  const TUtils::CharString genName = boundedSubName(name, "_normal_uvwgen");
  TeskPlugin* generator = makeChannelGenerator(genName.ptr(), channel, ctx->flags);
  bool existed = false;
  TeskPlugin* bump = newTexPlugin(name, "BRDFBump", existed, ctx->flags);
  // By this point the sub-maps, flip and generator have been requested, but an existing bump keeps
  // the connections it already has.
  if (!bump || existed) return bump;
  setPlugin(bump, "bump_tex_color", flip);
  // The additional bump goes into the same plugin with its own multiplier, so no second BRDFBump
  // is needed and the returned plugin is also the innermost one.
  if (bumpTex) {
    setFloat(bump, "bump_map_mult", bumpAmount);
    setPlugin(bump, "additional_bump", bumpTex);
  }
  if (generator) setPlugin(bump, "normal_uvwgen", generator);
  setInt(bump, "map_type", 1);
  setFloat(bump, "bump_tex_mult", 1.0f);
  setFloat(bump, "normal_map_mult", normalAmount);
  return bump;
}

// The result is a BRDFBump whether or not ctx->normalUVWGen is set. The existence check comes
// before the sub-map is translated, so a repeated request does no further work.
TeskPlugin* exportTexBumpMap(TexExportContext* ctx) {
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  if (!pb) return nullptr;
  bool existed = false;
  TeskPlugin* bump = newTexPlugin(ctx->pluginName, "BRDFBump", existed, ctx->flags);
  if (!bump || existed) return bump;
  // Without a map, or when its translation gives nothing, bump_tex_color stays unset, but the
  // plugin is still filled and returned.
  if (Texmap* map = pb->GetTexmap(kBmBumpMap, ctx->time))
    if (TeskPlugin* texture = exportTexmap(ctx->time, map, ctx->flags, ctx->nameSuffix, ctx->uvwOptions))
      setPlugin(bump, "bump_tex_color", texture);
  setFloat(bump, "bump_tex_mult", pb->GetFloat(kBmAmount, ctx->time));
  setInt(bump, "map_type", 0);
  setFloat(bump, "bump_delta_scale", 0.5f);
  return bump;
}

void registerBumpMapTranslators() {
  registerTexmapTranslator(kNormalBumpClass, exportNormalBumpMap);
  registerTexmapTranslator(kNormalMapClass, exportTexNormalMap);
  registerTexmapTranslator(kBumpMapClass, exportTexBumpMap);
}
