// Function publishing: typed values (FPValue), interface descriptions with functions and
// properties, interfaces that dispatch them (static, mixin and core), and the lookups the host
// offers (GetCOREInterface(Interface_ID), GetInterface(SClass_ID, Class_ID, Interface_ID)).
#pragma once

#include "platform/maxsdk/animatable.h"
#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/tab.h"

#include <vector>

class ClassDesc;
class FPInterface;
class FPInterfaceDesc;

typedef short FunctionID;
#define FP_NO_FUNCTION (static_cast<FunctionID>(-1))

// Dispatch results.
typedef int FPStatus;
#define FPS_FAIL 0
#define FPS_OK 1
#define FPS_NO_SUCH_FUNCTION (-1)
#define FPS_ACTION_DISABLED (-2)

// Value types of function publishing beyond the parameter-block ones (host codes).
constexpr int TYPE_IOBJECT = 38;
constexpr int TYPE_INTERFACE = 39;
constexpr int TYPE_HWND = 40;
constexpr int TYPE_NAME = 41;
constexpr int TYPE_COLOR = 42;
constexpr int TYPE_FPVALUE = 43;
constexpr int TYPE_VALUE = 44;
constexpr int TYPE_DWORD = 45;
constexpr int TYPE_bool = 46;
constexpr int TYPE_INTPTR = 47;
constexpr int TYPE_INT64 = 48;
constexpr int TYPE_DOUBLE = 49;
constexpr int TYPE_TSTR_BV = TYPE_TSTR + TYPE_BY_VAL;
constexpr int TYPE_POINT2_TAB_BV = TYPE_POINT2 + TYPE_TAB + TYPE_BY_VAL;
constexpr int TYPE_POINT3_TAB_BV = TYPE_POINT3 + TYPE_TAB + TYPE_BY_VAL;

// Interface description flags.
#define FP_ACTIONS 0x0001
#define FP_MIXIN 0x0002
#define FP_CORE 0x0004
#define FP_STATIC_METHODS 0x0008

// A typed value: 16 bytes, a 32-bit type and an 8-byte payload. Strings, wide strings, points,
// colours and tables that a loader or a copy made are owned (copies are deep; Free releases
// them); a payload set by hand is only referred to, as are objects, nodes, maps and interfaces.
class FPValue {
 public:
  FPValue() = default;
  FPValue(const FPValue& o) { *this = o; }
  FPValue& operator=(const FPValue& o);
  ~FPValue() { Free(); }

  // Releases what the value owns and makes it TYPE_VOID.
  void Free();
  // Loaders: the value takes a copy.
  void LoadFloat(float v) {
    set(TYPE_FLOAT);
    f = v;
  }
  void LoadInt(int v) {
    set(TYPE_INT);
    i = v;
  }
  void LoadBool(bool v) {
    set(TYPE_BOOL);
    i = v ? 1 : 0;
  }
  void Loadbool(bool v) {
    set(TYPE_bool);
    b = v;
  }
  void LoadDouble(double v) {
    set(TYPE_DOUBLE);
    dbl = v;
  }
  void LoadString(const MCHAR* v);
  void LoadTSTR(const MSTR& v);
  void LoadPoint2(const Point2& v);
  void LoadPoint3(const Point3& v);
  void LoadPoint4(const Point4& v);
  void LoadColor(const Color& v);
  void LoadAColor(const AColor& v);
  void LoadIntTab(const Tab<int>& v, bool asBool = false);
  void LoadFloatTab(const Tab<float>& v);
  void LoadPoint2Tab(const Tab<Point2>& v);
  void LoadInterface(FPInterface* v) {
    set(TYPE_INTERFACE);
    fpi = v;
  }
  void LoadObject(int objectType, void* v) {
    set(objectType);
    ptr = v;
  }

  int type = TYPE_VOID;

 private:
  int owned_ = 0;  // the payload was allocated by a loader (the host's padding word)

 public:
  union {
    float f;
    int i;
    bool b;
    double dbl;
    const MCHAR* s;
    MSTR* tstr;
    Point2* p2;
    Point3* p;
    Point4* p4;
    Color* clr;
    AColor* aclr;
    Tab<int>* i_tab;
    Tab<float>* f_tab;
    Tab<Point2>* p2_tab;
    FPInterface* fpi;
    void* ptr;
    int64_t i64;
  };

 private:
  void set(int t, bool owned = false) {
    Free();
    type = t;
    owned_ = owned ? 1 : 0;
  }
};

static_assert(sizeof(FPValue) == 16, "FPValue is 16 bytes as the host lays it out");

// Arguments of a call.
class FPParams {
 public:
  FPParams() = default;
  int Count() const { return static_cast<int>(params.size()); }
  FPValue& operator[](int i) { return params[static_cast<size_t>(i)]; }
  std::vector<FPValue> params;
};

// One parameter of a published function.
struct FPParamDef {
  MSTR internal_name;
  int type;
};

struct FPFunctionDef {
  FunctionID ID;
  MSTR internal_name;
  int result_type;
  std::vector<FPParamDef> params;
};

struct FPPropDef {
  MSTR internal_name;
  FunctionID getter_ID;
  FunctionID setter_ID;  // FP_NO_FUNCTION for a read-only property
  int prop_type;
};

// A function-published interface: dispatches functions and property accessors by id.
class FPInterface : public BaseInterface {
 public:
  virtual FPInterfaceDesc* GetDesc() = 0;
  // Calls a function (or a property getter or setter) by id.
  virtual FPStatus Invoke(FunctionID fid, TimeValue t, FPValue& result, FPParams* params = nullptr);
  virtual FPStatus Invoke(FunctionID fid, FPValue& result, FPParams* params = nullptr) {
    return Invoke(fid, 0, result, params);
  }
  // The id of a function or property accessor by name (case-insensitive), FP_NO_FUNCTION when
  // there is none.
  virtual FunctionID FindFn(const MCHAR* name);
  virtual BOOL IsEnabled(FunctionID) { return TRUE; }

 protected:
  virtual FPStatus _dispatch_fn(FunctionID, TimeValue, FPValue&, FPParams*) { return FPS_NO_SUCH_FUNCTION; }
};

// The description of an interface. A static interface is its own description.
class FPInterfaceDesc : public FPInterface {
 public:
  FPInterfaceDesc(Interface_ID id, const MCHAR* internalName, int descriptionResID, ClassDesc* cd, USHORT flags);
  ~FPInterfaceDesc() override;
  Interface_ID GetID() override { return ID; }
  FPInterfaceDesc* GetDesc() override { return this; }
  void AppendFunction(FunctionID id, const MCHAR* name, int resultType, std::vector<FPParamDef> params = {});
  void AppendProperty(FunctionID getter, FunctionID setter, const MCHAR* name, int type);
  const FPFunctionDef* FindFunction(FunctionID id) const;
  const FPPropDef* FindProperty(FunctionID accessorId) const;

  Interface_ID ID;
  MSTR internal_name;
  int description;
  ClassDesc* cd;
  USHORT flags;
  std::vector<FPFunctionDef> functions;
  std::vector<FPPropDef> props;
};

// A static interface (of a class or of the core): one object that is its description.
class FPStaticInterface : public FPInterfaceDesc {
 public:
  using FPInterfaceDesc::FPInterfaceDesc;
};

// A mixin interface of an object: the object is the interface, its class holds the description.
class FPMixinInterface : public FPInterface {
 public:
  FPInterfaceDesc* GetDesc() override { return GetDescByID(GetID()); }
  // The description registered with that id (by the class or the core); null when none.
  virtual FPInterfaceDesc* GetDescByID(Interface_ID id);
};

// Core interfaces: registered by id; FP_CORE descriptions register themselves for their life.
void RegisterCOREInterface(FPInterface* fpi);
void UnRegisterCOREInterface(FPInterface* fpi);
FPInterface* GetCOREInterface(Interface_ID id);
int NumCOREInterfaces();
// The interface a registered class publishes, by id (null when the class or interface is missing).
FPInterface* GetInterface(SClass_ID super, Class_ID cls, Interface_ID id);
