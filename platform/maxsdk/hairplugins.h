// The outside hair plug-ins as the renderer sees them: the HairFarm and Ornatrix strand
// providers and the hair-settings modifier, by their interfaces (operations in slot order;
// unused slots are held by gaps), and data-driven fakes of them that scenes and tests fill.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/maxsdk/classdesc.h"
#include "platform/maxsdk/hostobject.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/object.h"

#define TK_HAIR_GAP(n) \
  virtual void gap##n() {}

// ---- Class and interface ids ----
constexpr ULONG kOrnatrixModClassA = 0x5A683BAC, kOrnatrixModClassB = 0x69585E1E;
constexpr ULONG kHairFarmModClassA = 0x4C0905AF, kHairFarmModClassB = 0x688B5AF8;
#define HAIRFARM_INTERFACE_ID Interface_ID(0x06694463, 0x383448F4)
constexpr ULONG kOrnatrixHairInterfaceId = 69959;
constexpr ULONG kOrnatrixGroupInterfaceId = 69960;
constexpr ULONG kHairSettingsInterfaceId = 201409019;
// The fakes' own classes: the hair objects the two providers grow, and the settings modifier.
constexpr ULONG kHairFarmObjectClassA = 0x4C0905B0, kHairFarmObjectClassB = 0x688B5AF9;
constexpr ULONG kOrnatrixObjectClassA = 0x5A683BAD, kOrnatrixObjectClassB = 0x69585E1F;
constexpr ULONG kHairSettingsModClassA = 0x2D3C5A71, kHairSettingsModClassB = 0x6B1E0F42;

// ---- Objects that wrap another object ----

#define OBJECT_WRAPPER_INTERFACE_ID Interface_ID(0x5FA551F4, 0x442F057C)

// Slots: 0 destructor, 1 GetID, 2 GetInterface; slot 28 hands out the wrapped object.
// clang-format off
class IObjectWrapper : public BaseInterface {
 public:
  Interface_ID GetID() override { return OBJECT_WRAPPER_INTERFACE_ID; }
  TK_HAIR_GAP(3) TK_HAIR_GAP(4) TK_HAIR_GAP(5) TK_HAIR_GAP(6) TK_HAIR_GAP(7) TK_HAIR_GAP(8) TK_HAIR_GAP(9)
  TK_HAIR_GAP(10) TK_HAIR_GAP(11) TK_HAIR_GAP(12) TK_HAIR_GAP(13) TK_HAIR_GAP(14) TK_HAIR_GAP(15) TK_HAIR_GAP(16)
  TK_HAIR_GAP(17) TK_HAIR_GAP(18) TK_HAIR_GAP(19) TK_HAIR_GAP(20) TK_HAIR_GAP(21) TK_HAIR_GAP(22) TK_HAIR_GAP(23)
  TK_HAIR_GAP(24) TK_HAIR_GAP(25) TK_HAIR_GAP(26) TK_HAIR_GAP(27)
  virtual Object* GetWrappedObject(int which) = 0;  // 28
};
// clang-format on

// ---- HairFarm ----

// One segment of a strand: start point (floats 0-2), end point (9-11), widths (12, 13).
struct HairFarmSegment {
  float start[3];
  float reserved[6];
  float end[3];
  float startWidth;
  float endWidth;
};
static_assert(sizeof(HairFarmSegment) == 56, "segment record");

// Slots: 0 destructor, 1 GetID, 2 GetInterface, then the operations below.
// clang-format off
class IHairFarm : public BaseInterface {
 public:
  Interface_ID GetID() override { return HAIRFARM_INTERFACE_ID; }
  TK_HAIR_GAP(3) TK_HAIR_GAP(4) TK_HAIR_GAP(5) TK_HAIR_GAP(6) TK_HAIR_GAP(7) TK_HAIR_GAP(8) TK_HAIR_GAP(9)
  TK_HAIR_GAP(10)
  virtual int GetHairSetCount() = 0;                                                    // 11
  TK_HAIR_GAP(12)
  virtual int GetStrandCount(int set) = 0;                                              // 13
  virtual int GetSegmentCount(int set, int strand) = 0;                                 // 14
  virtual void GetSegment(int set, int strand, int segment, HairFarmSegment* out) = 0;  // 15
  TK_HAIR_GAP(16)
  virtual Mtl* GetHairSet(int i) = 0;                                                   // 17: the set's material
  TK_HAIR_GAP(18) TK_HAIR_GAP(19) TK_HAIR_GAP(20)
  virtual int GetChannelCount(int set) = 0;                                             // 21
  virtual Point2 GetSegmentUV(const HairFarmSegment* segment, int set, int strand, int channel) = 0;  // 22
  virtual float GetW(int set, int strand, int segment, float along, int channel) = 0;                 // 23
};
// clang-format on

// ---- Ornatrix ----

// A width curve: slot 0 gives its value at x in [0, 1].
class IOrnaCurve {
 public:
  virtual float GetValue(float x) = 0;  // 0

 protected:
  ~IOrnaCurve() = default;
};

// A strand group's data.
// clang-format off
class IOrnaGroupData {
 public:
  virtual BOOL IsEnabled() = 0;  // 0
  TK_HAIR_GAP(1) TK_HAIR_GAP(2) TK_HAIR_GAP(3)
  virtual float GetRootWidth() = 0;  // 4
  TK_HAIR_GAP(5)
  virtual Texmap* GetWidthMap() = 0;  // 6
  TK_HAIR_GAP(7)
  virtual int GetChannelCode() = 0;  // 8
  TK_HAIR_GAP(9)
  virtual IOrnaCurve* GetWidthCurve() = 0;  // 10

 protected:
  ~IOrnaGroupData() = default;
};
// clang-format on

// Old-style interface 69960: slot 0 gives the data of group g.
class IOrnaGroups {
 public:
  virtual IOrnaGroupData* GetGroup(int g) = 0;  // 0

 protected:
  ~IOrnaGroups() = default;
};

// A strand-group table entry: 20 bytes whose 16-bit value at byte 18 is the strand's group.
struct OrnaStrandGroupEntry {
  unsigned char other[18] = {};
  uint16_t value = 0;
};
static_assert(sizeof(OrnaStrandGroupEntry) == 20);

// The named per-strand channels of an Ornatrix hair object.
// clang-format off
class IOrnaStrandChannels {
 public:
  virtual ~IOrnaStrandChannels() = default;  // 0
  TK_HAIR_GAP(1) TK_HAIR_GAP(2) TK_HAIR_GAP(3) TK_HAIR_GAP(4) TK_HAIR_GAP(5) TK_HAIR_GAP(6) TK_HAIR_GAP(7)
  TK_HAIR_GAP(8) TK_HAIR_GAP(9) TK_HAIR_GAP(10) TK_HAIR_GAP(11) TK_HAIR_GAP(12)
  virtual int GetChannelCount() = 0;  // 13
  TK_HAIR_GAP(14) TK_HAIR_GAP(15)
  virtual const char* GetChannelName(int channel) = 0;  // 16
};
// clang-format on

// Old-style interface 69959 of an Ornatrix hair object.
// clang-format off
class IOrnaHair {
 public:
  virtual ~IOrnaHair() = default;  // 0
  TK_HAIR_GAP(1) TK_HAIR_GAP(2)
  virtual int GetStrandCount() = 0;  // 3
  TK_HAIR_GAP(4) TK_HAIR_GAP(5) TK_HAIR_GAP(6) TK_HAIR_GAP(7) TK_HAIR_GAP(8) TK_HAIR_GAP(9) TK_HAIR_GAP(10)
  virtual void GetStrandTransform(Matrix3& tm, int strand) = 0;  // 11
  TK_HAIR_GAP(12) TK_HAIR_GAP(13) TK_HAIR_GAP(14) TK_HAIR_GAP(15) TK_HAIR_GAP(16) TK_HAIR_GAP(17) TK_HAIR_GAP(18)
  TK_HAIR_GAP(19)
  virtual BOOL HasStrandGroup(int strand) = 0;  // 20
  virtual int GetStrandGroup(int strand) = 0;   // 21
  TK_HAIR_GAP(22) TK_HAIR_GAP(23)
  virtual const Tab<OrnaStrandGroupEntry>* GetStrandGroupTable() = 0;  // 24
  TK_HAIR_GAP(25) TK_HAIR_GAP(26) TK_HAIR_GAP(27) TK_HAIR_GAP(28)
  TK_HAIR_GAP(29) TK_HAIR_GAP(30) TK_HAIR_GAP(31) TK_HAIR_GAP(32) TK_HAIR_GAP(33) TK_HAIR_GAP(34) TK_HAIR_GAP(35)
  TK_HAIR_GAP(36) TK_HAIR_GAP(37)
  virtual int GetStrandPointCount(int strand) = 0;  // 38
  virtual int GetPointCount(int reserved) = 0;      // 39
  TK_HAIR_GAP(40) TK_HAIR_GAP(41) TK_HAIR_GAP(42)
  virtual Point3 GetPoint(int index) = 0;  // 43
  TK_HAIR_GAP(44) TK_HAIR_GAP(45) TK_HAIR_GAP(46) TK_HAIR_GAP(47) TK_HAIR_GAP(48)
  virtual IOrnaStrandChannels* GetStrandChannels(const char* name) = 0;  // 49
  TK_HAIR_GAP(50)
  TK_HAIR_GAP(51) TK_HAIR_GAP(52) TK_HAIR_GAP(53) TK_HAIR_GAP(54) TK_HAIR_GAP(55)
  virtual int GetTextureChannelCount() = 0;  // 56
  TK_HAIR_GAP(57) TK_HAIR_GAP(58)
  virtual void GetTextureCoordinate(Point3& uvw, int strand, int point, int channel) = 0;  // 59
  virtual float GetWidthFactor(int kind, int index, int strand, int point) = 0;           // 60
};

// The later hair interface: the hair it was made from, whose strand channels it may not repeat.
class IOrnaHair2 : public IOrnaHair {
 public:
  TK_HAIR_GAP(61) TK_HAIR_GAP(62) TK_HAIR_GAP(63) TK_HAIR_GAP(64) TK_HAIR_GAP(65) TK_HAIR_GAP(66) TK_HAIR_GAP(67)
  TK_HAIR_GAP(68) TK_HAIR_GAP(69) TK_HAIR_GAP(70) TK_HAIR_GAP(71) TK_HAIR_GAP(72) TK_HAIR_GAP(73) TK_HAIR_GAP(74)
  virtual IOrnaHair* GetSourceHair() = 0;  // 75
};
// clang-format on

// ---- The older Ornatrix hair classes, read without the hair interface ----

constexpr ULONG kOrnatrixLegacyClassA1 = 0x0BFD4D76, kOrnatrixLegacyClassB1 = 0x5DC22B67;
constexpr ULONG kOrnatrixLegacyClassA2 = 0x2737EA1D, kOrnatrixLegacyClassB2 = 0x3FE4AEA7;
// The one of the three that keeps a strand-group table.
constexpr ULONG kOrnatrixLegacyClassA3 = 0x65C071FC, kOrnatrixLegacyClassB3 = 0x27DC3EB0;

// The curve data of the Ornatrix core library ("OrnaCore.dll"), evaluated by its export
// kOrnaCurveEvalExport, a member function called on the data. The fake's data are points
// (x, value) read piecewise-linearly.
struct OrnaCurveDiagramData {
  std::vector<Point2> points;
};
inline constexpr const char* kOrnaCoreModule = "OrnaCore.dll";
inline constexpr const char* kOrnaCurveEvalExport = "?Eval@OrnaCurveDiagramData@@QEAAMM@Z";
using OrnaCurveEvalFn = float (*)(OrnaCurveDiagramData* self, float x);
// Puts the fake core library into the process (as if another plug-in had loaded it), or
// takes it out again.
void LoadOrnaCoreModule();
void UnloadOrnaCoreModule();

// A group of strands of an older hair object: root width, width map and width curve.
struct OrnaGroupRecord {
  float rootWidth = 1.0f;
  Texmap* widthMap = nullptr;                  // not referenced
  OrnaCurveDiagramData* widthCurve = nullptr;  // null: no curve
};

// The older classes' own operations (by their slots in the object's table), their group
// records and, for the third class, the strand-group table.
class IOrnaLegacyHair {
 public:
  virtual ~IOrnaLegacyHair() = default;
  virtual int GetStrandCount(int reserved) = 0;                                             // 300
  virtual int GetPointCount(int reserved) = 0;                                              // 301
  virtual int GetStrandPointCount(int strand, int reserved) = 0;                            // 302
  virtual Point3 GetPoint(int index, int reserved) = 0;                                     // 308
  virtual void GetStrandTransform(Matrix3& tm, int strand, int reserved) = 0;               // 312
  virtual void GetTextureCoordinate(Point3& uvw, int strand, int point, int reserved) = 0;  // 318
  // The strand's group number plus one (0: none).
  virtual int GetStrandGroupNumber(int strand) = 0;  // 323
  virtual const Tab<OrnaGroupRecord>* GroupRecords() = 0;
  virtual const OrnaGroupRecord* DefaultGroupRecord() = 0;
  virtual BOOL StrandGroupTableEnabled() = 0;
  virtual const Tab<OrnaStrandGroupEntry>* StrandGroupTable() = 0;
};

// Old-style interface 201409019 of the hair-settings modifier.
class IHairSettings {
 public:
  virtual ~IHairSettings() = default;      // 0
  virtual int GetGenerateWCoord() = 0;     // 1
  virtual int GetSplineMode() = 0;         // 2
  virtual float GetTesselationMult() = 0;  // 3
  virtual int GetUseGlobalHairTree() = 0;  // 4
};

#undef TK_HAIR_GAP

// ---- The fakes ----

// One strand as the fakes hold it: points in object space, a width per point and, per map
// channel, a UVW per point (missing entries read as zero).
struct FakeHairStrand {
  std::vector<Point3> points;
  std::vector<float> widths;
  std::vector<std::vector<Point3>> uvws;
};

// A HairFarm hair object: hair sets of strands. A set's reported strand count may be set
// apart from its strands (a broken plug-in); queries past the strands answer zero.
class HairFarmHairObject : public HostObject<GeomObject>, public IHairFarm {
 public:
  struct HairSet {
    Mtl* material = nullptr;  // not referenced
    std::vector<FakeHairStrand> strands;
    int channels = 0;
    bool countSet = false;
    int reportedCount = 0;
    // The strands' points and widths end to end, made at the first segment read (call
    // Changed after editing strands that were read).
    std::vector<Point3> flatPoints;
    std::vector<float> flatWidths;
    std::vector<size_t> firsts;  // per strand, and one past the last
  };
  // Drops the flattened strands, after strands were edited in place.
  void Changed() {
    for (HairSet& s : sets) s.firsts.clear();
  }
  HairFarmHairObject();
  BaseInterface* GetInterface(Interface_ID id) override;
  void* GetInterface(ULONG id) override { return HostObject<GeomObject>::GetInterface(id); }
  Interval ObjectValidity(TimeValue t) override;
  // The strands may follow the time: they move by offsetPerFrame per frame along z.
  void SetAnimated(float offsetPerFrame) { zPerFrame = offsetPerFrame; }

  std::vector<HairSet> sets;
  int reads = 0;  // segment reads, for tests

  int GetHairSetCount() override { return int(sets.size()); }
  int GetStrandCount(int set) override;
  int GetSegmentCount(int set, int strand) override;
  void GetSegment(int set, int strand, int segment, HairFarmSegment* out) override;
  Mtl* GetHairSet(int i) override { return i >= 0 && i < int(sets.size()) ? sets[size_t(i)].material : nullptr; }
  int GetChannelCount(int set) override;
  Point2 GetSegmentUV(const HairFarmSegment* segment, int set, int strand, int channel) override;
  float GetW(int set, int strand, int segment, float along, int channel) override;
  // The time the hair is evaluated at (set by Eval); a block grows the sets anew.
  TimeValue evalTime = 0;
  ObjectState Eval(TimeValue t) override;

 protected:
  HostObject* NewInstance() override { return new HairFarmHairObject(); }

 private:
  const FakeHairStrand* strand(int set, int s) const;
  // The set's flattened strands (made when missing), or null for a set that does not exist.
  const HairSet* flat(int set) {
    if (set < 0 || size_t(set) >= sets.size()) return nullptr;
    HairSet& h = sets[size_t(set)];
    return h.firsts.size() == h.strands.size() + 1 ? &h : flatten(h);
  }
  const HairSet* flatten(HairSet& h);
  float zPerFrame = 0.0f;
  float zOffset = 0.0f;  // of the evaluated time
};

// An Ornatrix hair object: strands with one group (root width, a width curve of points
// (x, value) read piecewise-linearly, a width map) and texture channels.
class OrnatrixHairObject : public HostObject<GeomObject>,
                           public IOrnaHair,
                           public IOrnaGroups,
                           public IOrnaGroupData,
                           public IOrnaCurve {
 public:
  OrnatrixHairObject();
  void* GetInterface(ULONG id) override;
  BaseInterface* GetInterface(Interface_ID id) override { return HostObject<GeomObject>::GetInterface(id); }

  std::vector<FakeHairStrand> strands;
  int channels = 0;
  float rootWidth = 1.0f;
  std::vector<Point2> widthCurve;  // empty: no curve
  Texmap* widthMap = nullptr;      // not referenced
  bool reportSet = false;
  int reportedStrands = 0, reportedPoints = 0;
  std::vector<int> strandGroups;          // per strand its group number (0 past the list)
  Tab<OrnaStrandGroupEntry> groupTable;   // empty: no table
  std::vector<std::string> channelNames;  // the named strand channels (none: no channel object)

  int GetStrandCount() override;
  void GetStrandTransform(Matrix3& tm, int strand) override;
  BOOL HasStrandGroup(int) override { return TRUE; }
  int GetStrandGroup(int s) override { return s >= 0 && size_t(s) < strandGroups.size() ? strandGroups[size_t(s)] : 0; }
  const Tab<OrnaStrandGroupEntry>* GetStrandGroupTable() override { return groupTable.Count() ? &groupTable : nullptr; }
  IOrnaStrandChannels* GetStrandChannels(const char* name) override;
  int GetStrandPointCount(int strand) override;
  int GetPointCount(int) override;
  Point3 GetPoint(int index) override;
  int GetTextureChannelCount() override { return channels; }
  void GetTextureCoordinate(Point3& uvw, int strand, int point, int channel) override;
  float GetWidthFactor(int, int, int, int) override { return 1.0f; }

  IOrnaGroupData* GetGroup(int g) override { return g == 0 ? this : nullptr; }
  BOOL IsEnabled() override { return TRUE; }
  float GetRootWidth() override { return rootWidth; }
  Texmap* GetWidthMap() override { return widthMap; }
  int GetChannelCode() override { return 0; }
  IOrnaCurve* GetWidthCurve() override { return widthCurve.empty() ? nullptr : this; }
  float GetValue(float x) override;
  // A block grows the strands anew.
  ObjectState Eval(TimeValue t) override;

 protected:
  HostObject* NewInstance() override { return new OrnatrixHairObject(); }

 private:
  struct Channels : IOrnaStrandChannels {
    explicit Channels(OrnatrixHairObject* o) : owner(o) {}
    OrnatrixHairObject* owner;
    int GetChannelCount() override { return int(owner->channelNames.size()); }
    const char* GetChannelName(int i) override;
  };
  Channels channels_{this};

 private:
  // Strand s and the index of its first point, or null outside the strands.
  const FakeHairStrand* strandAt(int s) const;
};

// An object of one of the older Ornatrix hair classes: strands, group records with a default,
// a group number per strand and a strand-group table.
class OrnatrixLegacyHairObject : public HostObject<GeomObject>, public IOrnaLegacyHair {
 public:
  explicit OrnatrixLegacyHairObject(Class_ID cid);
  std::vector<FakeHairStrand> strands;  // uvws: channel 0 only
  Tab<OrnaGroupRecord> groups;
  OrnaGroupRecord defaultGroup;
  std::vector<int> groupNumbers;  // per strand, as slot 323 answers (0 past the list)
  BOOL tableEnabled = FALSE;
  Tab<OrnaStrandGroupEntry> table;

  int GetStrandCount(int) override { return int(strands.size()); }
  int GetPointCount(int) override;
  int GetStrandPointCount(int strand, int) override;
  Point3 GetPoint(int index, int) override;
  void GetStrandTransform(Matrix3& tm, int, int) override { tm.IdentityMatrix(); }
  void GetTextureCoordinate(Point3& uvw, int strand, int point, int) override;
  int GetStrandGroupNumber(int s) override {
    return s >= 0 && size_t(s) < groupNumbers.size() ? groupNumbers[size_t(s)] : 0;
  }
  const Tab<OrnaGroupRecord>* GroupRecords() override { return &groups; }
  const OrnaGroupRecord* DefaultGroupRecord() override { return &defaultGroup; }
  BOOL StrandGroupTableEnabled() override { return tableEnabled; }
  const Tab<OrnaStrandGroupEntry>* StrandGroupTable() override { return &table; }
  // A block grows the strands anew (as the newer object's).
  ObjectState Eval(TimeValue t) override;

 protected:
  HostObject* NewInstance() override { return new OrnatrixLegacyHairObject(ClassID()); }
};

// The hair-settings modifier: its four values as data.
class HairSettingsModifier : public HostObject<Modifier>, public IHairSettings {
 public:
  HairSettingsModifier();
  void* GetInterface(ULONG id) override;
  BaseInterface* GetInterface(Interface_ID id) override { return HostObject<Modifier>::GetInterface(id); }
  int generateW = 0, splineMode = 0, useGlobalHairTree = 1;
  float tesselationMult = 4.0f;
  int GetGenerateWCoord() override { return generateW; }
  int GetSplineMode() override { return splineMode; }
  float GetTesselationMult() override { return tesselationMult; }
  int GetUseGlobalHairTree() override { return useGlobalHairTree; }

 protected:
  HostObject* NewInstance() override { return new HairSettingsModifier(); }
};

// The two providers' modifiers, which mark a node as theirs.
Modifier* NewOrnatrixModifier();
Modifier* NewHairFarmModifier();

// ---- The fakes as a host plug-in ----

// Block 0 of a hair object made through the class directory: its strands are grown from these
// values on a square of the object's xy plane (hair sets side by side along x), read again at
// every evaluation. Scenes set them like any object parameters.
namespace FakeHairParam {
constexpr ParamID kSets = 0;             // int: hair sets (HairFarm)
constexpr ParamID kStrands = 1;          // int: strands per set
constexpr ParamID kSize = 2;             // float: edge of the square the roots cover
constexpr ParamID kLength = 3;           // float
constexpr ParamID kSegments = 4;         // int: segments per strand
constexpr ParamID kWidth = 5;            // float: root width (tapering to a fifth at the tip)
constexpr ParamID kReportedStrands = 6;  // int: -1 reports the true count; else this (a broken plug-in)
constexpr ParamID kMaterials = 7;        // material table: the hair sets' materials
}  // namespace FakeHairParam
// The most strands the fakes grow per set, whatever the block asks.
constexpr int kMaxFakeStrands = 1 << 18;

// The plug-in's entry points, as a module hands them to the host.
DllEntryPoints HairPluginEntryPoints();
// Adds the fakes to the host's plug-in directory as the module "hairplugins.dlo" (once).
void RegisterHairPlugins();
