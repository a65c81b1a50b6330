// Data-driven fakes of the outside hair plug-ins.
#include "platform/maxsdk/hairplugins.h"

#include <algorithm>
#include <cmath>

#include "platform/maxsdk/maxtime.h"
#include "platform/win32/inprocessmodules.h"

namespace {

// Fakes two families of hair objects and their modifiers, driven by parameter blocks. Eval grows
// strands from block 0 and stores them in the object, and the query methods read that stored
// state, so an object with a block must be evaluated before its counts and points are current.
// Queries for a set, strand or point out of range answer with zeros or null. Class descriptors
// create the objects together with their blocks, and RegisterHairPlugins hands these descriptors
// to the host's DLL directory. A curve function is exported separately through an in-process
// module.
Point3 uvwOf(const FakeHairStrand& s, int point, int channel) {
  if (channel < 0 || size_t(channel) >= s.uvws.size()) return Point3();
  const std::vector<Point3>& c = s.uvws[size_t(channel)];
  return point >= 0 && size_t(point) < c.size() ? c[size_t(point)] : Point3();
}
Point3 pointOf(const FakeHairStrand& s, int i) {
  return i >= 0 && size_t(i) < s.points.size() ? s.points[size_t(i)] : Point3();
}

// Strands grown from block 0 (see FakeHairParam), for hair set set.
std::vector<FakeHairStrand> growStrands(IParamBlock2* b, int set, TimeValue t) {
  namespace P = FakeHairParam;
  std::vector<FakeHairStrand> out;
  // Counts from the block are clamped, so a negative strand count yields no strands and a segment
  // count of 0 still yields one segment.
  const int n = std::clamp(b->GetInt(P::kStrands, t), 0, kMaxFakeStrands);
  const int segments = std::clamp(b->GetInt(P::kSegments, t), 1, 64);
  const float size = b->GetFloat(P::kSize, t), length = b->GetFloat(P::kLength, t), width = b->GetFloat(P::kWidth, t);
  // The side of the smallest square grid that holds n roots: 100 strands give 10, and 10 strands
  // give 4 with some cells left free.
  const int k = std::max(1, int(std::ceil(std::sqrt(double(n)))));
  out.resize(size_t(n));
  for (int i = 0; i < n; i++) {
    FakeHairStrand& s = out[size_t(i)];
    // Places the root at the centre of its cell, in units of the patch size around zero. With k =
    // 10, strand 0 gets x = y = 0.05 - 0.5 = -0.45.
    const float x = (float(i % k) + 0.5f) / float(k) - 0.5f, y = (float(i / k) + 0.5f) / float(k) - 0.5f;
    // Hair sets lie side by side along x, 1.2 sizes apart: with size 10, set 1 is shifted by 12
    // and cannot overlap set 0.
    const Point3 root(x * size + float(set) * size * 1.2f, y * size, 0.0f);
    // The bound is inclusive because a strand has one point more than it has segments.
    for (int j = 0; j <= segments; j++) {
      // Runs from 0 at the root to exactly 1 at the tip. The bend uses its square, so the root
      // stays in place and the sideways shift grows towards the tip.
      const float a = float(j) / float(segments);
      // A slight bend away from the middle, so the strands read as hair.
      s.points.push_back(root + Point3(x, y, 0.0f) * (0.3f * length * a * a) + Point3(0.0f, 0.0f, length * a));
      // The width tapers to a fifth at the tip: 0.1 at the root ends as 0.02.
      s.widths.push_back(width * (1.0f - 0.8f * a));
    }
    // One channel, in which each point repeats its root's place on the patch, moved back into the
    // range 0 to 1. The third coordinate is 0.
    s.uvws.assign(1, std::vector<Point3>(s.points.size(), Point3(x + 0.5f, y + 0.5f, 0.0f)));
  }
  return out;
}

}  // namespace

// ---- HairFarm ----

HairFarmHairObject::HairFarmHairObject()
    : HostObject<GeomObject>(GEOMOBJECT_CLASS_ID, Class_ID(kHairFarmObjectClassA, kHairFarmObjectClassB),
                             u"HairFarm Hair") {}

BaseInterface* HairFarmHairObject::GetInterface(Interface_ID id) {
  // The cast selects the IHairFarm part of the object, whose address may differ from that of the
  // object itself.
  if (id == HAIRFARM_INTERFACE_ID) return static_cast<IHairFarm*>(this);
  return HostObject<GeomObject>::GetInterface(id);
}

// A drifting object is valid for the asked instant alone, so that it is evaluated again at other
// times.
Interval HairFarmHairObject::ObjectValidity(TimeValue t) { return zPerFrame != 0.0f ? Interval(t, t) : FOREVER; }

ObjectState HairFarmHairObject::Eval(TimeValue t) {
  evalTime = t;
  // t is in ticks, so dividing by the ticks per frame gives frames: a zPerFrame of 2 at frame 3
  // lifts the hair by 6. The stored points stay unshifted; GetSegment adds the offset when it
  // reads them.
  zOffset = zPerFrame * float(t) / float(GetTicksPerFrame());
  if (IParamBlock2* b = GetParamBlock(0)) {
    namespace P = FakeHairParam;
    const int count = std::clamp(b->GetInt(P::kSets, t), 0, 16);
    // Replaces all sets at once, which drops their flattened arrays too and invalidates pointers
    // obtained earlier from strand. Without a block the sets stay as they were.
    sets.assign(size_t(count), HairSet());
    for (int i = 0; i < count; i++) {
      HairSet& s = sets[size_t(i)];
      s.strands = growStrands(b, i, t);
      s.channels = 1;
      // The material table may be shorter than the number of sets; sets beyond its end get null.
      s.material = i < b->Count(P::kMaterials) ? b->GetMtl(P::kMaterials, t, i) : nullptr;
      const int reported = b->GetInt(P::kReportedStrands, t);
      // -1 means that the true count is reported. Another value, 0 included, is returned by
      // GetStrandCount even if it disagrees with the strands held.
      s.countSet = reported != -1;
      s.reportedCount = reported;
    }
  }
  return HostObject<GeomObject>::Eval(t);
}

// The pointer refers into the set's own vector and holds until the next Eval with a block rebuilds
// the sets.
const FakeHairStrand* HairFarmHairObject::strand(int set, int s) const {
  if (set < 0 || size_t(set) >= sets.size()) return nullptr;
  const HairSet& h = sets[size_t(set)];
  return s >= 0 && size_t(s) < h.strands.size() ? &h.strands[size_t(s)] : nullptr;
}

int HairFarmHairObject::GetStrandCount(int set) {
  if (set < 0 || size_t(set) >= sets.size()) return 0;
  const HairSet& h = sets[size_t(set)];
  // A reported count may exceed the real one, so callers can ask for strands that do not exist;
  // the segment methods answer these with 0 or an empty segment.
  return h.countSet ? h.reportedCount : int(h.strands.size());
}

// Packs the strands into contiguous arrays, with firsts holding where each one starts plus a final
// end mark. Strands of 6 and 4 points give firsts 0, 6, 10, so strand s covers firsts[s] up to,
// but not including, firsts[s + 1].
const HairFarmHairObject::HairSet* HairFarmHairObject::flatten(HairSet& h) {
  h.flatPoints.clear();
  h.flatWidths.clear();
  h.firsts.assign(1, 0);
  for (const FakeHairStrand& f : h.strands) {
    for (size_t i = 0; i < f.points.size(); i++) {
      h.flatPoints.push_back(f.points[i]);
      // A strand may list fewer widths than points; the rest count as 1, which keeps both arrays
      // the same length.
      h.flatWidths.push_back(i < f.widths.size() ? f.widths[i] : 1.0f);
    }
    h.firsts.push_back(h.flatPoints.size());
  }
  return &h;
}

int HairFarmHairObject::GetSegmentCount(int set, int s) {
  const HairSet* h = flat(set);
  // firsts has one entry more than there are strands, so s + 1 has to be a valid index as well.
  if (!h || s < 0 || size_t(s) + 1 >= h->firsts.size()) return 0;
  const size_t n = h->firsts[size_t(s) + 1] - h->firsts[size_t(s)];
  // Six points make five segments; the test keeps a strand without points from yielding -1.
  return n > 0 ? int(n) - 1 : 0;
}

void HairFarmHairObject::GetSegment(int set, int s, int k, HairFarmSegment* out) {
  if (!out) return;
  const HairSet* h = flat(set);
  // Segment k also needs point k + 1 of the same strand. With firsts 0 and 6, k = 4 ends at point
  // 5 and passes, while k = 5 would run into the next strand. On a bad index the output is reset,
  // so the caller keeps no values from an earlier call.
  if (!h || s < 0 || size_t(s) + 1 >= h->firsts.size() || k < 0 ||
      h->firsts[size_t(s)] + size_t(k) + 1 >= h->firsts[size_t(s) + 1]) {
    *out = HairFarmSegment{};
    return;
  }
  // Counts just the reads that deliver a segment; rejected calls return before this.
  reads++;
  const size_t i = h->firsts[size_t(s)] + size_t(k);
  const Point3& a = h->flatPoints[i];
  const Point3& b = h->flatPoints[i + 1];
  out->start[0] = a.x, out->start[1] = a.y, out->start[2] = a.z + zOffset;
  out->end[0] = b.x, out->end[1] = b.y, out->end[2] = b.z + zOffset;
  out->startWidth = h->flatWidths[i];
  out->endWidth = h->flatWidths[i + 1];
}

int HairFarmHairObject::GetChannelCount(int set) {
  return set >= 0 && size_t(set) < sets.size() ? sets[size_t(set)].channels : 0;
}

Point2 HairFarmHairObject::GetSegmentUV(const HairFarmSegment* segment, int set, int s, int channel) {
  // A strand's (u, v) is the one of its root on the surface, whatever the segment.
  const FakeHairStrand* f = strand(set, s);
  // The segment serves here only as a null check; its contents do not affect the result.
  if (!f || !segment) return Point2();
  const Point3 uvw = uvwOf(*f, 0, channel);
  return Point2(uvw.x, uvw.y);
}

float HairFarmHairObject::GetW(int set, int s, int k, float along, int channel) {
  const FakeHairStrand* f = strand(set, s);
  // Takes the value at one end of segment k without blending: along = 0.5 still reads point k, and
  // 1 or more reads point k + 1.
  return f ? uvwOf(*f, along >= 1.0f ? k + 1 : k, channel).z : 0.0f;
}

// ---- Ornatrix ----

OrnatrixHairObject::OrnatrixHairObject()
    : HostObject<GeomObject>(GEOMOBJECT_CLASS_ID, Class_ID(kOrnatrixObjectClassA, kOrnatrixObjectClassB),
                             u"Ornatrix Hair") {}

void* OrnatrixHairObject::GetInterface(ULONG id) {
  // The result travels as void*, so each cast must already yield the exact interface pointer the
  // caller will cast back to; returning plain this could give a wrong address for a second base.
  if (id == kOrnatrixHairInterfaceId) return static_cast<IOrnaHair*>(this);
  if (id == kOrnatrixGroupInterfaceId) return static_cast<IOrnaGroups*>(this);
  return HostObject<GeomObject>::GetInterface(id);
}

// The pointer holds until Eval regrows the strands.
const FakeHairStrand* OrnatrixHairObject::strandAt(int s) const {
  return s >= 0 && size_t(s) < strands.size() ? &strands[size_t(s)] : nullptr;
}

int OrnatrixHairObject::GetStrandCount() { return reportSet ? reportedStrands : int(strands.size()); }

// The identity for every strand: the points can be used as they are.
void OrnatrixHairObject::GetStrandTransform(Matrix3& tm, int) { tm.IdentityMatrix(); }

int OrnatrixHairObject::GetStrandPointCount(int s) {
  const FakeHairStrand* f = strandAt(s);
  return f ? int(f->points.size()) : 0;
}

int OrnatrixHairObject::GetPointCount(int) {
  // Eval stores the true total here even when it overrides the strand count, so the two reported
  // numbers can disagree on purpose.
  if (reportSet) return reportedPoints;
  int n = 0;
  for (const FakeHairStrand& s : strands) n += int(s.points.size());
  return n;
}

// Treats the strands as one long list and subtracts each strand's size in turn: with 6 points per
// strand, index 8 is point 2 of strand 1. The cost grows with the number of strands passed.
Point3 OrnatrixHairObject::GetPoint(int index) {
  for (const FakeHairStrand& s : strands) {
    // A negative index also stops here at the first strand, and pointOf turns it into the zero
    // point.
    if (index < int(s.points.size())) return pointOf(s, index);
    index -= int(s.points.size());
  }
  return Point3();
}

void OrnatrixHairObject::GetTextureCoordinate(Point3& uvw, int s, int point, int channel) {
  const FakeHairStrand* f = strandAt(s);
  uvw = f ? uvwOf(*f, point, channel) : Point3();
}

// Piecewise linear curve, held constant beyond both ends and 1 when it has no points. It expects
// points in rising x order. Between (0, 1) and (1, 0.2), x = 0.5 gives 1 - 0.8 * 0.5 = 0.6.
float OrnatrixHairObject::GetValue(float x) {
  if (widthCurve.empty()) return 1.0f;
  if (x <= widthCurve.front().x) return widthCurve.front().y;
  for (size_t i = 1; i < widthCurve.size(); i++)
    if (x <= widthCurve[i].x) {
      const Point2 a = widthCurve[i - 1], b = widthCurve[i];
      const float span = b.x - a.x;
      return span > 0.0f ? a.y + (b.y - a.y) * (x - a.x) / span : b.y;
    }
  return widthCurve.back().y;
}

ObjectState OrnatrixHairObject::Eval(TimeValue t) {
  // Without a block, the strands and reported numbers already in the object are kept.
  if (IParamBlock2* b = GetParamBlock(0)) {
    namespace P = FakeHairParam;
    strands = growStrands(b, 0, t);
    channels = 1;
    rootWidth = 1.0f;
    const int reported = b->GetInt(P::kReportedStrands, t);
    reportSet = reported != -1;
    reportedStrands = reported;
    reportedPoints = 0;
    for (const FakeHairStrand& s : strands) reportedPoints += int(s.points.size());
  }
  return HostObject<GeomObject>::Eval(t);
}

IOrnaStrandChannels* OrnatrixHairObject::GetStrandChannels(const char*) {
  // Null tells the caller that there are no named channels. Otherwise the pointer is to a member
  // and lives as long as this object.
  return channelNames.empty() ? nullptr : &channels_;
}

const char* OrnatrixHairObject::Channels::GetChannelName(int i) {
  // The text belongs to the owner's channelNames, so it is valid just until that list or string
  // changes.
  return i >= 0 && size_t(i) < owner->channelNames.size() ? owner->channelNames[size_t(i)].c_str() : nullptr;
}

// ---- The older Ornatrix classes and the core library's curve ----

OrnatrixLegacyHairObject::OrnatrixLegacyHairObject(Class_ID cid)
    : HostObject<GeomObject>(GEOMOBJECT_CLASS_ID, cid, u"Ornatrix Legacy Hair") {}

int OrnatrixLegacyHairObject::GetPointCount(int) {
  int n = 0;
  for (const FakeHairStrand& s : strands) n += int(s.points.size());
  return n;
}

int OrnatrixLegacyHairObject::GetStrandPointCount(int s, int) {
  return s >= 0 && size_t(s) < strands.size() ? int(strands[size_t(s)].points.size()) : 0;
}

// Same walk over the joined strands as in OrnatrixHairObject::GetPoint; the second argument plays
// no part.
Point3 OrnatrixLegacyHairObject::GetPoint(int index, int) {
  for (const FakeHairStrand& s : strands) {
    if (index < int(s.points.size())) return pointOf(s, index);
    index -= int(s.points.size());
  }
  return Point3();
}

void OrnatrixLegacyHairObject::GetTextureCoordinate(Point3& uvw, int s, int point, int) {
  // Reads channel 0 whatever channel is asked for.
  uvw = s >= 0 && size_t(s) < strands.size() ? uvwOf(strands[size_t(s)], point, 0) : Point3();
}

ObjectState OrnatrixLegacyHairObject::Eval(TimeValue t) {
  if (IParamBlock2* b = GetParamBlock(0)) strands = growStrands(b, 0, t);
  return HostObject<GeomObject>::Eval(t);
}

namespace {

// Follows the same rules as OrnatrixHairObject::GetValue, but as a free function that receives the
// curve object as an argument, so that its address can be exported.
float evalCurveDiagram(OrnaCurveDiagramData* self, float x) {
  const std::vector<Point2>& c = self->points;
  if (c.empty()) return 1.0f;
  if (x <= c.front().x) return c.front().y;
  for (size_t i = 1; i < c.size(); i++)
    if (x <= c[i].x) {
      const float span = c[i].x - c[i - 1].x;
      return span > 0.0f ? c[i - 1].y + (c[i].y - c[i - 1].y) * (x - c[i - 1].x) / span : c[i].y;
    }
  return c.back().y;
}

const win32::InProcessExport kOrnaCoreExports[] = {
    // Through the generic function type, as GetProcAddress's callers cast back.
    {kOrnaCurveEvalExport, reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&evalCurveDiagram))}};
// Non-null while the module is registered; both functions below test it, so repeated loads or
// unloads do nothing.
HMODULE ornaCore = nullptr;

}  // namespace

void LoadOrnaCoreModule() {
  if (!ornaCore) ornaCore = win32::RegisterNamedInProcessModule(kOrnaCoreModule, kOrnaCoreExports, 1);
}

void UnloadOrnaCoreModule() {
  if (ornaCore) win32::UnregisterInProcessModule(ornaCore);
  // Cleared so that a later load registers the module again.
  ornaCore = nullptr;
}

// ---- Modifiers ----

HairSettingsModifier::HairSettingsModifier()
    : HostObject<Modifier>(OSM_CLASS_ID, Class_ID(kHairSettingsModClassA, kHairSettingsModClassB), u"Hair Settings") {}

void* HairSettingsModifier::GetInterface(ULONG id) {
  if (id == kHairSettingsInterfaceId) return static_cast<IHairSettings*>(this);
  return HostObject<Modifier>::GetInterface(id);
}

// A bare host modifier told apart by its class id and name, with no behaviour added. The caller
// receives a newly allocated object.
Modifier* NewOrnatrixModifier() {
  return new HostObject<Modifier>(OSM_CLASS_ID, Class_ID(kOrnatrixModClassA, kOrnatrixModClassB), u"Ornatrix");
}

Modifier* NewHairFarmModifier() {
  return new HostObject<Modifier>(OSM_CLASS_ID, Class_ID(kHairFarmModClassA, kHairFarmModClassB), u"HairFarm");
}

// ---- The plug-in ----

namespace {

// Builds a new description on each call, since every class descriptor needs its own. Defaults are
// passed as three floats even for integers and single values, which fill the first entry and leave
// the others 0.
ParamBlockDesc2* hairObjectBlock(const MCHAR* name) {
  namespace P = FakeHairParam;
  ParamBlockDesc2* d = NewHostBlockDesc(0, name, P_AUTO_CONSTRUCT);
  const float one[3] = {1, 0, 0}, strands[3] = {100, 0, 0}, size[3] = {10, 0, 0}, length[3] = {5, 0, 0};
  const float segments[3] = {5, 0, 0}, width[3] = {0.1f, 0, 0}, honest[3] = {-1, 0, 0}, none[3] = {0, 0, 0};
  AddHostTableParam(d, P::kSets, u"hair_sets", TYPE_INT, one);
  AddHostTableParam(d, P::kStrands, u"strands", TYPE_INT, strands);
  AddHostTableParam(d, P::kSize, u"size", TYPE_FLOAT, size);
  AddHostTableParam(d, P::kLength, u"length", TYPE_FLOAT, length);
  AddHostTableParam(d, P::kSegments, u"segments", TYPE_INT, segments);
  AddHostTableParam(d, P::kWidth, u"width", TYPE_FLOAT, width);
  // The default of -1 leaves the reported count equal to the real one.
  AddHostTableParam(d, P::kReportedStrands, u"reported_strands", TYPE_INT, honest);
  AddHostTableParam(d, P::kMaterials, u"set_materials", TYPE_MTL_TAB, none);
  return d;
}

// The ids 0 to 3 must match those BlockHairSettings reads.
ParamBlockDesc2* hairSettingsBlock() {
  ParamBlockDesc2* d = NewHostBlockDesc(0, u"hair_settings", P_AUTO_CONSTRUCT);
  const float zero[3] = {0, 0, 0}, four[3] = {4, 0, 0}, one[3] = {1, 0, 0};
  AddHostTableParam(d, 0, u"generate_w_coord", TYPE_INT, zero);
  AddHostTableParam(d, 1, u"spline_mode", TYPE_INT, zero);
  AddHostTableParam(d, 2, u"tesselation_mult", TYPE_FLOAT, four);
  AddHostTableParam(d, 3, u"use_global_hair_tree", TYPE_INT, one);
  return d;
}

// The settings modifier reads its block when it is asked.
class BlockHairSettings : public HairSettingsModifier {
 public:
  // Each getter goes to the block at the time of the call, so a changed parameter shows at once;
  // the inherited field is used when there is no block.
  int GetGenerateWCoord() override { return block(0, generateW); }
  int GetSplineMode() override { return block(1, splineMode); }
  float GetTesselationMult() override {
    IParamBlock2* b = GetParamBlock(0);
    return b ? b->GetFloat(2) : tesselationMult;
  }
  int GetUseGlobalHairTree() override { return block(3, useGlobalHairTree); }

 protected:
  // Creates this derived class, so that the new instance reads its block as well.
  HostObject* NewInstance() override { return new BlockHairSettings(); }

 private:
  int block(ParamID id, int fallback) {
    IParamBlock2* b = GetParamBlock(0);
    return b ? b->GetInt(id) : fallback;
  }
};

// Must equal the number of entries in the array in classDescAt, because it is both the count told
// to the host and the limit of the index check there.
constexpr int kHairClassCount = 6;

// One descriptor class for all the fakes: the differences lie in the ids, the name, a factory
// function and an optional block description.
class FakeClassDesc : public ClassDesc2 {
 public:
  using Make = ReferenceTarget* (*)();
  FakeClassDesc(const MCHAR* n, SClass_ID s, Class_ID c, Make m, ParamBlockDesc2* block)
      : name(n), sid(s), cid(c), make(m) {
    if (block) AddParamBlockDesc(block);
  }
  int IsPublic() override { return TRUE; }
  void* Create(BOOL) override {
    ReferenceTarget* r = make();
    // Has to come before the loops below, which mark the references the object has by then.
    MakeAutoParamBlocks(r);
    // The factory returns a general type, so the casts find out whether this is a geometry object
    // or a modifier; the one that does not fit gives null and its loop is skipped.
    if (auto* h = dynamic_cast<HostObject<GeomObject>*>(r))
      for (int i = 0; i < h->NumRefs(); i++) h->MarkBlockRef(i);
    if (auto* h = dynamic_cast<HostObject<Modifier>*>(r))
      for (int i = 0; i < h->NumRefs(); i++) h->MarkBlockRef(i);
    return r;
  }
  const MCHAR* ClassName() override { return name; }
  SClass_ID SuperClassID() override { return sid; }
  Class_ID ClassID() override { return cid; }
  const MCHAR* Category() override { return u"Hair"; }

 private:
  const MCHAR* name;
  SClass_ID sid;
  Class_ID cid;
  Make make;
};

// Static objects: the host keeps pointers to them until the process ends.
ClassDesc* classDescAt(int i) {
  // These statics are built together on the first call, whatever i is, and each later call returns
  // the same addresses.
  static FakeClassDesc hairFarm(
      u"HairFarm Hair", GEOMOBJECT_CLASS_ID, Class_ID(kHairFarmObjectClassA, kHairFarmObjectClassB),
      [] { return static_cast<ReferenceTarget*>(new HairFarmHairObject()); }, hairObjectBlock(u"hairfarm"));
  static FakeClassDesc ornatrix(
      u"Ornatrix Hair", GEOMOBJECT_CLASS_ID, Class_ID(kOrnatrixObjectClassA, kOrnatrixObjectClassB),
      [] { return static_cast<ReferenceTarget*>(new OrnatrixHairObject()); }, hairObjectBlock(u"ornatrix"));
  static FakeClassDesc settings(
      u"Hair Settings", OSM_CLASS_ID, Class_ID(kHairSettingsModClassA, kHairSettingsModClassB),
      [] { return static_cast<ReferenceTarget*>(new BlockHairSettings()); }, hairSettingsBlock());
  static FakeClassDesc hairFarmMod(
      u"HairFarm", OSM_CLASS_ID, Class_ID(kHairFarmModClassA, kHairFarmModClassB),
      [] { return static_cast<ReferenceTarget*>(NewHairFarmModifier()); }, nullptr);
  static FakeClassDesc ornatrixMod(
      u"Ornatrix", OSM_CLASS_ID, Class_ID(kOrnatrixModClassA, kOrnatrixModClassB),
      [] { return static_cast<ReferenceTarget*>(NewOrnatrixModifier()); }, nullptr);
  // The descriptor's class id and the one passed to the object's constructor must agree, as this
  // object takes its id from outside.
  static FakeClassDesc ornatrixLegacy(
      u"Ornatrix Legacy Hair", GEOMOBJECT_CLASS_ID, Class_ID(kOrnatrixLegacyClassA1, kOrnatrixLegacyClassB1),
      [] {
        return static_cast<ReferenceTarget*>(
            new OrnatrixLegacyHairObject(Class_ID(kOrnatrixLegacyClassA1, kOrnatrixLegacyClassB1)));
      },
      hairObjectBlock(u"ornatrixlegacy"));
  // The position in this array is the class number the host asks for.
  ClassDesc* const all[] = {&hairFarm, &ornatrix, &settings, &hairFarmMod, &ornatrixMod, &ornatrixLegacy};
  return i >= 0 && i < kHairClassCount ? all[i] : nullptr;
}

}  // namespace

DllEntryPoints HairPluginEntryPoints() {
  // Value initialisation leaves entry points that are not set below empty.
  DllEntryPoints e{};
  e.libDescription = [] { return static_cast<const MCHAR*>(u"Fakes of the HairFarm and Ornatrix hair plug-ins"); };
  e.libNumberClasses = [] { return kHairClassCount; };
  e.libClassDesc = [](int i) { return classDescAt(i); };
  e.libVersion = [] { return ULONG(VERSION_3DSMAX); };
  return e;
}

void RegisterHairPlugins() {
  // All the classes arrive through a single AddDll call, so finding this one means that they are
  // all registered, and a second call adds no duplicates.
  if (TheDllDir().ClassDir().FindClass(GEOMOBJECT_CLASS_ID, Class_ID(kHairFarmObjectClassA, kHairFarmObjectClassB)))
    return;
  TheDllDir().AddDll(u"hairplugins.dlo", nullptr, HairPluginEntryPoints(), nullptr);
}
