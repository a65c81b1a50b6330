// The transform pieces of the light writers.
#include "export/scene/light_transform.h"

#include "platform/core/teskplugin.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/node.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/transformparams.h"

LightTexmapExportFn LightTranslators::texmap = nullptr;

namespace {

bool animatedUnderMotionBlur(const Interval& validity) { return SceneExportState::motionBlur && validity != FOREVER; }

DefInterpolatedTransformParam* nodeTransformParam(INode* node, const char* name) {
  // The parameter holds the node rather than a matrix; the callers decide after registration
  // whether it is animated.
  auto* p = new DefInterpolatedTransformParam(name, node, identityType2TypeFunc<TUtils::Transform>());
  ParamRegistry::add(p);
  return p;
}

}  // namespace

TUtils::PreciseTransform lightPreciseTransform(const Matrix3& m) {
  TUtils::PreciseTransform t;
  // Row r of the host matrix becomes m[r]. A translation row of (10, 20, 30) ends up in offs, not
  // in m.
  for (int row = 0; row < 3; row++) {
    const Point3 axis = m.GetRow(row);
    t.m[row] = TUtils::Vector(axis.x, axis.y, axis.z);
  }
  const Point3 o = m.GetTrans();
  t.offs = TUtils::PreciseVector(double(o.x), double(o.y), double(o.z));
  return t;
}

void addLightTransformParam(TUtils::TeskPlugin* plugin, INode* node, TimeValue t) {
  Interval validity = FOREVER;
  // The matrix is dropped; the call serves to learn how long the transform holds. The node's
  // cached transform is then invalidated so that it is computed afresh when next asked for.
  node->GetObjTMAfterWSM(t, &validity);
  node->InvalidateTM();
  DefInterpolatedTransformParam* transform = nodeTransformParam(node, "transform");
  if (animatedUnderMotionBlur(validity)) {
    transform->setAnimated(true);
  } else {
    transform->setAnimated(false);
    // One sample is enough for a light that stands still. In the animated branch no count is set
    // here.
    plugin->setParameter(ParamRegistry::add(new TUtils::DefIntParam("nsamples", 1, 0)));
  }
  plugin->setParameter(transform);
}

void addNodeTransformParam(TUtils::TeskPlugin* plugin, INode* node, const char* name) {
  Interval validity = FOREVER;
  // No time is passed in, so the validity is taken at the host's current time.
  node->GetObjTMAfterWSM(GetCOREInterface()->GetTime(), &validity);
  DefInterpolatedTransformParam* transform = nodeTransformParam(node, name);
  transform->setAnimated(animatedUnderMotionBlur(validity));
  plugin->setParameter(transform);
}
