// The camera-information record saved with render images: the same 104 bytes in tkimg files
// (tag 264) and, field by field, as OpenEXR attributes of the same names.
#pragma once

#include <cstdint>

#include "foundation/matrix.h"

struct CameraInfo {
  // 4 x 4, row by row: rows 0 to 2 the camera's axes in a Y-up frame, row 3 its position,
  // element 15 = 1.
  float cameraTransform[16];
  int32_t cameraProjection;
  float cameraAperture;
  float cameraFov;
  float cameraTargetDistance;
  float cameraNearRange;
  float cameraFarRange;
  float cameraNearClip;
  float cameraFarClip;
  float cameraFocalLength;
  float cameraFNumber;
};
static_assert(sizeof(CameraInfo) == 104, "camera record layout");

// The record's matrix of a Z-up camera transform with matrix columns c0, c1, c2 and offset
// t: row 0 = c0, row 1 = c2, row 2 = -c1, row 3 = (t, 1); the fourth element of rows 0 to 2 is 0.
void cameraMatrixFromTransform(const TUtils::Transform& tm, float out[16]);
// The way back: c0 = row 0, c1 = -row 2, c2 = row 1, t = row 3.
TUtils::Transform transformFromCameraMatrix(const float m[16]);
