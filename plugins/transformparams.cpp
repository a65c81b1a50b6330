// Host reads of the transform parameters and the particle transform list.
#include "plugins/transformparams.h"

#include "foundation/transforminterp.h"
#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/object.h"
#include "plugins/transformservices.h"

namespace keyframes {

// Reads placements from the host and hands them to the core as transforms, and serves a particle
// system's list of transform parameters. The readHost methods ignore their time argument and ask
// for the host's current time, so the host must already stand at the wanted moment. They pass the
// validity interval on to the host calls, which limit it to the span where the value holds. The
// list methods share a cursor that decides which element answers.
TUtils::Transform toTransform(const Matrix3& m) {
  auto v = [](const Point3& p) { return TUtils::Vector(p.x, p.y, p.z); };
  return TUtils::Transform(TUtils::Matrix(v(m.GetRow(0)), v(m.GetRow(1)), v(m.GetRow(2))), v(m.GetTrans()));
}

int nodeGeomSamples(INode* node) {
  if (!node) return 0;
  BOOL useDefault = TRUE;
  // The sample count is used only if this property exists and is false: false with a count of 8
  // gives 8, while true, or a count of -2, gives 0.
  if (!node->GetUserPropBool(MSTR(u"Tesk_MoBlur_DefaultGeomSamples"), useDefault) || useDefault) return 0;
  int samples = 0;
  if (!node->GetUserPropInt(MSTR(u"Tesk_MoBlur_GeomSamples"), samples) || samples < 0) return 0;
  return samples;
}

}  // namespace keyframes

using keyframes::toTransform;

TUtils::Transform DefInterpolatedTransformParamBase::interpolate(const TUtils::Transform& a, const TUtils::Transform& b,
                                                                 double t) {
  return TUtils::interpolateTransform(a, b, t);
}

TUtils::Transform DefInterpolatedTransformParam::readHost(double, Interval& validity) {
  if (!node) return TUtils::Transform::identity();
  return toTransform(node->GetObjTMAfterWSM(keyframes::hostNow(), &validity));
}

namespace {

// The camera classes whose placement is the node's own transform.
bool usesNodeTransform(Object* obj) {
  if (!obj) return false;
  Class_ID id = obj->ClassID();
  return id == PHYSICAL_CAMERA_CLASS_ID || id == PHYSICAL_CAMERA_TK_CLASS_ID;
}

}  // namespace

TUtils::Transform DefInterpolatedCameraTransformParam::readHost(double, Interval& validity) {
  if (cameraNode) {
    TimeValue now = keyframes::hostNow();
    Matrix3 tm = usesNodeTransform(cameraNode->GetObjectRef()) ? cameraNode->GetNodeTM(now, &validity)
                                                               : cameraNode->GetObjTMAfterWSM(now, &validity);
    // Scale is removed after either read, before the rows become matrix columns.
    tm.NoScale();
    return toTransform(tm);
  }
  validity = FOREVER;
  if (!view) return TUtils::Transform::identity();
  TUtils::Transform t = toTransform(view->affineTM);
  t.makeInverse();  // a singular view transform stays as it is
  return t;
}

TUtils::Transform DefInterpolatedTeskIESTransformParam::readHost(double, Interval& validity) {
  if (!node) return TUtils::Transform::identity();
  TimeValue now = keyframes::hostNow();
  Object* obj = node->EvalWorldState(now).obj;
  Matrix3 tm = node->GetObjTMAfterWSM(now, &validity);
  Matrix3 turned;
  // With no object or block the matrix is copied unturned. Otherwise the angle reads narrow the
  // same interval, so an animated angle limits the result too.
  getIESLightTransform(&turned, &tm, obj ? obj->GetParamBlock(0) : nullptr, now, &validity);
  return toTransform(turned);
}

ZovTransformListParam::ZovTransformListParam(const ZovTransformListParam& other)
    : TUtils::DefListParamBaseTyped<PluginBase*>(other), cursorIndex(0) {
  // This member belongs to the base class, so it can only be reset after the base copy has run.
  depth = 0;
}

int ZovTransformListParam::pushListIndex(int index) {
  depth++;
  // Deeper pushes only count: after pushing 4 and then 2, depth is 2 and cursorIndex is still 4.
  if (depth == 1) cursorIndex = index;
  return 0;
}

TUtils::TeskPluginParameter* ZovTransformListParam::elementFor(int index) {
  int i = depth == 1 ? cursorIndex : index;
  if (i < 0 || i >= values.count()) return nullptr;
  // The cast gives null for an element that is no parameter, and the getters then return their
  // default value.
  return dynamic_cast<TUtils::TeskPluginParameter*>(values[i]);
}

TUtils::PreciseTransform ZovTransformListParam::getTransform(int index, double time) {
  TUtils::TeskPluginParameter* p = elementFor(index);
  return p ? p->getTransform(0, time) : TUtils::PreciseTransform();
}

TUtils::Matrix ZovTransformListParam::getMatrix(int index, double time) {
  TUtils::TeskPluginParameter* p = elementFor(index);
  return p ? p->getMatrix(0, time) : TUtils::Matrix();
}

PluginBase* ZovTransformListParam::getObject(int index, double, const char** outputName) {
  // The output name is cleared before the range check, so it is set even when no element is found.
  if (outputName) *outputName = nullptr;
  int i = depth == 1 ? cursorIndex : index;
  return i >= 0 && i < values.count() ? values[i] : nullptr;
}

void ZovTransformListParam::setObject(PluginBase* plugin, int index, double) {
  TUtils::detail::setOrAppend(values, plugin, index);
}

TUtils::TeskPluginParameter* ZovTransformListParam::clone() { return new ZovTransformListParam(*this); }
