// Configuring host objects from object definitions.
#include "platform/scenedesc/sceneobjects.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>

#include "platform/maxsdk/bitmaptex.h"
#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/lights.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/renderelement.h"
#include "platform/scenedesc/primitives.h"

namespace scenedesc {

// Turns the object definitions of a scene file into host objects with their values set. Work goes
// in two steps: the planning functions read and check values and append closures to an Actions
// list, and RunActions then applies that list in order. A bad value therefore throws before the
// object being planned is changed, though objects defined inside it are already built while
// planning. BuildObject checks the keys, lets CreateFromDef make the object and lets FinishObject
// plan, run and stack the modifiers. The Resolver passed along supplies names, times and classes
// and is handed each object made here. ListNamedParams goes the other way and reports names and
// values in the order in which planning looks them up.
const std::vector<const char*> kObjectKeys = {"class",  "classId", "superClass", "className", "name",  "params",
                                              "blocks", "refs",    "mesh",       "modifiers", "uvGen", "xyzGen"};
// CreateFromDef accepts "modifiers" only for a superclass in this list, because it then casts the
// new object to Object and wraps it in a derived object.
const std::vector<SClass_ID> kNodeObjectSupers = {GEOMOBJECT_CLASS_ID, SHAPE_CLASS_ID, HELPER_CLASS_ID, CAMERA_CLASS_ID,
                                                  LIGHT_CLASS_ID};
// An empty list means no restriction: planRef then skips its superclass check on named objects.
const std::vector<SClass_ID> kAnySuper = {};

// Works on a copy, so the shared list stays as it is. The extra keys are ones the caller reads
// itself, such as "enabled" on a modifier or "ref" on a generator.
std::vector<const char*> ObjectKeysWith(std::initializer_list<const char*> extra) {
  std::vector<const char*> keys = kObjectKeys;
  keys.insert(keys.end(), extra.begin(), extra.end());
  return keys;
}

// If an action throws, the later ones do not run, the changes made so far stay, and the list is
// not cleared.
void RunActions(Actions& actions) {
  for (auto& a : actions) a();
  actions.clear();
}

// This decides between making and changing: a definition without either key edits the object
// already in place, or in planGenerator a fresh default generator.
bool MakesObject(const Cursor& def) { return def.Has("class") || def.Has("classId"); }

// Exactly one of the two keys must be present. A frame is converted by the resolver, while ticks
// are taken as they stand within the 32-bit limits of Integer.
TimeValue ReadTime(const Cursor& obj, Resolver& r) {
  auto frame = obj.Find("frame");
  auto ticks = obj.Find("ticks");
  if (frame && ticks) ticks->Fail("unexpected key (\"frame\" is given: give one of \"frame\" and \"ticks\")");
  if (frame) return r.Ticks(*frame);
  if (ticks) return TimeValue(ticks->Integer());
  // Fail never returns, so this path needs no return value.
  obj.Fail("expected key \"frame\" or \"ticks\"");
}

namespace {

// Multiply to go from degrees to radians, divide to go back: 90 becomes about 1.5708.
const float kDegToRad = 3.14159265358979f / 180.0f;

// A stream's default format gives six significant digits without trailing zeros, so 0.5 is written
// "0.5", where std::to_string would write "0.500000".
std::string numberText(double x) {
  std::ostringstream s;
  s << x;
  return s.str();
}

// An object with an empty class name is described by its superclass instead, so messages still say
// what it is.
std::string className(ReferenceTarget* obj) {
  MSTR n;
  obj->GetClassName(n);
  return n.isNull() ? SuperClassName(obj->SuperClassID()) + " object" : "\"" + n.ToUTF8() + "\"";
}

// An action that must succeed; a refusal names the value's place.
void push(Actions& out, const std::string& path, std::function<bool()> fn) {
  // The path and the function are captured by value because the cursor they came from is usually
  // gone when the action runs.
  out.push_back([path, fn] {
    if (!fn()) throw SceneError(path, "the host refused the value");
  });
}

// The answer selects both how a number is read and whether checkRange compares with the integer or
// the float limits of the definition.
bool isIntegralType(int base) {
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

// A float for a block: the host's blocks keep an integer view of every number, so a float beyond
// the 32-bit range cannot be stored.
float blockFloat(const Cursor& v) {
  float f = v.Float();
  // The limit itself is refused too, since the largest 32-bit integer is 2147483647.
  if (std::fabs(f) >= 2147483648.0f) v.Expected("a number of magnitude below 2147483648");
  return f;
}

// The same for colours, points and matrices (plain float layouts).
template <class T>
T bounded(const Cursor& v, const T& value) {
  // T must consist of floats and nothing else, as its bytes are viewed as an array of them; a
  // Color of three floats gives three elements to test.
  float f[sizeof(T) / sizeof(float)];
  std::memcpy(f, static_cast<const void*>(&value), sizeof(T));
  for (float x : f)
    if (std::fabs(x) >= 2147483648.0f) v.Expected("numbers of magnitude below 2147483648");
  // Handing the value back lets callers wrap the read and the check in one expression.
  return value;
}

// A parameter without a definition or without a range accepts any number, and both limits are
// themselves allowed. For angles the callers check before converting, so the limits are compared
// with the degrees written in the file.
void checkRange(const ParamDef* def, const Cursor& v, double x, bool integral) {
  if (!def || !def->hasRange) return;
  double lo = integral ? double(def->range_low.i) : double(def->range_low.f[0]);
  double hi = integral ? double(def->range_high.i) : double(def->range_high.f[0]);
  if (x < lo || x > hi) v.Expected("a number from " + numberText(lo) + " to " + numberText(hi));
}

// An empty result tells planRef that any superclass will do.
std::vector<SClass_ID> refSupers(int base) {
  switch (base) {
    case TYPE_MTL: return {MATERIAL_CLASS_ID};
    case TYPE_TEXMAP: return {TEXMAP_CLASS_ID};
    default: return {};
  }
}

// A reference value: null, a name of the scene, a new object, or an edit of the object there now.
void planRef(const Cursor& v, const std::vector<SClass_ID>& supers, Resolver& r, Actions& out,
             const std::function<ReferenceTarget*()>& current, const std::function<bool(ReferenceTarget*)>& set) {
  // Only the first superclass is used for messages and for checking a named object; the full list
  // matters when a new object is built.
  std::string what = supers.empty() ? "an object" : "a " + SuperClassName(supers.front());
  if (v.IsNull()) {
    // Null is an assignment like any other: it empties the slot when the action runs.
    push(out, v.path(), [set] { return set(nullptr); });
    return;
  }
  if (v.IsString()) {
    std::string name = v.String();
    ReferenceTarget* t = r.FindNamed(name);
    SClass_ID want = supers.empty() ? 0 : supers.front();
    if (!t) v.Expected("the name of " + what + " in " + r.WhereNamed(want));
    // The check happens while planning, so an object of the wrong kind is reported at its place in
    // the file and never reaches the host. With no wanted superclass, want is 0 and the check is
    // skipped.
    if (want && t->SuperClassID() != want)
      v.Fail("expected the name of " + what + ", found \"" + name + "\" (a " + SuperClassName(t->SuperClassID()) + ")");
    push(out, v.path(), [set, t] { return set(t); });
    return;
  }
  if (!v.IsObject()) v.Expected(what + " (a name, a definition with \"class\", or null)");
  if (MakesObject(v)) {
    // The new object is created and fully configured now; only putting it in its slot waits for
    // the action list.
    ReferenceTarget* t = BuildObject(v, supers, r);
    push(out, v.path(), [set, t] { return set(t); });
    return;
  }
  // The current object is looked up while planning, so it is the one present before any queued
  // assignment has run.
  ReferenceTarget* t = current();
  if (!t) v.Fail("expected a definition with \"class\" (there is no object here to change)");
  v.AllowKeys(kObjectKeys);
  // The edits join the owner's list, so they run in sequence with the owner's other changes and
  // not at once.
  PlanObject(t, v, r, out);
}

// One value (a table entry or a plain parameter) of a block.
void planValue(IParamBlock2* pb, ParamID id, int tab, const Cursor& v, Resolver& r, Actions& out) {
  // The type decides everything here: texts, nodes and references are settled in the first switch,
  // and what remains is either an object with "keys" or a plain value. tab is the table index, or
  // 0 for a parameter that is no table.
  ParamType2 type = pb->GetParameterType(id);
  int base = base_type(type);
  const ParamDef* def = pb->GetDesc()->GetParamDefByID(id);
  TimeValue t = r.ValueTime();
  switch (base) {
    case TYPE_STRING:
    case TYPE_FILENAME:
    case TYPE_TSTR: {
      if (v.IsNull()) {
        // The cast selects the text overload of SetValue; a bare nullptr would not say which
        // pointer type is meant.
        push(out, v.path(), [=] { return pb->SetValue(id, t, static_cast<const MCHAR*>(nullptr), tab); });
      } else {
        // The shared pointer keeps the text alive until the action runs, and copies of the action
        // share it.
        auto s = std::make_shared<MSTR>(MSTR::FromUTF8(v.String()));
        push(out, v.path(), [=] { return pb->SetValue(id, t, s->data(), tab); });
      }
      return;
    }
    case TYPE_INODE: {
      INode* n = nullptr;
      if (!v.IsNull()) {
        n = r.FindNode(v.String());
        if (!n) v.Expected("the name of a node of the scene");
      }
      push(out, v.path(), [=] { return pb->SetValue(id, t, n, tab); });
      return;
    }
    case TYPE_MTL:
    case TYPE_TEXMAP:
    case TYPE_REFTARG:
    case TYPE_PBLOCK2:
    case TYPE_OBJECT:
    case TYPE_CONTROL:
      planRef(
          v, refSupers(base), r, out, [=] { return pb->GetReferenceTarget(id, 0, tab); },
          [=](ReferenceTarget* target) { return pb->SetValue(id, t, target, tab) != FALSE; });
      return;
    case TYPE_BITMAP: v.Fail("a bitmap parameter cannot be set from a scene (set the map's file name)");
    case TYPE_VOID:
    case TYPE_INTERVAL:
    case TYPE_RAY:
    case TYPE_BITARRAY:
    case TYPE_CLASS:
    case TYPE_MESH: v.Fail("a parameter of this type cannot be set from a scene");
    default: break;
  }
  // Reference types have returned by now, so an object can only mean keys. Moving this test above
  // the first switch would make inline definitions of maps and materials fail.
  if (v.IsObject()) {
    // Keys: the value becomes animated.
    v.AllowKeys({"keys"});
    Cursor keys = v.Member("keys");
    keys.RequireArray("an array of keys");
    // The counts serve only as a yes or no: matrices and two-component points are the types
    // refused here.
    int dims = base == TYPE_MATRIX3 ? 12 : (base == TYPE_POINT2 ? 2 : 0);
    if (dims) keys.Fail("a value of this type cannot have keys");
    keys.ForEachElement([&](size_t, const Cursor& k) {
      k.AllowKeys({"frame", "ticks", "value"});
      // Each key carries its own time, which replaces the resolver's value time used for plain
      // values.
      TimeValue kt = ReadTime(k, r);
      Cursor val = k.Member("value");
      switch (base) {
        case TYPE_RGBA:
        case TYPE_HSV: {
          Color c = bounded(val, val.ReadColor());
          push(out, val.path(), [=] { return pb->SetKey(id, kt, c, tab); });
          break;
        }
        case TYPE_POINT3:
        case TYPE_POINT: {
          Point3 p = bounded(val, val.ReadPoint3());
          push(out, val.path(), [=] { return pb->SetKey(id, kt, p, tab); });
          break;
        }
        case TYPE_FRGBA:
        case TYPE_POINT4:
        case TYPE_QUAT:
        case TYPE_ANGAXIS: {
          // All four-component types share the colour reader when keyed, so a fourth component may
          // be left out and becomes 1: [0, 0, 1] is stored as 0, 0, 1, 1.
          AColor c = bounded(val, val.ReadAColor());
          push(out, val.path(), [=] { return pb->SetKey(id, kt, c, tab); });
          break;
        }
        default: {
          bool integral = isIntegralType(base);
          // Every scalar key goes through the float form of SetKey, so true becomes 1.0 and an
          // integer is read as one before being widened.
          float f = base == TYPE_BOOL ? float(val.Flag()) : (integral ? float(val.Integer()) : blockFloat(val));
          // This has to come before the conversion below: an angle of 90 with a range of 0 to 180
          // is compared as 90, not as 1.5708.
          checkRange(def, val, f, integral);
          if (base == TYPE_ANGLE) f *= kDegToRad;
          push(out, val.path(), [=] { return pb->SetKey(id, kt, f, tab); });
        }
      }
    });
    return;
  }
  switch (base) {
    // A bool has its own case ahead of the integer branch so that true and false are accepted
    // besides 0 and 1.
    case TYPE_BOOL: {
      int b = v.Flag() ? 1 : 0;
      push(out, v.path(), [=] { return pb->SetValue(id, t, b, tab); });
      return;
    }
    case TYPE_RGBA:
    case TYPE_HSV: {
      Color c = bounded(v, v.ReadColor());
      push(out, v.path(), [=] { return pb->SetValue(id, t, c, tab); });
      return;
    }
    case TYPE_POINT3:
    case TYPE_POINT: {
      Point3 p = bounded(v, v.ReadPoint3());
      push(out, v.path(), [=] { return pb->SetValue(id, t, p, tab); });
      return;
    }
    case TYPE_FRGBA: {
      AColor c = bounded(v, v.ReadAColor());
      push(out, v.path(), [=] { return pb->SetValue(id, t, c, tab); });
      return;
    }
    case TYPE_POINT4:
    case TYPE_QUAT:
    case TYPE_ANGAXIS: {
      // Unlike TYPE_FRGBA above, these types are read as points, not with the colour reader and
      // its default alpha.
      Point4 p = bounded(v, v.ReadPoint4());
      push(out, v.path(), [=] { return pb->SetValue(id, t, p, tab); });
      return;
    }
    case TYPE_POINT2: {
      Point2 p = bounded(v, v.ReadPoint2());
      push(out, v.path(), [=] { return pb->SetValue(id, t, p, tab); });
      return;
    }
    case TYPE_MATRIX3: {
      Matrix3 m = bounded(v, v.ReadMatrix());
      push(out, v.path(), [=] { return pb->SetValue(id, t, m, tab); });
      return;
    }
    default: break;
  }
  if (isIntegralType(base)) {
    int64_t i = v.Integer();
    checkRange(def, v, double(i), true);
    // Integer has already limited the value to 32 bits, so the cast loses nothing.
    int iv = int(i);
    push(out, v.path(), [=] { return pb->SetValue(id, t, iv, tab); });
    return;
  }
  // Whatever type reaches this point is treated as a float.
  float f = blockFloat(v);
  checkRange(def, v, f, false);
  if (base == TYPE_ANGLE) f *= kDegToRad;  // angles are degrees in scene files, radians in the host
  push(out, v.path(), [=] { return pb->SetValue(id, t, f, tab); });
}

// A value of an old-style block (by index).
void planOldValue(IParamBlock* pb, int index, const Cursor& v, Resolver& r, Actions& out) {
  // Old blocks differ from the newer ones in three ways here: parameters go by position, no range
  // is checked, and no angle is converted, so numbers are stored in the unit the block itself
  // uses.
  int type = pb->GetParameterType(index);
  TimeValue t = r.ValueTime();
  if (v.IsObject()) {
    v.AllowKeys({"keys"});
    // ForEachElement itself fails when "keys" is not an array.
    v.Member("keys").ForEachElement([&](size_t, const Cursor& k) {
      k.AllowKeys({"frame", "ticks", "value"});
      TimeValue kt = ReadTime(k, r);
      Cursor val = k.Member("value");
      if (type == TYPE_RGBA || type == TYPE_POINT3) {
        // A colour is turned into a Point3 so that both types can use the same SetKey call.
        Point3 p = bounded(val, type == TYPE_RGBA ? Point3(val.ReadColor()) : val.ReadPoint3());
        push(out, val.path(), [=] { return pb->SetKey(index, kt, p); });
      } else {
        float f = type == TYPE_BOOL ? float(val.Flag()) : (type == TYPE_INT ? float(val.Integer()) : blockFloat(val));
        push(out, val.path(), [=] { return pb->SetKey(index, kt, f); });
      }
    });
    return;
  }
  switch (type) {
    case TYPE_RGBA: {
      Color c = bounded(v, v.ReadColor());
      push(out, v.path(), [=] { return pb->SetValue(index, t, c); });
      return;
    }
    case TYPE_POINT3: {
      Point3 p = bounded(v, v.ReadPoint3());
      push(out, v.path(), [=] { return pb->SetValue(index, t, p); });
      return;
    }
    case TYPE_INT:
    case TYPE_BOOL: {
      int i = type == TYPE_BOOL ? int(v.Flag()) : v.Int();
      push(out, v.path(), [=] { return pb->SetValue(index, t, i); });
      return;
    }
    // Every type not named above is stored as a float.
    default: {
      float f = blockFloat(v);
      push(out, v.path(), [=] { return pb->SetValue(index, t, f); });
    }
  }
}

// A whole parameter: tables take an array (the whole table) or an object of table indices.
void planParamValue(IParamBlock2* pb, ParamID id, const Cursor& v, Resolver& r, Actions& out) {
  // Anything that is not a table takes the single-value path with index 0.
  if (!is_tab(pb->GetParameterType(id))) {
    planValue(pb, id, 0, v, r, out);
    return;
  }
  if (v.IsArray()) {
    int n = int(v.Size());
    // The resize is queued ahead of the elements, so each index exists when its action runs. It
    // shrinks as well as grows: an array of two leaves a table of five with two entries.
    push(out, v.path(), [=] { return pb->Count(id) == n || pb->SetCount(id, n); });
    // Elements that edit the entry there now look at the table as it is before the resize.
    for (int i = 0; i < n; ++i) planValue(pb, id, i, v.At(size_t(i)), r, out);
    return;
  }
  if (!v.IsObject()) v.Expected("an array (the whole table) or an object of table indices");
  int last = -1;
  // The entries are collected apart because the needed size is known only after the last key, yet
  // the resize must run before them.
  Actions entries;
  v.ForEachMember([&](const std::string& key, const Cursor& c) {
    int index = -1;
    // At most six digits are taken, so the largest index is 999999 and std::stoi cannot overflow.
    if (!key.empty() && key.size() < 7 && key.find_first_not_of("0123456789") == std::string::npos)
      index = std::stoi(key);
    if (index < 0) c.Fail("expected a table index (0, 1, ...) as the key");
    last = std::max(last, index);
    planValue(pb, id, index, c, r, entries);
  });
  // This form only grows a table. The keys "5" and "2" give last = 5, so a table of three becomes
  // six long and one of ten keeps its length. An empty object leaves last at -1 and changes
  // nothing.
  push(out, v.path(), [=] { return pb->Count(id) > last || pb->SetCount(id, last + 1); });
  for (auto& a : entries) out.push_back(std::move(a));
}

// Old-style value blocks of the standard lights by name: {name, omni index, spot index}.
struct LightAlias {
  // An index of -1 means that kind of light lacks the value, and the name is then unknown for it.
  const char* name;
  int omni, spot;
};
const LightAlias kLightAliases[] = {
    {"color", HostLight::omni_color, HostLight::spot_color},
    {"intensity", HostLight::omni_intensity, HostLight::spot_intensity},
    {"contrast", HostLight::omni_contrast, HostLight::spot_contrast},
    {"diffuseSoften", HostLight::omni_diffsoft, HostLight::spot_diffsoft},
    {"nearAttenStart", HostLight::omni_near_start, HostLight::spot_near_start},
    {"nearAttenEnd", HostLight::omni_near_end, HostLight::spot_near_end},
    {"farAttenStart", HostLight::omni_far_start, HostLight::spot_far_start},
    {"farAttenEnd", HostLight::omni_far_end, HostLight::spot_far_end},
    {"decayRadius", HostLight::omni_decay_radius, HostLight::spot_decay_radius},
    {"shadowColor", HostLight::omni_shadow_color, HostLight::spot_shadow_color},
    {"hotspot", -1, HostLight::spot_hotsize},
    {"falloff", -1, HostLight::spot_fallsize},
    {"aspect", -1, HostLight::spot_aspect},
    {"targetDistance", -1, HostLight::spot_tdist},
};

// Gathers the names it passes along the way, so after a miss names holds every name this light
// accepts. Pass null when no message will need them.
int lightAliasIndex(HostLight* light, const std::string& name, std::vector<std::string>* names) {
  for (const LightAlias& a : kLightAliases) {
    int i = light->IsOmni() ? a.omni : a.spot;
    if (i < 0) continue;
    if (names) names->push_back(a.name);
    if (name == a.name) return i;
  }
  return -1;
}

// On a miss it adds the block's parameter names to names, for the error text of a search that
// fails everywhere. A negative id means not found.
ParamID findInBlock(IParamBlock2* pb, const std::string& name, std::vector<std::string>* names) {
  ParamBlockDesc2* d = pb->GetDesc();
  ParamID id = d->NameToIndex(MSTR::FromUTF8(name).data());
  if (id < 0 && names)
    for (const ParamDef& def : d->paramdefs) names->push_back(def.int_name.ToUTF8());
  return id;
}

// The first block that knows the name wins. pb is set only on success, and id then belongs to that
// block; after a false result neither may be used.
bool findInBlocks(Animatable* a, const std::string& name, IParamBlock2*& pb, ParamID& id,
                  std::vector<std::string>* names) {
  for (int i = 0; i < a->NumParamBlocks(); ++i)
    if (IParamBlock2* b = a->GetParamBlock(i))
      if ((id = findInBlock(b, name, names)) >= 0) {
        pb = b;
        return true;
      }
  return false;
}

// Objects whose blocks count as their owner's: the standard material's shader, the generators and
// output objects of maps (held directly or by a block parameter).
bool isHelper(ReferenceTarget* t) {
  // Materials and maps are left out, so a parameter name never reaches from an owner into its
  // sub-maps or sub-materials; blocks are left out because they are searched as part of their
  // owner.
  if (!t) return false;
  switch (t->SuperClassID()) {
    case PARAMETER_BLOCK_CLASS_ID:
    case PARAMETER_BLOCK2_CLASS_ID:
    case MATERIAL_CLASS_ID:
    case TEXMAP_CLASS_ID:
    case BASENODE_CLASS_ID: return false;
    default: return t->NumParamBlocks() > 0;
  }
}

// The helpers of obj, held directly or by a block parameter.
std::vector<ReferenceTarget*> helpersOf(ReferenceTarget* obj) {
  // Goes one level deep and does not look into tables of references. A helper held both ways
  // appears twice, which changes no result: the lookup stops at the first match and
  // ListNamedParams drops repeated names.
  std::vector<ReferenceTarget*> helpers;
  for (int i = 0; i < obj->NumRefs(); ++i)
    if (isHelper(obj->GetReference(i))) helpers.push_back(obj->GetReference(i));
  for (int i = 0; i < obj->NumParamBlocks(); ++i)
    if (IParamBlock2* b = obj->GetParamBlock(i))
      for (const ParamDef& def : b->GetDesc()->paramdefs)
        if (base_type(def.type) == TYPE_REFTARG && !is_tab(def.type))
          if (ReferenceTarget* t = b->GetReferenceTarget(def.ID); isHelper(t)) helpers.push_back(t);
  return helpers;
}

// Plans a parameter by its name: the object's blocks, then its standard-light value block or
// camera values, then the blocks of its helpers.
void planNamedParam(ReferenceTarget* obj, const std::string& name, const Cursor& v, Resolver& r, Actions& out) {
  // Each failed search adds its candidates to this list, which ends up in the error message.
  std::vector<std::string> names;
  IParamBlock2* pb = nullptr;
  ParamID id = -1;
  if (findInBlocks(obj, name, pb, id, &names)) {
    planParamValue(pb, id, v, r, out);
    return;
  }
  if (auto* light = dynamic_cast<HostLight*>(obj)) {
    int index = lightAliasIndex(light, name, &names);
    if (index >= 0) {
      // From here the value is handled by position, like an old block value given under "blocks".
      planOldValue(light->OldBlock(), index, v, r, out);
      return;
    }
  }
  // A camera that has a block has already been searched through it, so this applies only to
  // cameras without one.
  if (auto* cam = dynamic_cast<HostCamera*>(obj); cam && !cam->Block()) {
    // Cameras of other classes answer their field of view and target distance themselves.
    TimeValue t = r.ValueTime();
    names.insert(names.end(), {"fov", "targetDistance", "orthoProjection"});
    if (name == "fov") {
      // The field of view is written in degrees and handed over in radians: 45 becomes about
      // 0.785.
      float f = v.Float() * kDegToRad;
      out.push_back([=] { cam->SetFOV(t, f); });
      return;
    }
    if (name == "targetDistance") {
      float d = v.Float();
      out.push_back([=] { cam->SetTDist(t, d); });
      return;
    }
    if (name == "orthoProjection") {
      BOOL on = v.Flag();
      out.push_back([=] { cam->SetOrtho(on); });
      return;
    }
  }
  // Helpers come last, so a parameter of the object itself hides one of the same name in its
  // shader or generator.
  for (ReferenceTarget* h : helpersOf(obj))
    if (findInBlocks(h, name, pb, id, &names)) {
      planParamValue(pb, id, v, r, out);
      return;
    }
  std::string list;
  std::set<std::string> seen;
  for (const std::string& n : names) {
    // Several blocks can use one name, which is listed once. The forty-first different name is
    // replaced by an ellipsis.
    if (!seen.insert(n).second) continue;
    if (seen.size() > 40) {
      list += ", ...";
      break;
    }
    list += (list.empty() ? "" : ", ") + n;
  }
  v.Fail("unknown parameter of " + className(obj) +
         (list.empty() ? " (it has no named parameters)" : " (expected one of: " + list + ")"));
}

// Accepts one to six digits, so std::stoi cannot overflow; leading zeros are fine, and "007" means
// 7. On failure index keeps its value.
bool parseIndexKey(const std::string& key, int& index) {
  if (key.empty() || key.size() > 6 || key.find_first_not_of("0123456789") != std::string::npos) return false;
  index = std::stoi(key);
  return true;
}

void planBlocks(ReferenceTarget* obj, const Cursor& blocks, Resolver& r, Actions& out) {
  blocks.ForEachElement([&](size_t, const Cursor& b) {
    b.AllowKeys({"id", "index", "ref", "params"});
    // Counting the keys turns away both an entry that names no block and one that names it twice.
    int given = int(b.Has("id")) + int(b.Has("index")) + int(b.Has("ref"));
    if (given != 1) b.Fail("expected one of the keys \"id\", \"index\" and \"ref\"");
    IParamBlock2* pb = nullptr;
    IParamBlock* old = nullptr;
    if (auto id = b.Find("id")) {
      // The limits are those of a signed 16-bit number, so the cast to BlockID keeps the value.
      pb = obj->GetParamBlockByID(BlockID(id->Integer(-32768, 32767)));
      if (!pb) {
        std::string ids;
        for (int i = 0; i < obj->NumParamBlocks(); ++i)
          if (IParamBlock2* x = obj->GetParamBlock(i)) ids += (ids.empty() ? "" : ", ") + std::to_string(x->ID());
        id->Expected("the id of a block of " + className(obj) +
                     (ids.empty() ? " (it has none)" : " (blocks: " + ids + ")"));
      }
    } else if (auto index = b.Find("index")) {
      pb = obj->GetParamBlock(int(index->Integer(0, 100000)));
      if (!pb) index->Expected("a block index below " + std::to_string(obj->NumParamBlocks()));
    } else {
      Cursor ref = b.Member("ref");
      ReferenceTarget* t = obj->GetReference(int(ref.Integer(0, 100000)));
      // The superclass id tells which of the two block classes this is, and so which cast is
      // right. Exactly one of pb and old is set afterwards.
      if (t && t->SuperClassID() == PARAMETER_BLOCK2_CLASS_ID)
        pb = static_cast<IParamBlock2*>(t);
      else if (t && t->SuperClassID() == PARAMETER_BLOCK_CLASS_ID)
        old = static_cast<IParamBlock*>(t);
      else
        ref.Expected("the reference index of a parameter block");
    }
    b.Member("params").ForEachMember([&](const std::string& key, const Cursor& v) {
      int index = -1;
      if (old) {
        // A number that is too large takes the same route as a name. The light names apply only
        // when this block is the light's own value block, since their indices mean nothing in
        // another one.
        if (!parseIndexKey(key, index) || index >= old->NumParams()) {
          auto* light = dynamic_cast<HostLight*>(obj);
          index = light && old == light->OldBlock() ? lightAliasIndex(light, key, nullptr) : -1;
        }
        if (index < 0) v.Fail("unknown parameter (expected an index below " + std::to_string(old->NumParams()) + ")");
        planOldValue(old, index, v, r, out);
        return;
      }
      std::vector<std::string> names;
      ParamID id = -1;
      if (parseIndexKey(key, index)) {
        // For these blocks a number is a parameter id, not a position, so it must be looked up; in
        // an old block the same key is the position itself.
        if (pb->IDtoIndex(ParamID(index)) >= 0) id = ParamID(index);
      } else {
        id = findInBlock(pb, key, &names);
      }
      if (id < 0) {
        // The message lists ids, not names, and stops after forty.
        std::string list;
        for (int i = 0; i < pb->NumParams() && i < 40; ++i)
          list += (list.empty() ? "" : ", ") + std::to_string(pb->IndextoID(i));
        v.Fail("unknown parameter of block " + std::to_string(pb->ID()) + " (expected a parameter name or id: " + list +
               ")");
      }
      planParamValue(pb, id, v, r, out);
    });
  });
}

void planRefs(ReferenceTarget* obj, const Cursor& refs, Resolver& r, Actions& out) {
  refs.ForEachMember([&](const std::string& key, const Cursor& v) {
    int index = -1;
    if (!parseIndexKey(key, index)) v.Fail("expected a reference index (0, 1, ...) as the key");
    // The object to edit is fetched while planning, whereas the replacement happens when the
    // action runs.
    planRef(
        v, kAnySuper, r, out, [=] { return obj->GetReference(index); },
        [=](ReferenceTarget* t) {
          // A false result becomes the error that push raises with the value's path. Dependents
          // are told only after a successful replacement.
          if (obj->ReplaceReference(index, t) != REF_SUCCEED) return false;
          obj->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
          return true;
        });
  });
}

void planMesh(ReferenceTarget* obj, const Cursor& def, Actions& out) {
  if (dynamic_cast<PrimitiveObject*>(obj)) def.Fail("a primitive builds its mesh from its parameters");
  // The mesh is read completely now, so a bad face fails before the object changes. Sharing it
  // spares a copy of the mesh whenever the action is copied.
  auto mesh = std::make_shared<Mesh>();
  ReadMesh(def, *mesh);
  // The class id is compared before the unchecked cast to TriObject.
  if (obj->SuperClassID() == GEOMOBJECT_CLASS_ID && obj->ClassID() == triObjectClassID) {
    auto* tri = static_cast<TriObject*>(obj);
    out.push_back([=] { tri->SetMesh(*mesh); });
  } else if (auto* geom = dynamic_cast<HostGeomObject*>(obj)) {
    out.push_back([=] { geom->SetMesh(*mesh); });
  } else {
    def.Fail("expected an object with a mesh (an \"Editable Mesh\" or a geometry class of the host)");
  }
}

void planGenerator(ReferenceTarget* obj, const Cursor& def, bool uv, Resolver& r, Actions& out) {
  auto* map = dynamic_cast<HostTexmap*>(obj);
  if (!map) def.Fail("only a generic map takes a generator here (change a bitmap's \"coords\" parameter)");
  def.AllowKeys(ObjectKeysWith({"ref"}));
  // -1 stands for no slot given; the slot is then chosen when the action runs.
  int ref = def.Find("ref") ? int(def.Member("ref").Integer(0, 100000)) : -1;
  ReferenceTarget* gen = nullptr;
  if (MakesObject(def)) {
    // "ref" is passed on as an extra key, since BuildObject checks the keys of the same definition
    // again.
    gen = BuildObject(def, {uv ? UVGEN_CLASS_ID : XYZGEN_CLASS_ID}, r, {"ref"});
  } else {
    gen = uv ? static_cast<ReferenceTarget*>(GetNewDefaultUVGen()) : GetNewDefaultXYZGen();
    r.Hold(gen);
    // The default generator is new and not yet attached, so its edits can run at once in a list of
    // their own instead of waiting in the map's.
    Actions own;
    PlanObject(gen, def, r, own);
    RunActions(own);
  }
  out.push_back([=] {
    // NumRefs is asked for at run time, so references added by earlier actions count. A map with
    // three references gets the generator in slot 3, just past its last one.
    int slot = ref >= 0 ? ref : map->NumRefs();
    if (uv)
      map->SetUVGen(static_cast<UVGen*>(gen), slot);
    else
      map->SetXYZGen(static_cast<XYZGen*>(gen), slot);
    map->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  });
}

}  // namespace

// Lets a caller that already holds the block and the id use the same reading and checks. The
// parameter itself changes only when out is run.
void PlanParam(IParamBlock2* pb, ParamID id, const Cursor& v, Resolver& r, Actions& out) {
  planParamValue(pb, id, v, r, out);
}

namespace {

std::string listText(std::initializer_list<float> values) {
  std::string s = "[";
  // The text is longer than one character once an element has been added, which is how the
  // separator is left out before the first: [1, 0.5, 0].
  for (float v : values) s += (s.size() > 1 ? ", " : "") + numberText(v);
  return s + "]";
}

std::string objectText(ReferenceTarget* t) { return t ? className(t) : "null"; }

// A parameter's value at time 0 as a scene file would give it (angles in degrees).
std::string blockValueText(IParamBlock2* pb, const ParamDef& def) {
  const int base = base_type(def.type);
  // Tables give only their length, so this test precedes the switch, whose getters ask for a
  // single value.
  if (is_tab(def.type)) return "[] (" + std::to_string(pb->Count(def.ID)) + " entries)";
  switch (base) {
    case TYPE_BOOL: return pb->GetInt(def.ID) ? "true" : "false";
    // Reverses the conversion made on setting, so the number shown can be written back in a scene
    // file.
    case TYPE_ANGLE: return numberText(pb->GetFloat(def.ID) / kDegToRad);
    case TYPE_FLOAT:
    case TYPE_WORLD:
    case TYPE_PCNT_FRAC:
    case TYPE_COLOR_CHANNEL: return numberText(pb->GetFloat(def.ID));
    case TYPE_RGBA: {
      const Color c = pb->GetColor(def.ID);
      return listText({c.r, c.g, c.b});
    }
    case TYPE_FRGBA: {
      const AColor c = pb->GetAColor(def.ID);
      return listText({c.r, c.g, c.b, c.a});
    }
    case TYPE_POINT3: {
      const Point3 p = pb->GetPoint3(def.ID);
      return listText({p.x, p.y, p.z});
    }
    case TYPE_POINT4: {
      const Point4 p = pb->GetPoint4(def.ID);
      return listText({p.x, p.y, p.z, p.w});
    }
    case TYPE_POINT2: {
      const Point2 p = pb->GetPoint2(def.ID);
      return listText({p.x, p.y});
    }
    case TYPE_STRING:
    case TYPE_FILENAME: {
      const MCHAR* text = pb->GetStr(def.ID);
      // A null text is shown as an empty pair of quotes.
      return "\"" + (text ? MSTR(text).ToUTF8() : std::string()) + "\"";
    }
    case TYPE_MTL: return objectText(pb->GetMtl(def.ID));
    case TYPE_TEXMAP: return objectText(pb->GetTexmap(def.ID));
    case TYPE_INODE: return pb->GetINode(def.ID) ? "a node" : "null";
    case TYPE_REFTARG: return objectText(pb->GetReferenceTarget(def.ID));
    case TYPE_MATRIX3: return "identity";
    default:
      if (isIntegralType(base)) return std::to_string(pb->GetInt(def.ID));
      // An empty text means the type has no form to show.
      return "";
  }
}

std::string oldValueText(IParamBlock* pb, int index) {
  // GetValue takes a validity interval that it can narrow. It has to be supplied, though its
  // result is not used here.
  Interval valid = FOREVER;
  switch (pb->GetParameterType(index)) {
    case TYPE_RGBA: {
      Color c;
      pb->GetValue(index, 0, c, valid);
      return listText({c.r, c.g, c.b});
    }
    case TYPE_POINT3: {
      Point3 p;
      pb->GetValue(index, 0, p, valid);
      return listText({p.x, p.y, p.z});
    }
    case TYPE_INT:
    case TYPE_BOOL: {
      int v = 0;
      pb->GetValue(index, 0, v, valid);
      // A bool appears as 0 or 1, which Flag also accepts when read back.
      return std::to_string(v);
    }
    default: {
      float v = 0;
      pb->GetValue(index, 0, v, valid);
      return numberText(v);
    }
  }
}

void addBlocks(Animatable* a, std::vector<NamedParamInfo>& out, std::set<std::string>& seen) {
  for (int i = 0; i < a->NumParamBlocks(); ++i)
    if (IParamBlock2* b = a->GetParamBlock(i))
      for (const ParamDef& def : b->GetDesc()->paramdefs) {
        std::string name = def.int_name.ToUTF8();
        // A name already seen is hidden by an earlier block, so setting it would change that one;
        // listing it again would show a value the name does not reach.
        if (name.empty() || !seen.insert(name).second) continue;
        std::string type = ParamTypeName(base_type(def.type));
        if (is_tab(def.type)) type = "table of " + type;
        out.push_back({name, type, blockValueText(b, def)});
      }
}

}  // namespace

std::vector<NamedParamInfo> ListNamedParams(ReferenceTarget* obj) {
  std::vector<NamedParamInfo> out;
  std::set<std::string> seen;
  if (!obj) return out;
  // The order in which a name is looked for: the first place that has it is the one set.
  addBlocks(obj, out, seen);
  if (auto* light = dynamic_cast<HostLight*>(obj)) {
    for (const LightAlias& a : kLightAliases) {
      const int index = light->IsOmni() ? a.omni : a.spot;
      // The index is tested first, so a name this light lacks is not marked as seen and can still
      // be listed from a helper.
      if (index < 0 || !seen.insert(a.name).second) continue;
      IParamBlock* old = light->OldBlock();
      // A light without a value block still lists its names, as "float" and with an empty value.
      const int type = old ? old->GetParameterType(index) : -1;
      out.push_back({a.name,
                     type == TYPE_RGBA  ? "rgba"
                     : type == TYPE_INT ? "int"
                                        : "float",
                     old ? oldValueText(old, index) : ""});
    }
  }
  // This condition and its place after the lights must match planNamedParam, or the list would
  // offer names that cannot be set.
  if (auto* cam = dynamic_cast<HostCamera*>(obj); cam && !cam->Block()) {
    if (seen.insert("fov").second) out.push_back({"fov", "angle", numberText(cam->GetFOV(0) / kDegToRad)});
    if (seen.insert("targetDistance").second) out.push_back({"targetDistance", "world", numberText(cam->GetTDist(0))});
    if (seen.insert("orthoProjection").second)
      out.push_back({"orthoProjection", "bool", cam->IsOrtho() ? "true" : "false"});
  }
  for (ReferenceTarget* h : helpersOf(obj)) addBlocks(h, out, seen);
  return out;
}

// Actions are queued in the order of the sections below, not of the file, so when "params" and
// "blocks" set the same parameter the value from "blocks" stays. The caller must have checked the
// keys, and must run out for anything to change.
void PlanObject(ReferenceTarget* obj, const Cursor& def, Resolver& r, Actions& out) {
  if (auto name = def.Find("name")) {
    auto s = std::make_shared<MSTR>(MSTR::FromUTF8(name->String()));
    SClass_ID sid = obj->SuperClassID();
    // The superclass id justifies the unchecked casts in these branches; any other kind of object
    // refuses a name.
    if (sid == MATERIAL_CLASS_ID || sid == TEXMAP_CLASS_ID) {
      auto* m = static_cast<MtlBase*>(obj);
      out.push_back([=] { m->SetName(*s); });
    } else if (sid == RENDER_ELEMENT_CLASS_ID) {
      auto* e = static_cast<IRenderElement*>(obj);
      out.push_back([=] { e->SetElementName(s->data()); });
    } else if (sid == ATMOSPHERIC_CLASS_ID) {
      auto* a = static_cast<Atmospheric*>(obj);
      out.push_back([=] { a->name = *s; });
    } else {
      name->Fail("unexpected key (only materials, maps, render elements and atmospherics have names here)");
    }
  }
  if (auto params = def.Find("params"))
    params->ForEachMember([&](const std::string& key, const Cursor& v) { planNamedParam(obj, key, v, r, out); });
  if (auto blocks = def.Find("blocks")) planBlocks(obj, *blocks, r, out);
  if (auto refs = def.Find("refs")) planRefs(obj, *refs, r, out);
  if (auto mesh = def.Find("mesh")) planMesh(obj, *mesh, out);
  if (auto uv = def.Find("uvGen")) planGenerator(obj, *uv, true, r, out);
  if (auto xyz = def.Find("xyzGen")) planGenerator(obj, *xyz, false, r, out);
}

// Only makes the object, leaving its values at their defaults. base is the object itself and top
// is what the scene should use; they differ only when there are modifiers.
BuiltObject CreateFromDef(const Cursor& def, const std::vector<SClass_ID>& allowed, Resolver& r) {
  ClassRef cls = ReadClass(def, allowed, r.Classes());
  BuiltObject b;
  b.base = b.top = CreateObject(cls, def);
  // The object is handed to the resolver before the modifier checks, which may throw.
  r.Hold(b.base);
  if (auto mods = def.Find("modifiers")) {
    mods->RequireArray("an array of modifier definitions");
    bool isObject = false;
    for (SClass_ID s : kNodeObjectSupers) isObject = isObject || s == cls.sid;
    if (!isObject) mods->Fail("unexpected key (only geometry, shapes, helpers, cameras and lights take modifiers)");
    // The wrapper is made whenever the key is present, even for an empty list. FinishObject
    // depends on that.
    b.top = CreateDerivedObject(static_cast<Object*>(b.base));
    r.Hold(b.top);
  }
  return b;
}

// Needs the result of CreateFromDef for the same definition. The object's own values are applied
// before any modifier is built.
void FinishObject(const BuiltObject& obj, const Cursor& def, Resolver& r) {
  Actions own;
  PlanObject(obj.base, def, r, own);
  RunActions(own);
  auto mods = def.Find("modifiers");
  if (!mods) return;
  // The cast holds because CreateFromDef made a derived object whenever "modifiers" was present.
  auto* derived = static_cast<IDerivedObject*>(obj.top);
  // The first modifier of the list is the top of the stack; AddModifier puts each on top.
  for (size_t i = mods->Size(); i-- > 0;) {
    Cursor m = mods->At(i);
    ReferenceTarget* mod = BuildObject(m, {OSM_CLASS_ID, WSM_CLASS_ID}, r, {"enabled"});
    auto* modifier = static_cast<Modifier*>(mod);
    // A modifier is on unless "enabled" is false. It is switched off before it joins the stack.
    if (auto en = m.Find("enabled"); en && !en->Bool()) modifier->DisableMod();
    derived->AddModifier(modifier);
  }
}

ReferenceTarget* BuildObject(const Cursor& def, const std::vector<SClass_ID>& allowed, Resolver& r,
                             std::initializer_list<const char*> extra) {
  // Keys are checked before anything is made, so a misspelt key creates no object. The extra keys
  // are merely allowed here; reading them is up to the caller.
  def.AllowKeys(ObjectKeysWith(extra));
  BuiltObject b = CreateFromDef(def, allowed, r);
  FinishObject(b, def, r);
  // Callers get the wrapped object when there are modifiers, not the bare one.
  return b.top;
}

void ReadMesh(const Cursor& def, Mesh& mesh) {
  def.AllowKeys({"verts", "faces", "materialIds", "smoothingGroups", "maps"});
  Cursor verts = def.Member("verts");
  verts.RequireArray("an array of vertices [x, y, z]");
  Cursor faces = def.Member("faces");
  faces.RequireArray("an array of faces [a, b, c]");
  int nv = int(verts.Size()), nf = int(faces.Size());
  // The arrays are sized first because the loops below write straight into them.
  mesh.setNumVerts(nv);
  mesh.setNumFaces(nf);
  for (int i = 0; i < nv; ++i) mesh.verts[i] = verts.At(size_t(i)).ReadPoint3();
  auto readTri = [](const Cursor& c, int count, DWORD out[3]) {
    if (!c.IsArray() || c.Size() != 3) c.Expected("a face [a, b, c]");
    // Without vertices the limits below would be 0 to -1, a range no number fits, so this case
    // gets its own message.
    if (count <= 0) c.Fail("expected no faces (there are no vertices to index)");
    // With eight vertices the indices 0 to 7 pass and 8 fails at its own path.
    for (size_t k = 0; k < 3; ++k) out[k] = DWORD(c.At(k).Integer(0, count - 1));
  };
  for (int f = 0; f < nf; ++f) {
    DWORD v[3];
    readTri(faces.At(size_t(f)), nv, v);
    mesh.faces[f].setVerts(int(v[0]), int(v[1]), int(v[2]));
    mesh.faces[f].setEdgeVisFlags(1, 1, 1);
    // Group 1 is the default for every face; "smoothingGroups" further down replaces it.
    mesh.faces[f].setSmGroup(1);
  }
  // An absent key keeps the defaults set above. A present one must have exactly one entry per
  // face, so a short list is refused and not partly applied.
  auto perFace = [&](const char* key, auto set) {
    auto c = def.Find(key);
    if (!c) return;
    if (!c->IsArray() || int(c->Size()) != nf)
      c->Expected("an array of " + std::to_string(nf) + " integers (one per face)");
    for (int f = 0; f < nf; ++f) set(f, c->At(size_t(f)));
  };
  perFace("materialIds", [&](int f, const Cursor& c) { mesh.faces[f].setMatID(MtlID(c.Integer(0, 65535))); });
  perFace("smoothingGroups",
          [&](int f, const Cursor& c) { mesh.faces[f].setSmGroup(DWORD(c.Integer(0, 0xFFFFFFFFll))); });
  if (auto maps = def.Find("maps")) {
    maps->ForEachElement([&](size_t, const Cursor& m) {
      m.AllowKeys({"channel", "verts", "faces"});
      int ch = int(m.Member("channel").Integer(0, MAX_MESHMAPS - 1));
      Cursor mv = m.Member("verts");
      mv.RequireArray("an array of map vertices [u, v] or [u, v, w]");
      Cursor mf = m.Member("faces");
      if (!mf.IsArray() || int(mf.Size()) != nf) mf.Expected("an array of " + std::to_string(nf) + " map faces");
      // Channels are only added, never dropped, and TRUE keeps the data of those already read, so
      // entries can come in any order: channel 3 before channel 1 works.
      if (ch >= mesh.getNumMaps()) mesh.setNumMaps(ch + 1, TRUE);
      mesh.setMapSupport(ch, TRUE);
      int n = int(mv.Size());
      mesh.setNumMapVerts(ch, n);
      // The pointer is fetched after the count is set, since resizing can move the array.
      UVVert* uv = mesh.mapVerts(ch);
      for (int i = 0; i < n; ++i) {
        Cursor p = mv.At(size_t(i));
        if (p.IsArray() && p.Size() == 2) {
          Point2 q = p.ReadPoint2();
          // Two numbers are a flat coordinate, so the third component becomes 0.
          uv[i] = Point3(q.x, q.y, 0.0f);
        } else {
          uv[i] = p.ReadPoint3();
        }
      }
      TVFace* tf = mesh.mapFaces(ch);
      for (int f = 0; f < nf; ++f) {
        DWORD t[3];
        // Map faces index this channel's own vertices, so the limit is n and not the mesh's vertex
        // count.
        readTri(mf.At(size_t(f)), n, t);
        tf[f].setTVerts(int(t[0]), int(t[1]), int(t[2]));
      }
    });
  }
}

}  // namespace scenedesc
