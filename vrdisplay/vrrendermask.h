// The headset modes' render mask: the renderer core asks it per image sample whether the
// sample is worth refining. A sample whose camera ray leaves the eye's field of view in the
// headset's current pose weighs 0; the first two image updates of a frame, and a disabled
// mask, pass everything. Also the camera ray of an image sample of a stereo render.
#pragma once

#include <atomic>

#include "foundation/vector.h"
#include "platform/core/sequencedata.h"

class StereoDisplay;

// The camera ray through image position (x, y) of a stereo render described by the
// sequence's and the frame's stereo records: the eye of the position, the base ray of the
// camera object at the eye's position, moved to the eye by the records' adjustment, and
// turned by the frame's camera rotation. False when there is no such ray.
bool computeStereoCameraRay(TUtils::TeskSequenceData* sequence, TUtils::TeskFrameData* frame, double x, double y,
                            TUtils::Vector* origin, TUtils::Vector* direction, TUtils::Vector derivatives[4]);

// The fast sine of the eye-offset fade: 4/pi a - 4/pi^2 a|a| for a in [-pi, pi].
inline float fastSine(float a) { return 1.2732395f * a - 0.4052847f * a * (a < 0.0f ? -a : a); }

class VRViewRenderMask : public TUtils::RenderMask {
 public:
  int getKind() override { return kKindWeights; }
  float getWeight(int x, int y) override;

  // Set by the display's install, before the mask goes on the sequence's list.
  int layout = 0;
  int halfWidth = 0, halfHeight = 0;
  TUtils::RenderMask* previous = nullptr;
  StereoDisplay* display = nullptr;
  TUtils::TeskSequenceData* sequence = nullptr;
  TUtils::TeskFrameData* frame = nullptr;
  // 1: pass everything. Cleared by the second image update after installation.
  std::atomic<int> disabled{1};
  std::atomic<int> updates{0};
};
