// The older parameter block.
#include "platform/maxsdk/paramblock.h"

#include <cmath>
#include <cstring>

namespace {
// Stores values by index, each either a constant or driven by a controller, and converts between
// the stored form and the types callers ask for. The typed getters and setters funnel through Read
// and Write, which check the index and the component count and then go to the controller or the
// constant. Integers pass through these two as floats. SetKey turns a constant into an animated
// value by installing a controller, and reference i is the controller of parameter i.
int dimsOf(int type) { return type == TYPE_RGBA || type == TYPE_POINT3 ? 3 : 1; }
bool integral(int type) { return type == TYPE_INT || type == TYPE_BOOL; }
}  // namespace

IParamBlock::IParamBlock(const ParamBlockDescID* desc, int count, DWORD v) : version(v) {
  for (int k = 0; desc && k < count; ++k) {
    Entry e;
    e.type = desc[k].type;
    values.push_back(e);
  }
}

IParamBlock* CreateParameterBlock(const ParamBlockDescID* desc, int count, DWORD version) {
  return new IParamBlock(desc, count, version);
}

RefTargetHandle IParamBlock::GetReference(int i) { return In(i) ? values[size_t(i)].ctrl : nullptr; }

void IParamBlock::SetReference(int i, RefTargetHandle target) {
  if (In(i)) values[size_t(i)].ctrl = static_cast<Control*>(target);
}

RefTargetHandle IParamBlock::Clone(RemapDir& remap) {
  auto* pb = new IParamBlock(nullptr, 0, version);
  pb->values = values;
  for (size_t k = 0; k < values.size(); ++k) {
    // The entry copied above still points at the source's controller. It is cleared before
    // ReplaceReference so that the copy does not count that controller as a reference of its own.
    pb->values[k].ctrl = nullptr;
    if (values[k].ctrl) pb->ReplaceReference(int(k), remap.CloneRef(values[k].ctrl));
  }
  BaseClone(this, pb, remap);
  return pb;
}

bool IParamBlock::Read(int i, TimeValue t, float* out, int n, Interval& valid) {
  if (!In(i)) return false;
  Entry& e = values[size_t(i)];
  // The component count must match exactly: a Color can be read from a Point3 parameter, as both
  // have three, but a float read of either fails.
  if (dimsOf(e.type) != n) return false;
  if (e.ctrl) {
    float buf[12] = {0};
    e.ctrl->GetValue(t, buf, valid);
    std::memcpy(out, buf, sizeof(float) * size_t(n));
    // Controllers yield floats, so an interpolated 2.6 becomes 3 here. Without the rounding, the
    // int getter would truncate it to 2.
    if (integral(e.type)) out[0] = std::round(out[0]);
  } else {
    std::memcpy(out, e.f, sizeof(float) * size_t(n));
    if (integral(e.type)) out[0] = float(e.i);
  }
  return true;
}

bool IParamBlock::Write(int i, TimeValue t, const float* in, int n) {
  if (!In(i)) return false;
  Entry& e = values[size_t(i)];
  if (dimsOf(e.type) != n) return false;
  if (e.ctrl) {
    float buf[12] = {0};
    std::memcpy(buf, in, sizeof(float) * size_t(n));
    e.ctrl->SetValue(t, buf);
  } else {
    std::memcpy(e.f, in, sizeof(float) * size_t(n));
    // Both views are kept: writing 2.7 stores f[0] = 2.7 and i = 2, and Read picks i for int and
    // bool parameters.
    e.i = int(in[0]);
  }
  lastNotify = ParamID(i);
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  return true;
}

BOOL IParamBlock::GetValue(int i, TimeValue t, float& v, Interval& valid) { return Read(i, t, &v, 1, valid); }

BOOL IParamBlock::GetValue(int i, TimeValue t, int& v, Interval& valid) {
  float f = 0;
  if (!Read(i, t, &f, 1, valid)) return FALSE;
  v = int(f);
  return TRUE;
}

BOOL IParamBlock::GetValue(int i, TimeValue t, Color& v, Interval& valid) {
  float f[3];
  if (!Read(i, t, f, 3, valid)) return FALSE;
  v = Color(f[0], f[1], f[2]);
  return TRUE;
}

BOOL IParamBlock::GetValue(int i, TimeValue t, Point3& v, Interval& valid) {
  float f[3];
  if (!Read(i, t, f, 3, valid)) return FALSE;
  v = Point3(f[0], f[1], f[2]);
  return TRUE;
}

BOOL IParamBlock::SetValue(int i, TimeValue t, float v) { return Write(i, t, &v, 1); }

BOOL IParamBlock::SetValue(int i, TimeValue t, int v) {
  if (!In(i)) return FALSE;
  float f = float(v);
  if (!Write(i, t, &f, 1)) return FALSE;
  if (!values[size_t(i)].ctrl) values[size_t(i)].i = v;
  return TRUE;
}

BOOL IParamBlock::SetValue(int i, TimeValue t, const Color& v) {
  float f[3] = {v.r, v.g, v.b};
  return Write(i, t, f, 3);
}

BOOL IParamBlock::SetValue(int i, TimeValue t, const Point3& v) {
  float f[3] = {v.x, v.y, v.z};
  return Write(i, t, f, 3);
}

float IParamBlock::GetFloat(int i, TimeValue t) {
  Interval valid = FOREVER;
  float v = 0;
  return GetValue(i, t, v, valid) ? v : 0.0f;
}

int IParamBlock::GetInt(int i, TimeValue t) {
  Interval valid = FOREVER;
  int v = 0;
  return GetValue(i, t, v, valid) ? v : 0;
}

Color IParamBlock::GetColor(int i, TimeValue t) {
  Interval valid = FOREVER;
  Color v;
  return GetValue(i, t, v, valid) ? v : Color();
}

Point3 IParamBlock::GetPoint3(int i, TimeValue t) {
  Interval valid = FOREVER;
  Point3 v;
  return GetValue(i, t, v, valid) ? v : Point3();
}

BOOL IParamBlock::SetKey(int i, TimeValue t, float v) {
  if (!In(i) || dimsOf(values[size_t(i)].type) != 1) return FALSE;
  Entry& e = values[size_t(i)];
  if (!e.ctrl) {
    auto* c = new Control(1);
    float cur = integral(e.type) ? float(e.i) : e.f[0];
    // The controller starts from the constant in use, so the parameter keeps its value as the base
    // for the new key. Int and bool parameters take it from i, which is the view Read uses for
    // them.
    c->SetConstant(&cur);
    ReplaceReference(i, c);
  }
  e.ctrl->SetKey(t, &v);
  return TRUE;
}

BOOL IParamBlock::SetKey(int i, TimeValue t, const Point3& v) {
  if (!In(i) || dimsOf(values[size_t(i)].type) != 3) return FALSE;
  Entry& e = values[size_t(i)];
  if (!e.ctrl) {
    auto* c = new Control(3);
    c->SetConstant(e.f);
    ReplaceReference(i, c);
  }
  float f[3] = {v.x, v.y, v.z};
  e.ctrl->SetKey(t, f);
  return TRUE;
}

void IParamBlock::GetValidity(TimeValue t, Interval& valid) {
  // Each controller narrows the interval further, so the result is the span over which all
  // animated parameters hold still. Constants leave it as it came in.
  for (Entry& e : values)
    if (e.ctrl) valid &= e.ctrl->Validity(t);
}
