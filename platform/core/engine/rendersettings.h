// What the engine takes from the scene's settings plugins: the image size and rendered box of
// the output settings, the limits of the progressive image sampler, and the minimum samples
// and the seed of the sampler. Values out of range are left out (the engine keeps its own)
// and named in a note.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PluginManager;
class PluginManagerUtilsBase;

namespace TUtils {

class ProgressCallback;

// The image sampler type whose limits the engine follows; it renders progressively, so the
// bucket samplers' settings are not modelled.
constexpr int kProgressiveImageSampler = 3;

struct EngineRenderSettings {
  // The image size ("output_settings" img_width, img_height); 0: the render target's.
  int width = 0, height = 0;
  // The rendered box in image pixels (r_left, r_top, r_width, r_height); hasBox false: all.
  bool hasBox = false;
  int boxX = 0, boxY = 0, boxW = 0, boxH = 0;
  // Termination of the progressive image sampler; 0 leaves the criterion to the controls.
  int maxPaths = 0;             // progressive_maxSubdivs squared
  int minPaths = 0;             // progressive_minSubdivs squared: paths before the noise may end it
  float noiseThreshold = 0.0f;  // progressive_threshold
  float maxMinutes = 0.0f;      // progressive_maxTime
  // The sampler: paths before the noise may end the render, and the seed of the jitter.
  int minSamples = 0;
  uint32_t seed = 0;
  // What was out of range (warnings) and what the engine does not model, one text each.
  std::vector<std::string> notes;
  std::vector<std::string> unmodelled;
};

// Reads the settings plugins: by their fixed names from the plugin scene when there is one,
// else by their types among the manager's plugins.
EngineRenderSettings readEngineRenderSettings(PluginManager* pm, PluginManagerUtilsBase* scene);

// When a render is complete: the engine's controls and the settings are both limits, and the
// first one reached ends the render.
struct EngineTermination {
  int maxPaths = 0;  // 0: none
  float maxMinutes = 0.0f;
  float noiseThreshold = 0.0f;
  int noiseMinPaths = 4;  // the noise counts from this many paths on
};
EngineTermination combineTermination(int controlPaths, float controlMinutes, float controlNoise,
                                     const EngineRenderSettings& settings);

// Sends each note not sent before to progress, the out-of-range ones as warnings and the
// unmodelled ones as information, and remembers it in sent.
void reportEngineNotes(const EngineRenderSettings& settings, std::vector<std::string>& sent,
                       ProgressCallback* progress);

}  // namespace TUtils
