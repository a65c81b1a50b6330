// The coat blend material translator.
#include "export/materials/coatblend.h"

#include <algorithm>

#include "export/materials/brdfdispatch.h"
#include "export/materials/mtlplugins.h"
#include "export/textures/texparams.h"
#include "foundation/charstring.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/blockparams.h"
#include "plugins/listparams.h"

using TUtils::TeskPlugin;

namespace {

// The coats, colours, maps, amounts and switches are lists read with the same coat index i; the
// base and the additive mode are read without an index.
enum CoatParam : ParamID {
  kBase = 0,
  kCoats = 1,
  kBlendColors = 2,
  kBlendMaps = 3,
  kBlendAmounts = 4,  // percent
  kAdditive = 5,
  kCoatSwitches = 6,
};

// A blend colour counts when its largest component is above this.
constexpr float kBlackLimit = 1e-6f;

// A validity other than FOREVER means that the value changes at some time, which matters here only
// while motion blur is on.
bool animatedUnderBlur(const Interval& valid) { return SceneExportState::motionBlur && !(valid == FOREVER); }

// Whether coat i is taken (its material is set).
bool coatTaken(bool hasMap, float amount, const Interval& amountValid, const Color& blend, const Interval& colorValid) {
  if (hasMap && amount > 0.0f) return true;
  // An amount of 0 at time t can be above 0 elsewhere in the blur interval, so an animated one
  // keeps the coat.
  if (hasMap && animatedUnderBlur(amountValid)) return true;
  // One component is enough: (0, 0, 0.2) takes the coat even without a map or with an amount of 0.
  if (std::max(blend.r, std::max(blend.g, blend.b)) > kBlackLimit) return true;
  return animatedUnderBlur(colorValid);
}

// The BRDF of a coat or the base: the dispatcher without a node, with its own validity.
TeskPlugin* layerBrdf(TimeValue t, Mtl* mtl, const NodeUpdateFlags& flags) {
  if (!mtl) return nullptr;
  // The copy and the fresh validity keep what one layer's translation changes away from the next
  // layer and from the caller.
  NodeUpdateFlags copy = flags;
  Interval valid = FOREVER;
  return exportBrdf(t, mtl, nullptr, &copy, &valid);
}

}  // namespace

TeskPlugin* exportCoatBlendMaterial(TimeValue t, Mtl* mtl, const char* brdfName, NodeUpdateFlags* flags) {
  IParamBlock2* pb = mtl ? mtl->GetParamBlock(0) : nullptr;
  // Leaves before the two lists are allocated, so there is nothing to free.
  if (!pb || !flags) return nullptr;
  const int n = pb->Count(kCoats);
  const int additive = pb->GetInt(kAdditive, t);
  // Stays -1 when no coat is set; the loop below then does not run and the base is the only layer.
  // With coats at 0 and 2 it becomes 2, and the empty slot 1 is skipped in the loop.
  int last = -1;
  for (int i = 0; i < n; i++)
    if (pb->GetMtl(kCoats, t, i)) last = i;

  TUtils::DefPluginListParam* brdfs = mtlplugins::newPluginList("brdfs");
  TUtils::DefPluginListParam* weights = mtlplugins::newPluginList("weights");
  bool existed = false;
  for (int i = last; i >= 0; i--) {
    if (pb->GetInt(kCoatSwitches, t, i) == 0) continue;
    Interval amountValid = FOREVER, colorValid = FOREVER;
    float amount = 0.0f;
    Color blend(1.0f, 1.0f, 1.0f);
    pb->GetValue(kBlendAmounts, t, amount, amountValid, i);
    pb->GetValue(kBlendColors, t, blend, colorValid, i);
    Mtl* coat = pb->GetMtl(kCoats, t, i);
    Texmap* map = pb->GetTexmap(kBlendMaps, t, i);
    if (!coat || !coatTaken(map != nullptr, amount, amountValid, blend, colorValid)) continue;
    TeskPlugin* brdf = layerBrdf(t, coat, *flags);
    // Skipped before anything enters the lists; adding only one half of a pair would shift the
    // later weights onto the wrong layers.
    if (!brdf) continue;
    TeskPlugin* texture = mtlplugins::subTexture(t, map, *flags);
    TUtils::CharString weightName = mtlplugins::suffixed(brdfName, "_coat");
    // The number is the host slot, not the position in the list, so switching off coat 0 does not
    // rename the weight of coat 2.
    weightName.appendNumber(static_cast<unsigned>(i));
    weightName.append("_weight");
    TeskPlugin* weight = mtlplugins::newMtlPlugin(weightName.ptr(), "TexCombineColor", existed, *flags);
    if (!weight) continue;
    // A weight that was already there keeps its parameters and is only referred to.
    if (!existed) {
      // The colour and the amount stay tied to the block and the coat index instead of taking the
      // values read above, and are marked animated under the same test that coatTaken uses.
      attachTexParam(weight, new AnimatedPBlockColor("color", animatedUnderBlur(colorValid) ? 1 : 0, pb, kBlendColors,
                                                     i, identityType2TypeFunc<TUtils::Color>()));
      texparams::setPlugin(weight, "texture", texture);
      auto* mult =
          new DefPBlockFloatParam("texture_multiplier", pb, kBlendAmounts, i, FromPercentFloat2FloatFunc::instance());
      mult->setAnimated(animatedUnderBlur(amountValid));
      attachTexParam(weight, mult);
    }
    // The current count is the next free position, so each call appends.
    brdfs->setObject(brdf, brdfs->getCount(0.0), 0.0);
    weights->setObject(weight, weights->getCount(0.0), 0.0);
  }

  // The base always closes both lists, so each weight stays beside its layer.
  const int basePosition = brdfs->getCount(0.0);
  // The position was taken once, before this call, because adding the base raises the count and
  // the weight must land at the same index.
  brdfs->setObject(layerBrdf(t, pb->GetMtl(kBase, t), *flags), basePosition, 0.0);
  TeskPlugin* baseWeight =
      mtlplugins::newMtlPlugin(mtlplugins::suffixed(brdfName, "_base_blend").ptr(), "TexAColor", existed, *flags);
  if (baseWeight && !existed) texparams::setAColor(baseWeight, "texture", TUtils::AColor(1.0f, 1.0f, 1.0f, 1.0f));
  weights->setObject(baseWeight, basePosition, 0.0);

  TeskPlugin* plugin = mtlplugins::newMtlPlugin(brdfName, "BRDFLayered", existed, *flags);
  // The lists are not attached to any plugin yet, so they are deleted here; the layer and weight
  // plugins made above remain.
  if (!plugin || existed) {
    delete brdfs;
    delete weights;
    return plugin;
  }
  attachTexParam(plugin, brdfs);
  attachTexParam(plugin, weights);
  texparams::setInt(plugin, "additive_mode", additive);
  return plugin;
}

void registerCoatBlendTranslator() {
  registerBrdfTranslator(Class_ID(0x3da0041b, 0x0f436e31), static_cast<BrdfTranslatorFn>(exportCoatBlendMaterial));
}
