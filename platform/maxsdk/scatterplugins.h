// Outside scatter plug-ins as the renderer meets them: Forest Pack (its render interface on
// the scatter object, its function-published interface with the version exchange and the
// per-item mapping) and objects offering the generic instancing interface. The fakes are
// data-driven: their items are set by a scene description or a test and handed out as raw
// item arrays in the plug-ins' byte layouts; every call into them is traced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/maxsdk/fpinterface.h"
#include "platform/maxsdk/hostobject.h"
#include "platform/maxsdk/mesh.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/tab.h"

class INode;
class Mtl;

// ---- Interfaces ----

inline const Class_ID FORESTPACK_CLASS_ID(0x79fe41c2, 0x1d7b4fb1);
inline const Interface_ID FORESTPACK_RENDER_INTERFACE_ID(0x6afe7c5e, 0x15813e00);
inline const Interface_ID FORESTPACK_PUBLISHED_INTERFACE_ID(0x5c920a09, 0x6ce40001);
inline const Interface_ID INSTANCING_INTERFACE_ID(0x54617e51, 0x67454c0c);
// The generic instancing object of the fakes (any class may offer the interface).
inline const Class_ID INSTANCING_OBJECT_CLASS_ID(0x2e4b7a01, 0x5d1c0e93);

// Item sizes: Forest Pack before and from interface version 512, the generic interface.
constexpr int kForestItemSize = 96;
constexpr int kForestItemSizeExtended = 144;
constexpr int kInstancingItemSize = 64;
// Byte offsets within the items.
constexpr int kItemSourceOffset = 56;
constexpr int kForestItemMtlOffset = 64;
constexpr int kForestItemKeyOffset = 96;
constexpr int kForestItemColorOffset = 100;
constexpr int kForestVersionExtended = 512;

class ForestPackRenderInterface : public BaseInterface {
 public:
  Interface_ID GetID() override { return FORESTPACK_RENDER_INTERFACE_ID; }
  // The item array (count items, 96 or 144 bytes each), valid until releaseItems.
  virtual const void* getItems(int& count) = 0;
  virtual void releaseItems() = 0;
  virtual void beginRender(TimeValue t) = 0;
  virtual void endRender(TimeValue t) = 0;
};

class InstancingInterface : public BaseInterface {
 public:
  Interface_ID GetID() override { return INSTANCING_INTERFACE_ID; }
  virtual void prepare(int& out) = 0;
  virtual void finishUse() = 0;
  virtual const void* getItems(int& count) = 0;
  virtual void releaseItems() = 0;
  virtual void beginRender(TimeValue t) = 0;
  virtual void endRender(TimeValue t) = 0;
};

// Per-item mapping Forest Pack publishes: coordinates with u and v first (20 bytes each).
struct HostMapCoord {
  float u = 0, v = 0, w = 0, reserved0 = 0, reserved1 = 0;
};
struct HostMapChannelData {
  uint32_t key = 0;
  uint32_t unused = 0;
  MaxSDK::Array<int> faceIndices;
  MaxSDK::Array<HostMapCoord> coords;
};

// Forest Pack's function-published interface, reached through its class descriptor.
class ForestPackPublishedInterface : public FPInterface {
 public:
  Interface_ID GetID() override { return FORESTPACK_PUBLISHED_INTERFACE_ID; }
  FPInterfaceDesc* GetDesc() override { return nullptr; }
  // The two operations of the version exchange: a start, then a record of seven fields
  // whose first holds the version asked and whose third receives the version offered.
  virtual void beginExchange() = 0;
  virtual void exchangeVersion(int32_t* record) = 0;
  // The per-item mapping; null when there is none.
  virtual MaxSDK::Array<HostMapChannelData>* getMapData() = 0;
};

// ---- Fakes ----

// One scattered item as the fakes hold it.
struct ScatterItem {
  Matrix3 tm;
  INode* source = nullptr;
  Mtl* mtl = nullptr;
  Mesh* mesh = nullptr;  // generic instancing items
  uint32_t key = 0;
  float color[3] = {0, 0, 0};
  uint32_t hashed[6] = {0, 0, 0, 0, 0, 0};  // bytes 48-51 and 72-91: hashed, not read
};

// Calls made into the fakes, in order, for tests ("beginRender 0", "getItems", ...).
std::vector<std::string>& ScatterPluginTrace();

// Forest Pack's installation in the host: the class descriptor with the published interface.
// Installing twice keeps one; the version offered and the mapping data are settable.
struct ForestPackInstall {
  int version = kForestVersionExtended;
  std::vector<HostMapChannelData> mapData;
  bool noMapData = false;  // getMapData answers null
};
void InstallForestPack();
void UninstallForestPack();
bool ForestPackInstalled();
ForestPackInstall& ForestPackSettings();

// The Forest Pack scatter object: its items and the failures tests ask for.
class ForestPackObject : public HostObject<GeomObject>, public ForestPackRenderInterface {
 public:
  ForestPackObject();
  ~ForestPackObject() override;

  std::vector<ScatterItem> items;
  // Answered by getItems instead of the items' count (a plug-in fault), when set.
  bool overrideCount = false;
  int countAnswer = 0;
  bool throwInGetItems = false;
  // How many begin/end and get/release calls are open.
  int renderDepth = 0;
  int itemsOut = 0;

  const void* getItems(int& count) override;
  void releaseItems() override;
  void beginRender(TimeValue t) override;
  void endRender(TimeValue t) override;
  Mesh* GetRenderMesh(TimeValue t, INode* node, View& view, BOOL& needDelete) override;

 private:
  std::vector<unsigned char> bytes_;
};

// An object offering the generic instancing interface: items with a mesh each.
class InstancingObject : public HostObject<GeomObject>, public InstancingInterface {
 public:
  InstancingObject();
  ~InstancingObject() override;

  std::vector<ScatterItem> items;
  std::vector<Mesh*> ownedMeshes;  // meshes the scene made for the items; deleted with the object
  bool throwInGetItems = false;
  int renderDepth = 0;
  int itemsOut = 0;

  void prepare(int& out) override;
  void finishUse() override;
  const void* getItems(int& count) override;
  void releaseItems() override;
  void beginRender(TimeValue t) override;
  void endRender(TimeValue t) override;

 private:
  std::vector<unsigned char> bytes_;
};
