// What the engine shows of the scene's look settings beyond the background (engine/
// environment.h): a uniform haze for each enabled "EnvironmentFog" (the fog
// colour approached as exp(-depth / distance) falls, its gizmos and textures not modelled),
// the exposure of "colorMapping" applied to every pixel, and the light linker's lists: a
// light does not light the objects its illumination list excludes (or does not include).
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/vector.h"

class PluginBase;

namespace TUtils {

class TeskPlugin;

struct EngineFog {
  Color color;            // "color" times "color_mult"
  float distance = 1.0f;  // the depth at which 1/e of the light behind passes
  bool affectBackground = true;
};

struct EngineLightLink {
  bool include = false;                         // the list names the objects lit, else those not lit
  std::unordered_set<const PluginBase*> nodes;  // Node plugins
};

struct EngineAtmosphere {
  Color exposure{1.0f, 1.0f, 1.0f};
  bool hasExposure = false;
  std::vector<EngineFog> fogs;
  // Illumination links by light plugin.
  std::unordered_map<const PluginBase*, EngineLightLink> lightLinks;
  std::vector<std::string> unmodelled;

  // Whether plugins of type add to the atmosphere.
  static bool reads(const char* type);
  // Reads one plugin of these types; false for another type.
  bool read(TeskPlugin* p, const char* type);
  // Adds what another plugin's part holds (its exposure replaces this one's).
  void merge(const EngineAtmosphere& part);
  // Whether light lights the object of the Node plugin node.
  bool lights(const PluginBase* light, const PluginBase* node) const;
  // The colour seen through the fogs over a depth (a miss: infinite), and the coverage.
  Color throughFog(const Color& c, float depth, bool miss, float* alpha) const;
};

}  // namespace TUtils
