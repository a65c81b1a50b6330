// What every instancer exporter shares: the Instancer plugin made or reused under its
// change guard, the instance sources (invisible Node plugins drawn only through the
// instancer) and the per-call cache of those sources.
#pragma once

#include <cstdint>
#include <cstring>

#include "export/scene/exportertables.h"
#include "export/scene/instancesparam.h"
#include "foundation/hashmap.h"
#include "platform/maxsdk/interval.h"
#include "platform/maxsdk/maxtypes.h"

class INode;
class Mesh;
class Mtl;
class Object;
class View;

// The largest item count an outside plug-in may report; more is refused as corrupt.
constexpr int kMaxScatterItems = 1 << 24;

// The cache key of an instance source: the source object, then the second object (its
// material, or a proxy id), compared as 16 raw bytes.
struct Key16 {
  uint64_t first = 0;
  uint64_t second = 0;
  static Key16 of(const void* a, const void* b) {
    return Key16{reinterpret_cast<uint64_t>(a), reinterpret_cast<uint64_t>(b)};
  }
};
inline uint32_t hashKey16(const Key16& k) { return TUtils::hashlittle(&k, sizeof k, 0); }

namespace TUtils {
template <>
struct HashKeyTraits<Key16> {
  static uint32_t hash(const Key16& k) { return hashKey16(k); }
  static bool equal(const Key16& a, const Key16& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
  static Key16 store(const Key16& k) { return k; }
  static void release(const Key16&) {}
};
}  // namespace TUtils

using InstanceSourceMap = TUtils::HashMap<Key16, TUtils::TeskPlugin*>;
using MeshGeometryMap = TUtils::HashMap<Mesh*, TUtils::TeskPlugin*>;

// The nodes of the host's scene, gathered at the first question, so that an outside item
// naming a node that left the scene is refused without reading through its pointer.
class SceneNodeSet {
 public:
  bool contains(const INode* node);

 private:
  bool built_ = false;
  TUtils::HashSet<const INode*> nodes_;
};

// The "instances" parameter of a previous Instancer plugin, or null.
TUtils::InstancesParam* previousInstances(TUtils::TeskPlugin* previous);

// An Instancer plugin being made: create it, attach the extra parameters, then the list,
// fill the list and finish. The guard is finished on every way out.
class InstancerBuild {
 public:
  // name: the plugin's name; unchanged: the exporter's rule said the data did not change.
  InstancerBuild(const char* name, bool unchanged, const NodeUpdateFlags& flags);
  InstancerBuild(const InstancerBuild&) = delete;
  InstancerBuild& operator=(const InstancerBuild&) = delete;
  ~InstancerBuild();

  TUtils::TeskPlugin* plugin() const { return guard_.plugin; }
  // False when no plugin was made, or when a distributed session keeps the existing plugin as
  // it is; then nothing is to be attached.
  bool fills() const { return fills_; }
  void addInt(const char* name, int value);
  // Attaches the list last; the list belongs to the registry from then on.
  TUtils::InstancesParam* attachInstances(int frame, unsigned dataHash, int expectedCount, int contentFlags);
  void finish() { guard_.finish(); }

 private:
  PluginChangeGuard guard_;
  bool fills_ = false;
};

// The switches of an instancer or instance-source plugin: replace and logNow.
void instancerSwitches(bool unchanged, const NodeUpdateFlags& flags, bool* replace, bool* logNow);

// How an instance source gets its geometry.
enum class InstanceSourceVariant { kItem, kMesh, kParticle };

struct InstanceSourceArgs {
  InstanceSourceVariant variant = InstanceSourceVariant::kItem;
  const uint32_t* forestPackKey = nullptr;  // item variant: the Forest Pack item key
  // Mesh variant: the item's mesh, the evaluated object, its validity and the call's map.
  Mesh* mesh = nullptr;
  Object* evaluated = nullptr;
  Interval validity = FOREVER;
  MeshGeometryMap* meshGeometry = nullptr;
};

// The instance-source Node plugin of source: geometry, material, identity transform,
// invisible, and its G-buffer id when not 0. previousSource is the source the previous export
// made for the same place (may be null). Null when no plugin was made.
TUtils::TeskPlugin* exportInstanceSource(INode* source, View* view, TimeValue time, Mtl* material,
                                         const NodeUpdateFlags& flags, TUtils::TeskPlugin* previousSource,
                                         const InstanceSourceArgs& args);

// The Node plugin of an instance source named name: geometry, the material exported for
// source, identity transform, invisible, source's G-buffer id when not 0. unchanged says the
// geometry is the previous source's.
TUtils::TeskPlugin* makeInstanceSourceNode(const char* name, TimeValue time, Mtl* material, INode* source,
                                           TUtils::TeskPlugin* geometry, bool unchanged, const NodeUpdateFlags& flags);

// The material the item-variant sources of an instancer node are given: the node's render
// material when it differs from its own material (an override), else null (each item's own).
Mtl* instancerOverrideMtl(INode* node);

// A host Matrix3 given as 12 floats (three axis rows, then the translation row) as the
// record's transform: the rows become the matrix columns, the translation the offset.
TUtils::Transform transformFromRows(const float m[12]);
// The all-zero transform of an instance without motion.
TUtils::Transform zeroTransform();
