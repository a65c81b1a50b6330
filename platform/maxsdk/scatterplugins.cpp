// The fake Forest Pack and generic instancing plug-ins.
#include "platform/maxsdk/scatterplugins.h"

#include <cstring>
#include <memory>
#include <stdexcept>

#include "platform/maxsdk/classdesc.h"

namespace {

// Plays the part of two scatter plug-ins, handing out items set in advance and tracing calls as
// text. Installing puts a class descriptor with the published interface into the host's class
// directory; it answers from process-wide settings. The scatter objects offer their render
// interfaces themselves: getItems packs the items into a byte buffer of the object and
// releaseItems empties it, so the pointer is good only between the two. Counters rise with
// getItems and beginRender and fall with their counterparts, so balanced use brings them back to
// 0.
class ForestPackPublished : public ForestPackPublishedInterface {
 public:
  void beginExchange() override { ScatterPluginTrace().push_back("fp.beginExchange"); }
  void exchangeVersion(int32_t* record) override {
    ScatterPluginTrace().push_back("fp.exchangeVersion " + std::to_string(record ? record[0] : 0));
    // The record needs room for at least three fields. The version asked is only traced and does
    // not change the one offered.
    if (record) record[2] = ForestPackSettings().version;
  }
  MaxSDK::Array<HostMapChannelData>* getMapData() override {
    ScatterPluginTrace().push_back("fp.getMapData");
    ForestPackInstall& s = ForestPackSettings();
    if (s.noMapData) return nullptr;
    // Refilled on each call from the current settings. The caller gets the same array every time,
    // so references to its elements must not be kept across calls.
    array_.removeAll();
    for (const HostMapChannelData& d : s.mapData) array_.append(d);
    return &array_;
  }

 private:
  MaxSDK::Array<HostMapChannelData> array_;
};

class ForestPackClassDesc : public ClassDesc {
 public:
  // Registers the address of a member, so the interface lives only as long as the descriptor.
  ForestPackClassDesc() { AddInterface(&published_); }
  int IsPublic() override { return 0; }
  void* Create(BOOL) override { return new ForestPackObject(); }
  const MCHAR* ClassName() override { return u"Forest Pro"; }
  SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
  Class_ID ClassID() override { return FORESTPACK_CLASS_ID; }
  const MCHAR* Category() override { return u"Itoo Software"; }

 private:
  ForestPackPublished published_;
};

std::unique_ptr<ForestPackClassDesc>& forestDesc() {
  static std::unique_ptr<ForestPackClassDesc> desc;
  return desc;
}

// Writes one item in the layout that size selects. Bytes no field covers, such as 52 to 55, stay
// zero, so they never differ between items.
void putItem(unsigned char* at, const ScatterItem& item, int size) {
  std::memset(at, 0, static_cast<size_t>(size));
  std::memcpy(at, &item.tm, 48);
  std::memcpy(at + 48, &item.hashed[0], 4);
  std::memcpy(at + kItemSourceOffset, &item.source, sizeof(INode*));
  // In the 64-byte layout the mesh pointer replaces the source just written. The return matters:
  // offset 64 is already the next item, or the end of the buffer.
  if (size == kInstancingItemSize) {
    std::memcpy(at + kItemSourceOffset, &item.mesh, sizeof(Mesh*));
    return;
  }
  std::memcpy(at + kForestItemMtlOffset, &item.mtl, sizeof(Mtl*));
  std::memcpy(at + 72, &item.hashed[1], 20);
  // Key and color reach up to byte 112, beyond a 96-byte item.
  if (size == kForestItemSizeExtended) {
    std::memcpy(at + kForestItemKeyOffset, &item.key, 4);
    std::memcpy(at + kForestItemColorOffset, item.color, 12);
  }
}

// Lays the items end to end: at 96 bytes each, items[2] starts at byte 192. No items give null.
// The result points into bytes, so packing again or clearing it ends the pointer's life.
const void* packItems(const std::vector<ScatterItem>& items, int size, std::vector<unsigned char>& bytes) {
  bytes.assign(items.size() * static_cast<size_t>(size), 0);
  for (size_t i = 0; i < items.size(); i++) putItem(bytes.data() + i * static_cast<size_t>(size), items[i], size);
  return bytes.empty() ? nullptr : bytes.data();
}

}  // namespace

std::vector<std::string>& ScatterPluginTrace() {
  static std::vector<std::string> trace;
  return trace;
}

ForestPackInstall& ForestPackSettings() {
  static ForestPackInstall settings;
  return settings;
}

void InstallForestPack() {
  if (forestDesc()) return;
  forestDesc() = std::make_unique<ForestPackClassDesc>();
  TheDllDir().ClassDir().AddClass(forestDesc().get());
}

void UninstallForestPack() {
  if (!forestDesc()) return;
  // The directory was given a raw pointer, so the class must leave it before the descriptor is
  // destroyed.
  TheDllDir().ClassDir().RemoveClass(forestDesc().get());
  forestDesc().reset();
  ForestPackSettings() = ForestPackInstall();
}

bool ForestPackInstalled() { return forestDesc() != nullptr; }

// ---- Forest Pack object ----

ForestPackObject::ForestPackObject() : HostObject<GeomObject>(GEOMOBJECT_CLASS_ID, FORESTPACK_CLASS_ID, u"Forest Pro") {
  AddInterface(FORESTPACK_RENDER_INTERFACE_ID, static_cast<ForestPackRenderInterface*>(this));
}

ForestPackObject::~ForestPackObject() = default;

const void* ForestPackObject::getItems(int& count) {
  ScatterPluginTrace().push_back("forest.getItems");
  // Throws before itemsOut is raised, so a failed call leaves nothing to release.
  if (throwInGetItems) throw std::runtime_error("Forest Pack failed to build its items");
  itemsOut++;
  // Version 511 gives 96-byte items, 512 gives 144. Without the installation they are 96 bytes
  // whatever the settings say.
  const bool extended = ForestPackInstalled() && ForestPackSettings().version >= kForestVersionExtended;
  const void* data = packItems(items, extended ? kForestItemSizeExtended : kForestItemSize, bytes_);
  // Only the reported number changes; the buffer still holds items.size() items.
  count = overrideCount ? countAnswer : static_cast<int>(items.size());
  return data;
}

void ForestPackObject::releaseItems() {
  ScatterPluginTrace().push_back("forest.releaseItems");
  itemsOut--;
  bytes_.clear();
}

void ForestPackObject::beginRender(TimeValue t) {
  ScatterPluginTrace().push_back("forest.beginRender " + std::to_string(t));
  renderDepth++;
}

void ForestPackObject::endRender(TimeValue t) {
  ScatterPluginTrace().push_back("forest.endRender " + std::to_string(t));
  renderDepth--;
}

Mesh* ForestPackObject::GetRenderMesh(TimeValue, INode*, View&, BOOL& needDelete) {
  ScatterPluginTrace().push_back("forest.getRenderMesh");
  // The caller takes ownership of the mesh, which carries none of the scattered items.
  needDelete = TRUE;
  return new Mesh();
}

// ---- Generic instancing object ----

InstancingObject::InstancingObject()
    : HostObject<GeomObject>(GEOMOBJECT_CLASS_ID, INSTANCING_OBJECT_CLASS_ID, u"Instancing Object") {
  AddInterface(INSTANCING_INTERFACE_ID, static_cast<InstancingInterface*>(this));
}

InstancingObject::~InstancingObject() {
  // Deletes just the meshes listed here; one that an item merely points to is left alone.
  for (Mesh* m : ownedMeshes) delete m;
}

void InstancingObject::prepare(int& out) {
  ScatterPluginTrace().push_back("instancing.prepare");
  out = 1;
}

void InstancingObject::finishUse() { ScatterPluginTrace().push_back("instancing.finishUse"); }

const void* InstancingObject::getItems(int& count) {
  ScatterPluginTrace().push_back("instancing.getItems");
  if (throwInGetItems) throw std::runtime_error("the instancing object failed to build its items");
  itemsOut++;
  count = static_cast<int>(items.size());
  return packItems(items, kInstancingItemSize, bytes_);
}

void InstancingObject::releaseItems() {
  ScatterPluginTrace().push_back("instancing.releaseItems");
  itemsOut--;
  bytes_.clear();
}

void InstancingObject::beginRender(TimeValue t) {
  ScatterPluginTrace().push_back("instancing.beginRender " + std::to_string(t));
  renderDepth++;
}

void InstancingObject::endRender(TimeValue t) {
  ScatterPluginTrace().push_back("instancing.endRender " + std::to_string(t));
  renderDepth--;
}
