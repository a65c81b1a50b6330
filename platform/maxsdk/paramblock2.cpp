// Parameter blocks over data descriptions.
#include "platform/maxsdk/paramblock2.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/saveload.h"

namespace {

// A float as the int a value of either kind keeps: truncated, saturated at the int range,
// 0 for a NaN (a float parameter may be handed anything).
int toInt(float f) {
  // A NaN is the only float unequal to itself. It has to be caught first, since it fails both
  // range comparisons and would reach the cast, which is undefined for it.
  if (!(f == f)) return 0;
  // As a float, 2147483647 rounds up to 2147483648, which no int can hold, so the test includes
  // equality. The next smaller float, 2147483520, casts without overflow.
  if (f >= 2147483647.0f) return INT_MAX;
  if (f <= -2147483648.0f) return INT_MIN;
  return int(f);
}
std::map<ClassDesc2*, std::vector<ParamBlockDesc2*>>& descRegistry() {
  // A function-local static is built on first use, so descriptions constructed during static
  // initialisation in other source files find the map ready. The map holds plain pointers, which
  // the description's destructor takes out again.
  static std::map<ClassDesc2*, std::vector<ParamBlockDesc2*>> r;
  return r;
}

// Decides which view of a numeric value counts: i for the types listed here, the float array for
// the others.
bool isIntegral(int base) {
  switch (base) {
    case TYPE_INT:
    case TYPE_BOOL:
    case TYPE_TIMEVALUE:
    case TYPE_RADIOBTN_INDEX:
    case TYPE_INDEX:
    case TYPE_ENUM:
    case TYPE_COLOR_CHANNEL: return true;
    default: return false;
  }
}

// A numeric value as an accessor sees it: an int or float in place, or a pointer to a point,
// colour or matrix; Back copies what the accessor left into the plain float layout.
struct AccessorValue {
  // For several components, pv points at the members below, so an instance must stay where it was
  // built: a copy's pv would still point into the first one.
  PB2Value pv;
  int dims;
  bool integral;
  Point3 p3;
  Point4 p4;
  Point2 p2;
  Matrix3 m;
  AccessorValue(int d, bool isInt, const float* buf, int ival)
      : dims(d), integral(isInt), p3(buf[0], buf[1], buf[2]), p4(buf[0], buf[1], buf[2], buf[3]), p2(buf[0], buf[1]) {
    if (d == 1) {
      if (integral)
        pv.i = ival;
      else
        pv.f = buf[0];
    } else if (d == 3)
      pv.p = &p3;
    else if (d == 4)
      pv.p4 = &p4;
    else if (d == 2)
      pv.p2 = &p2;
    else {
      // The matrix is moved as raw floats. The static_assert in ReadAs limits its size to twelve
      // floats, which is the size of the buffers passed in.
      std::memcpy(static_cast<void*>(&m), buf, sizeof(Matrix3));
      pv.m = &m;
    }
  }
  // Points, colours and matrices are read from the members, not through pv. An accessor therefore
  // has to change the value pv points at; giving pv another pointer has no effect on the result.
  void Back(float* buf, int& ival) const {
    if (dims == 1) {
      if (integral) {
        ival = pv.i;
        buf[0] = float(ival);
      } else {
        buf[0] = pv.f;
        ival = int(pv.f);
      }
    } else if (dims == 3) {
      buf[0] = p3.x;
      buf[1] = p3.y;
      buf[2] = p3.z;
    } else if (dims == 4) {
      buf[0] = p4.x;
      buf[1] = p4.y;
      buf[2] = p4.z;
      buf[3] = p4.w;
    } else if (dims == 2) {
      buf[0] = p2.x;
      buf[1] = p2.y;
    } else
      std::memcpy(buf, static_cast<const void*>(&m), sizeof(Matrix3));
  }
};
}  // namespace

// ---- Descriptions ----

ParamDef& ParamDef::Range(float lo, float hi) {
  // Both views of the limits are filled so that either kind of parameter can use them. Range(0.5f,
  // 10.0f) gives integer limits 0 and 10.
  range_low.f[0] = lo;
  range_low.i = int(lo);
  range_high.f[0] = hi;
  range_high.i = int(hi);
  hasRange = true;
  return *this;
}

ParamDef& ParamDef::Range(int lo, int hi) {
  range_low.i = lo;
  range_low.f[0] = float(lo);
  range_high.i = hi;
  range_high.f[0] = float(hi);
  hasRange = true;
  return *this;
}

ParamBlockDesc2::ParamBlockDesc2(BlockID id, const MCHAR* intName, StringResID localName, ClassDesc2* c, USHORT f,
                                 int refNo)
    : ID(id), int_name(intName), local_name(localName), cd(c), flags(f), ref_no(refNo) {
  // Descriptions are listed per class in the order they are constructed, and
  // MakeAutoParamBlocksFor creates the blocks in that order. One without a class descriptor stays
  // out of the registry.
  if (cd) descRegistry()[cd].push_back(this);
}

ParamBlockDesc2::~ParamBlockDesc2() {
  if (!cd) return;
  auto& r = descRegistry();
  auto it = r.find(cd);
  if (it == r.end()) return;
  // Without this removal the registry would go on handing out a pointer to a destroyed
  // description. A class left with no descriptions loses its map entry as well.
  it->second.erase(std::remove(it->second.begin(), it->second.end(), this), it->second.end());
  if (it->second.empty()) r.erase(it);
}

// Ids up to this are looked up by index; larger ones (rare) by a scan.
constexpr ParamID kIndexedIds = 4096;

ParamDef& ParamBlockDesc2::AddParam(ParamID id, const MCHAR* intName, ParamType2 type, int f, StringResID localName) {
  ParamDef d;
  d.ID = id;
  d.int_name = MSTR(intName);
  d.type = type;
  d.flags = f;
  d.local_name = localName;
  paramdefs.push_back(std::move(d));
  if (id >= 0 && id < kIndexedIds) {
    // Gaps are filled with -1. If the first parameter added has id 5, the table grows to six
    // entries, with entry 5 set to 0 and the others to -1.
    if (size_t(id) >= indexById_.size()) indexById_.resize(size_t(id) + 1, -1);
    // When an id is added twice the first definition keeps the entry, which is also the one the
    // scan in IDtoIndex would find.
    if (indexById_[size_t(id)] < 0) indexById_[size_t(id)] = int(paramdefs.size() - 1);
  }
  return paramdefs.back();
}

ParamBlockDesc2& ParamBlockDesc2::AddRollout(int id, int dialogID, StringResID title, int f) {
  rollouts.push_back({id, dialogID, title, f});
  return *this;
}

int ParamBlockDesc2::IDtoIndex(ParamID id) const {
  if (id >= 0 && size_t(id) < indexById_.size()) {
    const int i = indexById_[size_t(id)];
    // The table entry is checked against the definition itself, so a stale one falls through to
    // the scan instead of naming the wrong parameter. Negative ids and those from kIndexedIds up
    // always take the scan.
    if (i >= 0 && size_t(i) < paramdefs.size() && paramdefs[size_t(i)].ID == id) return i;
  }
  for (size_t i = 0; i < paramdefs.size(); ++i)
    if (paramdefs[i].ID == id) return int(i);
  return -1;
}

ParamDef* ParamBlockDesc2::GetParamDefByID(ParamID id) {
  int i = IDtoIndex(id);
  return i < 0 ? nullptr : &paramdefs[size_t(i)];
}

// The result is the parameter's ID, not its position in the list, so it can be passed straight to
// the block's getters. With several matches the first one wins, and -1 means no match.
ParamID ParamBlockDesc2::NameToIndex(const MCHAR* name) const {
  MSTR n(name);
  for (const ParamDef& d : paramdefs)
    if (!d.int_name.isNull() && d.int_name.icompare(n) == 0) return d.ID;
  return -1;
}

std::vector<ParamBlockDesc2*> ParamBlockDescsOf(ClassDesc2* cd) {
  auto& r = descRegistry();
  auto it = r.find(cd);
  // The caller gets a copy of the list, so it can go on iterating while descriptions are added or
  // destroyed.
  return it == r.end() ? std::vector<ParamBlockDesc2*>() : it->second;
}

void MakeAutoParamBlocksFor(ClassDesc2* cd, ReferenceMaker* owner) {
  if (!owner) return;
  // Only descriptions flagged P_AUTO_CONSTRUCT get a block here, placed at the owner's reference
  // number ref_no. A block already held at that reference is replaced.
  for (ParamBlockDesc2* d : ParamBlockDescsOf(cd))
    if (d->flags & P_AUTO_CONSTRUCT) owner->ReplaceReference(d->ref_no, CreateParameterBlock2(d, owner));
}

IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner) {
  return desc ? new IParamBlock2(desc, owner) : nullptr;
}

// ---- Blocks ----

IParamBlock2::Kind IParamBlock2::KindOf(int type) {
  // The kind tells where a value lives: strings in s, references behind refSlot, bitmaps in bm,
  // numbers in i and f. A type not listed counts as numeric, and DimsOf then gives it one
  // component.
  switch (base_type(type)) {
    case TYPE_STRING:
    case TYPE_FILENAME:
    case TYPE_TSTR: return Kind::String;
    case TYPE_MTL:
    case TYPE_TEXMAP:
    case TYPE_INODE:
    case TYPE_REFTARG:
    case TYPE_PBLOCK2:
    case TYPE_OBJECT:
    case TYPE_CONTROL: return Kind::Ref;
    case TYPE_BITMAP: return Kind::Bitmap;
    case TYPE_VOID:
    case TYPE_INTERVAL:
    case TYPE_RAY:
    case TYPE_BITARRAY:
    case TYPE_CLASS:
    case TYPE_MESH: return Kind::Other;
    default: return Kind::Numeric;
  }
}

int IParamBlock2::DimsOf(int type) {
  // TYPE_RGBA has three components here despite its name; the colour type with a fourth is
  // TYPE_FRGBA. The count is also the number of floats per entry that Append expects.
  switch (base_type(type)) {
    case TYPE_RGBA:
    case TYPE_POINT3:
    case TYPE_HSV:
    case TYPE_POINT: return 3;
    case TYPE_POINT4:
    case TYPE_FRGBA:
    case TYPE_QUAT:
    case TYPE_ANGAXIS: return 4;
    case TYPE_POINT2: return 2;
    case TYPE_MATRIX3: return 12;
    default: return 1;
  }
}

IParamBlock2::Value IParamBlock2::InitialValue(const ParamDef& def) {
  Value v;
  v.i = def.def.i;
  std::memcpy(v.f, def.def.f, sizeof(def.def.f));
  // For integral types the integer default decides, and the float view is made to follow it.
  // MakeAnimated later seeds its controller from the floats alone, so the two must agree.
  if (isIntegral(base_type(def.type))) v.f[0] = float(v.i);
  // A matrix parameter starts as a default-constructed Matrix3, whatever default its description
  // carries.
  if (base_type(def.type) == TYPE_MATRIX3) {
    Matrix3 id;
    std::memcpy(v.f, static_cast<const void*>(&id), sizeof(Matrix3));
  }
  if (KindOf(def.type) == Kind::String && def.def.hasString) {
    v.s = def.def.s;
    v.hasString = true;
  }
  return v;
}

IParamBlock2::IParamBlock2(ParamBlockDesc2* d, ReferenceMaker* o) : desc(d), owner(o) {
  for (int i = 0; i < desc->Count(); ++i) {
    Param p;
    p.defIndex = i;
    const ParamDef& def = desc->paramdefs[size_t(i)];
    // A table starts with tab_size entries, possibly none, and every other parameter with exactly
    // one. That is why the readers can treat a plain parameter as entry 0 of a table.
    int n = is_tab(def.type) ? std::max(0, def.tab_size) : 1;
    p.values.assign(size_t(n), InitialValue(def));
    params.push_back(std::move(p));
  }
}

IParamBlock2::~IParamBlock2() {
  // Slots still held are released by DeleteMe before this; a plain delete just forgets them.
}

IParamBlock2::Param* IParamBlock2::Find(ParamID id) {
  // The block's parameters follow its description's order.
  const int i = desc->IDtoIndex(id);
  if (i < 0) return nullptr;  // no description of it, so no parameter
  // A parameter added to the description after this block was built has no entry here: the size
  // check fails, the scan finds nothing and the result is null.
  if (size_t(i) < params.size() && params[size_t(i)].defIndex == i) return &params[size_t(i)];
  for (Param& p : params)
    if (DefOf(p).ID == id) return &p;
  return nullptr;
}

const IParamBlock2::Param* IParamBlock2::Find(ParamID id) const { return const_cast<IParamBlock2*>(this)->Find(id); }

IParamBlock2::Value* IParamBlock2::At(ParamID id, int tab) {
  Param* p = Find(id);
  if (!p || tab < 0 || size_t(tab) >= p->values.size()) return nullptr;
  return &p->values[size_t(tab)];
}

ParamType2 IParamBlock2::GetParameterType(ParamID id) const {
  const Param* p = Find(id);
  return p ? DefOf(*p).type : TYPE_VOID;
}

RefTargetHandle IParamBlock2::GetReference(int i) {
  // The index is a slot number, not a parameter id. Slots are handed out as values first need
  // them, so their order follows use and not the description.
  return i >= 0 && size_t(i) < slots.size() ? slots[size_t(i)].target : nullptr;
}

void IParamBlock2::SetReference(int i, RefTargetHandle target) {
  if (i < 0) return;
  // Setting a reference beyond the end grows the table, and the slots in between take their
  // default state.
  if (size_t(i) >= slots.size()) slots.resize(size_t(i) + 1);
  slots[size_t(i)].target = target;
}

RefResult IParamBlock2::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message) {
  // A change of a referenced value names its parameter as the last changed one.
  if (message == REFMSG_CHANGE)
    for (const Slot& s : slots)
      if (s.target == target && s.id >= 0) {
        // The first matching slot wins, so a target used by two parameters is reported under the
        // one with the lower slot number. Slots given up by ReleaseValue have id -1 and are passed
        // over.
        lastNotifyID = s.id;
        lastNotifyTab = s.tab;
        break;
      }
  return REF_SUCCEED;
}

int IParamBlock2::NewSlot(ParamID id, int tab, bool isCtrl) {
  // New slots go at the end and released ones stay in place, so the slot numbers kept in refSlot
  // and ctrlSlot remain valid when other values go away.
  slots.push_back({id, tab, isCtrl, nullptr});
  return int(slots.size()) - 1;
}

void IParamBlock2::ReleaseValue(Value& v) {
  // A value may hold two slots, one for its target and one for its controller. This must run
  // before the value is erased, or the slots would keep their references with nothing left to name
  // them.
  for (int* slot : {&v.refSlot, &v.ctrlSlot}) {
    if (*slot < 0) continue;
    if (slots[size_t(*slot)].target) DeleteReference(*slot);
    slots[size_t(*slot)].id = -1;
    *slot = -1;
  }
}

void IParamBlock2::Renumber(ParamID id) {
  Param* p = Find(id);
  if (!p) return;
  // After a deletion the remaining values have moved down but their slots still carry the old
  // positions. When entry 0 of three goes, the old entry 1 becomes 0, and its slot must say so for
  // NotifyRefChanged to report the right one.
  for (size_t k = 0; k < p->values.size(); ++k)
    for (int s : {p->values[k].refSlot, p->values[k].ctrlSlot})
      if (s >= 0) slots[size_t(s)].tab = int(k);
}

void IParamBlock2::Changed(ParamID id, int tab) {
  // The id and entry are recorded before the message goes out, so a dependent that asks during the
  // notification which parameter changed gets the current answer.
  lastNotifyID = id;
  lastNotifyTab = tab;
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void IParamBlock2::SetThrowOnRead(ParamID id, bool on) {
  // A negative id switches failure for the whole block. Turning it off this way leaves the ids
  // switched on one by one still failing.
  if (id < 0)
    throwAll = on;
  else if (on)
    throwOn[id] = 1;
  else
    throwOn.erase(id);
}

int IParamBlock2::ReadCount(ParamID id) const {
  auto it = readCounts.find(id);
  return it == readCounts.end() ? 0 : it->second;
}

void IParamBlock2::CheckThrow(ParamID id) {
  // The count goes up before the throw and before the caller looks the parameter up, so failed
  // reads and reads of unknown ids are counted too.
  ++readCounts[id];
  if (throwAll || throwOn.count(id)) throw MaxSDK::Util::MaxException("Parameter block read failed");
}

Control* IParamBlock2::AnimatedController(Value& v) {
  // A slot may exist while its target is null, for instance after SetController was given null.
  // The result is then null too, and the readers fall back on the stored constant.
  if (v.ctrlSlot < 0) return nullptr;
  return static_cast<Control*>(slots[size_t(v.ctrlSlot)].target);
}

// Reads n floats of a numeric parameter (asInt: the integer view). Colour reads take the first
// three components of a four-component value; four-component reads of a colour get alpha 1.
bool IParamBlock2::ReadNumeric(ParamID id, TimeValue t, float* out, int n, Interval& valid, int tab, int* asInt) {
  CheckThrow(id);
  Param* p = Find(id);
  if (!p || tab < 0 || size_t(tab) >= p->values.size()) return false;
  const ParamDef& def = DefOf(*p);
  if (KindOf(def.type) != Kind::Numeric) return false;
  int d = DimsOf(def.type);
  // Besides an exact match, only three and four components are interchangeable. Asking for a
  // single float from a colour or a Point2 fails rather than returning its first component.
  bool ok = (n == d) || (n == 3 && d == 4) || (n == 4 && d == 3) || (n == 1 && d == 1);
  if (!ok) return false;
  Value& v = p->values[size_t(tab)];
  float buf[12] = {0};
  int ival = v.i;
  bool integral = isIntegral(base_type(def.type));
  if (Control* c = AnimatedController(v)) {
    float cv[12] = {0};
    c->GetValue(t, cv, valid);
    // The smaller count is copied because the two can differ: MakeAnimated gives a two-component
    // parameter a three-component controller. Components the controller lacks stay 0.
    std::memcpy(buf, cv, sizeof(float) * size_t(std::min(d, c->Dims())));
    // An animated integer is rounded, so 2.6 reads as 3. An int read of a float parameter goes
    // through toInt below and truncates 2.6 to 2.
    if (integral) ival = int(std::lround(buf[0]));
  } else {
    std::memcpy(buf, v.f, sizeof(buf));
    if (integral) buf[0] = float(ival);
  }
  if (d == 3) buf[3] = 1.0f;
  if (def.accessor) {
    // The accessor works on a local copy after the stored or animated value has been fetched. It
    // can replace what the caller sees and narrow valid, while the stored value stays as it was.
    AccessorValue av(d, integral, buf, ival);
    def.accessor->Get(av.pv, owner, id, tab, t, valid);
    av.Back(buf, ival);
  }
  if (asInt) *asInt = integral ? ival : toInt(buf[0]);
  if (out) std::memcpy(out, buf, sizeof(float) * size_t(n));
  return true;
}

bool IParamBlock2::WriteNumeric(ParamID id, TimeValue t, const float* in, int n, int tab, const int* asInt) {
  Param* p = Find(id);
  if (!p || tab < 0 || size_t(tab) >= p->values.size()) return false;
  const ParamDef& def = DefOf(*p);
  if (KindOf(def.type) != Kind::Numeric) return false;
  int d = DimsOf(def.type);
  bool ok = (n == d) || (n == 3 && d == 4) || (n == 4 && d == 3) || (n == 1 && d == 1);
  if (!ok) return false;
  bool integral = isIntegral(base_type(def.type));
  float buf[12] = {0};
  std::memcpy(buf, in, sizeof(float) * size_t(n));
  // Three components written to a four-component parameter set the fourth to 1; the previous
  // fourth value is not kept.
  if (n == 3 && d == 4) buf[3] = 1.0f;
  // The caller's int travels beside the float because a float cannot hold every int: 16777217
  // would become 16777216. SetValue for int passes it in asInt, and a constant then keeps it
  // exactly.
  int ival = asInt ? *asInt : toInt(buf[0]);
  if (def.accessor) {
    AccessorValue av(d, integral, buf, ival);
    // The accessor sees the value before it is stored, so what it leaves in av is what gets
    // written and what dependents read after the notification.
    def.accessor->Set(av.pv, owner, id, tab, t);
    av.Back(buf, ival);
  }
  if (integral) buf[0] = float(ival);
  Value& v = p->values[size_t(tab)];
  if (Control* c = AnimatedController(v)) {
    c->SetValue(t, buf);
  } else {
    // All twelve floats are stored, with zeros behind the components in use. The integer view is
    // refreshed with them, so neither view is left over from an earlier write.
    std::memcpy(v.f, buf, sizeof(buf));
    v.i = integral ? ival : toInt(buf[0]);
  }
  Changed(id, tab);
  return true;
}

bool IParamBlock2::ReadRef(ParamID id, TimeValue t, ReferenceTarget*& out, Interval& valid, int tab, int want) {
  CheckThrow(id);
  Param* p = Find(id);
  if (!p || tab < 0 || size_t(tab) >= p->values.size()) return false;
  const ParamDef& def = DefOf(*p);
  if (KindOf(def.type) != Kind::Ref) return false;
  // A wanted type must equal the declared one, which is what lets the typed getters cast the
  // result with static_cast. The ReferenceTarget overloads pass -1 and accept any reference type.
  if (want >= 0 && base_type(def.type) != want) return false;
  Value& v = p->values[size_t(tab)];
  // A parameter that was never set has no slot and reads as null. The read still succeeds, so
  // callers must test the pointer as well as the return value.
  ReferenceTarget* r = v.refSlot >= 0 ? slots[size_t(v.refSlot)].target : nullptr;
  if (def.accessor) {
    PB2Value pv;
    pv.r = r;
    def.accessor->Get(pv, owner, id, tab, t, valid);
    r = pv.r;
  }
  out = r;
  return true;
}

bool IParamBlock2::WriteRef(ParamID id, TimeValue t, ReferenceTarget* r, int tab, int want) {
  Param* p = Find(id);
  if (!p || tab < 0 || size_t(tab) >= p->values.size()) return false;
  const ParamDef& def = DefOf(*p);
  if (KindOf(def.type) != Kind::Ref) return false;
  if (want >= 0 && base_type(def.type) != want) return false;
  if (def.accessor) {
    PB2Value pv;
    pv.r = r;
    def.accessor->Set(pv, owner, id, tab, t);
    r = pv.r;
  }
  Value& v = p->values[size_t(tab)];
  // The slot is made on the first write and kept afterwards, even when the target is later set to
  // null, so later writes reuse the same reference number.
  if (v.refSlot < 0) v.refSlot = NewSlot(id, tab, false);
  // If the reference is refused, the function returns before Changed, so dependents are not told
  // of a write that did not take place.
  if (ReplaceReference(v.refSlot, r) != REF_SUCCEED) return false;
  Changed(id, tab);
  return true;
}

// ---- Reads ----

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, float& v, Interval& valid, int tab) {
  return ReadNumeric(id, t, &v, 1, valid, tab, nullptr);
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, int& v, Interval& valid, int tab) {
  return ReadNumeric(id, t, nullptr, 1, valid, tab, &v);
}

// Colours, points and matrices are plain float layouts; they are read and written as floats.
template <class T>
BOOL IParamBlock2::ReadAs(ParamID id, TimeValue t, T& v, Interval& valid, int tab) {
  // The component count passed to ReadNumeric comes from the size of T: three floats for a Color,
  // twelve for a Matrix3. The check keeps that count whole and within the local buffer.
  static_assert(sizeof(T) % sizeof(float) == 0 && sizeof(T) <= 12 * sizeof(float), "a float layout");
  float f[12];
  if (!ReadNumeric(id, t, f, int(sizeof(T) / sizeof(float)), valid, tab, nullptr)) return FALSE;
  std::memcpy(static_cast<void*>(&v), f, sizeof(T));
  return TRUE;
}

template <class T>
BOOL IParamBlock2::WriteAs(ParamID id, TimeValue t, const T& v, int tab) {
  float f[12];
  std::memcpy(f, static_cast<const void*>(&v), sizeof(T));
  return WriteNumeric(id, t, f, int(sizeof(T) / sizeof(float)), tab, nullptr);
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Color& v, Interval& valid, int tab) {
  return ReadAs(id, t, v, valid, tab);
}
BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, AColor& v, Interval& valid, int tab) {
  return ReadAs(id, t, v, valid, tab);
}
BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Point3& v, Interval& valid, int tab) {
  return ReadAs(id, t, v, valid, tab);
}
BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Point4& v, Interval& valid, int tab) {
  return ReadAs(id, t, v, valid, tab);
}
BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Point2& v, Interval& valid, int tab) {
  return ReadAs(id, t, v, valid, tab);
}
BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Matrix3& v, Interval& valid, int tab) {
  return ReadAs(id, t, v, valid, tab);
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, const MCHAR*& v, Interval& valid, int tab) {
  CheckThrow(id);
  Param* p = Find(id);
  if (!p || tab < 0 || size_t(tab) >= p->values.size()) return FALSE;
  const ParamDef& def = DefOf(*p);
  if (KindOf(def.type) != Kind::String) return FALSE;
  Value& val = p->values[size_t(tab)];
  // This points into the block's own string, so it must not be kept past the next change of the
  // parameter. An unset string gives null, while one set to empty text gives a pointer to it.
  const MCHAR* s = val.hasString ? val.s.data() : nullptr;
  if (def.accessor) {
    PB2Value pv;
    pv.s = s;
    def.accessor->Get(pv, owner, id, tab, t, valid);
    s = pv.s;
  }
  v = s;
  return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Mtl*& v, Interval& valid, int tab) {
  ReferenceTarget* r = nullptr;
  if (!ReadRef(id, t, r, valid, tab, TYPE_MTL)) return FALSE;
  v = static_cast<Mtl*>(r);
  return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Texmap*& v, Interval& valid, int tab) {
  ReferenceTarget* r = nullptr;
  if (!ReadRef(id, t, r, valid, tab, TYPE_TEXMAP)) return FALSE;
  v = static_cast<Texmap*>(r);
  return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, INode*& v, Interval& valid, int tab) {
  ReferenceTarget* r = nullptr;
  if (!ReadRef(id, t, r, valid, tab, TYPE_INODE)) return FALSE;
  v = static_cast<INode*>(r);
  return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, ReferenceTarget*& v, Interval& valid, int tab) {
  return ReadRef(id, t, v, valid, tab, -1);
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, PBBitmap*& v, Interval& valid, int tab) {
  CheckThrow(id);
  Param* p = Find(id);
  if (!p || tab < 0 || size_t(tab) >= p->values.size() || KindOf(DefOf(*p).type) != Kind::Bitmap) return FALSE;
  PBBitmap* bm = p->values[size_t(tab)].bm;
  if (DefOf(*p).accessor) {
    PB2Value pv;
    pv.bm = bm;
    DefOf(*p).accessor->Get(pv, owner, id, tab, t, valid);
    bm = pv.bm;
  }
  v = bm;
  return TRUE;
}

namespace {
template <class T>
T readOr(IParamBlock2* pb, ParamID id, TimeValue t, int tab, T fallback) {
  // The interval is thrown away, so callers who need the validity have to use GetValue. A failed
  // read gives the fallback, which for GetInt looks the same as a stored 0; an exception from
  // CheckThrow passes through.
  Interval valid = FOREVER;
  T v = fallback;
  return pb->GetValue(id, t, v, valid, tab) ? v : fallback;
}
}  // namespace

int IParamBlock2::GetInt(ParamID id, TimeValue t, int tab) { return readOr<int>(this, id, t, tab, 0); }
float IParamBlock2::GetFloat(ParamID id, TimeValue t, int tab) { return readOr<float>(this, id, t, tab, 0.0f); }
Color IParamBlock2::GetColor(ParamID id, TimeValue t, int tab) { return readOr<Color>(this, id, t, tab, Color()); }
AColor IParamBlock2::GetAColor(ParamID id, TimeValue t, int tab) { return readOr<AColor>(this, id, t, tab, AColor()); }
Point3 IParamBlock2::GetPoint3(ParamID id, TimeValue t, int tab) { return readOr<Point3>(this, id, t, tab, Point3()); }
Point4 IParamBlock2::GetPoint4(ParamID id, TimeValue t, int tab) { return readOr<Point4>(this, id, t, tab, Point4()); }
Point2 IParamBlock2::GetPoint2(ParamID id, TimeValue t, int tab) { return readOr<Point2>(this, id, t, tab, Point2()); }
Matrix3 IParamBlock2::GetMatrix3(ParamID id, TimeValue t, int tab) {
  return readOr<Matrix3>(this, id, t, tab, Matrix3());
}
const MCHAR* IParamBlock2::GetStr(ParamID id, TimeValue t, int tab) {
  return readOr<const MCHAR*>(this, id, t, tab, nullptr);
}
Mtl* IParamBlock2::GetMtl(ParamID id, TimeValue t, int tab) { return readOr<Mtl*>(this, id, t, tab, nullptr); }
Texmap* IParamBlock2::GetTexmap(ParamID id, TimeValue t, int tab) { return readOr<Texmap*>(this, id, t, tab, nullptr); }
INode* IParamBlock2::GetINode(ParamID id, TimeValue t, int tab) { return readOr<INode*>(this, id, t, tab, nullptr); }
ReferenceTarget* IParamBlock2::GetReferenceTarget(ParamID id, TimeValue t, int tab) {
  return readOr<ReferenceTarget*>(this, id, t, tab, nullptr);
}
PBBitmap* IParamBlock2::GetBitmap(ParamID id, TimeValue t, int tab) {
  return readOr<PBBitmap*>(this, id, t, tab, nullptr);
}

// ---- Writes ----

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, float v, int tab) {
  return WriteNumeric(id, t, &v, 1, tab, nullptr);
}
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, int v, int tab) {
  float f = float(v);
  // The int itself goes along with its float form, so large values are not rounded on the way into
  // storage.
  return WriteNumeric(id, t, &f, 1, tab, &v);
}
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Color& v, int tab) { return WriteAs(id, t, v, tab); }
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const AColor& v, int tab) { return WriteAs(id, t, v, tab); }
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Point3& v, int tab) { return WriteAs(id, t, v, tab); }
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Point4& v, int tab) { return WriteAs(id, t, v, tab); }
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Point2& v, int tab) { return WriteAs(id, t, v, tab); }
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Matrix3& v, int tab) { return WriteAs(id, t, v, tab); }

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const MCHAR* v, int tab) {
  Param* p = Find(id);
  if (!p || tab < 0 || size_t(tab) >= p->values.size()) return FALSE;
  const ParamDef& def = DefOf(*p);
  if (KindOf(def.type) != Kind::String) return FALSE;
  MSTR copy(v);  // the accessor may hand back another text
  const MCHAR* s = v ? copy.data() : nullptr;
  if (def.accessor) {
    PB2Value pv;
    pv.s = s;
    def.accessor->Set(pv, owner, id, tab, t);
    // A different pointer means the accessor supplied its own text, which is copied so that the
    // block does not depend on the accessor's buffer. The assignment replaces the text s pointed
    // into, so s is taken anew on the next line.
    if (pv.s != s) copy = MSTR(pv.s);
    s = pv.s ? copy.data() : nullptr;
  }
  Value& val = p->values[size_t(tab)];
  // The flag keeps a null string apart from an empty one, since s is an empty MSTR when null was
  // written.
  val.hasString = s != nullptr;
  val.s = s ? copy : MSTR();
  Changed(id, tab);
  return TRUE;
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, Mtl* v, int tab) { return WriteRef(id, t, v, tab, TYPE_MTL); }
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, Texmap* v, int tab) {
  return WriteRef(id, t, v, tab, TYPE_TEXMAP);
}
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, INode* v, int tab) { return WriteRef(id, t, v, tab, TYPE_INODE); }
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, ReferenceTarget* v, int tab) {
  return WriteRef(id, t, v, tab, -1);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, PBBitmap* v, int tab) {
  Param* p = Find(id);
  if (!p || tab < 0 || size_t(tab) >= p->values.size() || KindOf(DefOf(*p).type) != Kind::Bitmap) return FALSE;
  if (DefOf(*p).accessor) {
    PB2Value pv;
    pv.bm = v;
    DefOf(*p).accessor->Set(pv, owner, id, tab, t);
    v = pv.bm;
  }
  // The bitmap is kept as a plain pointer with no reference slot, so NotifyRefChanged does not
  // cover it.
  p->values[size_t(tab)].bm = v;
  Changed(id, tab);
  return TRUE;
}

// ---- Tables ----

int IParamBlock2::Count(ParamID id) const {
  const Param* p = Find(id);
  // A parameter that is not a table gives 0 although it holds one value, and so does an unknown
  // id.
  return p && is_tab(DefOf(*p).type) ? int(p->values.size()) : 0;
}

BOOL IParamBlock2::SetCount(ParamID id, int n) {
  Param* p = Find(id);
  if (!p || !is_tab(DefOf(*p).type) || n < 0) return FALSE;
  while (p->values.size() > size_t(n)) {
    // The references must be let go while the value still knows its slot numbers; popping it first
    // would lose them.
    ReleaseValue(p->values.back());
    p->values.pop_back();
  }
  p->values.resize(size_t(n), InitialValue(DefOf(*p)));
  // The last remaining entry is named as the changed one: a new size of 3 reports entry 2, and an
  // emptied table reports 0.
  Changed(id, n > 0 ? n - 1 : 0);
  return TRUE;
}

BOOL IParamBlock2::Delete(ParamID id, int start, int num) {
  Param* p = Find(id);
  // The signs are tested first, so the casts to size_t are sound and the sum cannot overflow as an
  // int sum could.
  if (!p || !is_tab(DefOf(*p).type) || start < 0 || num < 0 || size_t(start) + size_t(num) > p->values.size())
    return FALSE;
  for (int k = start; k < start + num; ++k) ReleaseValue(p->values[size_t(k)]);
  p->values.erase(p->values.begin() + start, p->values.begin() + start + num);
  // The entries behind the gap have moved down, so their slots need new positions before Changed
  // lets dependents look at the block.
  Renumber(id);
  Changed(id, start);
  return TRUE;
}

int IParamBlock2::Append(ParamID id, int num, const void* values) {
  Param* p = Find(id);
  // Nothing is added and no message is sent in this case. The result is the present size, or 0 if
  // the parameter is unknown or not a table.
  if (!p || !is_tab(DefOf(*p).type) || num <= 0) return Count(id);
  int type = base_type(DefOf(*p).type);
  int first = int(p->values.size());
  // New entries start with the description's default and keep it when values is null.
  p->values.resize(p->values.size() + size_t(num), InitialValue(DefOf(*p)));
  if (values) {
    // The layout behind values depends on the type: an array of pointers for references, strings
    // and bitmaps, packed ints for integral types, and otherwise DimsOf floats per entry. For a
    // Point3 table, entry 2 starts at float 6.
    for (int k = 0; k < num; ++k) {
      int tab = first + k;
      Kind kind = KindOf(type);
      if (kind == Kind::Ref) {
        Value& v = p->values[size_t(tab)];
        v.refSlot = NewSlot(id, tab, false);
        ReplaceReference(v.refSlot, static_cast<ReferenceTarget* const*>(values)[k]);
      } else if (kind == Kind::String) {
        const MCHAR* s = static_cast<const MCHAR* const*>(values)[k];
        p->values[size_t(tab)].hasString = s != nullptr;
        p->values[size_t(tab)].s = MSTR(s);
      } else if (kind == Kind::Bitmap) {
        p->values[size_t(tab)].bm = static_cast<PBBitmap* const*>(values)[k];
      } else if (isIntegral(type)) {
        int i = static_cast<const int*>(values)[k];
        p->values[size_t(tab)].i = i;
        p->values[size_t(tab)].f[0] = float(i);
      } else {
        int d = DimsOf(type);
        std::memcpy(p->values[size_t(tab)].f, static_cast<const float*>(values) + size_t(k) * size_t(d),
                    sizeof(float) * size_t(d));
      }
    }
  }
  // One message covers the whole batch and names the first new entry. Adding two values to a table
  // of three reports entry 3 and returns 5.
  Changed(id, first);
  return int(p->values.size());
}

// ---- Animation ----

Control* IParamBlock2::GetController(ParamID id, int tab) {
  Value* v = At(id, tab);
  return v ? AnimatedController(*v) : nullptr;
}

Control* IParamBlock2::MakeAnimated(ParamID id, int tab) {
  Param* p = Find(id);
  if (!p || tab < 0 || size_t(tab) >= p->values.size() || KindOf(DefOf(*p).type) != Kind::Numeric) return nullptr;
  Value& v = p->values[size_t(tab)];
  // An existing controller is returned untouched, so setting a second key adds to the animation
  // instead of starting a new one.
  if (Control* c = AnimatedController(v)) return c;
  int d = DimsOf(DefOf(*p).type);
  // A two-component parameter gets a three-component controller. ReadNumeric copies back only the
  // two it needs.
  auto* c = new Control(d == 2 ? 3 : d);
  // The stored value seeds the controller before it is attached, so attaching it does not make the
  // parameter jump. Only the floats are passed, which is why integral parameters keep f[0] in step
  // with i.
  c->SetConstant(v.f);
  if (!SetController(id, tab, c)) {
    // A controller that could not be attached has no owner yet, so it is deleted here.
    c->DeleteMe();
    return nullptr;
  }
  return c;
}

BOOL IParamBlock2::SetController(ParamID id, int tab, Control* c) {
  Value* v = At(id, tab);
  if (!v) return FALSE;
  // The controller has a slot of its own, apart from refSlot. The constant in the value stays
  // stored and is read again once the controller is set to null.
  if (v->ctrlSlot < 0) v->ctrlSlot = NewSlot(id, tab, true);
  slots[size_t(v->ctrlSlot)].isCtrl = true;
  return ReplaceReference(v->ctrlSlot, c) == REF_SUCCEED;
}

BOOL IParamBlock2::SetKey(ParamID id, TimeValue t, float v, int tab) {
  Control* c = MakeAnimated(id, tab);
  if (!c) return FALSE;
  float f[12] = {v};
  c->SetKey(t, f);
  Changed(id, tab);
  return TRUE;
}

BOOL IParamBlock2::SetKey(ParamID id, TimeValue t, const Color& v, int tab) {
  // The colour is widened with a fourth component of 1, matching what WriteNumeric does when three
  // components go into a four-component parameter.
  return SetKey(id, t, AColor(v, 1.0f), tab);
}

BOOL IParamBlock2::SetKey(ParamID id, TimeValue t, const AColor& v, int tab) {
  Control* c = MakeAnimated(id, tab);
  if (!c) return FALSE;
  float f[12] = {v.r, v.g, v.b, v.a};
  c->SetKey(t, f);
  Changed(id, tab);
  return TRUE;
}

BOOL IParamBlock2::SetKey(ParamID id, TimeValue t, const Point3& v, int tab) {
  return SetKey(id, t, AColor(v.x, v.y, v.z, 1.0f), tab);
}

BOOL IParamBlock2::IsAnimated() {
  // A controller without keys does not count. After MakeAnimated alone the value comes from a
  // controller, yet this still answers FALSE until a key is set.
  for (const Slot& s : slots)
    if (s.isCtrl && s.target && static_cast<Control*>(s.target)->NumKeys() > 0) return TRUE;
  return FALSE;
}

void IParamBlock2::GetValidity(TimeValue t, Interval& valid) {
  // The result is the overlap of all controllers' intervals, so it covers the block as a whole.
  // Controllers without keys take part as well, unlike in IsAnimated.
  for (const Slot& s : slots)
    if (s.isCtrl && s.target) valid &= static_cast<Control*>(s.target)->Validity(t);
}

RefTargetHandle IParamBlock2::Clone(RemapDir& remap) {
  auto* pb = new IParamBlock2(desc, nullptr);
  for (size_t k = 0; k < params.size(); ++k) {
    const Param& src = params[k];
    Param& dst = pb->params[k];
    // The constructor filled the copy with the description's default sizes. They are dropped
    // because a table in the source may since have grown or shrunk.
    dst.values.clear();
    for (size_t tab = 0; tab < src.values.size(); ++tab) {
      Value v = src.values[tab];
      // Slot numbers belong to the block that issued them. Keeping the source's would make the
      // copy use unrelated slots or run past its own table, so they are reset and new ones are
      // issued below.
      v.refSlot = v.ctrlSlot = -1;
      dst.values.push_back(v);
      ParamID id = DefOf(src).ID;
      if (src.values[tab].refSlot >= 0)
        if (RefTargetHandle r = slots[size_t(src.values[tab].refSlot)].target) {
          // Nodes stay shared; other targets are cloned with the block.
          RefTargetHandle c = base_type(DefOf(src).type) == TYPE_INODE ? r : remap.CloneRef(r);
          dst.values.back().refSlot = pb->NewSlot(id, int(tab), false);
          pb->ReplaceReference(dst.values.back().refSlot, c);
        }
      if (src.values[tab].ctrlSlot >= 0)
        if (RefTargetHandle r = slots[size_t(src.values[tab].ctrlSlot)].target) {
          // The slot has to exist before ReplaceReference can fill it. The controller is cloned
          // through remap, so the copy does not simply point at the source's controller.
          dst.values.back().ctrlSlot = pb->NewSlot(id, int(tab), true);
          pb->ReplaceReference(dst.values.back().ctrlSlot, remap.CloneRef(r));
        }
    }
  }
  BaseClone(this, pb, remap);
  return pb;
}

// ---- Saving and loading ----

namespace {

const USHORT kParamValuesChunk = 0x0100;

template <class T>
IOResult writeValue(ISave* isave, const T& v) {
  ULONG n = 0;
  // The value's bytes are written as they lie in memory, so the width and byte order of the type
  // are part of the stored format. readValue has to be called with the same type.
  return isave->Write(&v, sizeof v, &n);
}

template <class T>
IOResult readValue(ILoad* iload, T& v) {
  ULONG n = 0;
  return iload->Read(&v, sizeof v, &n);
}

}  // namespace

IOResult IParamBlock2::Save(ISave* isave) {
  if (!isave) return IO_ERROR;
  for (const Param& p : params) {
    const ParamDef& def = DefOf(p);
    const Kind kind = KindOf(def.type);
    // Only numbers and strings are written by this function. For an animated number that means the
    // stored constant, not the controller's value.
    if (kind != Kind::Numeric && kind != Kind::String) continue;
    // Each parameter gets its own chunk: its id, the number of values, then the values. A number
    // is its int view followed by the whole float array, in the order Load reads them.
    isave->BeginChunk(kParamValuesChunk);
    IOResult r = writeValue(isave, int(def.ID));
    if (r == IO_OK) r = writeValue(isave, ULONG(p.values.size()));
    for (size_t k = 0; k < p.values.size() && r == IO_OK; ++k) {
      const Value& v = p.values[k];
      if (kind == Kind::Numeric) {
        r = writeValue(isave, v.i);
        if (r == IO_OK) r = writeValue(isave, v.f);
      } else {
        const std::u16string& text = v.s.str();
        // A string is a flag, a length in UTF-16 units and the units without a terminator. The
        // text "ab" is stored as 1, 2 and four bytes, while a null string is stored as 0, 0.
        r = writeValue(isave, int(v.hasString ? 1 : 0));
        if (r == IO_OK) r = writeValue(isave, ULONG(text.size()));
        if (r == IO_OK && !text.empty()) {
          ULONG n = 0;
          r = isave->Write(text.data(), ULONG(text.size() * sizeof(char16_t)), &n);
        }
      }
    }
    // The chunk is closed before the error is tested, so BeginChunk and EndChunk stay paired even
    // when a write fails.
    isave->EndChunk();
    if (r != IO_OK) return r;
  }
  return IO_OK;
}

IOResult IParamBlock2::Load(ILoad* iload) {
  if (!iload) return IO_ERROR;
  IOResult r = IO_OK;
  // The loop ends when no further chunk opens, which counts as success because r is still IO_OK.
  // After a failed read no other chunk is opened.
  while (r == IO_OK && iload->OpenChunk() == IO_OK) {
    if (iload->CurChunkID() == kParamValuesChunk) {
      const ULONG length = iload->CurChunkLength();
      int id = -1;
      ULONG count = 0;
      r = readValue(iload, id);
      if (r == IO_OK) r = readValue(iload, count);
      // Values are matched by id, so the order of the chunks does not matter. An id the
      // description does not have gives null, and its chunk is closed without its values being
      // read.
      Param* p = r == IO_OK ? Find(ParamID(id)) : nullptr;
      const Kind kind = p ? KindOf(DefOf(*p).type) : Kind::Other;
      // Each value takes at least 8 bytes: a count beyond the chunk is damage.
      if (r == IO_OK && count > length / 8) r = IO_ERROR;
      if (r == IO_OK && p && (kind == Kind::Numeric || kind == Kind::String)) {
        // A plain parameter has exactly one value, and At, the readers and the writers rely on
        // entry 0 being there. Any other count is treated as damage before the values are resized.
        if (!is_tab(DefOf(*p).type) && count != 1) r = IO_ERROR;
        if (r == IO_OK && count != p->values.size()) {
          while (p->values.size() > count) {
            // A shrinking table lets go of its slots first, as in SetCount, because a controller
            // may already be attached to an entry that is about to go.
            ReleaseValue(p->values.back());
            p->values.pop_back();
          }
          p->values.resize(count, InitialValue(DefOf(*p)));
        }
        for (ULONG k = 0; k < count && r == IO_OK; ++k) {
          // Values go straight into storage, so no accessor runs and Changed is not called while
          // loading.
          Value& v = p->values[k];
          if (kind == Kind::Numeric) {
            r = readValue(iload, v.i);
            if (r == IO_OK) r = readValue(iload, v.f);
          } else {
            int hasString = 0;
            ULONG units = 0;
            r = readValue(iload, hasString);
            if (r == IO_OK) r = readValue(iload, units);
            // The length is checked before the text is allocated, so a damaged count cannot ask
            // for more than the chunk could hold. Dividing the chunk length avoids the overflow
            // that multiplying units could cause.
            if (r == IO_OK && units > length / sizeof(char16_t)) r = IO_ERROR;
            std::u16string text(r == IO_OK ? units : 0, u'\0');
            ULONG n = 0;
            if (r == IO_OK && units) r = iload->Read(text.data(), ULONG(units * sizeof(char16_t)), &n);
            // The parameter takes the text only once all of it has been read, so a failed read
            // leaves the previous string in place.
            if (r == IO_OK) {
              v.s = MSTR(text);
              v.hasString = hasString != 0;
            }
          }
        }
      }
    }
    // This also runs after an error, so every chunk opened by the loop is closed before r is
    // returned.
    iload->CloseChunk();
  }
  return r;
}
