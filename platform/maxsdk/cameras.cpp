// Stand-in cameras.
#include "platform/maxsdk/cameras.h"

namespace {
// Answers a camera's values from one of two stores. Standard free and target cameras keep them in
// parameter block 0, described once here and shared by them all; other classes use the plain
// members fov_, tdist_ and ortho_, or fixed values. A null Block() selects the second store, so
// the accessors test it before touching a block. EvalCameraState gathers its values through those
// accessors, which lets both kinds fill the same CameraState.
ParamBlockDesc2* cameraDesc() {
  static ParamBlockDesc2* d = [] {
    ParamBlockDesc2* d = NewHostBlockDesc(0, u"camera");
    d->AddParam(HostCamera::fov, u"fov", TYPE_ANGLE, P_ANIMATABLE).Default(0.785398f);
    d->AddParam(HostCamera::target_distance, u"targetDistance", TYPE_WORLD, P_ANIMATABLE).Default(160.0f);
    d->AddParam(HostCamera::near_clip, u"nearclip", TYPE_WORLD, P_ANIMATABLE).Default(1.0f);
    d->AddParam(HostCamera::far_clip, u"farclip", TYPE_WORLD, P_ANIMATABLE).Default(1000.0f);
    d->AddParam(HostCamera::near_env, u"nearrange", TYPE_WORLD, P_ANIMATABLE).Default(0.0f);
    d->AddParam(HostCamera::far_env, u"farrange", TYPE_WORLD, P_ANIMATABLE).Default(1000.0f);
    d->AddParam(HostCamera::manual_clip, u"clipManually", TYPE_BOOL).Default(0);
    d->AddParam(HostCamera::ortho, u"orthoProjection", TYPE_BOOL).Default(0);
    d->AddParam(HostCamera::fov_type, u"fovType", TYPE_INT).Default(0);
    return d;
  }();
  return d;
}
}  // namespace

HostCamera::HostCamera(Class_ID cid, const MCHAR* className) : HostObject<GenCamera>(CAMERA_CLASS_ID, cid, className) {
  // IsStandard reads the class id, which the base constructor has already stored by now.
  if (IsStandard()) AddParamBlock(cameraDesc());
}

bool HostCamera::IsStandard() {
  Class_ID cid = ClassID();
  return cid.PartB() == 0 && (cid.PartA() == SIMPLE_CAM_CLASS_ID || cid.PartA() == LOOKAT_CAM_CLASS_ID);
}

// Carries over just the values held outside the blocks. The cast needs c to be a HostCamera, which
// is what NewInstance makes.
void HostCamera::CopyStateTo(HostObject<GenCamera>* c) {
  auto* cam = static_cast<HostCamera*>(c);
  cam->fov_ = fov_;
  cam->tdist_ = tdist_;
  cam->ortho_ = ortho_;
}

// Without a block t is ignored, and the one value holds for all times.
void HostCamera::SetFOV(TimeValue t, float f) {
  if (Block())
    Block()->SetValue(fov, t, f);
  else
    fov_ = f;
}

void HostCamera::SetTDist(TimeValue t, float d) {
  if (Block())
    Block()->SetValue(target_distance, t, d);
  else
    tdist_ = d;
}

HostObject<GenCamera>* HostCamera::NewInstance() {
  MSTR n;
  GetClassName(n);
  return new HostCamera(ClassID(), n.data());
}

float HostCamera::GetFOV(TimeValue t, Interval& valid) {
  if (!Block()) return fov_;
  float f = 0;
  Block()->GetValue(fov, t, f, valid);
  return f;
}

float HostCamera::GetTDist(TimeValue t, Interval& valid) {
  if (!Block()) return tdist_;
  float f = 0;
  Block()->GetValue(target_distance, t, f, valid);
  return f;
}

// Any which other than CAM_YON_CLIP gives the near distance. Without a block the answer is 1 or
// 1000 and valid stays as it came.
float HostCamera::GetClipDist(TimeValue t, int which, Interval& valid) {
  if (!Block()) return which == CAM_YON_CLIP ? 1000.0f : 1.0f;
  float f = 0;
  Block()->GetValue(which == CAM_YON_CLIP ? far_clip : near_clip, t, f, valid);
  return f;
}

float HostCamera::GetEnvRange(TimeValue t, int which, Interval& valid) {
  if (!Block()) return which == ENV_FAR_RANGE ? 1000.0f : 0.0f;
  float f = 0;
  Block()->GetValue(which == ENV_FAR_RANGE ? far_env : near_env, t, f, valid);
  return f;
}

RefResult HostCamera::EvalCameraState(TimeValue t, Interval& valid, CameraState* cs) {
  if (!cs) return REF_FAIL;
  cs->isOrtho = IsOrtho();
  // The same valid goes through each timed getter, so it can end up covering the times at which
  // all of them hold.
  cs->fov = GetFOV(t, valid);
  cs->tdist = GetTDist(t, valid);
  cs->manualClip = GetManualClip();
  cs->hither = GetClipDist(t, CAM_HITHER_CLIP, valid);
  cs->yon = GetClipDist(t, CAM_YON_CLIP, valid);
  cs->nearRange = GetEnvRange(t, ENV_NEAR_RANGE, valid);
  cs->farRange = GetEnvRange(t, ENV_FAR_RANGE, valid);
  return REF_SUCCEED;
}

Interval HostCamera::ObjectValidity(TimeValue t) {
  Interval v = FOREVER;
  BlocksValidity(this, t, v);
  return v;
}
