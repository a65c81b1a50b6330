// Function-published values, descriptions and dispatch of the host stand-in.
#include "platform/maxsdk/fpinterface.h"

#include "platform/maxsdk/classdesc.h"

#include <algorithm>
#include <cstring>

// Carries values through published function calls and finds the interfaces and functions to call.
// An FPValue pairs a type with a payload it may own: the Load methods allocate a copy and mark it
// owned, and Free uses the type to choose the matching delete, so the type of an owned value must
// keep fitting its payload. A payload that is not owned is only forgotten. Descriptions enter a
// common list on construction, and those flagged FP_CORE also enter the core list; the lookups by
// id search these lists.
void FPValue::Free() {
  if (!owned_) {
    type = TYPE_VOID;
    i64 = 0;
    return;
  }
  owned_ = 0;
  switch (type) {
    case TYPE_STRING:
    case TYPE_FILENAME: delete[] const_cast<MCHAR*>(s); break;
    case TYPE_TSTR_BV:
    case TYPE_TSTR: delete tstr; break;
    case TYPE_POINT2_BV: delete p2; break;
    case TYPE_POINT3_BV: delete p; break;
    case TYPE_POINT4_BV: delete p4; break;
    case TYPE_RGBA_BV: delete clr; break;
    case TYPE_FRGBA_BV: delete aclr; break;
    case TYPE_INT_TAB_BV:
    case TYPE_BOOL_TAB_BV: delete i_tab; break;
    case TYPE_FLOAT_TAB_BV: delete f_tab; break;
    case TYPE_POINT2_TAB_BV: delete p2_tab; break;
    default: break;
  }
  type = TYPE_VOID;
  i64 = 0;
}

void FPValue::LoadString(const MCHAR* v) {
  set(TYPE_STRING, true);
  if (!v) {
    s = nullptr;
    return;
  }
  // The terminator is copied too: a text of 3 characters takes 4 MCHARs. Free releases them with
  // delete[], so this must stay an array allocation.
  size_t n = mstrlen(v);
  MCHAR* copy = new MCHAR[n + 1];
  std::memcpy(copy, v, (n + 1) * sizeof(MCHAR));
  s = copy;
}

void FPValue::LoadTSTR(const MSTR& v) {
  set(TYPE_TSTR_BV, true);
  tstr = new MSTR(v);
}
void FPValue::LoadPoint2(const Point2& v) {
  set(TYPE_POINT2_BV, true);
  p2 = new Point2(v);
}
void FPValue::LoadPoint3(const Point3& v) {
  set(TYPE_POINT3_BV, true);
  p = new Point3(v);
}
void FPValue::LoadPoint4(const Point4& v) {
  set(TYPE_POINT4_BV, true);
  p4 = new Point4(v);
}
void FPValue::LoadColor(const Color& v) {
  set(TYPE_RGBA_BV, true);
  clr = new Color(v);
}
void FPValue::LoadAColor(const AColor& v) {
  set(TYPE_FRGBA_BV, true);
  aclr = new AColor(v);
}
void FPValue::LoadIntTab(const Tab<int>& v, bool asBool) {
  set(asBool ? TYPE_BOOL_TAB_BV : TYPE_INT_TAB_BV, true);
  i_tab = new Tab<int>(v);
}
void FPValue::LoadFloatTab(const Tab<float>& v) {
  set(TYPE_FLOAT_TAB_BV, true);
  f_tab = new Tab<float>(v);
}
void FPValue::LoadPoint2Tab(const Tab<Point2>& v) {
  set(TYPE_POINT2_TAB_BV, true);
  p2_tab = new Tab<Point2>(v);
}

// Makes a deep copy for the payload types listed in the switch. For other types the default case
// copies the raw 64 bits, so a pointer among them is shared with the source.
FPValue& FPValue::operator=(const FPValue& o) {
  if (this == &o) return *this;
  // The string types are absent from this list because LoadString handles null itself; the types
  // listed would be dereferenced by the switch below.
  const bool pointerPayload = o.type == TYPE_TSTR_BV || o.type == TYPE_TSTR || o.type == TYPE_POINT2_BV ||
                              o.type == TYPE_POINT3_BV || o.type == TYPE_POINT4_BV || o.type == TYPE_RGBA_BV ||
                              o.type == TYPE_FRGBA_BV || o.type == TYPE_INT_TAB_BV || o.type == TYPE_BOOL_TAB_BV ||
                              o.type == TYPE_FLOAT_TAB_BV || o.type == TYPE_POINT2_TAB_BV;
  if (pointerPayload && !o.ptr) {  // a null payload set by hand stays null
    set(o.type);
    ptr = nullptr;
    return *this;
  }
  switch (o.type) {
    case TYPE_STRING:
    case TYPE_FILENAME:
      LoadString(o.s);
      // LoadString marks the value TYPE_STRING, so the source's type is put back for
      // TYPE_FILENAME; Free treats both alike. The TSTR case does the same after LoadTSTR.
      type = o.type;
      break;
    case TYPE_TSTR_BV:
    case TYPE_TSTR:
      LoadTSTR(*o.tstr);
      type = o.type;
      break;
    case TYPE_POINT2_BV: LoadPoint2(*o.p2); break;
    case TYPE_POINT3_BV: LoadPoint3(*o.p); break;
    case TYPE_POINT4_BV: LoadPoint4(*o.p4); break;
    case TYPE_RGBA_BV: LoadColor(*o.clr); break;
    case TYPE_FRGBA_BV: LoadAColor(*o.aclr); break;
    case TYPE_INT_TAB_BV:
    case TYPE_BOOL_TAB_BV: LoadIntTab(*o.i_tab, o.type == TYPE_BOOL_TAB_BV); break;
    case TYPE_FLOAT_TAB_BV: LoadFloatTab(*o.f_tab); break;
    case TYPE_POINT2_TAB_BV: LoadPoint2Tab(*o.p2_tab); break;
    default:
      set(o.type);
      i64 = o.i64;
      break;
  }
  return *this;
}

FPStatus FPInterface::Invoke(FunctionID fid, TimeValue t, FPValue& result, FPParams* params) {
  // A disabled function never reaches _dispatch_fn, and result is left as the caller passed it.
  if (!IsEnabled(fid)) return FPS_ACTION_DISABLED;
  return _dispatch_fn(fid, t, result, params);
}

// Functions are searched before properties, so a function hides a property of the same name. A
// property yields its getter's id; its setter is not looked up by name.
FunctionID FPInterface::FindFn(const MCHAR* name) {
  FPInterfaceDesc* d = GetDesc();
  if (!d || !name) return FP_NO_FUNCTION;
  MSTR n(name);
  for (const FPFunctionDef& f : d->functions)
    if (f.internal_name.icompare(n) == 0) return f.ID;
  for (const FPPropDef& p : d->props)
    if (p.internal_name.icompare(n) == 0) return p.getter_ID;
  return FP_NO_FUNCTION;
}

namespace {
std::vector<FPInterface*>& coreInterfaces() {
  static std::vector<FPInterface*> v;
  return v;
}
// A function-local static, so the list exists before the first description records itself, even
// during the static initialisation of another source file.
std::vector<FPInterfaceDesc*>& allDescs() {
  static std::vector<FPInterfaceDesc*> v;
  return v;
}
}  // namespace

FPInterfaceDesc::FPInterfaceDesc(Interface_ID id, const MCHAR* internalName, int descriptionResID, ClassDesc* cd,
                                 USHORT flags)
    : ID(id), internal_name(internalName), description(descriptionResID), cd(cd), flags(flags) {
  allDescs().push_back(this);
  if (flags & FP_CORE) RegisterCOREInterface(this);
  // A class's interfaces are listed by its descriptor (mixin descriptions included).
  if (cd) cd->AddInterface(this);
}

// Takes the description out of both lists here, so that GetDescByID and GetCOREInterface cannot
// return a dead pointer. Unregistering one that was never a core interface removes nothing.
FPInterfaceDesc::~FPInterfaceDesc() {
  auto& v = allDescs();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  UnRegisterCOREInterface(this);
}

void FPInterfaceDesc::AppendFunction(FunctionID id, const MCHAR* name, int resultType, std::vector<FPParamDef> params) {
  functions.push_back({id, MSTR(name), resultType, std::move(params)});
}

void FPInterfaceDesc::AppendProperty(FunctionID getter, FunctionID setter, const MCHAR* name, int type) {
  props.push_back({MSTR(name), getter, setter, type});
}

const FPFunctionDef* FPInterfaceDesc::FindFunction(FunctionID id) const {
  for (const FPFunctionDef& f : functions)
    if (f.ID == id) return &f;
  return nullptr;
}

const FPPropDef* FPInterfaceDesc::FindProperty(FunctionID accessorId) const {
  // A property may carry FP_NO_FUNCTION as its setter; the guard keeps a search for that value
  // from matching on the missing setter.
  for (const FPPropDef& p : props)
    if (p.getter_ID == accessorId || (p.setter_ID != FP_NO_FUNCTION && p.setter_ID == accessorId)) return &p;
  return nullptr;
}

FPInterfaceDesc* FPMixinInterface::GetDescByID(Interface_ID id) {
  // The newest description with that id wins (a reloaded library's).
  auto& v = allDescs();
  for (auto it = v.rbegin(); it != v.rend(); ++it)
    if ((*it)->ID == id && ((*it)->flags & FP_MIXIN)) return *it;
  return nullptr;
}

void RegisterCOREInterface(FPInterface* fpi) {
  if (!fpi) return;
  auto& v = coreInterfaces();
  // Registering twice keeps a single entry, so one unregister is enough.
  if (std::find(v.begin(), v.end(), fpi) == v.end()) v.push_back(fpi);
}

void UnRegisterCOREInterface(FPInterface* fpi) {
  auto& v = coreInterfaces();
  v.erase(std::remove(v.begin(), v.end(), fpi), v.end());
}

// The interface registered first wins when two share an id, the reverse of GetDescByID.
FPInterface* GetCOREInterface(Interface_ID id) {
  for (FPInterface* f : coreInterfaces())
    if (f->GetID() == id) return f;
  return nullptr;
}

int NumCOREInterfaces() { return static_cast<int>(coreInterfaces().size()); }

FPInterface* GetInterface(SClass_ID super, Class_ID cls, Interface_ID id) {
  ClassDesc* cd = TheDllDir().ClassDir().FindClass(super, cls);
  return cd ? cd->GetInterface(id) : nullptr;
}
