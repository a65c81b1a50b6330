// The lenses of the renderer's scene cameras as the engine draws them: the physical camera's
// field of view from its film and focal length (or as it gives it), and the dome camera's
// angular fisheye.
#pragma once

#include "foundation/vector.h"

namespace TUtils {

struct PhysicalLens {
  bool specifyFov = false;
  float fov = 0.785398f;  // radians, used when specifyFov
  float filmWidth = 0.0f, focalLength = 0.0f, zoom = 1.0f;
};

// The horizontal field of view (radians) of a physical camera; fallback when neither the lens
// gives one nor film and focal length are usable (0 or less).
float physicalCameraFov(const PhysicalLens& lens, float fallback);

// The camera-space direction through image position (x, y) in -1..1 (y up, x across the
// width; aspect = height / width) of a dome camera: the angle from the view axis grows with
// the distance from the centre, reaching fov / 2 at the edges of the width. Positions past
// fov / 2 of 180 degrees look back. flipX, flipY mirror the image.
Vector domeCameraRay(float x, float y, float aspect, float fov, bool flipX, bool flipY);

}  // namespace TUtils
