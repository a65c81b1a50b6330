// Value converters and the host reads of the block and light parameters.
#include "plugins/blockparams.h"

#include <algorithm>
#include <cmath>

using keyframes::blendFloat;

// Holds the shared value converters and the host reads for block, light and mix parameters. The
// converters keep no state, so one static object of each serves all parameters; callers get a
// borrowed pointer and must not delete it. The parameter constructors hand a converter to their
// base class and decide whether the value is animated, from a flag, from the presence of a
// controller, or from both. The readHost methods then fetch the raw value at the host's current
// time, with zero as the fallback.
FromPercentFloat2FloatFunc* FromPercentFloat2FloatFunc::instance() {
  static FromPercentFloat2FloatFunc f;
  return &f;
}

// The cut-off keeps tiny values from giving huge or infinite results: 4 gives 0.25, -0.5 gives -2,
// and 1e-7 gives 0.
float InverseFloat2FloatFunc::convert(float value) { return std::fabs(value) >= 1e-6f ? 1.0f / value : 0.0f; }

InverseFloat2FloatFunc* InverseFloat2FloatFunc::instance() {
  static InverseFloat2FloatFunc f;
  return &f;
}

// Only the lower end is limited: a channel of 1.5 gives 0, while -0.5 gives 1.5.
TUtils::Color WhiteComplColor2ColorFunc::convert(TUtils::Color c) {
  return TUtils::Color(std::max(1.0f - c.r, 0.0f), std::max(1.0f - c.g, 0.0f), std::max(1.0f - c.b, 0.0f));
}

WhiteComplColor2ColorFunc* WhiteComplColor2ColorFunc::instance() {
  static WhiteComplColor2ColorFunc f;
  return &f;
}

DefPBlockFloatParam::DefPBlockFloatParam(const char* name, IParamBlock2* b, ParamID i, int tab,
                                         Type2TypeFunc<float>* converter)
    : DefAnimatedFloatParamBase(name, converter), block(b), id(i), tabIndex(tab) {
  // A null block counts as not animated.
  setAnimated(block && block->GetController(id, 0) != nullptr);
}

float DefPBlockFloatParam::readHost(double, Interval& validity) {
  // Stays 0 when there is no block, with validity untouched.
  float v = 0.0f;
  if (block) block->GetValue(id, keyframes::hostNow(), v, validity, tabIndex);
  return v;
}

DefPBlock1FloatParam::DefPBlock1FloatParam(const char* name, IParamBlock* b, int i, int forceAnimated,
                                           Type2TypeFunc<float>* converter)
    : DefAnimatedFloatParamBase(name, converter), block(b), index(short(i)) {
  // A forced parameter is animated even without a block; the controller is looked up only when it
  // isn't forced.
  setAnimated(forceAnimated != 0 || (block && block->GetController(index) != nullptr));
}

float DefPBlock1FloatParam::readHost(double, Interval& validity) {
  float v = 0.0f;
  if (block) block->GetValue(index, keyframes::hostNow(), v, validity);
  return v;
}

DefGenLightFloatParam::DefGenLightFloatParam(const char* name, INode* node, int w, int animated,
                                             Type2TypeFunc<float>* converter)
    : DefAnimatedFloatParamBase(name, converter), lightNode(node), which(w) {
  setAnimated(animated != 0);
}

float DefGenLightFloatParam::readHost(double, Interval& validity) {
  // Rejects values outside the enum first, so that the default case of the switch below is left
  // with the four attenuation values only.
  if (which < kLightDecayRadius || which > kLightMapBias || !lightNode) {
    validity = FOREVER;
    return 0.0f;
  }
  TimeValue now = keyframes::hostNow();
  const ObjectState& os = lightNode->EvalWorldState(now, TRUE);
  // The super class is tested before the cast, and the cast still yields null for a light that
  // isn't a GenLight.
  GenLight* light = os.obj && os.obj->SuperClassID() == LIGHT_CLASS_ID ? dynamic_cast<GenLight*>(os.obj) : nullptr;
  if (!light) {
    validity = FOREVER;
    return 0.0f;
  }
  switch (which) {
    case kLightDecayRadius: return light->GetDecayRadius(now, validity);
    case kLightRayBias: return light->GetRayBias(now, validity);
    case kLightMapBias: return light->GetMapBias(now, validity);
    // The attenuation values 1 to 4 become the host's indices 0 to 3, for example
    // kLightFarAttenStart (3) becomes 2. This relies on their order in GenLightFloat.
    default: return light->GetAtten(now, which - kLightNearAttenStart, validity);
  }
}

MaxBlendMixParam::MaxBlendMixParam(const char* name, IParamBlock2* b, ParamID i, int inv, int animated)
    : DefPBlockFloatParam(name, b, i, 0, identityType2TypeFunc<float>()), invert(inv) {
  // Runs after the base constructor, so the caller's flag replaces what the base derived from the
  // controller.
  setAnimated(animated != 0);
}

// Inverts after sampling and blending, so the sampled values themselves stay as the host gave
// them: 0.3 is returned as 0.7.
float MaxBlendMixParam::getFloat(int, double time) {
  float v = valueAt(time);
  return invert ? 1.0f - v : v;
}

TUtils::AColor MaxBlendMixParam::getAColor(int index, double time) {
  // Goes through getFloat, so the inversion is already applied and must not be repeated here.
  float v = getFloat(index, time);
  return TUtils::AColor(v, v, v, 1.0f);
}

AnimatedPBlockAColor::AnimatedPBlockAColor(const char* name, int animated, IParamBlock2* b, ParamID i, int tab,
                                           Type2TypeFunc<TUtils::AColor>* converter)
    : DefInterpolatedAColorParamBase(name, converter), block(b), id(i), tabIndex(tab) {
  setAnimated(animated != 0);
}

TUtils::AColor AnimatedPBlockAColor::readHost(double, Interval& validity) {
  // Without a block the colour is black with alpha 0, fully transparent.
  AColor c(0.0f, 0.0f, 0.0f, 0.0f);
  if (block) block->GetValue(id, keyframes::hostNow(), c, validity, tabIndex);
  return TUtils::AColor(c.r, c.g, c.b, c.a);
}
