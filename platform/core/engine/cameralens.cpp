// Scene camera lenses.
#include "platform/core/engine/cameralens.h"

#include <cmath>

namespace TUtils {

float physicalCameraFov(const PhysicalLens& lens, float fallback) {
  if (lens.specifyFov) return lens.fov > 0.0f ? lens.fov : fallback;
  const float zoom = lens.zoom > 0.0f ? lens.zoom : 1.0f;
  if (!(lens.filmWidth > 0.0f) || !(lens.focalLength > 0.0f)) return fallback;
  // Half the film over the zoomed focal length is the tangent of half the angle: film 36, focal
  // length 50 and zoom 1 give 2 * atan(0.36), about 0.69 radians.
  return 2.0f * std::atan(lens.filmWidth / (2.0f * lens.focalLength * zoom));
}

Vector domeCameraRay(float x, float y, float aspect, float fov, bool flipX, bool flipY) {
  if (flipX) x = -x;
  if (flipY) y = -y;
  const float u = x, v = y * aspect;
  const float r = std::sqrt(u * u + v * v);
  // The centre has no direction across the image, and dividing by r below would fail there.
  if (r <= 0.0f) return Vector(0.0f, 0.0f, -1.0f);
  const float theta = r * fov * 0.5f;
  const float s = std::sin(theta) / r;
  // The result has unit length. With fov pi, x = 1 and y = 0 give theta pi / 2 and the direction
  // (1, 0, 0).
  return Vector(u * s, v * s, -std::cos(theta));
}

}  // namespace TUtils
