// Controllers: a value track of 1, 3, 4 or 12 floats (float, Point3/Color, Point4/AColor, Matrix3)
// that is either constant or keyed. Keys interpolate linearly; the validity of a read is FOREVER
// for a constant, the open range before the first or after the last key, and [t, t] between keys.
#pragma once

#include <map>
#include <vector>

#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/reference.h"

enum GetSetMethod { CTRL_ABSOLUTE = 0, CTRL_RELATIVE = 1 };

#define LININTERP_FLOAT_CLASS_ID 0x2007u
#define LININTERP_POSITION_CLASS_ID 0x2002u
#define LININTERP_COLOR_CLASS_ID 0x2009u
#define LININTERP_POINT4_CLASS_ID 0x2019u
#define PRS_CONTROL_CLASS_ID 0x2005u

class Control : public ReferenceTarget {
 public:
  // dims: 1 float, 3 Point3 or Color, 4 Point4 or AColor, 12 Matrix3 (four rows).
  explicit Control(int dims = 1);

  void GetClassName(MSTR& s) override { s = u"Linear"; }
  SClass_ID SuperClassID() override;
  Class_ID ClassID() override;
  BOOL IsAnimated() override { return NumKeys() > 0; }
  RefTargetHandle Clone(RemapDir& remap) override;

  // val points to a float, Point3, Color, Point4, AColor or Matrix3 by the track's size. A relative
  // read of a matrix track gives value * (*val) (the local transform applied to the parent's);
  // other relative reads add the value.
  virtual void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE);
  // Sets a key at t when the track has keys, else the constant; tells dependents REFMSG_CHANGE.
  virtual void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE);

  int Dims() const { return dims; }
  int NumKeys() const { return int(keys.size()); }
  TimeValue GetKeyTime(int i) const;
  // Adds or replaces the key at t (the track becomes animated).
  void SetKey(TimeValue t, const void* val);
  void DeleteKeys();
  void SetConstant(const void* val);
  // Reads with a float result, for convenience.
  float GetFloat(TimeValue t, Interval& valid);
  Interval Validity(TimeValue t);

 private:
  // The value at t into out (dims floats; 12 at most).
  void Eval(TimeValue t, Interval& valid, float* out) const;
  static constexpr int kMaxDims = 12;
  int dims;
  std::vector<float> constant;
  std::map<TimeValue, std::vector<float>> keys;
};
