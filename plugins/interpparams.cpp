// Host reads of the colour-texture, HDRI-matrix and UVW-generator parameters.
#include "plugins/interpparams.h"

#include <cmath>

#include "foundation/transforminterp.h"
#include "plugins/animatedparams.h"

using keyframes::blendFloat;

TUtils::AColor DefInterpolatedAColorParamBase::interpolate(const TUtils::AColor& a, const TUtils::AColor& b, double t) {
  return TUtils::AColor(blendFloat(a.r, b.r, t), blendFloat(a.g, b.g, t), blendFloat(a.b, b.b, t),
                        blendFloat(a.a, b.a, t));
}

TeskColorTexColorParam::TeskColorTexColorParam(const char* name, IParamBlock2* b, int animated)
    : DefInterpolatedAColorParamBase(name, identityType2TypeFunc<TUtils::AColor>()), block(b) {
  setAnimated(animated != 0);
}

// Ignores the time argument and samples at the host's current time. Without a block, validity
// stays as the caller passed it.
TUtils::AColor TeskColorTexColorParam::readHost(double, Interval& validity) {
  if (!block) return TUtils::AColor();
  TimeValue now = keyframes::hostNow();
  block->GetValidity(now, validity);
  float r = block->GetFloat(kRed, now, 0);
  float g = block->GetFloat(kGreen, now, 0);
  float b = block->GetFloat(kBlue, now, 0);
  float m = block->GetFloat(kMultiplier, now, 0);
  float a = block->GetFloat(kAlpha, now, 0);
  float gamma = block->GetFloat(kGamma, now, 0);
  // The multiplier is applied before the power: multiplier 2, red 0.25 and gamma 2 give (0.5)^2 =
  // 0.25. Alpha takes neither. A negative product with a fractional gamma gives NaN.
  return TUtils::AColor(std::pow(m * r, gamma), std::pow(m * g, gamma), std::pow(m * b, gamma), a);
}

InterpHDRIUvwMatParam::InterpHDRIUvwMatParam(const char* name, IParamBlock2* b, TransformAccessHelper* h)
    : DefInterpolatedTParamBase<TUtils::Matrix>(name, identityType2TypeFunc<TUtils::Matrix>(), 0),
      block(b),
      helper(h ? h->clone() : nullptr) {}

// Deletes only the clone made in the constructor; the helper passed there stays with the caller.
InterpHDRIUvwMatParam::~InterpHDRIUvwMatParam() {
  TransformAccessHelper* h = helper;
  helper = nullptr;
  delete h;
}

TUtils::Matrix InterpHDRIUvwMatParam::interpolate(const TUtils::Matrix& a, const TUtils::Matrix& b, double t) {
  return TUtils::interpolateMatrix(a, b, t);
}

namespace {

// The turns of a column vector about X, Y and Z (single precision).
TUtils::Vector turnX(const TUtils::Vector& v, float c, float s) { return {v.x, v.y * c - v.z * s, v.y * s + v.z * c}; }
TUtils::Vector turnY(const TUtils::Vector& v, float c, float s) { return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c}; }
TUtils::Vector turnZ(const TUtils::Vector& v, float c, float s) { return {v.x * c - v.y * s, v.x * s + v.y * c, v.z}; }

}  // namespace

// The host calls share one validity, so it ends up covering only times at which the angles and the
// followed transform all hold.
TUtils::Matrix InterpHDRIUvwMatParam::readHost(double, Interval& validity) {
  TimeValue now = keyframes::hostNow();
  float a3 = 0.0f, a4 = 0.0f, a36 = 0.0f;
  if (block) {
    block->GetValue(kAngleZ, now, a3, validity, 0);
    block->GetValue(kAngleX, now, a4, validity, 0);
    block->GetValue(kAngleY, now, a36, validity, 0);
  }
  TUtils::Matrix m = TUtils::Matrix::identity();
  if (helper) {
    Matrix3 tm;
    helper->getTransform(tm, validity);
    // Only the 3x3 part is kept, so the position of the followed object has no effect.
    m = keyframes::toTransform(tm).m;
  }
  float cx = std::cos(a4), sx = std::sin(a4);
  float cy = std::cos(a36), sy = std::sin(a36);
  float cz = std::cos(a3), sz = std::sin(a3);
  // Turns each column about X, then Y, then Z, after the helper's orientation. The order matters:
  // with X and Z at 90 degrees, column (0,1,0) goes to (0,0,1) and stays there, while Z first
  // would give (-1,0,0).
  for (TUtils::Vector& column : m.f) column = turnZ(turnY(turnX(column, cx, sx), cy, sy), cz, sz);
  return m;
}

InterpolatedUVGenTransformParam::InterpolatedUVGenTransformParam(const char* name, UVGen* gen, bool animated,
                                                                 int noTrans,
                                                                 Type2TypeFunc<TUtils::Transform>* converter)
    : DefInterpolatedTransformParamBase(name, converter), uvGen(gen), noTranslation(noTrans) {
  setAnimated(animated);
}

TUtils::Transform InterpolatedUVGenTransformParam::readHost(double, Interval& validity) {
  if (!uvGen) return TUtils::Transform::identity();
  // Update must come before GetUVTransform: it brings the generator to the host time and narrows
  // validity, while the getter takes no time of its own.
  uvGen->Update(keyframes::hostNow(), validity);
  Matrix3 tm;
  uvGen->GetUVTransform(tm);
  // Cleared on the host matrix before conversion, so rotation and scale pass through unchanged.
  if (noTranslation != 0) tm.SetTranslate(Point3(0.0f, 0.0f, 0.0f));
  return keyframes::toTransform(tm);
}
