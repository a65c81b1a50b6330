// Blends of the int, float and colour bases and the host reads of their readers.
#include "plugins/animatedparams.h"

namespace {
// Supplies the blending between samples and the host reads for the animated parameter classes. The
// readHost methods ignore their time argument and read at keyframes::hostNow(), so the host's
// current time must be the wanted one when they run. They pass the caller's validity interval to
// the host, which reports through it how long the value holds. Getters go through valueAt of the
// base class instead of reading the host themselves.
constexpr float kVisibleThreshold = 1e-6f;
}

namespace keyframes {

// Weighting both ends gives exactly a at t = 0 and exactly b at t = 1 for finite values. From 1 to
// 0 at t = 0.25 the result is 0.75.
float blendFloat(float a, float b, double t) {
  float f = float(t);
  return (1.0f - f) * a + f * b;
}

float hostNodeVisibility(INode* node, TimeValue now, Interval& validity) {
  // Without a node the answer is fully visible, and validity is left as the caller set it.
  if (!node) return 1.0f;
  return node->GetInheritVisibility() ? node->GetVisibility(now, &validity) : node->GetLocalVisibility(now, &validity);
}

}  // namespace keyframes

using keyframes::blendFloat;
using keyframes::hostNodeVisibility;

// From 0 to 3 at t = 0.5 the blend is 1.5 and the result 1. The ints pass through float, so
// magnitudes above 2^24 may be rounded, even at a key.
int DefAnimatedIntParamBase::interpolate(const int& a, const int& b, double t) {
  return TUtils::truncateToInt(blendFloat(float(a), float(b), t));
}

float DefAnimatedFloatParamBase::interpolate(const float& a, const float& b, double t) { return blendFloat(a, b, t); }

// Truncates the value after sampling and blending, so -1.7 gives -1.
int DefAnimatedFloatParamBase::getInt(int, double time) { return TUtils::truncateToInt(valueAt(time)); }

TUtils::Color DefInterpolatedColorParamBase::interpolate(const TUtils::Color& a, const TUtils::Color& b, double t) {
  return TUtils::Color(blendFloat(a.r, b.r, t), blendFloat(a.g, b.g, t), blendFloat(a.b, b.b, t));
}

NodeVisibilityIntParam::NodeVisibilityIntParam(const char* name, INode* n)
    : DefAnimatedIntParamBase(name, identityType2TypeFunc<int>()), node(n) {
  setAnimated(true);
}

// A visibility of exactly the threshold counts as hidden; a null node reads as 1 and so counts as
// visible.
int NodeVisibilityIntParam::readHost(double, Interval& validity) {
  return hostNodeVisibility(node, keyframes::hostNow(), validity) > kVisibleThreshold ? 1 : 0;
}

NodeVisibilityFloatParam::NodeVisibilityFloatParam(const char* name, INode* n, int animated,
                                                   Type2TypeFunc<float>* converter)
    : DefAnimatedFloatParamBase(name, converter), node(n) {
  // Here the caller decides whether the value is animated, unlike in NodeVisibilityIntParam.
  setAnimated(animated != 0);
}

// Host values outside the range are cut off, so 1.3 gives 1. A null node gives 1.
float NodeVisibilityFloatParam::readHost(double, Interval& validity) {
  float v = hostNodeVisibility(node, keyframes::hostNow(), validity);
  if (v < 0.0f) return 0.0f;
  if (v > 1.0f) return 1.0f;
  return v;
}

DefZovAnimFloatParam::DefZovAnimFloatParam(const char* name, const MCHAR* k, ZovariParamReader* s, float sc)
    : DefAnimatedFloatParamBase(name, identityType2TypeFunc<float>()), source(s), key(k), scale(sc) {
  setAnimated(true);
}

float DefZovAnimFloatParam::readHost(double, Interval& validity) {
  TimeValue now = keyframes::hostNow();
  // Set before the source check, so even the 0 of a missing source is valid only at this instant.
  validity.SetInstant(now);
  if (!source) return 0.0f;
  return source->readFloat(key, double(now), 0) * scale;
}

AnimatedPBlockColor::AnimatedPBlockColor(const char* name, int animated, IParamBlock2* b, ParamID i, int tab,
                                         Type2TypeFunc<TUtils::Color>* converter)
    : DefInterpolatedColorParamBase(name, converter), block(b), id(i), tabIndex(tab) {
  setAnimated(animated != 0);
}

TUtils::Color AnimatedPBlockColor::readHost(double, Interval& validity) {
  // Black is the answer when there is no block; validity then stays as it was passed in.
  Color c(0.0f, 0.0f, 0.0f);
  if (block) block->GetValue(id, keyframes::hostNow(), c, validity, tabIndex);
  return TUtils::Color(c.r, c.g, c.b);
}

AnimatedPBlock1Color::AnimatedPBlock1Color(const char* name, int animated, IParamBlock* b, short i,
                                           Type2TypeFunc<TUtils::Color>* converter)
    : DefInterpolatedColorParamBase(name, converter), block(b), index(i) {
  setAnimated(animated != 0);
}

// Old-style blocks are read by index alone, with no tab index.
TUtils::Color AnimatedPBlock1Color::readHost(double, Interval& validity) {
  Color c(0.0f, 0.0f, 0.0f);
  if (block) block->GetValue(index, keyframes::hostNow(), c, validity);
  return TUtils::Color(c.r, c.g, c.b);
}

LightMtlMultColorParam::LightMtlMultColorParam(const char* name, IParamBlock2* b, ParamID color, ParamID multiplier,
                                               int animated)
    : DefInterpolatedColorParamBase(name, identityType2TypeFunc<TUtils::Color>()),
      block(b),
      colorId(color),
      multiplierId(multiplier) {
  setAnimated(animated != 0);
}

TUtils::Color LightMtlMultColorParam::readHost(double, Interval& validity) {
  Color c(0.0f, 0.0f, 0.0f);
  // Starts at 0, so a missing block gives black.
  float m = 0.0f;
  if (block) {
    // Both reads use one time and the same interval, so validity takes in the colour as well as
    // the multiplier. The product isn't clamped: (1, 0.5, 0) times 2 gives (2, 1, 0).
    TimeValue now = keyframes::hostNow();
    block->GetValue(colorId, now, c, validity, 0);
    block->GetValue(multiplierId, now, m, validity, 0);
  }
  return TUtils::Color(c.r * m, c.g * m, c.b * m);
}
