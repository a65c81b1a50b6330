// Time-sampled lists of hair strands: vertex counts, vertex positions and widths. The three
// lists of one hair object share its storage, which re-reads the hair once per host time.
#pragma once

#include "plugins/hairstorage.h"
#include "plugins/meshlistparams.h"

class AnimatedNumVertsListParam : public DefInterpolatedIntListParam {
 public:
  AnimatedNumVertsListParam(const char* name, HairStoragePtr storage);
  ~AnimatedNumVertsListParam() override { storage.release(); }
  void readHost(ListKeyFrame<int>& key, Interval& validity) override;

 private:
  HairStoragePtr storage;
};

class AnimatedHairVertexListParam : public DefInterpolatedVectorListParam {
 public:
  AnimatedHairVertexListParam(const char* name, HairStoragePtr storage);
  ~AnimatedHairVertexListParam() override { storage.release(); }
  void readHost(ListKeyFrame<TUtils::Vector>& key, Interval& validity) override;

 private:
  HairStoragePtr storage;
};

class AnimatedWidthsListParam : public DefInterpolatedFloatListParam {
 public:
  AnimatedWidthsListParam(const char* name, HairStoragePtr storage);
  ~AnimatedWidthsListParam() override { storage.release(); }
  void readHost(ListKeyFrame<float>& key, Interval& validity) override;

 private:
  HairStoragePtr storage;
};
