// The light material translator.
#include "export/materials/lightmtl.h"

#include "export/materials/brdfdispatch.h"
#include "export/materials/mtlplugins.h"
#include "export/textures/texparams.h"
#include "foundation/charstring.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/blockparams.h"

using TUtils::TeskPlugin;

namespace {

// The values are the host's parameter numbers and leave gaps, so each is written out; renumbering
// would read other settings.
enum LightParam : ParamID {
  kColor = 0,
  kMultiplier = 1,
  kColorMap = 2,
  kColorMapOn = 3,
  kEmitOnBackSide = 4,
  kOpacityMap = 5,
  kOpacityMapOn = 6,
  kDirectLight = 7,
  kCompensateExposure = 12,
  kOpacityProduct = 14,
};

// "TexAColorOp" mode: the product of its two colours.
constexpr int kProductMode = 2;

// Colours are animated under motion blur only when the colour changes over time; floats
// whenever motion blur is on.
int colorAnimated(const Interval& valid) { return SceneExportState::motionBlur && !(valid == FOREVER) ? 1 : 0; }
int floatAnimated() { return SceneExportState::motionBlur ? 1 : 0; }

// Hands the block itself to the parameter instead of a colour read at t, so that an animated
// colour can be sampled across the frame.
TUtils::TeskPluginParameter* sampledColor(const char* name, IParamBlock2* pb, const Interval& valid) {
  return new AnimatedPBlockColor(name, colorAnimated(valid), pb, kColor, 0, identityType2TypeFunc<TUtils::Color>());
}
TUtils::TeskPluginParameter* sampledMultiplier(const char* name, IParamBlock2* pb) {
  auto* p = new DefPBlockFloatParam(name, pb, kMultiplier, 0, identityType2TypeFunc<float>());
  p->setAnimated(floatAnimated() != 0);
  return p;
}

}  // namespace

// Builds the opacity, then the emitted colour, then the "BRDFLight" that refers to them. The
// emitted colour has four forms, depending on whether there is a colour map and whether the
// opacity multiplies it.
TeskPlugin* exportLightMaterial(TimeValue t, Mtl* mtl, const char* brdfName, NodeUpdateFlags* flags, bool withoutNode) {
  IParamBlock2* pb = mtl ? mtl->GetParamBlock(0) : nullptr;
  if (!pb || !flags) return nullptr;
  // A material set to act as a direct light gives no BRDF, unless the caller asks for it without a
  // node.
  if (pb->GetInt(kDirectLight, t) != 0 && !withoutNode) return nullptr;
  bool existed = false;

  // The opacity map, inverted, is the transparency.
  TeskPlugin* opacity = nullptr;
  TeskPlugin* invert = nullptr;
  if (Texmap* map = pb->GetTexmap(kOpacityMap, t); map && pb->GetInt(kOpacityMapOn, t) != 0)
    opacity = mtlplugins::subTexture(t, map, *flags);
  if (opacity) {
    // Named after the opacity texture, not the material, so materials that use the same texture
    // share one inverter.
    invert = mtlplugins::newMtlPlugin(mtlplugins::suffixed(opacity->getPluginName(), "_invert").ptr(), "TexInvert",
                                      existed, *flags);
    if (invert && !existed) texparams::setPlugin(invert, "texture", opacity);
  }

  const bool product = pb->GetInt(kOpacityProduct, t) != 0;
  Texmap* colorMap = pb->GetTexmap(kColorMap, t);
  const bool colorMapOn = pb->GetInt(kColorMapOn, t) != 0;
  Interval colorValid = FOREVER;
  Color color;
  // Called for the validity interval: the parameters sample the colour themselves, and colorValid
  // only tells whether it changes over time.
  pb->GetValue(kColor, t, color, colorValid, 0);

  // The emitted-colour texture.
  TeskPlugin* emitted = nullptr;
  TeskPlugin* colorTexture = colorMap && colorMapOn ? mtlplugins::subTexture(t, colorMap, *flags) : nullptr;
  const TUtils::CharString productName = mtlplugins::suffixed(brdfName, "_opacityproduct");
  if (colorTexture) {
    TeskPlugin* layered =
        mtlplugins::newMtlPlugin(mtlplugins::suffixed(colorTexture->getPluginName(), "_layered").ptr(),
                                 "TexCombineColorLightMtl", existed, *flags);
    if (layered && !existed) {
      attachTexParam(layered, sampledColor("color", pb, colorValid));
      texparams::setPlugin(layered, "texture", colorTexture);
      attachTexParam(layered, sampledMultiplier("result_multiplier", pb));
    }
    emitted = layered;
    // Without the product option the opacity still acts, but only through the transparency.
    if (product && opacity) {
      TeskPlugin* op = mtlplugins::newMtlPlugin(productName.ptr(), "TexAColorOp", existed, *flags);
      if (op && !existed) {
        texparams::setPlugin(op, "color_a", layered);
        texparams::setPlugin(op, "color_b", opacity);
        // The layered texture already carries the multiplier in "result_multiplier", so 1 here
        // keeps it from being applied twice.
        texparams::setFloat(op, "mult_a", 1.0f);
        texparams::setFloat(op, "mult_b", 1.0f);
        texparams::setInt(op, "mode", kProductMode);
      }
      emitted = op;
    }
  } else if (product && opacity) {
    TeskPlugin* op = mtlplugins::newMtlPlugin(productName.ptr(), "TexAColorOp", existed, *flags);
    if (op && !existed) {
      attachTexParam(op, sampledColor("color_a", pb, colorValid));
      texparams::setPlugin(op, "color_b", opacity);
      // Here "color_a" is the bare colour, so the multiplier belongs on it: colour 1, multiplier
      // 30 and opacity 0.5 give 15.
      attachTexParam(op, sampledMultiplier("mult_a", pb));
      texparams::setFloat(op, "mult_b", 1.0f);
      texparams::setInt(op, "mode", kProductMode);
    }
    emitted = op;
  }

  // Requested after the textures, so those are looked up or made even when this plugin already
  // exists and is returned unchanged.
  TeskPlugin* plugin = mtlplugins::newMtlPlugin(brdfName, "BRDFLight", existed, *flags);
  if (!plugin || existed) return plugin;
  // With no emitted texture, because there is none or it could not be made, the colour and the
  // multiplier go in as one parameter. Likewise, without an inverter the transparency is black,
  // which means fully opaque.
  if (emitted)
    texparams::setPlugin(plugin, "color", emitted);
  else
    attachTexParam(plugin, new LightMtlMultColorParam("color", pb, kColor, kMultiplier, floatAnimated()));
  if (invert)
    texparams::setPlugin(plugin, "transparency", invert);
  else
    texparams::setColor(plugin, "transparency", Color(0.0f, 0.0f, 0.0f));
  texparams::setInt(plugin, "doubleSided", 0);
  texparams::setInt(plugin, "emitOnBackSide", pb->GetInt(kEmitOnBackSide, t));
  texparams::setInt(plugin, "compensateExposure", pb->GetInt(kCompensateExposure, t));
  return plugin;
}

// The cast selects the node form of the translator type, the one with the extra withoutNode
// argument.
void registerLightMaterialTranslator() {
  registerBrdfTranslator(MtlClassIDs::lightMaterial(), static_cast<BrdfNodeTranslatorFn>(exportLightMaterial));
}
