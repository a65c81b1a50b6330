// The engine's stereo eyes and their description in the render records.
#include "platform/core/enginestereo.h"

#include <cmath>

#include "platform/core/sequencedata.h"
#include "platform/core/teskplugin.h"

namespace TUtils {

namespace {

// A null plugin or a missing parameter gives def. Values are read at index 0 and time 0, so
// animated settings keep their value at time 0.
int intParam(TeskPlugin* p, const char* name, int def) {
  TeskPluginParameter* q = p ? p->getParam(name) : nullptr;
  return q ? q->getInt(0, 0.0) : def;
}

float floatParam(TeskPlugin* p, const char* name, float def) {
  TeskPluginParameter* q = p ? p->getParam(name) : nullptr;
  return q ? q->getFloat(0, 0.0) : def;
}

}  // namespace

void EngineStereo::read(TeskPlugin* view) {
  layout = intParam(view, "stereo_on", 0);
  // Any other value counts as no stereo, for which eyeOf returns 0 and eyeRay leaves the ray
  // alone.
  if (layout != 1 && layout != 2) layout = 0;
  eyeDistance = floatParam(view, "stereo_eye_distance", 0.0f);
  focusMethod = intParam(view, "stereo_focus_method", kFocusNone);
  focusDistance = floatParam(view, "stereo_focus_distance", 1.0f);
  // The negated test also catches NaN; eyeRay needs a positive distance to aim at.
  if (!(focusDistance > 0.0f)) focusDistance = 1.0f;
}

// Rewrites its arguments to one eye's own image, so it must run before the camera builds its ray
// from them. Side by side at width 1920, px 1000 becomes px 40 of width 960, eye 1.
int EngineStereo::eyeOf(float& px, float& py, int& width, int& height) const {
  if (layout == 1) {
    const int half = width / 2;
    width = half;
    if (px >= static_cast<float>(half)) {
      px -= static_cast<float>(half);
      return 1;
    }
  } else if (layout == 2) {
    const int half = height / 2;
    height = half;
    if (py >= static_cast<float>(half)) {
      py -= static_cast<float>(half);
      return 1;
    }
  }
  return 0;
}

// Works in camera space, looking down -z, so it must precede the camera-to-world transform.
void EngineStereo::eyeRay(int eye, Vector* origin, Vector* direction) const {
  if (layout == 0) return;
  const float side = eye == 0 ? -1.0f : 1.0f;
  const float e = 0.5f * eyeDistance;
  // The focus point lies on the unshifted ray, so the origin is kept before it moves.
  const Vector before = *origin;
  origin->x += side * e;
  if (focusMethod == kFocusShift && direction->z < 0.0f) {
    // Through the point the camera's ray reaches at the focus distance.
    const float len = direction->length();
    // Dividing by -z scales the step to the focus plane's depth, not to a length along the ray.
    const Vector target = before + *direction * (focusDistance / -direction->z);
    *direction = normalized(target - *origin) * len;
  } else if (focusMethod == kFocusRotation) {
    // Turns the eye about y towards the axis point at the focus distance. With eyeDistance 6 and
    // focusDistance 4, e is 3, n is 5, c is 0.8 and s is 0.6 for eye 0, -0.6 for eye 1.
    const float n = std::sqrt(focusDistance * focusDistance + e * e);
    const float c = focusDistance / n, s = -side * e / n;
    const Vector d = *direction;
    direction->x = c * d.x - s * d.z;
    direction->z = s * d.x + c * d.z;
  }
}

void EngineStereo::describe(TeskSequenceData* sequence, TeskFrameData* frame, int width, int height,
                            const Matrix& cameraRotation, StereoCameraRays* camera) const {
  if (sequence)
    if (auto* s = static_cast<SequenceDataStereoRendering*>(
            sequence->newInterface(SequenceDataStereoRendering::kInterfaceID))) {
      s->mode = layout;
      s->eyeSelection = SequenceDataStereoRendering::kEyeByHalf;
      s->adjustment = focusMethod == kFocusShift      ? SequenceDataStereoRendering::kAdjustConverge
                      : focusMethod == kFocusRotation ? SequenceDataStereoRendering::kAdjustToeIn
                                                      : SequenceDataStereoRendering::kAdjustParallel;
      s->eyeDistance = eyeDistance;
      s->topMerge = s->bottomMerge = 1.0f;
      s->focusDistance = focusDistance;
      s->camera = camera;
    }
  if (frame)
    if (auto* f = static_cast<FrameDataStereoRendering*>(frame->newInterface(FrameDataStereoRendering::kInterfaceID))) {
      f->setDefaults();
      // Halves round down as in eyeOf, so the recorded region matches the image each eye renders.
      f->eyeRegionWidth = layout == 1 ? width / 2 : width;
      f->eyeRegionHeight = layout == 2 ? height / 2 : height;
      f->cameraRotation = cameraRotation;
    }
}

}  // namespace TUtils
