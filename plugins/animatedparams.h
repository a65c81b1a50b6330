// Time-sampled int, float and colour parameters, and the classes that read them from the
// host: node visibility as a flag or a float, a float of a fluid-simulation object, colours
// of new- and old-style parameter blocks, and a light material's colour times its
// multiplier. Names are not copied; every host pointer is borrowed and must outlive the
// parameter.
#pragma once

#include "platform/hostplugins/zovari/zovariapi.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/paramblock.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/sampledparams.h"

namespace keyframes {

// (1 - t)·a + t·b in single precision, t rounded to single precision.
float blendFloat(float a, float b, double t);

// The node's visibility at the host's current time: the inherited (combined) one when the
// node inherits visibility, else its own.
float hostNodeVisibility(INode* node, TimeValue now, Interval& validity);

}  // namespace keyframes

// Blends in single precision and truncates toward zero, so that strictly between a key of 1
// and a key of 0 the value is 0.
class DefAnimatedIntParamBase : public DefInterpolatedTParamBase<int> {
 public:
  DefAnimatedIntParamBase(const char* name, Type2TypeFunc<int>* converter)
      : DefInterpolatedTParamBase<int>(name, converter, 0) {}

  int interpolate(const int& a, const int& b, double t) override;
  int getInt(int, double time) override { return valueAt(time); }
  TUtils::TeskParameterType getType(int, double) override { return TUtils::kParamInt; }
};

class DefAnimatedFloatParamBase : public DefInterpolatedTParamBase<float> {
 public:
  DefAnimatedFloatParamBase(const char* name, Type2TypeFunc<float>* converter)
      : DefInterpolatedTParamBase<float>(name, converter, 0) {}

  float interpolate(const float& a, const float& b, double t) override;
  float getFloat(int, double time) override { return valueAt(time); }
  // Truncated toward zero.
  int getInt(int, double time) override;
  TUtils::TeskParameterType getType(int, double) override { return TUtils::kParamFloat; }
};

class DefInterpolatedColorParamBase : public DefInterpolatedTParamBase<TUtils::Color> {
 public:
  DefInterpolatedColorParamBase(const char* name, Type2TypeFunc<TUtils::Color>* converter)
      : DefInterpolatedTParamBase<TUtils::Color>(name, converter, 0) {}

  // The float blend per channel.
  TUtils::Color interpolate(const TUtils::Color& a, const TUtils::Color& b, double t) override;
  TUtils::Color getColor(int, double time) override { return valueAt(time); }
  TUtils::TeskParameterType getType(int, double) override { return TUtils::kParamColor; }
};

// 1 while the node's visibility is above 1e-6, else 0. Always animated.
class NodeVisibilityIntParam : public DefAnimatedIntParamBase {
 public:
  NodeVisibilityIntParam(const char* name, INode* node);
  int readHost(double time, Interval& validity) override;

 private:
  INode* node;
};

// The node's visibility clamped to 0...1.
class NodeVisibilityFloatParam : public DefAnimatedFloatParamBase {
 public:
  NodeVisibilityFloatParam(const char* name, INode* node, int animated, Type2TypeFunc<float>* converter);
  float readHost(double time, Interval& validity) override;

 private:
  INode* node;
};

// A fluid object's float (readFloat of key at the host's time, element 0) times scale. Its validity is the single
// instant sampled, so that every sample time takes a key frame. Always animated.
class DefZovAnimFloatParam : public DefAnimatedFloatParamBase {
 public:
  DefZovAnimFloatParam(const char* name, const MCHAR* key, ZovariParamReader* source, float scale);
  float readHost(double time, Interval& validity) override;

 private:
  ZovariParamReader* source;
  const MCHAR* key;
  float scale;
};

// Colour readers answer getAColor with the colour and alpha 1.
class AnimatedPBlockColor : public DefInterpolatedColorParamBase {
 public:
  AnimatedPBlockColor(const char* name, int animated, IParamBlock2* block, ParamID id, int tabIndex,
                      Type2TypeFunc<TUtils::Color>* converter);
  TUtils::Color readHost(double time, Interval& validity) override;
  TUtils::AColor getAColor(int index, double time) override { return TUtils::AColor(getColor(index, time), 1.0f); }

 private:
  IParamBlock2* block;
  ParamID id;
  int tabIndex;
};

class AnimatedPBlock1Color : public DefInterpolatedColorParamBase {
 public:
  AnimatedPBlock1Color(const char* name, int animated, IParamBlock* block, short index,
                       Type2TypeFunc<TUtils::Color>* converter);
  TUtils::Color readHost(double time, Interval& validity) override;
  TUtils::AColor getAColor(int index, double time) override { return TUtils::AColor(getColor(index, time), 1.0f); }

 private:
  IParamBlock* block;
  short index;
};

// The colour of colorId times the float of multiplierId, both at tab index 0.
class LightMtlMultColorParam : public DefInterpolatedColorParamBase {
 public:
  LightMtlMultColorParam(const char* name, IParamBlock2* block, ParamID colorId, ParamID multiplierId, int animated);
  TUtils::Color readHost(double time, Interval& validity) override;
  TUtils::AColor getAColor(int index, double time) override { return TUtils::AColor(getColor(index, time), 1.0f); }

 private:
  IParamBlock2* block;
  ParamID colorId;
  ParamID multiplierId;
};
