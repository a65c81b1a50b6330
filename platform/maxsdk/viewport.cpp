// Viewport state of the host stand-in.
#include "platform/maxsdk/viewport.h"

#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/node.h"

void ViewExp::SetViewCamera(INode* node) {
  camera_ = node;
  if (node && viewType_ != VIEW_SPOT) viewType_ = VIEW_CAMERA;
}

void ViewExp::GetAffineTM(Matrix3& tm) {
  // A camera view looks through its node: world to view is the inverse of the node's transform.
  if (camera_ && (viewType_ == VIEW_CAMERA || viewType_ == VIEW_SPOT)) {
    tm = Inverse(camera_->GetObjTMAfterWSM(MaxTime::Current()));
    return;
  }
  tm = tm_;
}

float ViewExp::GetScreenScaleFactor(const Point3& worldPoint) {
  if (!perspective_) return scale_;
  // Perspective: grows with the distance of the point from the eye.
  Matrix3 tm;
  GetAffineTM(tm);
  Point3 v = worldPoint * tm;
  float depth = v.z < 0 ? -v.z : v.z;
  return scale_ * (depth > 0 ? depth : 1.0f);
}

float ViewExp::GetVPWorldWidth(const Point3& worldPoint) { return GetScreenScaleFactor(worldPoint) * width_; }
