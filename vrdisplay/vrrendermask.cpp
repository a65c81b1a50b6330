// The render mask's weight query and the stereo camera ray.
#include "vrdisplay/vrrendermask.h"

#include <cmath>

#include "foundation/matrix.h"
#include "vrdisplay/stereodisplay.h"

using TUtils::FrameDataStereoRendering;
using TUtils::Matrix;
using TUtils::SequenceDataStereoRendering;
using TUtils::Vector;

namespace {

// A pixel becomes a view ray in steps: choose the eye, shift the pixel into that eye's region,
// take the camera's base ray, move or turn it for the eye, then apply the camera rotation. The
// mask's getWeight builds the same ray, turns it by the eye's pose and projects it. It gives 0 to
// pixels outside the visible bounds, and lets a previous mask decide about the others.
constexpr float kHalfPi = 1.5707963f;

// The eye offset's share at vertical ray component v: whole between the merge values, fading
// out toward the poles.
float mergeScale(float v, float top, float bottom) {
  // With top 0.5, v = 0.875 gives sqrt(0.125 / 0.5) = 0.5 and a sine of about 0.71. The share is 1
  // at v = top, so there is no jump, and 0 at the pole. The top < 1 test prevents a division by
  // zero.
  if (v > top && top < 1.0f) return fastSine(kHalfPi * std::sqrt((1.0f - v) / (1.0f - top)));
  // bottom is given as a positive amount below the horizon, hence the sign change.
  if (v < -bottom && bottom < 1.0f) return fastSine(kHalfPi * std::sqrt((v + 1.0f) / (1.0f - bottom)));
  return 1.0f;
}

// Turns v about the vertical axis by the angle of cosine c and sine s.
Vector turnY(const Vector& v, float c, float s) { return Vector(c * v.x - s * v.z, v.y, s * v.x + c * v.z); }

}  // namespace

// Returns false on a missing argument, interface, camera or base ray. The results are written only
// at the end, so a failed call leaves the caller's vectors untouched.
bool computeStereoCameraRay(TUtils::TeskSequenceData* sequence, TUtils::TeskFrameData* frame, double x, double y,
                            Vector* origin, Vector* direction, Vector derivatives[4]) {
  if (!sequence || !frame || !origin || !direction || !derivatives) return false;
  auto* s =
      static_cast<SequenceDataStereoRendering*>(sequence->newInterface(SequenceDataStereoRendering::kInterfaceID));
  auto* f = static_cast<FrameDataStereoRendering*>(frame->newInterface(FrameDataStereoRendering::kInterfaceID));
  if (!s || !f || !s->camera) return false;
  const bool stereo = s->mode != SequenceDataStereoRendering::kOff;
  int eye = 0;
  if (stereo) {
    if (s->eyeSelection == SequenceDataStereoRendering::kEyeByHalf) {
      // One image holds both eyes: with a region 960 wide, x = 1000 is the right eye's pixel 40.
      if (s->mode == SequenceDataStereoRendering::kSideBySide && x >= f->eyeRegionWidth) {
        eye = 1;
        x -= f->eyeRegionWidth;
      } else if (s->mode == SequenceDataStereoRendering::kOverUnder && y >= f->eyeRegionHeight) {
        eye = 1;
        y -= f->eyeRegionHeight;
      }
    } else {
      eye = s->eyeSelection == SequenceDataStereoRendering::kEyeRight ? 1 : 0;
    }
    // Added after the half is removed, so the offset counts from the eye's own region.
    x += f->eyeRegionOffset[eye][0];
    y += f->eyeRegionOffset[eye][1];
  }
  Vector o, d, dv[4];
  if (!s->camera->getBaseRay(x, y, &o, &d, dv)) return false;
  if (stereo) {
    if (s->adjustment == SequenceDataStereoRendering::kAdjustMatrix) {
      const TUtils::Transform& t = f->eyeTransform[eye];
      o = t.transformPoint(o);
      // Directions and derivatives take only the matrix part t.m; the translation belongs to the
      // origin alone.
      d = t.m * d;
      for (Vector& v : dv) v = t.m * v;
    } else {
      // Sideways, perpendicular to the ray's horizontal direction, the eyes on either side.
      const float len = d.length();
      // The sine of the ray's elevation: 0 at the horizon, 1 straight up.
      const float v = len > 0.0f ? d.y / len : 0.0f;
      const float e = mergeScale(v, s->topMerge, s->bottomMerge) * s->eyeDistance * 0.5f;
      const float side = eye == 0 ? -1.0f : 1.0f;
      const float h = std::sqrt(d.x * d.x + d.z * d.z);
      // For a ray along -z this is +x, so side -1 puts eye 0 on the left. A vertical ray has no
      // horizontal direction and takes the x axis, avoiding a division by zero.
      const Vector across = h > 0.0f ? Vector(-d.z / h, 0.0f, d.x / h) : Vector(1.0f, 0.0f, 0.0f);
      const Vector before = o;
      o = o + across * (side * e);
      if (s->adjustment == SequenceDataStereoRendering::kAdjustToeIn && s->focusDistance > 0.0f) {
        // Turns each eye inward to meet at the focus distance. With distance 4 and e = 3, n is 5
        // and the left eye's (0, 0, -1) becomes (0.6, 0, -0.8), which from x = -3 reaches x = 0 at
        // z = -4.
        const float n = std::sqrt(s->focusDistance * s->focusDistance + e * e);
        const float c = s->focusDistance / n, sn = -side * e / n;
        d = turnY(d, c, sn);
        for (Vector& dd : dv) dd = turnY(dd, c, sn);
      } else if (s->adjustment == SequenceDataStereoRendering::kAdjustConverge && s->focusDistance > 0.0f &&
                 d.z < 0.0f) {
        // Through the point the camera's ray reaches at the focus distance, as long as before.
        const Vector target = before + d * (s->focusDistance / -d.z);
        const Vector toward = target - o;
        const float tl = toward.length();
        // Rescaling to the old length changes the direction only.
        if (tl > 0.0f) d = toward * (len / tl);
      }
    }
  }
  // The origin is turned as well, so the eye offset follows the camera's orientation.
  const Matrix& r = f->cameraRotation;
  *origin = r * o;
  *direction = r * d;
  for (int i = 0; i < 4; i++) derivatives[i] = r * dv[i];
  return true;
}

float VRViewRenderMask::getWeight(int x, int y) {
  // Without a display, sequence or frame there is nothing to test against, so the pixel counts in
  // full.
  if (!display || !sequence || !frame) return 1.0f;
  // Disabling skips only the visibility test; a previous mask is still asked below.
  if (!disabled.load(std::memory_order_acquire)) {
    Vector o, d, dv[4];
    if (!computeStereoCameraRay(sequence, frame, x, y, &o, &d, dv)) return 0.0f;
    // 2 stands for the mono image, used when the layout is neither side by side nor over-under.
    int eye = 2;
    if (layout == StereoDisplay::kSideBySide)
      eye = x >= halfWidth ? 1 : 0;
    else if (layout == StereoDisplay::kOverUnder)
      eye = y >= halfHeight ? 1 : 0;
    const StereoDisplay::MaskView view = display->maskView();
    // Eyes 0 and 1 test against their own bounds, the mono image against the union.
    const float* bounds = eye < 2 ? view.eyeBounds[eye] : view.activeBounds;
    // Only the pose's rotation is applied: entries 3, 7 and 11 hold the translation, which does
    // not affect a direction. The mono image borrows eye 0's pose.
    const float* pose = view.pose[eye < 2 ? eye : 0];
    const float dx = pose[0] * d.x + pose[1] * d.y + pose[2] * d.z;
    const float dy = pose[4] * d.x + pose[5] * d.y + pose[6] * d.z;
    const float dz = pose[8] * d.x + pose[9] * d.y + pose[10] * d.z;
    // The view looks along -z, so such a ray points sideways or backwards. This also keeps zero
    // out of the division below.
    if (dz >= 0.0f) return 0.0f;
    // dz is negative, so both signs flip: (0.5, 0.25, -1) gives u = -0.5 and v = -0.25, and the
    // bounds are compared in that sense.
    const float u = dx / dz, v = dy / dz;
    // The order is low u, high u, high v, low v. A ray exactly on a bound is outside, and the
    // negated test also rejects NaN.
    if (!(bounds[0] < u && u < bounds[1] && bounds[3] < v && v < bounds[2])) return 0.0f;
  }
  if (previous && previous->getKind() == kKindWeights) return previous->getWeight(x, y);
  return 1.0f;
}
