// Area light strengths for the engine's point-light shading.
#include "platform/core/engine/arealights.h"

#include <cstring>

namespace TUtils {

namespace {
constexpr float kPi = 3.14159265f;
}

bool engineLightsType(const char* type) { return !type || std::strcmp(type, "LightMesh") != 0; }

bool areaLightStrength(const char* type, const AreaLightShape& shape, float* scale, float* decay, bool* oneSided) {
  if (!type) return false;
  // The irradiance a small emitter of radiance L and area A gives at distance d is L·A/d²;
  // the engine's diffuse shading has no 1/π, so the area is taken over π.
  float area = 0.0f;
  if (std::strcmp(type, "LightRectangle") == 0) {
    area = shape.disc ? kPi * shape.uSize * shape.uSize : 4.0f * shape.uSize * shape.vSize;
    *oneSided = !shape.doubleSided;
  } else if (std::strcmp(type, "LightSphere") == 0) {
    area = kPi * shape.radius * shape.radius;  // the disc it shows from any side
    *oneSided = false;
  } else {
    return false;
  }
  if (shape.noDecay) {
    *scale = 1.0f;
    *decay = 0.0f;
  } else {
    *scale = area > 0.0f ? area / kPi : 0.0f;
    *decay = 2.0f;
  }
  return true;
}

}  // namespace TUtils
