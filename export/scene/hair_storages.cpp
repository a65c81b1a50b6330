// Hair storages and the readers of the two hair plug-ins.
#include "export/scene/hair_storages.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "export/scene/geom_dispatch.h"
#include "platform/maxsdk/hairplugins.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "platform/win32/modules.h"

namespace {

TUtils::Vector toVector(const Point3& p) { return TUtils::Vector(p.x, p.y, p.z); }

// A reported count clamped to [0, limit], with a warning naming what was clamped.
int boundedCount(int reported, int limit, const char* what, INode* node) {
  // Counts are cut, not refused: 5,000,000 strands against a limit of 4,194,304 become 4,194,304,
  // and -3 becomes 0. node can be null, as getSubObjectList passes it.
  if (reported >= 0 && reported <= limit) return reported;
  TUtils::CharString label;
  geometryWarning("The hair of node \"%s\" reports %d %s; %d are read", geometryNodeLabel(node, label), reported, what,
                  reported < 0 ? 0 : limit);
  return reported < 0 ? 0 : limit;
}

// Per-strand vertex counts from the counts each strand reports (c below 2 stores 0), with
// their running sums; the total is bounded by kMaxHairVertices (strands past it get 0).
template <class CountOf>
int fillCounts(HairStorageData& data, int strands, INode* node, CountOf countOf) {
  data.strands.vertexCounts.init(strands);
  data.strands.firstVertices.init(strands);
  int total = 0;
  bool warned = false;
  for (int s = 0; s < strands; s++) {
    int c = countOf(s);
    if (c < 2) c = 0;
    // Comparing with what is left of the limit, instead of adding first, keeps the sum from
    // overflowing. total never passes kMaxHairVertices, so the difference is never negative.
    if (c > kMaxStrandVertices || c > kMaxHairVertices - total) {
      if (!warned) {
        TUtils::CharString label;
        geometryWarning(
            "The hair of node \"%s\" reports more vertices than can be read; strands from %d on are left out",
            geometryNodeLabel(node, label), s);
        warned = true;
      }
      c = 0;
    }
    // A strand without vertices still gets the running sum: reported counts 3, 1, 4 are stored as
    // 3, 0, 4 with first vertices 0, 3, 3 and a total of 7. Readers must therefore go by the count
    // to tell whether a strand has vertices.
    data.strands.firstVertices[s] = total;
    data.strands.vertexCounts[s] = c;
    total += c;
  }
  return total;
}

void allocateChannels(HairStorageData& data, int channels, int vertices) {
  data.mapChannels.init(channels);
  for (int j = 0; j < channels; j++) data.mapChannels[j].init(vertices);
}

// Without an enabled modifier that offers the settings interface, the four fields keep the values
// they already have; clearData does not reset them either.
void applySettings(HairStorageData& data, INode* node) {
  if (IHairSettings* s = findHairSettings(node)) {
    data.generateWCoord = s->GetGenerateWCoord();
    data.splineMode = s->GetSplineMode();
    data.tesselationMultiplier = s->GetTesselationMult();
    data.useGlobalHairTree = s->GetUseGlobalHairTree();
  }
}

// Both readers call this before anything that can return early, so an object without usable
// interfaces gives empty hair instead of strands left from another time.
void clearData(HairStorageData& data) {
  data.strands.clear();
  data.secondStrands.clear();
  data.vertices.clear();
  data.strandGroups.freeMem();
  data.mapChannels.freeMem();
}

// Reads the node's hair at t with accessor into storage.
void readInto(HairDataCommonStorage& storage, HairModAccess& accessor, TimeValue t) {
  INode* node = storage.sourceNode;
  if (!node) return;
  const ObjectState& os = node->EvalWorldState(t, TRUE);
  Object* object = os.obj;
  storage.validity = object ? object->ObjectValidity(t) : Interval(t, t);
  storage.clear();
  accessor.getHairData(node, object, storage.data, t, accessor.transform);
}

}  // namespace

void OrnaHairStorage::update(TimeValue t) {
  OrnaModAccess accessor;
  readInto(*this, accessor, t);
}

void HairFarmHairStorage::update(TimeValue t) {
  HairFarmModAccess accessor;
  // This has to be set before the read: the accessor starts at set 0, so every storage would
  // otherwise read the first set.
  accessor.hairSet = hairSet;
  readInto(*this, accessor, t);
}

// The plug-in describes a strand as segments with two ends, while the storage holds vertices, so n
// segments become n + 1 vertices. Counts and offsets are settled first, the arrays are sized from
// their total, and each strand is then written at its own offset.
void HairFarmModAccess::getHairData(INode* node, Object* object, HairStorageData& data, TimeValue, const Matrix3& tm) {
  clearData(data);
  auto* farm = object ? static_cast<IHairFarm*>(object->GetInterface(HAIRFARM_INTERFACE_ID)) : nullptr;
  if (!farm) return;
  IHairSettings* settings = findHairSettings(node);
  const int set = hairSet;
  const int strands = boundedCount(farm->GetStrandCount(set), kMaxHairStrands, "strands", node);
  const int total = fillCounts(data, strands, node, [&](int s) {
    // A strand of more vertices than the limit is refused by the count filler.
    const int segments = farm->GetSegmentCount(set, s);
    // Clamping before adding 1 keeps a huge count from overflowing yet leaves it above the limit:
    // 70000 becomes 65537, which fillCounts turns into 0. A strand of no segments gives one vertex
    // and is dropped as well.
    return segments < 0 ? 0 : std::min(segments, kMaxStrandVertices) + 1;
  });
  data.vertices.positions.init(total);
  data.strands.widths.init(total);
  const int channels = boundedCount(farm->GetChannelCount(set), kMaxHairChannels, "map channels", node);
  allocateChannels(data, channels, total);

  // Raw arrays: every index below is within the counts allocated above.
  TUtils::Vector* positions = data.vertices.positions.data();
  float* widths = data.strands.widths.data();
  const int* counts = data.strands.vertexCounts.data();
  const int* firsts = data.strands.firstVertices.data();
  const bool identity = tm.IsIdentity();
  auto place = [&](const float* p) {
    const Point3 v(p[0], p[1], p[2]);
    return toVector(identity ? v : v * tm);
  };
  HairFarmSegment segment;
  for (int s = 0; s < strands; s++) {
    const int c = counts[s];
    if (c <= 0) continue;
    const int first = firsts[s];
    // Each segment supplies its start, so a strand of 4 vertices reads segments 0 to 2 here and
    // takes vertex 3 from the end of segment 2, which the variable still holds after the loop. c
    // is at least 2 here, so the loop has run at least once.
    for (int k = 0; k <= c - 2; k++) {
      farm->GetSegment(set, s, k, &segment);
      positions[first + k] = place(segment.start);
      widths[first + k] = segment.startWidth;
      for (int j = 0; j < channels; j++) {
        // The UV query takes the segment just fetched, so GetSegment must come first. The third
        // coordinate is asked at 0 on segment k here, and at 1 on segment c - 2 for the last
        // vertex.
        const Point2 uv = farm->GetSegmentUV(&segment, set, s, j);
        data.mapChannels[j].data()[first + k] = TUtils::Vector(uv.x, uv.y, farm->GetW(set, s, k, 0.0f, j));
      }
    }
    // The last vertex is the end of the last segment.
    positions[first + c - 1] = place(segment.end);
    widths[first + c - 1] = segment.endWidth;
    for (int j = 0; j < channels; j++) {
      const Point2 uv = farm->GetSegmentUV(&segment, set, s, j);
      data.mapChannels[j].data()[first + c - 1] = TUtils::Vector(uv.x, uv.y, farm->GetW(set, s, c - 2, 1.0f, j));
    }
  }
  if (settings) applySettings(data, node);
  data.vertices.owner = &data;
}

namespace {

bool isLegacyOrnatrixClass(const Class_ID& cid) {
  return cid == Class_ID(kOrnatrixLegacyClassA1, kOrnatrixLegacyClassB1) ||
         cid == Class_ID(kOrnatrixLegacyClassA2, kOrnatrixLegacyClassB2) ||
         cid == Class_ID(kOrnatrixLegacyClassA3, kOrnatrixLegacyClassB3);
}

// The core library's curve evaluation, looked up among the modules already in the process (it
// is never loaded here); once found it is kept for the process, while missing it is looked
// for again at each use.
OrnaCurveEvalFn ornaCurveEval() {
  static OrnaCurveEvalFn found = nullptr;
  if (found) return found;
  const std::u16string module(kOrnaCoreModule, kOrnaCoreModule + std::char_traits<char>::length(kOrnaCoreModule));
  HMODULE core = GetModuleHandleW(module.c_str());
  if (FARPROC fn = core ? GetProcAddress(core, kOrnaCurveEvalExport) : nullptr)
    found = reinterpret_cast<OrnaCurveEvalFn>(reinterpret_cast<void*>(fn));
  return found;
}

// Whether the hair's strand channels hold one named "Groups" (asked of the hair it was made
// from when the hair itself has no channel object).
bool hasGroupsChannel(IOrnaHair* hair) {
  IOrnaStrandChannels* channels = hair->GetStrandChannels("Groups");
  if (!channels)
    if (auto* later = dynamic_cast<IOrnaHair2*>(hair))
      if (IOrnaHair* source = later->GetSourceHair(); source && source != hair)
        channels = source->GetStrandChannels("Groups");
  if (!channels) return false;
  // Getting a channel object is not taken as proof that the channel exists, so the names are
  // compared, over a count bounded to 0-99.
  const int n = std::min(std::max(channels->GetChannelCount(), 0), kMaxHairChannels);
  for (int i = 0; i < n; i++)
    if (const char* name = channels->GetChannelName(i); name && std::strcmp(name, "Groups") == 0) return true;
  return false;
}

// Per strand, the 16-bit value of the group-table entry its group index selects (0 past the
// table).
void fillStrandGroups(HairStorageData& data, int strands, const Tab<OrnaStrandGroupEntry>& table,
                      const std::function<int(int)>& groupOf) {
  data.strandGroups.init(strands);
  for (int s = 0; s < strands; s++) {
    const int g = groupOf(s);
    // An index of -1, which callers use for a strand without a group, gives 0 just like one past
    // the table: with 3 entries, index 3 gives 0.
    data.strandGroups[s] = g >= 0 && g < table.Count() ? int(table[g].value) : 0;
  }
}

}  // namespace

// An object lacking one of the two interfaces must be of an older class. If it still offers the
// hair interface, that one is used, but without groups every width is 1; otherwise the queries go
// through the legacy class. For each vertex the map channels are stored before the width is worked
// out, because a width map is evaluated at the stored UVW.
void OrnaModAccess::getHairData(INode* node, Object* object, HairStorageData& data, TimeValue t, const Matrix3& tm) {
  clearData(data);
  auto* hair = object ? static_cast<IOrnaHair*>(object->GetInterface(kOrnatrixHairInterfaceId)) : nullptr;
  auto* groups = object ? static_cast<IOrnaGroups*>(object->GetInterface(kOrnatrixGroupInterfaceId)) : nullptr;
  // Without either interface only the older classes are read, through their own operations.
  IOrnaLegacyHair* legacy = nullptr;
  if (!hair || !groups) {
    if (!object || !isLegacyOrnatrixClass(object->ClassID())) return;
    legacy = dynamic_cast<IOrnaLegacyHair*>(object);
    if (!hair && !legacy) return;
  }
  const bool viaHair = hair != nullptr;

  const int strands =
      boundedCount(viaHair ? hair->GetStrandCount() : legacy->GetStrandCount(0), kMaxHairStrands, "strands", node);
  const int reportedTotal =
      boundedCount(viaHair ? hair->GetPointCount(0) : legacy->GetPointCount(0), kMaxHairVertices, "vertices", node);
  const int total = fillCounts(data, strands, node, [&](int s) {
    return viaHair ? hair->GetStrandPointCount(s) : legacy->GetStrandPointCount(s, 0);
  });
  // Points are asked by their global index: never beyond what the plug-in said it holds.
  const int readable = std::min(total, reportedTotal);
  data.vertices.positions.init(total);
  // The older classes have two channels: 0 empty, 1 one UVW per vertex.
  const int channels =
      viaHair ? boundedCount(hair->GetTextureChannelCount(), kMaxHairChannels, "map channels", node) : 2;
  allocateChannels(data, channels, total);
  // The older classes fill only channel 1 below, so channel 0 gives up the room it was just given
  // but stays in the list to keep the numbering.
  if (!viaHair) data.mapChannels[0].init(0);
  data.strands.widths.init(total);

  const bool groupsChannel = viaHair && hasGroupsChannel(hair);
  const Tab<OrnaGroupRecord>* records = legacy ? legacy->GroupRecords() : nullptr;
  OxShadeContext sc(t);
  for (int s = 0; s < strands; s++) {
    const int c = data.strands.vertexCounts[s];
    if (c <= 0) continue;
    const int first = data.strands.firstVertices[s];
    Matrix3 strandTm;
    if (viaHair)
      hair->GetStrandTransform(strandTm, s);
    else
      legacy->GetStrandTransform(strandTm, s, 0);
    // Points are row vectors, so the left matrix acts first: a point goes through its strand's
    // transform, then through tm.
    const Matrix3 combined = strandTm * tm;
    IOrnaGroupData* group = nullptr;
    const OrnaGroupRecord* record = nullptr;
    Texmap* widthMap = nullptr;
    if (viaHair && groups) {
      // With a "Groups" strand channel every strand is read as group 0.
      const int g = !groupsChannel && hair->HasStrandGroup(s) ? (hair->GetStrandGroup(s) & 0xffff) : 0;
      group = groups->GetGroup(g);
      // A disabled group loses only its width map; its root width, curve and channel factor still
      // apply.
      if (group && group->IsEnabled()) widthMap = group->GetWidthMap();
    } else if (!viaHair) {
      // Group numbers start at 1 here, so number 1 selects the first record; 0 or a number past
      // the table falls back to the default record.
      const int r = legacy->GetStrandGroupNumber(s) - 1;
      record = records && r >= 0 && r < records->Count() ? &(*records)[r] : legacy->DefaultGroupRecord();
      if (record) widthMap = record->widthMap;
    }
    for (int i = 0; i < c; i++) {
      const int g = first + i;
      const Point3 p = g < readable ? (viaHair ? hair->GetPoint(g) : legacy->GetPoint(g, 0)) : Point3();
      data.vertices.positions[g] = toVector(p * combined);
      if (viaHair) {
        for (int j = 0; j < channels; j++) {
          Point3 uvw;
          hair->GetTextureCoordinate(uvw, s, i, j);
          data.mapChannels[j][g] = toVector(uvw);
        }
      } else {
        Point3 uvw;
        legacy->GetTextureCoordinate(uvw, s, i, 0);
        data.mapChannels[1][g] = toVector(uvw);
      }
      // This runs from 0 at the first vertex to 1 at the last, so the middle one of 5 lies at 0.5.
      // Strands below 2 vertices were skipped, so the divisor is not 0.
      const float along = float(i) / float(c - 1);
      float width = 1.0f;
      if (group) {
        width = group->GetRootWidth();
        if (IOrnaCurve* curve = group->GetWidthCurve()) width *= curve->GetValue(along);
      } else if (record) {
        width = record->rootWidth;
        if (record->widthCurve)
          if (OrnaCurveEvalFn eval = ornaCurveEval()) width *= eval(record->widthCurve, along);
      }
      // Widths below 1e-6 skip the map, which could only scale them. Legacy hair keeps its UVW in
      // channel 1, other hair in channel 0; if that channel does not exist, the map is evaluated
      // at the origin.
      if (widthMap && width >= 1e-6f) {
        const int uvChannel = legacy ? 1 : 0;
        const TUtils::Vector uvw =
            channels > uvChannel ? data.mapChannels[uvChannel][g] : TUtils::Vector(0.0f, 0.0f, 0.0f);
        sc.setUvw(Point3(uvw.x, uvw.y, uvw.z));
        width *= widthMap->EvalMono(sc);
      }
      if (group)
        if (const int code = group->GetChannelCode()) {
          // Three bytes of the code stand for kinds 0, 1 and 2, and the lowest byte that is not 0
          // wins. It holds an index plus 1, so 0x0300 asks for kind 1, index 2, and a code with
          // only its top byte set changes nothing. group is set only when hair is present, so hair
          // is not null here.
          int kind = 0, byte = code & 0xff;
          if (!byte) kind = 1, byte = (code >> 8) & 0xff;
          if (!byte) kind = 2, byte = (code >> 16) & 0xff;
          if (byte) width *= hair->GetWidthFactor(kind, byte - 1, s, i);
        }
      data.strands.widths[g] = width;
    }
  }

  // Strand groups: the group table's value for each strand's group.
  if (viaHair) {
    if (const Tab<OrnaStrandGroupEntry>* table = hair->GetStrandGroupTable())
      fillStrandGroups(data, strands, *table,
                       [&](int s) { return hair->HasStrandGroup(s) ? hair->GetStrandGroup(s) : -1; });
  } else if (object->ClassID() == Class_ID(kOrnatrixLegacyClassA3, kOrnatrixLegacyClassB3) &&
             legacy->StrandGroupTableEnabled()) {
    if (const Tab<OrnaStrandGroupEntry>* table = legacy->StrandGroupTable())
      fillStrandGroups(data, strands, *table, [&](int s) { return legacy->GetStrandGroupNumber(s) - 1; });
  }
  applySettings(data, node);
  data.vertices.owner = &data;
}

Modifier* findModifierByClassID(Object* obj, const Class_ID* id) {
  if (!obj || !id) return nullptr;
  // A wrapping object is looked through to the innermost object it wraps (a bounded walk, so
  // that a wrapper handing out itself ends it).
  if (obj->SuperClassID() != GEN_DERIVOB_CLASS_ID) {
    auto* wrapper = static_cast<IObjectWrapper*>(obj->GetInterface(OBJECT_WRAPPER_INTERFACE_ID));
    if (!wrapper) return nullptr;
    for (int depth = 0; wrapper && depth < 64; depth++) {
      Object* inner = wrapper->GetWrappedObject(0);
      if (!inner || inner == obj) break;
      obj = inner;
      wrapper = static_cast<IObjectWrapper*>(obj->GetInterface(OBJECT_WRAPPER_INTERFACE_ID));
    }
  }
  while (obj && obj->SuperClassID() == GEN_DERIVOB_CLASS_ID) {
    auto* derived = static_cast<IDerivedObject*>(obj);
    for (int i = 0; i < derived->NumModifiers(); i++) {
      Modifier* m = derived->GetModifier(i);
      // Disabled modifiers do not count, so a node whose hair modifier is switched off fails the
      // two tests below.
      if (m && !m->TestAFlag(A_MOD_DISABLED) && m->ClassID() == *id) return m;
    }
    obj = derived->GetObjRef();
  }
  return nullptr;
}

int hasOrnatrixModifier(INode* node) {
  const Class_ID id(kOrnatrixModClassA, kOrnatrixModClassB);
  // The search starts at the node's object reference, where the modifier stack hangs, and not at
  // the evaluated object.
  return node && findModifierByClassID(node->GetObjectRef(), &id) ? 1 : 0;
}

int hasHairFarmModifier(INode* node) {
  const Class_ID id(kHairFarmModClassA, kHairFarmModClassB);
  return node && findModifierByClassID(node->GetObjectRef(), &id) ? 1 : 0;
}

IHairSettings* findHairSettings(INode* node) {
  Object* obj = node ? node->GetObjectRef() : nullptr;
  // Modifiers are matched by the interface they offer, not by class id. Unlike
  // findModifierByClassID, this walk does not look through wrapping objects: a reference that is
  // not a derived object gives null at once.
  while (obj && obj->SuperClassID() == GEN_DERIVOB_CLASS_ID) {
    auto* derived = static_cast<IDerivedObject*>(obj);
    for (int i = 0; i < derived->NumModifiers(); i++) {
      Modifier* m = derived->GetModifier(i);
      if (!m || m->TestAFlag(A_MOD_DISABLED)) continue;
      if (void* face = m->GetInterface(ULONG(kHairSettingsInterfaceId))) return static_cast<IHairSettings*>(face);
    }
    obj = derived->GetObjRef();
  }
  return nullptr;
}

int getSubObjectList(Object* obj, Tab<Mtl*>* out) {
  auto* farm = obj ? static_cast<IHairFarm*>(obj->GetInterface(HAIRFARM_INTERFACE_ID)) : nullptr;
  if (!farm) return 0;
  const int count = boundedCount(farm->GetHairSetCount(), kMaxHairChannels, "hair sets", nullptr);
  // With a null out only the count is returned. Entry i belongs to hair set i, and
  // exportHairFarmNodes relies on this when it uses one index for both the material and the
  // geometry.
  if (out) {
    out->SetCount(count);
    for (int i = 0; i < count; i++) (*out)[i] = farm->GetHairSet(i);
  }
  return count;
}
