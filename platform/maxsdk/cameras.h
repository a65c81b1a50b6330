// Cameras (ViewParams is in viewport.h): the camera object faces and the stand-in camera, whose values are block 0 (ids
// below; scene files may add further ids, as the physical camera's).
#pragma once

#include "platform/maxsdk/hostobject.h"
#include "platform/maxsdk/object.h"

#define SIMPLE_CAM_CLASS_ID 0x1001u  // free camera
#define LOOKAT_CAM_CLASS_ID 0x1002u  // target camera
#define PHYSICAL_CAMERA_CLASS_ID Class_ID(0x46697218, 0x28e8008d)
#define PHYSICAL_CAMERA_TK_CLASS_ID Class_ID(0x405e3fee, 0x4f6513be)
#define DOME_CAMERA_CLASS_ID Class_ID(0x1d04418d, 0x4e486c84)

#define CAM_HITHER_CLIP 1
#define CAM_YON_CLIP 2
#define ENV_NEAR_RANGE 0
#define ENV_FAR_RANGE 1

struct CameraState {
  BOOL isOrtho = FALSE;
  float fov = 0.785398f;
  float tdist = 160.0f;
  BOOL horzLine = FALSE, manualClip = FALSE;
  float hither = 1.0f, yon = 1000.0f;
  float nearRange = 0.0f, farRange = 1000.0f;
};

class CameraObject : public Object {
 public:
  SClass_ID SuperClassID() override { return CAMERA_CLASS_ID; }
  virtual RefResult EvalCameraState(TimeValue /*t*/, Interval& /*valid*/, CameraState* /*cs*/) { return REF_FAIL; }
  virtual BOOL IsOrtho() { return FALSE; }
  int IsRenderable() override { return FALSE; }
};

class GenCamera : public CameraObject {
 public:
  virtual float GetFOV(TimeValue /*t*/, Interval& /*valid*/) { return 0.785398f; }
  virtual float GetFOV(TimeValue t) {
    Interval v = FOREVER;
    return GetFOV(t, v);
  }
  virtual float GetTDist(TimeValue /*t*/, Interval& /*valid*/) { return 160.0f; }
  virtual float GetTDist(TimeValue t) {
    Interval v = FOREVER;
    return GetTDist(t, v);
  }
  virtual int GetManualClip() { return FALSE; }
  virtual float GetClipDist(TimeValue /*t*/, int /*which*/, Interval& /*valid*/) { return 0.0f; }
  virtual float GetEnvRange(TimeValue /*t*/, int /*which*/, Interval& /*valid*/) { return 0.0f; }
  virtual int GetFOVType() { return 0; }  // 0 horizontal
  virtual int Type() { return 0; }        // 0 free, 1 target
  // A target camera takes the distance to its target at t (node: the camera's node); the
  // number of updates so far is kept for the host's tests.
  virtual void UpdateTargDistance(TimeValue /*t*/, INode* /*node*/) { targetUpdates++; }
  int targetUpdates = 0;
};

// The standard free and target cameras keep their values in block 0 (ids below). A camera of any
// other class (the physical and dome cameras) has the blocks its scene gives it, and answers the
// field of view and target distance set on the object.
class HostCamera : public HostObject<GenCamera> {
 public:
  enum { fov = 0, target_distance, near_clip, far_clip, near_env, far_env, manual_clip, ortho, fov_type };
  explicit HostCamera(Class_ID cid = Class_ID(SIMPLE_CAM_CLASS_ID, 0), const MCHAR* className = u"Camera");
  bool IsStandard();
  IParamBlock2* Block() { return IsStandard() ? GetParamBlockByID(0) : nullptr; }
  float GetFOV(TimeValue t, Interval& valid) override;
  using GenCamera::GetFOV;
  void SetFOV(TimeValue t, float f);
  float GetTDist(TimeValue t, Interval& valid) override;
  using GenCamera::GetTDist;
  void SetTDist(TimeValue t, float d);
  int GetManualClip() override { return Block() ? Block()->GetInt(manual_clip) : FALSE; }
  float GetClipDist(TimeValue t, int which, Interval& valid) override;
  float GetEnvRange(TimeValue t, int which, Interval& valid) override;
  BOOL IsOrtho() override { return Block() ? Block()->GetInt(ortho) : ortho_; }
  void SetOrtho(BOOL on) {
    ortho_ = on;
    if (Block()) Block()->SetValue(ortho, 0, int(on));
  }
  int GetFOVType() override { return Block() ? Block()->GetInt(fov_type) : 0; }
  int Type() override { return ClassID().PartA() == LOOKAT_CAM_CLASS_ID ? 1 : 0; }
  RefResult EvalCameraState(TimeValue t, Interval& valid, CameraState* cs) override;
  Interval ObjectValidity(TimeValue t) override;

 protected:
  HostObject<GenCamera>* NewInstance() override;
  void CopyStateTo(HostObject<GenCamera>* c) override;

 private:
  float fov_ = 0.785398f, tdist_ = 160.0f;
  BOOL ortho_ = FALSE;
};
