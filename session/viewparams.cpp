// The view record of a camera or light node.
#include "session/viewparams.h"

#include <cmath>

#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/lights.h"
#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/viewport.h"

namespace {

// The environment range of a view that is no camera.
constexpr float kDefaultEnvNear = 0.0f;
constexpr float kDefaultEnvFar = 500.0f;
// Absolute, and applied to the translation row as well: from 16 units upward, neighbouring floats
// are more than 1e-6 apart, so there any difference counts as a change.
constexpr float kTransformTolerance = 1e-6f;

// The node's object transform without scale, inverted: world to view.
Matrix3 viewTransformOf(INode* node, TimeValue t) {
  Matrix3 tm = node->GetObjTMAfterWSM(t);
  // Scale has to go before the inversion; a node scaled by 2 would otherwise halve every distance
  // in view space.
  tm.NoScale();
  return Inverse(tm);
}

// The clipping a camera gives at t.
void cameraClip(GenCamera* camera, TimeValue t, float& hither, float& yon) {
  // The getters require a validity interval; the result is not used, so callers must read again
  // for another time.
  Interval valid = FOREVER;
  if (camera->GetManualClip()) {
    hither = camera->GetClipDist(t, CAM_HITHER_CLIP, valid);
    yon = camera->GetClipDist(t, CAM_YON_CLIP, valid);
  } else {
    hither = kViewNoClipNear;
    yon = kViewNoClipFar;
  }
}

}  // namespace

bool readViewParams(INode* node, ViewParams& record, TimeValue t) {
  if (!node) return false;
  Object* object = node->EvalWorldState(t, TRUE).obj;
  if (!object) return false;
  Interval valid = FOREVER;
  if (object->SuperClassID() == CAMERA_CLASS_ID) {
    auto* camera = static_cast<GenCamera*>(object);
    record.affineTM = viewTransformOf(node, t);
    cameraClip(camera, t, record.hither, record.yon);
    record.projType = PROJ_PERSPECTIVE;
    record.fov = camera->GetFOV(t, valid);
    record.distance = camera->GetTDist(t, valid);
    record.nearRange = camera->GetEnvRange(t, 0, valid);
    record.farRange = camera->GetEnvRange(t, 1, valid);
  } else if (object->SuperClassID() == LIGHT_CLASS_ID) {
    record.affineTM = viewTransformOf(node, t);
    LightState ls;
    static_cast<LightObject*>(object)->EvalLightState(t, valid, &ls);
    // Lights of other types get the new transform but keep the record's projection and field of
    // view.
    if (ls.type == SPOT_LGT) {
      const float aspect = ls.shape == CIRCLE_LIGHT ? 1.0f : ls.aspect;
      // The hotspot is in degrees, the result in radians. The aspect widens the half-angle's
      // tangent: a 90 degree rectangular hotspot of aspect 4 gives 2 * atan(1 * 2), about 2.21; a
      // circular one stays at pi/2.
      record.fov = 2.0f * std::atan(std::tan(ls.hotsize * float(M_PI) / 180.0f * 0.5f) * std::sqrt(aspect));
      record.projType = PROJ_PERSPECTIVE;
    } else if (ls.type == DIRECT_LGT) {
      record.projType = PROJ_PARALLEL;
    }
    record.hither = kViewNoClipNear;
    record.yon = kViewNoClipFar;
    record.nearRange = kDefaultEnvNear;
    record.farRange = kDefaultEnvFar;
  } else {
    record.nearRange = kDefaultEnvNear;
    record.farRange = kDefaultEnvFar;
  }
  // Also reached by objects that kept their transform, so the two matrices are equal after every
  // successful read.
  record.prevAffineTM = record.affineTM;
  return true;
}

// Call this before updateCameraSettings, which refills the record from the node and would hide the
// difference, as renderViewMessage does. Target distance and environment range are not compared.
bool cameraChanged(const ViewParams& record, INode* node, const Matrix3& viewTransform) {
  for (int row = 0; row < 4; row++)
    for (int col = 0; col < 3; col++)
      if (std::fabs(record.affineTM[row][col] - viewTransform[row][col]) > kTransformTolerance) return true;
  if (!node) return false;
  const TimeValue now = GetCOREInterface()->GetTime();
  Object* object = node->EvalWorldState(now, TRUE).obj;
  if (!object || object->SuperClassID() != CAMERA_CLASS_ID) return false;
  auto* camera = static_cast<GenCamera*>(object);
  float hither = 0.0f, yon = 0.0f;
  cameraClip(camera, now, hither, yon);
  Interval valid = FOREVER;
  // Exact comparison works because readViewParams filled these fields through the same calls;
  // unchanged parameters give identical floats.
  return hither != record.hither || yon != record.yon || camera->GetFOV(now, valid) != record.fov;
}
