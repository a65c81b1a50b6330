// The transform pieces of the light writers.
#include "export/scene/light_transform.h"

#include <cmath>

#include "platform/core/teskplugin.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/transformparams.h"

LightTexmapExportFn LightTranslators::texmap = nullptr;

namespace {

bool animatedUnderMotionBlur(const Interval& validity) { return SceneExportState::motionBlur && validity != FOREVER; }

DefInterpolatedTransformParam* nodeTransformParam(INode* node, const char* name) {
  auto* p = new DefInterpolatedTransformParam(name, node, identityType2TypeFunc<TUtils::Transform>());
  ParamRegistry::add(p);
  return p;
}

}  // namespace

TUtils::PreciseTransform lightPreciseTransform(const Matrix3& m) {
  TUtils::PreciseTransform t;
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
  node->GetObjTMAfterWSM(t, &validity);
  node->InvalidateTM();
  DefInterpolatedTransformParam* transform = nodeTransformParam(node, "transform");
  if (animatedUnderMotionBlur(validity)) {
    transform->setAnimated(true);
  } else {
    transform->setAnimated(false);
    plugin->setParameter(ParamRegistry::add(new TUtils::DefIntParam("nsamples", 1, 0)));
  }
  plugin->setParameter(transform);
}

void addNodeTransformParam(TUtils::TeskPlugin* plugin, INode* node, const char* name) {
  Interval validity = FOREVER;
  node->GetObjTMAfterWSM(GetCOREInterface()->GetTime(), &validity);
  DefInterpolatedTransformParam* transform = nodeTransformParam(node, name);
  transform->setAnimated(animatedUnderMotionBlur(validity));
  plugin->setParameter(transform);
}

Matrix3 rotateLightTransform(const Matrix3& in, float x, float y, float z) {
  const float a = x * 0.017453292f, b = y * -0.017453292f, c = z * -0.017453292f;
  const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  const float cc = std::cos(c), sc = std::sin(c);
  const float rx[3][3] = {{1, 0, 0}, {0, ca, -sa}, {0, sa, ca}};
  const float ry[3][3] = {{cb, 0, sb}, {0, 1, 0}, {-sb, 0, cb}};
  const float rz[3][3] = {{cc, -sc, 0}, {sc, cc, 0}, {0, 0, 1}};
  float m[3][3];
  for (int r = 0; r < 3; r++)
    for (int k = 0; k < 3; k++) m[r][k] = in[r][k];
  auto multiply = [](const float l[3][3], const float rgt[3][3], float out[3][3]) {
    float tmp[3][3];
    for (int r = 0; r < 3; r++)
      for (int k = 0; k < 3; k++) tmp[r][k] = l[r][0] * rgt[0][k] + l[r][1] * rgt[1][k] + l[r][2] * rgt[2][k];
    for (int r = 0; r < 3; r++)
      for (int k = 0; k < 3; k++) out[r][k] = tmp[r][k];
  };
  multiply(rx, m, m);
  multiply(ry, m, m);
  multiply(rz, m, m);
  Matrix3 out = in;
  for (int r = 0; r < 3; r++) out.SetRow(r, Point3(m[r][0], m[r][1], m[r][2]));
  return out;
}

Matrix3* getIESLightTransform(Matrix3* out, const Matrix3* in, IParamBlock2* block, TimeValue t, Interval* validity) {
  if (!block) {
    *out = *in;
    return out;
  }
  Interval local = FOREVER;
  Interval& valid = validity ? *validity : local;
  float angles[3] = {0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 3; i++) block->GetValue(ParamID(17 + i), t, angles[i], valid);
  *out = rotateLightTransform(*in, angles[0], angles[1], angles[2]);
  return out;
}
