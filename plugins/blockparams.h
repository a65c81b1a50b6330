// Floats and colours sampled from host parameter blocks, old-style blocks and lights, and
// the value converters applied to the sampled values (percent, reciprocal, white
// complement). Names are not copied; host pointers are borrowed.
#pragma once

#include "platform/maxsdk/lights.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/paramblock.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/animatedparams.h"
#include "plugins/interpparams.h"

// value × 0.01.
class FromPercentFloat2FloatFunc : public Type2TypeFunc<float> {
 public:
  float convert(float value) override { return value * 0.01f; }
  static FromPercentFloat2FloatFunc* instance();
};

// 1 / value, or 0 when |value| is below 1e-6.
class InverseFloat2FloatFunc : public Type2TypeFunc<float> {
 public:
  float convert(float value) override;
  static InverseFloat2FloatFunc* instance();
};

// max(1 - c, 0) per channel.
class WhiteComplColor2ColorFunc : public Type2TypeFunc<TUtils::Color> {
 public:
  TUtils::Color convert(TUtils::Color value) override;
  static WhiteComplColor2ColorFunc* instance();
};

// A float of a parameter block; animated when the block has a controller for id at tab 0.
class DefPBlockFloatParam : public DefAnimatedFloatParamBase {
 public:
  DefPBlockFloatParam(const char* name, IParamBlock2* block, ParamID id, int tabIndex, Type2TypeFunc<float>* converter);
  float readHost(double time, Interval& validity) override;

 protected:
  IParamBlock2* block;
  ParamID id;
  int tabIndex;
};

// A float of an old-style block; animated when forced or when it has a controller.
class DefPBlock1FloatParam : public DefAnimatedFloatParamBase {
 public:
  DefPBlock1FloatParam(const char* name, IParamBlock* block, int index, int forceAnimated,
                       Type2TypeFunc<float>* converter);
  float readHost(double time, Interval& validity) override;

 private:
  IParamBlock* block;
  short index;
};

// What DefGenLightFloatParam reads of the light.
enum GenLightFloat {
  kLightDecayRadius = 0,
  kLightNearAttenStart = 1,
  kLightNearAttenEnd = 2,
  kLightFarAttenStart = 3,
  kLightFarAttenEnd = 4,
  kLightRayBias = 5,
  kLightMapBias = 6,
};

// A float of the light object of a node, chosen by which (GenLightFloat); any other which,
// or a node that is not a light, gives 0 valid for all time.
class DefGenLightFloatParam : public DefAnimatedFloatParamBase {
 public:
  DefGenLightFloatParam(const char* name, INode* lightNode, int which, int animated, Type2TypeFunc<float>* converter);
  float readHost(double time, Interval& validity) override;

 private:
  INode* lightNode;
  int which;
};

// The mix amount of a Mix map: a block float at tab 0, inverted (1 - v) when invert is set,
// also as a grey colour.
class MaxBlendMixParam : public DefPBlockFloatParam {
 public:
  MaxBlendMixParam(const char* name, IParamBlock2* block, ParamID id, int invert, int animated);
  float getFloat(int index, double time) override;
  TUtils::AColor getAColor(int index, double time) override;

 private:
  int invert;
};

// A colour with alpha of a parameter block. Blends per channel.
class AnimatedPBlockAColor : public DefInterpolatedAColorParamBase {
 public:
  AnimatedPBlockAColor(const char* name, int animated, IParamBlock2* block, ParamID id, int tabIndex,
                       Type2TypeFunc<TUtils::AColor>* converter);
  TUtils::AColor readHost(double time, Interval& validity) override;
  TUtils::Color getColor(int, double time) override { return valueAt(time).color(); }

 private:
  IParamBlock2* block;
  ParamID id;
  int tabIndex;
};
