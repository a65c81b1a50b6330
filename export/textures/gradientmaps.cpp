// The gradient and gradient-ramp map translators.
#include "export/textures/gradientmaps.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "export/textures/patternmaps.h"
#include "export/textures/texbuilders.h"
#include "export/textures/texparams.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/patternmaps.h"
#include "plugins/listparams.h"
#include "plugins/paramregistry.h"

using TUtils::TeskPlugin;
using namespace texparams;

namespace {

// Registered at the end of the file. Both translators export their sub-maps and UVW generator,
// fill a new plugin, and finish by passing it with the map's output object to wrapTextureOutput.
const Class_ID kGradientClass(0x270, 0);
const Class_ID kGradRampClass(0x1dec5b86, 0x43383a51);

// Block 0 of the gradient map.
enum : ParamID {
  // The three colours, maps and switches are runs of consecutive ids of which just the first is
  // named. Stop i uses ids 0 + i, 3 + i and 6 + i.
  kGrColor1 = 0,
  kGrMap1 = 3,
  kGrMap1On = 6,
  kGrMiddle = 9,
  kGrType = 10,
  kGrNoiseAmount = 11,
  kGrNoiseType = 12,
  kGrNoiseSize = 13,
  kGrNoisePhase = 14,
  kGrNoiseIterations = 15,
  kGrNoiseLow = 16,
  kGrNoiseHigh = 17,
  kGrNoiseSmooth = 18,
  kGrCoords = 19,
  kGrOutput = 20,
};
// The ramp's settings block (reference 1) and output object (reference 2).
constexpr int kRampSettingsRef = 1;
constexpr int kRampOutputRef = 2;

// Checks the super class before the cast. An empty reference or one of another kind gives null,
// which the callers pass on as no output.
TextureOutput* asOutput(ReferenceTarget* t) {
  return t && t->SuperClassID() == TEXOUTPUT_CLASS_ID ? static_cast<TextureOutput*>(t) : nullptr;
}

TeskPlugin* translateSub(const TexExportContext& ctx, Texmap* map) { return translateSubMap(ctx, map); }

}  // namespace

// Translates the ramp's interpolation number into the plugin's: 5 to 0, 4 to 1, 1 to 2 and 2 to 4.
// Other values, such as 0 and 3, pass unchanged.
int gradRampInterpolationCode(int v) {
  switch (v) {
    case 5: return 0;
    case 4: return 1;
    case 1: return 2;
    case 2: return 4;
    default: return v;
  }
}

TeskPlugin* exportTexGradient(TexExportContext* ctx) {
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  if (!pb) return nullptr;
  const TimeValue t = ctx->time;
  Color colors[3];
  TeskPlugin* textures[3] = {nullptr, nullptr, nullptr};
  // Used below for the noise settings alone; the generator itself is exported from GetTheUVGen.
  ReferenceTarget* coords = pb->GetReferenceTarget(kGrCoords, t);
  TeskPlugin* generator = exportUVWGen(ctx->texmap->GetTheUVGen(), ctx->pluginName, ctx->flags, ctx->uvwOptions, 0);
  int hasTextures = 0;
  for (int i = 0; i < 3; i++) {
    // For i = 2 this loop reads colour 2, map 5 and switch 8. A map that is switched off is not
    // translated.
    colors[i] = pb->GetColor(ParamID(kGrColor1 + i), t);
    Texmap* map = pb->GetTexmap(ParamID(kGrMap1 + i), t);
    if (map && pb->GetInt(ParamID(kGrMap1On + i), t)) {
      textures[i] = translateSub(*ctx, map);
      hasTextures = 1;
    }
  }
  TextureOutput* output = asOutput(pb->GetReferenceTarget(kGrOutput, 0));
  bool existed = false;
  TeskPlugin* gradient = newTexPlugin(ctx->pluginName, "TexGradient", existed, ctx->flags);
  if (gradient && !existed) {
    setPlugin(gradient, "uvwgen", generator);
    setColor(gradient, "nouvw_color", Color(0.0f, 0.0f, 0.0f));
    static const char* const kColors[3] = {"color1", "color2", "color3"};
    // Each stop gets its texture if one was made, otherwise its plain colour.
    for (int i = 0; i < 3; i++)
      if (textures[i])
        setPlugin(gradient, kColors[i], textures[i]);
      else
        setColor(gradient, kColors[i], colors[i]);
    setInt(gradient, "has_textures", hasTextures);
    setFloat(gradient, "middle", pb->GetFloat(kGrMiddle, t));
    setInt(gradient, "type", pb->GetInt(kGrType, t));
    setFloat(gradient, "noise_amount", pb->GetFloat(kGrNoiseAmount, t));
    setInt(gradient, "noise_type", pb->GetInt(kGrNoiseType, t));
    setFloat(gradient, "noise_size", pb->GetFloat(kGrNoiseSize, t));
    setFloat(gradient, "noise_phase", pb->GetFloat(kGrNoisePhase, t));
    setFloat(gradient, "noise_iterations", pb->GetFloat(kGrNoiseIterations, t));
    setFloat(gradient, "noise_low", pb->GetFloat(kGrNoiseLow, t));
    setFloat(gradient, "noise_high", pb->GetFloat(kGrNoiseHigh, t));
    setFloat(gradient, "noise_smooth", pb->GetFloat(kGrNoiseSmooth, t));
    // The cast is made after the super class check; coordinates of another kind are passed as
    // null.
    setUVNoiseParams(gradient,
                     coords && coords->SuperClassID() == UVGEN_CLASS_ID ? static_cast<UVGen*>(coords) : nullptr, t);
  }
  // Called for a new, an existing and a null gradient alike, and its result is what stands for the
  // map.
  return wrapTextureOutput(gradient, output, ctx->pluginName, ctx->flags, 0);
}

TeskPlugin* exportTexGradRamp(TexExportContext* ctx) {
  auto* ramp = dynamic_cast<GradientRampMap*>(ctx->texmap);
  ReferenceTarget* settingsRef = ctx->texmap->GetReference(kRampSettingsRef);
  // The settings are a separate block held as a reference, so both its presence and its kind are
  // checked before the cast. If either check or the ramp cast fails, the map gives no plugin.
  if (!ramp || !settingsRef || settingsRef->SuperClassID() != PARAMETER_BLOCK2_CLASS_ID) return nullptr;
  auto* settings = static_cast<IParamBlock2*>(settingsRef);
  namespace G = GradientRamp;
  const TimeValue t = ctx->time;
  // The raw number is kept beside the translated one because a raw 0 has a special meaning below:
  // the keys may then use their own interpolation.
  const int globalRaw = static_cast<int>(ramp->Interpolation(0));
  const int globalCode = gradRampInterpolationCode(globalRaw);
  TeskPlugin* source = nullptr;
  if (Texmap* map = ramp->SourceMap(); map && settings->GetInt(G::source_map_on, t)) source = translateSub(*ctx, map);
  TextureOutput* output = asOutput(ctx->texmap->GetReference(kRampOutputRef));

  bool existed = false;
  TeskPlugin* plugin = newTexPlugin(ctx->pluginName, "TexGradRamp", existed, ctx->flags);
  if (plugin && !existed) {
    // Three parallel lists in which index i describes key i. The loop must append to all three in
    // every round, or colours and positions would drift apart.
    auto* colors = ParamRegistry::add(new TUtils::DefPluginListParam("colors", 0));
    auto* positions = ParamRegistry::add(new TUtils::DefFloatListParam("positions", 0));
    auto* interpolation = ParamRegistry::add(new TUtils::DefIntListParam("interpolation", 0));
    const std::string mapName = texmapName(ctx->texmap);
    const int keys = ramp->NumKeys();
    int unplaced = 0;
    float previous = 0.0f;
    bool ascending = true;
    for (int i = 0; i < keys; i++) {
      // One position per key: its controller's, or 0 and 1 for the two end keys without one.
      float position = i == 0 ? 0.0f : i == 1 ? 1.0f : previous;
      // A missing position is counted for keys from index 2 on, since the two end keys have fixed
      // defaults. If key 3 has none and key 2 is at 0.4, key 3 also gets 0.4 and one key is
      // counted.
      if (!ramp->KeyPosition(i, t, position) && i > 1) unplaced++;
      // Equal positions are accepted. The negated comparison also catches a position that is not a
      // number. The finding leads to a warning, not to sorting.
      if (i > 0 && !(position >= previous)) ascending = false;
      previous = position;
      positions->getValues().append(position);
      float own = 0.0f;
      const bool hasOwn = ramp->KeyInterpolation(i, t, own);
      // A key's own number is counted one lower than the global one, hence the + 1 before
      // translation: own 0 becomes 1 and then code 2, own 3 becomes 4 and then code 1. If the
      // global number is not 0, or the key has none, the global code applies.
      interpolation->getValues().append(globalRaw == 0 && hasOwn ? gradRampInterpolationCode(static_cast<int>(own) + 1)
                                                                 : globalCode);
      TeskPlugin* entry = nullptr;
      if (Texmap* map = ramp->KeyTexmap(i)) {
        entry = translateSub(*ctx, map);
      } else {
        Color color(0.0f, 0.0f, 0.0f);
        ramp->KeyColor(i, t, color);
        char name[512];
        // A plain colour needs a plugin of its own since the list holds plugins. The key's index
        // makes the name distinct: key 3 of a map "ramp" is named "ramp_3".
        std::snprintf(name, sizeof name, "%s_%d", ctx->pluginName ? ctx->pluginName : "", i);
        bool made = false;
        entry = newTexPlugin(name, "TexAColor", made, ctx->flags);
        if (entry && !made) setColor(entry, "texture", color);
      }
      // Setting at the current count appends. A null entry still takes its place, which keeps the
      // later colours in step with their positions.
      colors->setObject(entry, colors->getCount(0.0), 0.0);
    }
    // Reported once per ramp with the total, after the loop, rather than once per key.
    if (unplaced)
      logExportWarning("Gradient ramp %s: %d key(s) have no position and take the position of the key before",
                       mapName.c_str(), unplaced);
    if (!ascending)
      logExportWarning("Gradient ramp %s: its keys are not in the order of their positions; they are kept as given",
                       mapName.c_str());
    TeskPlugin* generator = exportUVWGen(ctx->texmap->GetTheUVGen(), ctx->pluginName, ctx->flags, ctx->uvwOptions, 0);
    setPlugin(plugin, "uvwgen", generator);
    setInt(plugin, "gradient_type", settings->GetInt(G::gradient_type, t));
    setFloat(plugin, "noise_amount", settings->GetFloat(G::noise_amount, t));
    setInt(plugin, "noise_type", settings->GetInt(G::noise_type, t));
    setFloat(plugin, "noise_size", settings->GetFloat(G::noise_size, t));
    setFloat(plugin, "noise_phase", settings->GetFloat(G::noise_phase, t));
    setFloat(plugin, "noise_levels", settings->GetFloat(G::noise_levels, t));
    setFloat(plugin, "noise_treshold_low", settings->GetFloat(G::noise_low, t));
    setFloat(plugin, "noise_treshold_high", settings->GetFloat(G::noise_high, t));
    setFloat(plugin, "noise_smooth", settings->GetFloat(G::noise_smooth, t));
    // "texture_map" is written just when a source map was switched on and translated.
    if (source) setPlugin(plugin, "texture_map", source);
    // Here the noise settings come from the map's own UVW generator, while the gradient map takes
    // them from its coordinates reference.
    setUVNoiseParams(plugin, ctx->texmap->GetTheUVGen(), t);
    // The lists are handed to the plugin after the loop has completed them.
    plugin->setParameter(colors);
    plugin->setParameter(positions);
    plugin->setParameter(interpolation);
  }
  return wrapTextureOutput(plugin, output, ctx->pluginName, ctx->flags, 0);
}

void registerGradientMapTranslators() {
  registerTexmapTranslator(kGradientClass, exportTexGradient);
  registerTexmapTranslator(kGradRampClass, exportTexGradRamp);
}
