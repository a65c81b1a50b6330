// The settings plugins the engine honours, read and checked.
#include "platform/core/engine/rendersettings.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/progress.h"
#include "platform/core/pluginmanagerutilsbase.h"
#include "platform/core/teskplugin.h"
#include "plugins/contract/pluginmanager.h"

namespace TUtils {

namespace {

// Bounds of what the engine renders.
constexpr int kMaxImageSide = 16384;

struct SettingsPlugin {
  const char* name;
  const char* type;
};
constexpr SettingsPlugin kOutput{"output_settings", "SettingsOutput"};
constexpr SettingsPlugin kImageSampler{"settingsIS", "SettingsImageSampler"};
constexpr SettingsPlugin kSampler{"settingsDMCSampler", "SettingsDMCSampler"};
// readEngineRenderSettings hands found[0], found[1] and found[2] to the three readers by position,
// so a new order here must be made there too.
constexpr SettingsPlugin kAll[] = {kOutput, kImageSampler, kSampler};

class FindByType : public EnumPluginCallback {
 public:
  // The first plugin met of each type is kept, and later ones of the same type do not replace it.
  int process(Plugin* plugin) override {
    TeskPlugin* p = asTeskPlugin(plugin);
    const char* type = p ? pluginTypeName(p) : nullptr;
    if (!type) return 1;
    for (size_t i = 0; i < std::size(kAll); i++)
      if (!found[i] && std::strcmp(type, kAll[i].type) == 0) found[i] = p;
    return 1;
  }
  TeskPlugin* found[std::size(kAll)] = {};
};

// A number parameter (int, bool, float or double) as a double; false when absent or of
// another type.
bool number(TeskPlugin* p, const char* name, double& out) {
  // A null p counts as a missing parameter.
  TeskPluginParameter* q = p ? p->getParam(name) : nullptr;
  if (!q) return false;
  switch (q->getType(0, 0.0)) {
    case kParamInt: out = q->getInt(0, 0.0); return true;
    case kParamBool: out = q->getBool(0, 0.0) ? 1.0 : 0.0; return true;
    case kParamFloat: out = q->getFloat(0, 0.0); return true;
    case kParamDouble: out = q->getDouble(0, 0.0); return true;
    default: return false;
  }
}

void note(EngineRenderSettings& s, const char* format, const char* plugin, const char* param, double value,
          const char* use) {
  char text[256];
  // snprintf cuts a longer text at 255 characters and still ends it with a null.
  std::snprintf(text, sizeof text, format, plugin, param, value, use);
  s.notes.emplace_back(text);
}

// The value of name when it is a finite number from lo to hi; otherwise a note names it and
// false leaves the engine's own value.
bool inRange(EngineRenderSettings& s, TeskPlugin* p, const char* plugin, const char* name, double lo, double hi,
             double& out) {
  // An absent or non-numeric parameter fails without a note; only a number outside the bounds,
  // which are both allowed values, is reported. out is written on success alone.
  double v = 0.0;
  if (!number(p, name, v)) return false;
  if (std::isfinite(v) && v >= lo && v <= hi) {
    out = v;
    return true;
  }
  note(s, "%s: \"%s\" %g is out of range; the engine %s", plugin, name, v, "keeps its own value");
  return false;
}

// Subdivisions to paths per pixel: their square, saturated.
int squared(double subdivs) {
  // The product is taken in double because an int would overflow from 46341 on: its square,
  // 2147488281, comes back as INT_MAX. The fraction is dropped after squaring, so 1.5 gives 2.
  const double paths = subdivs * subdivs;
  return paths >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(paths);
}

void readOutput(EngineRenderSettings& s, TeskPlugin* p) {
  if (!p) return;
  double w = 0, h = 0;
  // Both sides are read before either is tested, so each one out of range gets its own note.
  const bool hasW = inRange(s, p, kOutput.name, "img_width", 1, kMaxImageSide, w);
  const bool hasH = inRange(s, p, kOutput.name, "img_height", 1, kMaxImageSide, h);
  // The size is taken as a pair: one bad side leaves both at 0. Fractions are cut, so 1920.7
  // becomes 1920.
  if (hasW && hasH) s.width = static_cast<int>(w), s.height = static_cast<int>(h);
  double x = 0, y = 0, bw = 0, bh = 0;
  // The box needs all four values. The chain stops at the first that fails, so at most one of them
  // is noted.
  if (inRange(s, p, kOutput.name, "r_left", 0, kMaxImageSide - 1, x) &&
      inRange(s, p, kOutput.name, "r_top", 0, kMaxImageSide - 1, y) &&
      inRange(s, p, kOutput.name, "r_width", 1, kMaxImageSide, bw) &&
      inRange(s, p, kOutput.name, "r_height", 1, kMaxImageSide, bh)) {
    s.hasBox = true;
    s.boxX = static_cast<int>(x), s.boxY = static_cast<int>(y);
    s.boxW = static_cast<int>(bw), s.boxH = static_cast<int>(bh);
  }
}

void readImageSampler(EngineRenderSettings& s, TeskPlugin* p) {
  double type = 0;
  if (!p || !number(p, "type", type)) return;
  // Another sampler type leaves the path, noise and time limits at 0, so its progressive values
  // are neither used nor checked.
  if (static_cast<int>(type) != kProgressiveImageSampler) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "settingsIS: the engine renders progressively; the image sampler of type %d is not modelled",
                  static_cast<int>(type));
    s.unmodelled.emplace_back(text);
    return;
  }
  double v = 0;
  // v is shared by these four reads, which works because it is used only after inRange has just
  // written it. A maximum of 100 subdivisions gives 10000 paths.
  if (inRange(s, p, kImageSampler.name, "progressive_maxSubdivs", 1, 65535, v)) s.maxPaths = squared(v);
  if (inRange(s, p, kImageSampler.name, "progressive_minSubdivs", 1, 65535, v)) s.minPaths = squared(v);
  if (inRange(s, p, kImageSampler.name, "progressive_threshold", 0, 1e6, v)) s.noiseThreshold = static_cast<float>(v);
  if (inRange(s, p, kImageSampler.name, "progressive_maxTime", 0, 1e7, v)) s.maxMinutes = static_cast<float>(v);
}

void readSampler(EngineRenderSettings& s, TeskPlugin* p) {
  if (!p) return;
  double v = 0;
  if (inRange(s, p, kSampler.name, "adaptive_min_samples", 0, INT_MAX, v)) s.minSamples = static_cast<int>(v);
  // The step through int64_t lets a negative seed wrap: -1 becomes 4294967295, where a direct
  // conversion of a negative double to unsigned is undefined.
  if (number(p, "random_seed", v) && std::isfinite(v)) s.seed = static_cast<uint32_t>(static_cast<int64_t>(v));
}

// The tighter of two limits where 0 means none: (100, 400) gives 100, (100, 0) gives 100 and (0,
// 0) gives 0.
int firstPositive(int a, int b) { return a > 0 && b > 0 ? std::min(a, b) : std::max(a, b); }
float firstPositive(float a, float b) { return a > 0.0f && b > 0.0f ? std::min(a, b) : std::max(a, b); }

}  // namespace

EngineRenderSettings readEngineRenderSettings(PluginManager* pm, PluginManagerUtilsBase* scene) {
  TeskPlugin* found[std::size(kAll)] = {};
  // With a scene, only the fixed names are looked up, and a plugin of another type under such a
  // name is ignored. The manager is not searched for what the scene lacks.
  if (scene) {
    for (size_t i = 0; i < std::size(kAll); i++) {
      TeskPlugin* p = scene->getPlugin(kAll[i].name);
      const char* type = p ? pluginTypeName(p) : nullptr;
      if (type && std::strcmp(type, kAll[i].type) == 0) found[i] = p;
    }
  } else if (pm) {
    FindByType all;
    pm->enumPlugins(&all);
    std::copy(std::begin(all.found), std::end(all.found), found);
  }
  EngineRenderSettings s;
  readOutput(s, found[0]);
  readImageSampler(s, found[1]);
  readSampler(s, found[2]);
  return s;
}

EngineTermination combineTermination(int controlPaths, float controlMinutes, float controlNoise,
                                     const EngineRenderSettings& s) {
  EngineTermination t;
  // A negative control is raised to 0 first, so it counts as no limit.
  t.maxPaths = firstPositive(std::max(0, controlPaths), s.maxPaths);
  t.maxMinutes = firstPositive(std::isfinite(controlMinutes) ? std::max(0.0f, controlMinutes) : 0.0f, s.maxMinutes);
  // The larger threshold is the one reached first.
  const float control = std::isfinite(controlNoise) ? std::max(0.0f, controlNoise) : 0.0f;
  // With 0.01 from the controls and 0.005 from the settings, 0.01 applies. A threshold of 0 on one
  // side leaves the other's.
  t.noiseThreshold = std::max(control, s.noiseThreshold);
  // The noise has to wait for the largest of the minimums, and for 4 paths at least.
  t.noiseMinPaths = std::max({4, s.minPaths, s.minSamples});
  return t;
}

void reportEngineNotes(const EngineRenderSettings& s, std::vector<std::string>& sent, ProgressCallback* progress) {
  for (const auto* texts : {&s.notes, &s.unmodelled}) {
    // The pointer to the list being walked later decides between a warning and information.
    for (const std::string& n : *texts) {
      if (std::find(sent.begin(), sent.end(), n) != sent.end()) continue;
      // The text is remembered even without a progress callback, so a later call with the same
      // list and a callback does not send it.
      sent.push_back(n);
      if (!progress) continue;
      if (texts == &s.notes)
        progress->warning("%s", n.c_str());
      else
        progress->info("%s", n.c_str());
    }
  }
}

}  // namespace TUtils
