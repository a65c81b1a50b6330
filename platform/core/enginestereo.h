// The engine's stereo camera: a side-by-side or over/under image holds the left eye's image
// in its first half and the right eye's in the second. The eyes sit half the eye distance to
// either side of the camera; their rays stay parallel, shift to meet at the focus distance or
// turn toward it, as the render view's focus method says. The engine describes the same
// eyes to the render's records, where the stereo services read them.
#pragma once

#include "foundation/matrix.h"
#include "foundation/vector.h"

namespace TUtils {

class TeskPlugin;
class TeskSequenceData;
class TeskFrameData;
class StereoCameraRays;

struct EngineStereo {
  // The render view's focus methods.
  enum FocusMethod { kFocusNone = 0, kFocusRotation = 1, kFocusShift = 2 };
  int layout = 0;  // 0 mono, 1 side by side, 2 over/under
  float eyeDistance = 0.0f;
  int focusMethod = kFocusNone;
  float focusDistance = 1.0f;

  // Reads the render view's stereo parameters ("stereo_on" and the rest); mono without them.
  void read(TeskPlugin* view);
  // The eye of image position (px, py) of a width x height image (0 left, 1 right, 0 for a
  // mono image); px, py, width and height become that eye's position and image size.
  int eyeOf(float& px, float& py, int& width, int& height) const;
  // Moves a camera-space ray (looking down -z) from the camera to the eye.
  void eyeRay(int eye, Vector* origin, Vector* direction) const;
  // Fills the sequence's and the frame's stereo records (when given) for a width x height
  // image seen through camera (which gives the eyes' base rays).
  void describe(TeskSequenceData* sequence, TeskFrameData* frame, int width, int height, const Matrix& cameraRotation,
                StereoCameraRays* camera) const;
};

}  // namespace TUtils
