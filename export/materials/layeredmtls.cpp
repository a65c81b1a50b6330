// The blend, shellac and diffuse/reflection/refraction material translators.
#include "export/materials/layeredmtls.h"

#include <algorithm>
#include <vector>

#include "export/materials/brdfdispatch.h"
#include "export/materials/mtlexport.h"
#include "export/materials/mtlplugins.h"
#include "export/textures/texparams.h"
#include "foundation/charstring.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/blockparams.h"
#include "plugins/listparams.h"

using TUtils::TeskPlugin;

namespace {

namespace blend {
// Numbers of the host's own parameters, not a free choice: changing one makes the translator read
// another value of the material.
constexpr ParamID kMix = 0, kMaterial1 = 5, kMaterial2 = 6, kMask = 7, kMaterial1On = 8, kMaterial2On = 9, kMaskOn = 10;
// The mix sampler yields 1 - mix.
constexpr int kInvertMix = 1;
}  // namespace blend

namespace shellac {
constexpr ParamID kBase = 0, kShellac = 1, kBlend = 2;
// One white weight shared by every shellac material.
constexpr const char* kBaseBlendName = "baseblend";
}  // namespace shellac

namespace approx {
constexpr ParamID kDiffuse = 0, kDiffuseWeight = 2, kReflection = 5, kReflectionGlossiness = 6, kReflectivity = 11,
                  kRefraction = 15, kRefractionGlossiness = 16, kRefractionSubdivs = 17, kIor = 19, kTransparency = 20,
                  kDiffuseMap = 120;
// A group counts when its colour's components sum to at least this.
constexpr float kColorLimit = 1e-6f;
// Glossiness above (reflection) or at least (refraction) this is a perfect mirror or glass.
constexpr double kGlossyLimit = 0.99999;
}  // namespace approx

// The blend's mix weight as the "TexAColor" takes it: the sampled mix, read as a grey colour.
class BlendMixColorParam : public MaxBlendMixParam {
 public:
  using MaxBlendMixParam::MaxBlendMixParam;
  // The base class samples the mix; these two overrides only present it as a colour, so that the
  // "texture" parameter of a "TexAColor" accepts it and can still follow an animated mix.
  TUtils::TeskParameterType getType(int, double) override { return TUtils::kParamAColor; }
  TUtils::Color getColor(int index, double time) override { return getAColor(index, time).color(); }
};

// A plugin list of count null entries with no output names, filled by index.
TUtils::DefPluginListParam* fixedList(const char* name, int count) {
  // The count is set before any entry, so a layer that is missing keeps its slot as null. This
  // keeps "brdfs" and "weights" parallel: entry 0 of one belongs to entry 0 of the other.
  TUtils::DefPluginListParam* list = mtlplugins::newPluginList(name);
  list->setCount(count, 0.0);
  return list;
}

float sum(const Color& c) { return c.r + c.g + c.b; }

}  // namespace

// Makes the layered plugin first, then the sub-materials and the two weights, and attaches the
// filled lists last. Without a parameter block the plugin is still made, with two null layers.
TeskPlugin* exportBlendMtl(TimeValue t, Mtl* mtl, const char* pluginName, const NodeUpdateFlags& flags) {
  using namespace blend;
  bool existed = false;
  TeskPlugin* plugin = mtlplugins::newMtlPlugin(pluginName, "BRDFLayered", existed, flags);
  // An existing plugin is returned as it stands, with no sub-material translated again.
  if (!plugin || existed) return plugin;
  IParamBlock2* pb = mtl ? mtl->GetParamBlock(0) : nullptr;
  TeskPlugin* first = nullptr;
  TeskPlugin* second = nullptr;
  TeskPlugin* mask = nullptr;
  // GetValue narrows this to the time over which the mix holds, so it stays FOREVER only for a
  // constant mix.
  Interval mixValid = FOREVER;
  if (pb) {
    // A switched-off material is not translated at all, and its null goes into the list at its own
    // index.
    const bool on1 = pb->GetInt(kMaterial1On, t) != 0, on2 = pb->GetInt(kMaterial2On, t) != 0;
    const bool maskOn = pb->GetInt(kMaskOn, t) != 0;
    if (on1) first = mtlplugins::subMaterial(t, pb->GetMtl(kMaterial1, t), flags);
    if (on2) second = mtlplugins::subMaterial(t, pb->GetMtl(kMaterial2, t), flags);
    if (maskOn) mask = mtlplugins::subTexture(t, pb->GetTexmap(kMask, t), flags);
    float mix = 0.0f;
    pb->GetValue(kMix, t, mix, mixValid, 0);
  }

  TUtils::DefPluginListParam* brdfs = fixedList("brdfs", 2);
  brdfs->setObject(first, 0, 0.0);
  brdfs->setObject(second, 1, 0.0);
  TUtils::DefPluginListParam* weights = fixedList("weights", 2);
  bool made = false;
  // A mask that is on and gives a texture replaces the mix completely. If it is off, empty or
  // gives no plugin, the mix amount is used instead.
  if (mask) {
    TeskPlugin* invert =
        mtlplugins::newMtlPlugin(mtlplugins::suffixed(pluginName, "_maskinvert").ptr(), "TexInvert", made, flags);
    // Despite its name, made is true when the plugin was already there, so the texture is set only
    // on a new one.
    if (invert && !made) texparams::setPlugin(invert, "texture", mask);
    weights->setObject(invert, 0, 0.0);
  } else {
    TeskPlugin* mixWeight =
        mtlplugins::newMtlPlugin(mtlplugins::suffixed(pluginName, "_maxblend1").ptr(), "TexAColor", made, true);
    if (mixWeight && pb) {
      // The mix is resampled over the frame only if motion blur is on and the mix changes. At a
      // mix of 0.3 material 1 gets the weight 0.7, through the inverted sampler.
      const int animated = SceneExportState::motionBlur && mixValid != FOREVER ? 1 : 0;
      attachTexParam(mixWeight, new BlendMixColorParam("texture", pb, kMix, kInvertMix, animated));
    }
    weights->setObject(mixWeight, 0, 0.0);
  }
  // Material 2 has full weight whatever the mix or the mask: the balance between the two lies in
  // the first weight alone.
  TeskPlugin* white =
      mtlplugins::newMtlPlugin(mtlplugins::suffixed(pluginName, "_maxblend2").ptr(), "TexAColor", made, true);
  if (white) texparams::setColor(white, "texture", Color(1.0f, 1.0f, 1.0f));
  weights->setObject(white, 1, 0.0);

  attachTexParam(plugin, brdfs);
  attachTexParam(plugin, weights);
  // Not additive, unlike the shellac, which sets 1 to add its coat to the base.
  texparams::setInt(plugin, "additive_mode", 0);
  return plugin;
}

// The block is checked before anything is made, so a material without one leaves no empty plugin
// behind.
TeskPlugin* exportShellacMtl(TimeValue t, Mtl* mtl, const char* pluginName, const NodeUpdateFlags& flags) {
  using namespace shellac;
  IParamBlock2* pb = mtl ? mtl->GetParamBlock(0) : nullptr;
  if (!pb) return nullptr;
  bool existed = false;
  TeskPlugin* plugin = mtlplugins::newMtlPlugin(pluginName, "BRDFLayered", existed, flags);
  if (!plugin || existed) return plugin;
  TeskPlugin* base = mtlplugins::subMaterial(t, pb->GetMtl(kBase, t), flags);
  TeskPlugin* coat = mtlplugins::subMaterial(t, pb->GetMtl(kShellac, t), flags);
  // Read once at t, so this weight is constant over the frame, whereas the blend's mix can be
  // sampled under motion blur.
  const float b = pb->GetFloat(kBlend, t);
  bool made = false;
  // The name has no material prefix, so every shellac after the first finds this plugin, and the
  // colour is set only once.
  TeskPlugin* baseBlend = mtlplugins::newMtlPlugin(kBaseBlendName, "TexAColor", made, false);
  if (baseBlend && !made) texparams::setColor(baseBlend, "texture", Color(1.0f, 1.0f, 1.0f));
  TeskPlugin* coatBlend =
      mtlplugins::newMtlPlugin(mtlplugins::suffixed(pluginName, "_shellacblend").ptr(), "TexAColor", made, true);
  if (coatBlend && !made) texparams::setColor(coatBlend, "texture", Color(b, b, b));

  // The coat goes first and the base second, the reverse of the block's order. The weights below
  // must follow the same order, or the blend amount would act on the base.
  TUtils::DefPluginListParam* brdfs = fixedList("brdfs", 2);
  brdfs->setObject(coat, 0, 0.0);
  brdfs->setObject(base, 1, 0.0);
  TUtils::DefPluginListParam* weights = fixedList("weights", 2);
  weights->setObject(coatBlend, 0, 0.0);
  weights->setObject(baseBlend, 1, 0.0);
  attachTexParam(plugin, brdfs);
  attachTexParam(plugin, weights);
  texparams::setInt(plugin, "additive_mode", 1);
  return plugin;
}

// Builds up to three layers, then decides whether a stack is needed. The plugin called pluginName
// is looked up only at the end, so the map and the layers are requested even when that plugin
// exists.
TeskPlugin* exportHostLayeredApprox(TimeValue t, Mtl* mtl, const char* pluginName, const NodeUpdateFlags& flags) {
  using namespace approx;
  IParamBlock2* pb = mtl ? mtl->GetParamBlock(0) : nullptr;
  if (!pb) return nullptr;
  const Color diffuse = pb->GetColor(kDiffuse, t);
  const float diffuseWeight = pb->GetFloat(kDiffuseWeight, t);
  const Color reflection = pb->GetColor(kReflection, t);
  const float reflectionGlossiness = pb->GetFloat(kReflectionGlossiness, t);
  const float reflectivity = pb->GetFloat(kReflectivity, t);
  const Color refraction = pb->GetColor(kRefraction, t);
  const float refractionGlossiness = pb->GetFloat(kRefractionGlossiness, t);
  const int refractionSubdivs = pb->GetInt(kRefractionSubdivs, t);
  const float ior = pb->GetFloat(kIor, t);
  const float transparency = pb->GetFloat(kTransparency, t);
  // The diffuse map is read at time 0.
  TeskPlugin* diffuseMap = mtlplugins::subTexture(t, pb->GetTexmap(kDiffuseMap, 0), flags);

  std::vector<TeskPlugin*> layers;
  bool existed = false;
  if (sum(reflection) >= kColorLimit) {
    const TUtils::CharString name = mtlplugins::suffixed(pluginName, "_reflection");
    TeskPlugin* layer = nullptr;
    // Compared as double so that the limit is not rounded to float: a glossiness of 1.0 takes the
    // mirror, 0.9 the Blinn layer.
    if (double(reflectionGlossiness) > kGlossyLimit) {
      layer = mtlplugins::newMtlPlugin(name.ptr(), "BRDFMirror", existed, flags);
      if (layer && !existed) {
        // What the mirror does not reflect passes to the layers below. A component of 0.8 with
        // reflectivity 0.5 leaves 0.6; 1.0 with reflectivity 1.5 would give -0.5 and is held at 0.
        auto clear = [&](float c) { return std::max(0.0f, 1.0f - c * reflectivity); };
        texparams::setColor(layer, "transparency",
                            Color(clear(reflection.r), clear(reflection.g), clear(reflection.b)));
        texparams::setInt(layer, "trace_reflections", 1);
      }
    } else {
      // existed is shared by all the layers and overwritten by each call, so it must be tested
      // before the next plugin is requested.
      layer = mtlplugins::newMtlPlugin(name.ptr(), "BRDFBlinn", existed, flags);
      if (layer && !existed) {
        texparams::setColor(layer, "color", reflection);
        texparams::setFloat(layer, "reflectionGlossiness", reflectionGlossiness);
        texparams::setInt(layer, "trace_reflections", 1);
      }
    }
    // A layer that could not be made is left out, so the final list has no null entries.
    if (layer) layers.push_back(layer);
  }

  // Made even when the diffuse colour is black, so there is a layer to return when the other two
  // groups do not count.
  TeskPlugin* diffuseLayer =
      mtlplugins::newMtlPlugin(mtlplugins::suffixed(pluginName, "_diffuse").ptr(), "BRDFDiffuse", existed, flags);
  if (diffuseLayer && !existed) {
    texparams::setColor(diffuseLayer, "color", diffuse * diffuseWeight);
    // Lets the refraction layer beneath show through: a refraction of 0.5 with transparency 0.8
    // gives 0.4, and a black refraction leaves the layer opaque.
    texparams::setColor(diffuseLayer, "transparency", refraction * transparency);
    if (diffuseMap) {
      texparams::setPlugin(diffuseLayer, "color_tex", diffuseMap);
      // The same weight scales the plain colour above, so the map and the colour are dimmed alike.
      texparams::setFloat(diffuseLayer, "color_tex_mult", diffuseWeight);
    }
  }
  if (diffuseLayer) layers.push_back(diffuseLayer);

  if (sum(refraction) >= kColorLimit) {
    // Decides the plugin type as well as the parameters: "glossiness" and "subdivs" are set only
    // on the glossy glass, while "refractionGlossiness" goes to both types.
    const bool glossy = double(refractionGlossiness) < kGlossyLimit;
    TeskPlugin* layer = mtlplugins::newMtlPlugin(mtlplugins::suffixed(pluginName, "_refraction").ptr(),
                                                 glossy ? "BRDFGlassGlossy" : "BRDFGlass", existed, flags);
    if (layer && !existed) {
      texparams::setColor(layer, "color", Color(1.0f, 1.0f, 1.0f));
      texparams::setFloat(layer, "ior", ior);
      if (glossy) {
        texparams::setFloat(layer, "glossiness", refractionGlossiness);
        texparams::setInt(layer, "subdivs", refractionSubdivs);
      }
      texparams::setFloat(layer, "refractionGlossiness", refractionGlossiness);
      texparams::setInt(layer, "affect_shadows", 0);
      texparams::setInt(layer, "trace_refractions", 1);
    }
    // A global, so it is set whenever the refraction counts, also when the layer already existed
    // or could not be made.
    BrdfDoubleSidedFlag = 0;
    if (layer) layers.push_back(layer);
  }

  // The result is then named pluginName + "_diffuse" and no plugin called pluginName is made, so
  // callers must use the returned pointer rather than look up the name. A lone layer of another
  // kind is still wrapped.
  if (layers.size() == 1 && layers.front() == diffuseLayer) return diffuseLayer;
  TeskPlugin* plugin = mtlplugins::newMtlPlugin(pluginName, "BRDFLayered", existed, flags);
  if (!plugin || existed) return plugin;
  TUtils::DefPluginListParam* list = mtlplugins::newPluginList("brdfs");
  // The current count is the next free index, so the layers are appended in the order reflection,
  // diffuse, refraction. No weights are attached here.
  for (TeskPlugin* layer : layers) list->setObject(layer, list->getCount(0.0), 0.0);
  attachTexParam(plugin, list);
  return plugin;
}

// The translators take the flags by reference and are wrapped by byPointer for the dispatcher; the
// cast names the function type to register.
void registerLayeredMaterialTranslators() {
  registerBrdfTranslator(Class_ID(0x250, 0), static_cast<BrdfTranslatorFn>(mtlplugins::byPointer<exportBlendMtl>));
  registerBrdfTranslator(Class_ID(0x46ee536a, 0),
                         static_cast<BrdfTranslatorFn>(mtlplugins::byPointer<exportShellacMtl>));
  registerBrdfTranslator(Class_ID(0x70b05735, 0x4a163654),
                         static_cast<BrdfTranslatorFn>(mtlplugins::byPointer<exportHostLayeredApprox>));
}
