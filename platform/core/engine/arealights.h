// The renderer's own light shapes as the engine lights them: rectangles, discs and spheres
// become point lights whose strength follows their area (their radiance times the area,
// falling with the square of the distance) and rectangles and discs light only the side
// they face; mesh lights are not lit at all.
#pragma once

namespace TUtils {

// What the engine reads of an area light.
struct AreaLightShape {
  float uSize = 0.0f, vSize = 0.0f;  // half sizes of a rectangle; uSize is a disc's radius
  float radius = 0.0f;               // a sphere's
  bool disc = false;
  bool noDecay = false;
  bool doubleSided = false;
};

// Whether the engine lights with lights of this plugin type (mesh lights it cannot model).
bool engineLightsType(const char* type);

// The strength factor and decay of an area light of type ("LightRectangle" or "LightSphere"):
// scale multiplies its colour, decay is the exponent of its fall with distance, oneSided says
// that it lights only the side its axis points to. False for another type.
bool areaLightStrength(const char* type, const AreaLightShape& shape, float* scale, float* decay, bool* oneSided);

}  // namespace TUtils
