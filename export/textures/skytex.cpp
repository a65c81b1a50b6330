// The sky translator.
#include "export/textures/skytex.h"

#include "export/scene/exportstate.h"
#include "export/scene/light_export.h"
#include "export/textures/patternmaps.h"
#include "export/textures/scenehelpers.h"
#include "export/textures/texbuilders.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/tab.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"
#include "plugins/transformparams.h"

namespace {

using TUtils::TeskPlugin;

// Ids read from the map's block 0. The last two of the older layout and the newer ones differ:
// kSkyModel and kHorizIllum may be absent from a block, so they are read through GetValue in a try
// block and not like the rest.
enum : ParamID {
  kSunNode = 0,
  kTurbidity = 1,
  kOwnSunNode = 2,
  kIntensityMultiplier = 3,
  kSizeMultiplier = 4,
  kOzone = 5,
  kWaterVapour = 6,
  kInvisible = 7,
  kSkyModel = 10,
  kHorizIllum = 11,
  kFilterColor = 12,
  kGroundAlbedo = 13,
  kBlendAngle = 14,
  kHorizonOffset = 15,
};

// Marks a sky whose model could not be read. A block that stores -1 is treated the same way:
// neither "sky_model" nor "horiz_illum" is written.
constexpr int kNoSkyModel = -1;
constexpr float kDefaultHorizIllum = 25000.0f;

void setFloat(TeskPlugin* p, const char* name, float v) { attachTexParam(p, new TUtils::DefFloatParam(name, v, 0)); }
void setColor(TeskPlugin* p, const char* name, const Color& c) {
  attachTexParam(p, new TUtils::DefColorParam(name, TUtils::Color(c.r, c.g, c.b), 0));
}

// The sun's plugin: the light export of the node with fresh flags (a full export at level 1).
TeskPlugin* exportSun(INode* sun) {
  NodeUpdateFlags fresh;
  fresh.setLevel(1);
  fresh.partFlags = NodeUpdateFlags::kFullExportParts;
  return exportLight(sun, fresh, nullptr, nullptr);
}

}  // namespace

// Settles the sun before the sky plugin is requested, so the scene's sun is recorded and exported
// again even when the sky plugin turns out to exist already.
TeskPlugin* exportSkyTexmap(TexExportContext* ctx) {
  IParamBlock2* block = ctx->texmap->GetParamBlockByID(0);
  if (!block) return nullptr;
  const TimeValue now = GetCOREInterface()->GetTime();

  INode* sunNode = nullptr;
  TeskPlugin* sunPlugin = nullptr;
  // With a sun node of its own the sky clears the recorded scene sun and leaves sunPlugin null,
  // which leads to the full settings below; the node then gives just the orientation.
  if (block->GetInt(kOwnSunNode, now) != 0) {
    sunNode = block->GetINode(kSunNode, now);
    setSunNode(nullptr);
  } else {
    sunNode = findSunNode();
    setSunNode(sunNode);
    if (sunNode)
      sunPlugin = exportSun(sunNode);
    else
      warnTexUnsupported(kSkyWithoutSunWarning);
  }

  bool existed = false;
  TeskPlugin* sky =
      PluginManagerUtils::global().newPlugin(ctx->pluginName, "TexSky", existed, {.replace = isReplaceSet(ctx->flags)});
  // A plugin that already existed is returned as it is, so its parameters are not attached a
  // second time.
  if (!sky || existed) return sky;
  // With an exported sun the sky carries that one parameter. If the light export gave null, the
  // code goes on with the sky's own settings and still uses the scene sun's transform.
  if (sunPlugin) {
    attachTexParam(sky, new TUtils::DefPluginParam("sun", sunPlugin, nullptr, 0));
    return sky;
  }

  setFloat(sky, "turbidity", block->GetFloat(kTurbidity, now));
  setFloat(sky, "ozone", block->GetFloat(kOzone, now));
  setFloat(sky, "water_vapour", block->GetFloat(kWaterVapour, now));
  setFloat(sky, "intensity_multiplier", block->GetFloat(kIntensityMultiplier, now));
  setFloat(sky, "size_multiplier", block->GetFloat(kSizeMultiplier, now));
  setColor(sky, "filter_color", block->GetColor(kFilterColor, now));
  attachTexParam(sky, new TUtils::DefIntParam("invisible", block->GetInt(kInvisible, now), 0));

  // Skies of older host versions lack the model and the horizon illumination.
  int skyModel = kNoSkyModel;
  float horizIllum = kDefaultHorizIllum;
  try {
    Interval ignored = FOREVER;
    int model = kNoSkyModel;
    // Read into a local first, so a read that reports failure leaves the default in place.
    if (block->GetValue(kSkyModel, now, model, ignored)) skyModel = model;
    float illum = kDefaultHorizIllum;
    if (block->GetValue(kHorizIllum, now, illum, ignored)) horizIllum = illum;
  } catch (const MaxSDK::Util::MaxException&) {
    // Both values go back together: a model read before the horizon illumination threw must not
    // survive without its partner.
    skyModel = kNoSkyModel;
    horizIllum = kDefaultHorizIllum;
  }
  if (skyModel != kNoSkyModel) {
    attachTexParam(sky, new TUtils::DefIntParam("sky_model", skyModel, 0));
    setFloat(sky, "horiz_illum", horizIllum);
  }

  setColor(sky, "ground_albedo", block->GetColor(kGroundAlbedo, now));
  setFloat(sky, "blend_angle", block->GetFloat(kBlendAngle, now));
  setFloat(sky, "horizon_offset", block->GetFloat(kHorizonOffset, now));
  // Without a sun node the orientation stays the identity.
  TUtils::PreciseTransform tm(TUtils::Transform::identity());
  if (sunNode) tm = TUtils::PreciseTransform(keyframes::toTransform(sunNode->GetNodeTM(now)));
  attachTexParam(sky, new TUtils::DefTransformParam("transform", tm, 0));
  attachTexParam(sky, new TUtils::DefVectorParam("up_vector", TUtils::Vector(0.0f, 0.0f, 1.0f), 0));
  return sky;
}

void registerSkyTranslator() { registerTexmapTranslator(TK_SKY_MAP_CLASS_ID, exportSkyTexmap); }
