// The older parameter block: values by index, each of a fixed type (float, int, RGBA, Point3, bool),
// constant or animated by a controller (the controllers are the block's references).
#pragma once

#include <vector>

#include "platform/maxsdk/control.h"
#include "platform/maxsdk/paramblock2.h"

// One parameter of an older block description.
struct ParamBlockDescID {
  int type;  // TYPE_FLOAT, TYPE_INT, TYPE_RGBA, TYPE_POINT3 or TYPE_BOOL
  void* user;
  BOOL animatable;
  DWORD id;
};

class IParamBlock : public ReferenceTarget {
 public:
  IParamBlock(const ParamBlockDescID* desc, int count, DWORD version = 0);

  void GetClassName(MSTR& s) override { s = u"ParamBlock"; }
  SClass_ID SuperClassID() override { return PARAMETER_BLOCK_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(PARAMETER_BLOCK_CLASS_ID, 0); }
  int NumRefs() override { return int(values.size()); }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  int NumSubs() override { return NumRefs(); }
  Animatable* SubAnim(int i) override { return GetReference(i); }
  RefTargetHandle Clone(RemapDir& remap) override;

  int NumParams() const { return int(values.size()); }
  int GetParameterType(int i) const { return In(i) ? values[size_t(i)].type : -1; }
  DWORD GetVersion() const { return version; }
  // Reads narrow valid when the value is animated; FALSE for a bad index or type.
  BOOL GetValue(int i, TimeValue t, float& v, Interval& valid);
  BOOL GetValue(int i, TimeValue t, int& v, Interval& valid);
  BOOL GetValue(int i, TimeValue t, Color& v, Interval& valid);
  BOOL GetValue(int i, TimeValue t, Point3& v, Interval& valid);
  BOOL SetValue(int i, TimeValue t, float v);
  BOOL SetValue(int i, TimeValue t, int v);
  BOOL SetValue(int i, TimeValue t, const Color& v);
  BOOL SetValue(int i, TimeValue t, const Point3& v);
  float GetFloat(int i, TimeValue t = 0);
  int GetInt(int i, TimeValue t = 0);
  Color GetColor(int i, TimeValue t = 0);
  Point3 GetPoint3(int i, TimeValue t = 0);
  Control* GetController(int i) { return In(i) ? values[size_t(i)].ctrl : nullptr; }
  void SetController(int i, Control* c) {
    if (In(i)) ReplaceReference(i, c);
  }
  // Adds a key (the value becomes animated).
  BOOL SetKey(int i, TimeValue t, float v);
  BOOL SetKey(int i, TimeValue t, const Point3& v);
  void GetValidity(TimeValue t, Interval& valid);
  ParamID LastNotifyParamNum() const { return lastNotify; }

 private:
  struct Entry {
    int type = TYPE_FLOAT;
    float f[3] = {0, 0, 0};
    int i = 0;
    Control* ctrl = nullptr;
  };
  bool In(int i) const { return i >= 0 && size_t(i) < values.size(); }
  bool Read(int i, TimeValue t, float* out, int n, Interval& valid);
  bool Write(int i, TimeValue t, const float* in, int n);
  std::vector<Entry> values;
  DWORD version;
  ParamID lastNotify = -1;
};

IParamBlock* CreateParameterBlock(const ParamBlockDescID* desc, int count, DWORD version = 0);
