// Controllers: constant or linearly keyed value tracks.
#include "platform/maxsdk/control.h"

#include <cstring>
#include <iterator>

// Stores and evaluates value tracks as plain float arrays whose length is dims, for one value type
// per track. An unsupported size such as 2 falls back to 1. Reads go through Eval, which uses the
// constant only while there are no keys; writes copy dims floats from the caller and then notify
// dependents.
Control::Control(int d) : dims(d == 1 || d == 3 || d == 4 || d == 12 ? d : 1), constant(size_t(dims), 0.0f) {
  // A matrix track starts from a default-built Matrix3 instead of twelve zeros.
  if (dims == 12) {
    Matrix3 id;
    std::memcpy(constant.data(), static_cast<const void*>(&id), sizeof(Matrix3));
  }
}

SClass_ID Control::SuperClassID() {
  switch (dims) {
    case 3: return CTRL_POINT3_CLASS_ID;
    case 4: return CTRL_POINT4_CLASS_ID;
    case 12: return CTRL_MATRIX3_CLASS_ID;
    default: return CTRL_FLOAT_CLASS_ID;
  }
}

Class_ID Control::ClassID() {
  switch (dims) {
    case 3: return Class_ID(LININTERP_POSITION_CLASS_ID, 0);
    case 4: return Class_ID(LININTERP_POINT4_CLASS_ID, 0);
    case 12: return Class_ID(PRS_CONTROL_CLASS_ID, 0);
    default: return Class_ID(LININTERP_FLOAT_CLASS_ID, 0);
  }
}

RefTargetHandle Control::Clone(RemapDir& remap) {
  auto* c = new Control(dims);
  c->constant = constant;
  c->keys = keys;
  BaseClone(this, c, remap);
  return c;
}

// Walks the map from its start, so the cost grows with i; an index out of range gives
// TIME_NegInfinity.
TimeValue Control::GetKeyTime(int i) const {
  if (i < 0 || i >= NumKeys()) return TIME_NegInfinity;
  auto it = keys.begin();
  std::advance(it, i);
  return it->first;
}

void Control::Eval(TimeValue t, Interval& valid, float* out) const {
  const size_t bytes = sizeof(float) * size_t(dims);
  if (keys.empty()) {
    std::memcpy(out, constant.data(), bytes);
    return;
  }
  auto first = keys.begin();
  auto last = std::prev(keys.end());
  // One key gives the same value at any time, so valid is left as it came in.
  if (keys.size() == 1) {
    std::memcpy(out, first->second.data(), bytes);
    return;
  }
  if (t <= first->first) {
    valid &= Interval(TIME_NegInfinity, first->first);
    std::memcpy(out, first->second.data(), bytes);
    return;
  }
  if (t >= last->first) {
    valid &= Interval(last->first, TIME_PosInfinity);
    std::memcpy(out, last->second.data(), bytes);
    return;
  }
  valid &= Interval(t, t);
  // The range checks above guarantee a key on each side of t. With keys of 2 at time 0 and 6 at
  // time 100, t = 25 gives u = 0.25 and the value 3.
  auto hi = keys.upper_bound(t);
  auto lo = std::prev(hi);
  double u = double(t - lo->first) / double(hi->first - lo->first);
  for (size_t i = 0; i < size_t(dims); ++i)
    out[i] = float(double(lo->second[i]) + (double(hi->second[i]) - double(lo->second[i])) * u);
}

void Control::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method) {
  if (!val) return;
  float v[kMaxDims];
  Eval(t, valid, v);
  if (method == CTRL_RELATIVE) {
    // Transforms combine by multiplication, with the local matrix on the left; adding elements
    // would not compose them.
    if (dims == 12) {
      Matrix3 local;
      std::memcpy(static_cast<void*>(&local), v, sizeof(Matrix3));
      auto* m = static_cast<Matrix3*>(val);
      *m = local * *m;
      return;
    }
    auto* f = static_cast<float*>(val);
    for (int i = 0; i < dims; ++i) f[i] += v[i];
    return;
  }
  std::memcpy(val, v, sizeof(float) * size_t(dims));
}

void Control::SetValue(TimeValue t, void* val, int, GetSetMethod) {
  if (!val) return;
  if (keys.empty())
    SetConstant(val);
  else
    SetKey(t, val);
}

// val must point to at least dims floats, since no size is passed.
void Control::SetKey(TimeValue t, const void* val) {
  std::vector<float> v(static_cast<size_t>(dims));
  std::memcpy(v.data(), val, sizeof(float) * size_t(dims));
  keys[t] = std::move(v);
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void Control::DeleteKeys() {
  if (keys.empty()) return;
  keys.clear();
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

// While keys exist this value is stored but not read; it shows again after DeleteKeys.
void Control::SetConstant(const void* val) {
  std::memcpy(constant.data(), val, sizeof(float) * size_t(dims));
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

float Control::GetFloat(TimeValue t, Interval& valid) {
  float v[kMaxDims];
  Eval(t, valid, v);
  return v[0];
}

Interval Control::Validity(TimeValue t) {
  Interval valid = FOREVER;
  float v[kMaxDims];
  Eval(t, valid, v);
  return valid;
}
