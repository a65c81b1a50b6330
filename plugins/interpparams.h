// Time-sampled texture values: a colour with alpha, the orientation matrix of an HDRI
// environment map and the transform of a UVW generator, each read from the host at the
// sample times and blended between key frames. Names are not copied; host pointers are
// borrowed and must outlive the parameter.
#pragma once

#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/sampledparams.h"
#include "plugins/transformparams.h"
#include "plugins/transformservices.h"

// Completes the single-value template for colours with alpha: blends per channel.
class DefInterpolatedAColorParamBase : public DefInterpolatedTParamBase<TUtils::AColor> {
 public:
  DefInterpolatedAColorParamBase(const char* name, Type2TypeFunc<TUtils::AColor>* converter)
      : DefInterpolatedTParamBase<TUtils::AColor>(name, converter, 0) {}

  TUtils::AColor interpolate(const TUtils::AColor& a, const TUtils::AColor& b, double t) override;
  TUtils::AColor getAColor(int, double time) override { return valueAt(time); }
  TUtils::TeskParameterType getType(int, double) override { return TUtils::kParamAColor; }
};

// The colour of a colour texture ("texture" of a "TexAColor" plugin): the block's colour
// times its multiplier, raised to its gamma, with the block's alpha.
class TeskColorTexColorParam : public DefInterpolatedAColorParamBase {
 public:
  // Parameter ids of the colour texture's first block.
  enum : ParamID { kRed = 0, kGreen = 1, kBlue = 2, kAlpha = 3, kMultiplier = 4, kGamma = 10 };

  TeskColorTexColorParam(const char* name, IParamBlock2* block, int animated);
  // A missing block reads as transparent black.
  TUtils::AColor readHost(double time, Interval& validity) override;

 private:
  IParamBlock2* block;
};

// The orientation of an HDRI environment map ("uvw_matrix" of a "UVWGenEnvironment"
// plugin): the map's three angles applied to the orientation of the light it follows (the
// identity without one).
class InterpHDRIUvwMatParam : public DefInterpolatedTParamBase<TUtils::Matrix> {
 public:
  // Angle ids (radians) of the map's block.
  enum : ParamID { kAngleZ = 3, kAngleX = 4, kAngleY = 36 };

  // Keeps a clone of helper (none when null).
  InterpHDRIUvwMatParam(const char* name, IParamBlock2* block, TransformAccessHelper* helper);
  ~InterpHDRIUvwMatParam() override;

  TUtils::Matrix interpolate(const TUtils::Matrix& a, const TUtils::Matrix& b, double t) override;
  TUtils::Matrix readHost(double time, Interval& validity) override;
  TUtils::Matrix getMatrix(int, double time) override { return valueAt(time); }
  // The matrix with a zero offset.
  TUtils::PreciseTransform getTransform(int, double time) override {
    return TUtils::PreciseTransform(TUtils::Transform(valueAt(time), TUtils::Vector()));
  }
  TUtils::TeskParameterType getType(int, double) override { return TUtils::kParamMatrix; }

 private:
  IParamBlock2* block;
  TransformAccessHelper* helper;  // owned clone, may be null
};

// The UV transform of a texture's UVW generator ("uvw_transform"), optionally without its
// translation.
class InterpolatedUVGenTransformParam : public DefInterpolatedTransformParamBase {
 public:
  InterpolatedUVGenTransformParam(const char* name, UVGen* uvGen, bool animated, int noTranslation,
                                  Type2TypeFunc<TUtils::Transform>* converter);
  // A missing generator reads as the identity, valid for all time.
  TUtils::Transform readHost(double time, Interval& validity) override;

 private:
  UVGen* uvGen;
  int noTranslation;
};
