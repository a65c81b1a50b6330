// Parameter blocks: IParamBlock2 over a ParamBlockDesc2 that is plain data (block id, parameter ids,
// types, defaults, ranges, accessors). Values are per parameter id and table index; a value is
// constant (valid FOREVER) or animated by a controller with keys. Reference-valued parameters
// (materials, maps, nodes, targets) and controllers are references of the block.
#pragma once

#include <map>
#include <vector>

#include "platform/maxsdk/control.h"
#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/interval.h"
#include "platform/maxsdk/reference.h"
#include "platform/maxsdk/tab.h"

class Mtl;
class Texmap;
class INode;
class PBBitmap;
class ClassDesc2;
class IParamBlock2;

// Parameter types (codes as the host numbers them).
enum ParamType2 {
  TYPE_FLOAT = 0,
  TYPE_INT = 1,
  TYPE_RGBA = 2,
  TYPE_POINT3 = 3,
  TYPE_BOOL = 4,
  TYPE_ANGLE = 5,
  TYPE_PCNT_FRAC = 6,
  TYPE_WORLD = 7,
  TYPE_STRING = 8,
  TYPE_FILENAME = 9,
  TYPE_HSV = 10,
  TYPE_COLOR_CHANNEL = 11,
  TYPE_TIMEVALUE = 12,
  TYPE_RADIOBTN_INDEX = 13,
  TYPE_MTL = 14,
  TYPE_TEXMAP = 15,
  TYPE_BITMAP = 16,
  TYPE_INODE = 17,
  TYPE_REFTARG = 18,
  TYPE_INDEX = 19,
  TYPE_MATRIX3 = 20,
  TYPE_PBLOCK2 = 21,
  TYPE_POINT4 = 22,
  TYPE_FRGBA = 23,
  TYPE_ENUM = 24,
  TYPE_VOID = 25,
  TYPE_INTERVAL = 26,
  TYPE_ANGAXIS = 27,
  TYPE_QUAT = 28,
  TYPE_RAY = 29,
  TYPE_POINT2 = 30,
  TYPE_BITARRAY = 31,
  TYPE_CLASS = 32,
  TYPE_MESH = 33,
  TYPE_OBJECT = 34,
  TYPE_CONTROL = 35,
  TYPE_POINT = 36,
  TYPE_TSTR = 37,
  TYPE_TAB = 0x0800,
  TYPE_BY_REF = 0x1000,
  TYPE_BY_VAL = 0x2000,
  TYPE_BY_PTR = 0x4000,
  TYPE_FLOAT_TAB = TYPE_FLOAT + TYPE_TAB,
  TYPE_INT_TAB = TYPE_INT + TYPE_TAB,
  TYPE_RGBA_TAB = TYPE_RGBA + TYPE_TAB,
  TYPE_POINT3_TAB = TYPE_POINT3 + TYPE_TAB,
  TYPE_BOOL_TAB = TYPE_BOOL + TYPE_TAB,
  TYPE_ANGLE_TAB = TYPE_ANGLE + TYPE_TAB,
  TYPE_PCNT_FRAC_TAB = TYPE_PCNT_FRAC + TYPE_TAB,
  TYPE_WORLD_TAB = TYPE_WORLD + TYPE_TAB,
  TYPE_STRING_TAB = TYPE_STRING + TYPE_TAB,
  TYPE_FILENAME_TAB = TYPE_FILENAME + TYPE_TAB,
  TYPE_TIMEVALUE_TAB = TYPE_TIMEVALUE + TYPE_TAB,
  TYPE_MTL_TAB = TYPE_MTL + TYPE_TAB,
  TYPE_TEXMAP_TAB = TYPE_TEXMAP + TYPE_TAB,
  TYPE_BITMAP_TAB = TYPE_BITMAP + TYPE_TAB,
  TYPE_INODE_TAB = TYPE_INODE + TYPE_TAB,
  TYPE_REFTARG_TAB = TYPE_REFTARG + TYPE_TAB,
  TYPE_INDEX_TAB = TYPE_INDEX + TYPE_TAB,
  TYPE_MATRIX3_TAB = TYPE_MATRIX3 + TYPE_TAB,
  TYPE_POINT4_TAB = TYPE_POINT4 + TYPE_TAB,
  TYPE_FRGBA_TAB = TYPE_FRGBA + TYPE_TAB,
  TYPE_POINT2_TAB = TYPE_POINT2 + TYPE_TAB,
  TYPE_RGBA_BV = TYPE_RGBA + TYPE_BY_VAL,
  TYPE_POINT3_BV = TYPE_POINT3 + TYPE_BY_VAL,
  TYPE_POINT4_BV = TYPE_POINT4 + TYPE_BY_VAL,
  TYPE_FRGBA_BV = TYPE_FRGBA + TYPE_BY_VAL,
  TYPE_POINT2_BV = TYPE_POINT2 + TYPE_BY_VAL,
  TYPE_INT_TAB_BV = TYPE_INT_TAB + TYPE_BY_VAL,
  TYPE_BOOL_TAB_BV = TYPE_BOOL_TAB + TYPE_BY_VAL,
  TYPE_FLOAT_TAB_BV = TYPE_FLOAT_TAB + TYPE_BY_VAL,
};
inline bool is_tab(int type) { return (type & TYPE_TAB) != 0; }
inline int base_type(int type) { return type & 0x7FF; }

// Block description flags.
#define P_CLASS_PARAMS 0x0001
#define P_AUTO_CONSTRUCT 0x0002
#define P_AUTO_UI 0x0004
#define P_USE_PARAMS 0x0008
#define P_INCLUDE_PARAMS 0x0010
#define P_MULTIMAP 0x0020
#define P_CALLSETS_ON_LOAD 0x0040
#define P_HASCATEGORY 0x0080
#define P_TEMPLATE_UI 0x0100
#define P_SCRIPTED_CLASS 0x0200
#define P_TRANSIENT_BLOCK 0x0400
#define P_VERSION 0x1000

// Parameter flags.
#define P_ANIMATABLE 0x0001
#define P_TRANSIENT 0x0002
#define P_NO_INIT 0x0004
#define P_COMPUTED_NAME 0x0008
#define P_INVISIBLE 0x0010
#define P_RESET_DEFAULT 0x0020
#define P_SUBANIM 0x0040
#define P_NO_REF 0x0100
#define P_OWNERS_REF 0x0200
#define P_SUBTEX 0x0800
#define P_VARIABLE_SIZE 0x1000
#define P_NO_AUTO_LABELS 0x2000
#define P_SHORT_LABELS 0x4000
#define P_READ_ONLY 0x8000

// One parameter value as accessors see it.
struct PB2Value {
  union {
    int i;
    float f;
    Point3* p;
    Point4* p4;
    Point2* p2;
    Matrix3* m;
    const MCHAR* s;
    PBBitmap* bm;
    ReferenceTarget* r;
  };
  BYTE flags = 0;
  PB2Value() : p(nullptr) {}
};

// Accessors turn a parameter into a view of others (Get) or redirect writes (Set).
class PBAccessor : public MaxHeapOperators {
 public:
  virtual ~PBAccessor() = default;
  virtual void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t, Interval& valid) {
    (void)v, (void)owner, (void)id, (void)tabIndex, (void)t, (void)valid;
  }
  virtual void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) {
    (void)v, (void)owner, (void)id, (void)tabIndex, (void)t;
  }
};

// User-interface controls of a parameter (kept as data; the stand-in shows none).
enum ControlType2 {
  TYPE_NONE_UI = 0,
  TYPE_SPINNER,
  TYPE_RADIO,
  TYPE_SINGLECHEKBOX,
  TYPE_MULTICHEKBOX,
  TYPE_COLORSWATCH,
  TYPE_EDITBOX,
  TYPE_CHECKBUTTON,
  TYPE_PICKNODEBUTTON,
  TYPE_TEXMAPBUTTON,
  TYPE_MTLBUTTON,
  TYPE_BITMAPBUTTON,
  TYPE_INTLISTBOX,
  TYPE_COMBOBOX,
  TYPE_SLIDER
};
enum EditSpinnerType {
  EDITTYPE_FLOAT = 0,
  EDITTYPE_INT,
  EDITTYPE_UNIVERSE,
  EDITTYPE_POS_FLOAT,
  EDITTYPE_POS_INT,
  EDITTYPE_POS_UNIVERSE,
  EDITTYPE_TIME
};

// Default or range value of a parameter.
struct ParamDefValue {
  int i = 0;
  float f[4] = {0, 0, 0, 0};
  MSTR s;
  bool hasString = false;
};

// One parameter of a block description.
class ParamDef : public MaxHeapOperators {
 public:
  ParamID ID = -1;
  MSTR int_name;
  ParamType2 type = TYPE_FLOAT;
  int flags = 0;
  StringResID local_name = 0;
  ParamDefValue def, range_low, range_high;
  bool hasRange = false;
  PBAccessor* accessor = nullptr;
  int tab_size = 0;  // initial count of a table
  int rollout = 0;
  ControlType2 ui = TYPE_NONE_UI;
  EditSpinnerType editType = EDITTYPE_FLOAT;
  std::vector<int> ctrlIDs;
  float scale = 0.0f;
  std::vector<int> items;  // combo box item string ids
  int tooltip = 0;

  // Fluent set-up.
  ParamDef& Default(int v) {
    def.i = v;
    def.f[0] = float(v);
    return *this;
  }
  ParamDef& Default(float v) {
    def.f[0] = v;
    def.i = int(v);
    return *this;
  }
  ParamDef& Default(double v) { return Default(float(v)); }
  ParamDef& Default(const Point3& v) {
    def.f[0] = v.x;
    def.f[1] = v.y;
    def.f[2] = v.z;
    return *this;
  }
  ParamDef& Default(const Color& v) {
    def.f[0] = v.r;
    def.f[1] = v.g;
    def.f[2] = v.b;
    def.f[3] = 1;
    return *this;
  }
  ParamDef& Default(const AColor& v) {
    def.f[0] = v.r;
    def.f[1] = v.g;
    def.f[2] = v.b;
    def.f[3] = v.a;
    return *this;
  }
  ParamDef& Default(const Point4& v) {
    def.f[0] = v.x;
    def.f[1] = v.y;
    def.f[2] = v.z;
    def.f[3] = v.w;
    return *this;
  }
  ParamDef& Default(const MCHAR* s) {
    def.s = MSTR(s);
    def.hasString = s != nullptr;
    return *this;
  }
  ParamDef& Range(float lo, float hi);
  ParamDef& Range(int lo, int hi);
  ParamDef& Accessor(PBAccessor* a) {
    accessor = a;
    return *this;
  }
  ParamDef& TabSize(int n) {
    tab_size = n;
    return *this;
  }
  ParamDef& Ui(ControlType2 type, std::vector<int> ids = {}, EditSpinnerType e = EDITTYPE_FLOAT, float s = 0) {
    ui = type;
    ctrlIDs = std::move(ids);
    editType = e;
    scale = s;
    return *this;
  }
  ParamDef& Items(std::vector<int> stringIds) {
    items = std::move(stringIds);
    return *this;
  }
  ParamDef& Tooltip(int stringId) {
    tooltip = stringId;
    return *this;
  }
  ParamDef& Rollout(int r) {
    rollout = r;
    return *this;
  }
};

struct ParamRolloutDef {
  int id = 0;
  int dialogID = 0;
  StringResID title = 0;
  int flags = 0;
};

// A block description. Descriptions made for a class descriptor are listed for it, so that the
// host can build the automatic blocks of a new instance (MakeAutoParamBlocksFor).
class ParamBlockDesc2 : public MaxHeapOperators {
 public:
  ParamBlockDesc2(BlockID id, const MCHAR* intName, StringResID localName, ClassDesc2* cd, USHORT flags, int refNo = 0);
  ~ParamBlockDesc2();
  ParamBlockDesc2(const ParamBlockDesc2&) = delete;
  ParamBlockDesc2& operator=(const ParamBlockDesc2&) = delete;

  ParamDef& AddParam(ParamID id, const MCHAR* intName, ParamType2 type, int flags = 0, StringResID localName = 0);
  ParamBlockDesc2& AddRollout(int id, int dialogID, StringResID title, int flags = 0);
  int Count() const { return int(paramdefs.size()); }
  int IDtoIndex(ParamID id) const;
  ParamID IndextoID(int i) const { return i >= 0 && i < Count() ? paramdefs[size_t(i)].ID : ParamID(-1); }
  ParamDef* GetParamDefByID(ParamID id);
  ParamDef& GetParamDef(int index) { return paramdefs[size_t(index)]; }
  ParamID NameToIndex(const MCHAR* name) const;  // id by internal name, or -1

  BlockID ID;
  MSTR int_name;
  StringResID local_name;
  ClassDesc2* cd;
  USHORT flags;
  int ref_no;
  std::vector<ParamDef> paramdefs;
  std::vector<ParamRolloutDef> rollouts;

 private:
  // Index of each id AddParam gave (-1: none), so that reads by id need no scan; an entry is
  // checked against paramdefs before use, as the list is open to edits.
  std::vector<int> indexById_;
};

// Descriptions registered for a class descriptor, in the order they were made.
std::vector<ParamBlockDesc2*> ParamBlockDescsOf(ClassDesc2* cd);
// Builds the automatic blocks (P_AUTO_CONSTRUCT) of cd's descriptions and puts each into owner's
// reference slot ref_no. The class descriptor's MakeAutoParamBlocks calls this.
void MakeAutoParamBlocksFor(ClassDesc2* cd, ReferenceMaker* owner);
// A new block with every parameter at its default.
IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner);

class IParamBlock2 : public ReferenceTarget {
 public:
  IParamBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner);
  ~IParamBlock2() override;

  void GetClassName(MSTR& s) override { s = u"ParamBlock2"; }
  SClass_ID SuperClassID() override { return PARAMETER_BLOCK2_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(PARAMETER_BLOCK2_CLASS_ID, 0); }
  int NumRefs() override { return int(slots.size()); }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                             RefMessage message) override;
  RefTargetHandle Clone(RemapDir& remap) override;
  BOOL IsAnimated() override;
  // The numeric and text values, one chunk per parameter (tables with their count). Values
  // held as references (maps, materials, nodes, controllers) are saved by the host as the
  // block's references and are not part of these chunks. Load takes the chunks of parameters
  // the description has and skips the others; a damaged chunk ends it with IO_ERROR.
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;

  BlockID ID() const { return desc->ID; }
  ParamBlockDesc2* GetDesc() { return desc; }
  ReferenceMaker* GetOwner() { return owner; }
  void SetOwner(ReferenceMaker* o) { owner = o; }
  int NumParams() const { return desc->Count(); }
  int IDtoIndex(ParamID id) const { return desc->IDtoIndex(id); }
  ParamID IndextoID(int i) const { return desc->IndextoID(i); }
  ParamType2 GetParameterType(ParamID id) const;
  ParamID LastNotifyParamID() const { return lastNotifyID; }
  ParamID LastNotifyParamID(int& tabIndex) const {
    tabIndex = lastNotifyTab;
    return lastNotifyID;
  }

  // Reads: FALSE when the id is absent, the table index is out of range or the type does not
  // convert; valid is narrowed by an animated value. Accessors run on every read.
  BOOL GetValue(ParamID id, TimeValue t, float& v, Interval& valid, int tabIndex = 0);
  BOOL GetValue(ParamID id, TimeValue t, int& v, Interval& valid, int tabIndex = 0);
  BOOL GetValue(ParamID id, TimeValue t, Color& v, Interval& valid, int tabIndex = 0);
  BOOL GetValue(ParamID id, TimeValue t, AColor& v, Interval& valid, int tabIndex = 0);
  BOOL GetValue(ParamID id, TimeValue t, Point3& v, Interval& valid, int tabIndex = 0);
  BOOL GetValue(ParamID id, TimeValue t, Point4& v, Interval& valid, int tabIndex = 0);
  BOOL GetValue(ParamID id, TimeValue t, Point2& v, Interval& valid, int tabIndex = 0);
  BOOL GetValue(ParamID id, TimeValue t, Matrix3& v, Interval& valid, int tabIndex = 0);
  BOOL GetValue(ParamID id, TimeValue t, const MCHAR*& v, Interval& valid, int tabIndex = 0);
  BOOL GetValue(ParamID id, TimeValue t, Mtl*& v, Interval& valid, int tabIndex = 0);
  BOOL GetValue(ParamID id, TimeValue t, Texmap*& v, Interval& valid, int tabIndex = 0);
  BOOL GetValue(ParamID id, TimeValue t, INode*& v, Interval& valid, int tabIndex = 0);
  BOOL GetValue(ParamID id, TimeValue t, ReferenceTarget*& v, Interval& valid, int tabIndex = 0);
  BOOL GetValue(ParamID id, TimeValue t, PBBitmap*& v, Interval& valid, int tabIndex = 0);

  // Typed reads: 0 / null when the value cannot be read.
  int GetInt(ParamID id, TimeValue t = 0, int tabIndex = 0);
  float GetFloat(ParamID id, TimeValue t = 0, int tabIndex = 0);
  Color GetColor(ParamID id, TimeValue t = 0, int tabIndex = 0);
  AColor GetAColor(ParamID id, TimeValue t = 0, int tabIndex = 0);
  Point3 GetPoint3(ParamID id, TimeValue t = 0, int tabIndex = 0);
  Point4 GetPoint4(ParamID id, TimeValue t = 0, int tabIndex = 0);
  Point2 GetPoint2(ParamID id, TimeValue t = 0, int tabIndex = 0);
  Matrix3 GetMatrix3(ParamID id, TimeValue t = 0, int tabIndex = 0);
  // Null when the parameter holds no string (absent differs from empty).
  const MCHAR* GetStr(ParamID id, TimeValue t = 0, int tabIndex = 0);
  Mtl* GetMtl(ParamID id, TimeValue t = 0, int tabIndex = 0);
  Texmap* GetTexmap(ParamID id, TimeValue t = 0, int tabIndex = 0);
  INode* GetINode(ParamID id, TimeValue t = 0, int tabIndex = 0);
  ReferenceTarget* GetReferenceTarget(ParamID id, TimeValue t = 0, int tabIndex = 0);
  PBBitmap* GetBitmap(ParamID id, TimeValue t = 0, int tabIndex = 0);

  // Writes: a key at t when the value is animated, else the constant; REFMSG_CHANGE follows and
  // LastNotifyParamID names the parameter.
  BOOL SetValue(ParamID id, TimeValue t, float v, int tabIndex = 0);
  BOOL SetValue(ParamID id, TimeValue t, double v, int tabIndex = 0) { return SetValue(id, t, float(v), tabIndex); }
  BOOL SetValue(ParamID id, TimeValue t, int v, int tabIndex = 0);
  BOOL SetValue(ParamID id, TimeValue t, const Color& v, int tabIndex = 0);
  BOOL SetValue(ParamID id, TimeValue t, const AColor& v, int tabIndex = 0);
  BOOL SetValue(ParamID id, TimeValue t, const Point3& v, int tabIndex = 0);
  BOOL SetValue(ParamID id, TimeValue t, const Point4& v, int tabIndex = 0);
  BOOL SetValue(ParamID id, TimeValue t, const Point2& v, int tabIndex = 0);
  BOOL SetValue(ParamID id, TimeValue t, const Matrix3& v, int tabIndex = 0);
  BOOL SetValue(ParamID id, TimeValue t, const MCHAR* v, int tabIndex = 0);  // null: no string
  BOOL SetValue(ParamID id, TimeValue t, Mtl* v, int tabIndex = 0);
  BOOL SetValue(ParamID id, TimeValue t, Texmap* v, int tabIndex = 0);
  BOOL SetValue(ParamID id, TimeValue t, INode* v, int tabIndex = 0);
  BOOL SetValue(ParamID id, TimeValue t, ReferenceTarget* v, int tabIndex = 0);
  BOOL SetValue(ParamID id, TimeValue t, PBBitmap* v, int tabIndex = 0);

  // Tables.
  int Count(ParamID id) const;
  BOOL SetCount(ParamID id, int n);
  BOOL Delete(ParamID id, int start, int num);
  BOOL Resize(ParamID id, int n) { return SetCount(id, n); }
  // Appends num values (ints, floats, strings, targets... by the parameter's type; null appends defaults).
  int Append(ParamID id, int num, const void* values = nullptr);

  // Animation: the controller of an animated value, or null for a constant.
  Control* GetController(ParamID id, int tabIndex = 0);
  // Makes the value animated (its controller starts from the current value) and returns it.
  Control* MakeAnimated(ParamID id, int tabIndex = 0);
  BOOL SetController(ParamID id, int tabIndex, Control* c);
  // Keys of numeric values (the value becomes animated).
  BOOL SetKey(ParamID id, TimeValue t, float v, int tabIndex = 0);
  BOOL SetKey(ParamID id, TimeValue t, const Color& v, int tabIndex = 0);
  BOOL SetKey(ParamID id, TimeValue t, const AColor& v, int tabIndex = 0);
  BOOL SetKey(ParamID id, TimeValue t, const Point3& v, int tabIndex = 0);
  // The validity of the whole block at t (the intersection over its animated values).
  void GetValidity(TimeValue t, Interval& valid);

  // Failure injection: reads of id (or of every parameter with -1) throw a host exception.
  void SetThrowOnRead(ParamID id, bool on = true);
  int ReadCount(ParamID id) const;  // reads so far, for tests

 private:
  struct Value {
    int i = 0;
    float f[12] = {0};
    MSTR s;
    bool hasString = false;
    int refSlot = -1;   // slot of a reference-valued parameter
    int ctrlSlot = -1;  // slot of the controller of an animated value
    PBBitmap* bm = nullptr;
  };
  struct Slot {
    ParamID id = -1;
    int tab = 0;
    bool isCtrl = false;
    RefTargetHandle target = nullptr;
  };
  struct Param {
    int defIndex = 0;  // in the description (its table may grow after the block was made)
    std::vector<Value> values;
  };
  enum class Kind { Numeric, String, Ref, Bitmap, Other };
  static Kind KindOf(int type);
  static int DimsOf(int type);
  static Value InitialValue(const ParamDef& def);
  const ParamDef& DefOf(const Param& p) const { return desc->paramdefs[size_t(p.defIndex)]; }
  Param* Find(ParamID id);
  const Param* Find(ParamID id) const;
  Value* At(ParamID id, int tab);
  void CheckThrow(ParamID id);
  bool ReadNumeric(ParamID id, TimeValue t, float* out, int n, Interval& valid, int tab, int* asInt);
  bool WriteNumeric(ParamID id, TimeValue t, const float* in, int n, int tab, const int* asInt);
  template <class T>
  BOOL ReadAs(ParamID id, TimeValue t, T& v, Interval& valid, int tab);
  template <class T>
  BOOL WriteAs(ParamID id, TimeValue t, const T& v, int tab);
  bool ReadRef(ParamID id, TimeValue t, ReferenceTarget*& v, Interval& valid, int tab, int wantType);
  bool WriteRef(ParamID id, TimeValue t, ReferenceTarget* v, int tab, int wantType);
  int NewSlot(ParamID id, int tab, bool isCtrl);
  void ReleaseValue(Value& v);
  void Renumber(ParamID id);
  void Changed(ParamID id, int tab);
  Control* AnimatedController(Value& v);

  ParamBlockDesc2* desc;
  ReferenceMaker* owner;
  std::vector<Param> params;  // in description order
  std::vector<Slot> slots;
  std::map<ParamID, int> throwOn;
  bool throwAll = false;
  mutable std::map<ParamID, int> readCounts;
  ParamID lastNotifyID = -1;
  int lastNotifyTab = 0;
};
