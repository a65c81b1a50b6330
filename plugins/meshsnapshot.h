// The mesh of one exported node, evaluated at most once per host time and shared by the
// node's mesh lists: the first list sampled at a new time evaluates the node, the others read
// the cached mesh. Only the thread that made the snapshot evaluates the host.
#pragma once

#include <cstdint>

#include "foundation/table.h"
#include "platform/maxsdk/interval.h"
#include "platform/maxsdk/mesh.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/viewport.h"
#include "platform/prodrender/staticmeshinfo.h"

// An object whose sub-animatable 3 holds the geometry to convert instead of the object.
#define MESH_SNAPSHOT_WRAPPER_CLASS_ID Class_ID(0x3c5575a1, 0x5fd602df)

// The triangle-mesh object converted from a node's object; owned when the conversion made a
// new object.
struct OwnedTriObject {
  Object* object = nullptr;
  int32_t owned = 0;

  OwnedTriObject() = default;
  OwnedTriObject(const OwnedTriObject&) = delete;
  OwnedTriObject& operator=(const OwnedTriObject&) = delete;
  ~OwnedTriObject() { release(); }

  // Converts obj at t (for the wrapper class, its sub-animatable 3 evaluated at t).
  void convertFrom(Object* obj, TimeValue t);
  // Deletes an owned object with the undo hold suspended, then clears.
  void release();
  Mesh* mesh() const;
};

// A render mesh asked from an object that cannot become a triangle mesh.
struct OwnedRenderMesh {
  Mesh* mesh = nullptr;
  int32_t owned = 0;

  OwnedRenderMesh() = default;
  OwnedRenderMesh(const OwnedRenderMesh&) = delete;
  OwnedRenderMesh& operator=(const OwnedRenderMesh&) = delete;
  ~OwnedRenderMesh() { release(); }

  void release();
};

class MeshSnapshot {
 public:
  // view is used for the render-mesh request and may be null.
  MeshSnapshot(INode* node, View* view);
  ~MeshSnapshot();
  MeshSnapshot(const MeshSnapshot&) = delete;
  MeshSnapshot& operator=(const MeshSnapshot&) = delete;

  // The node's mesh at the host's current time, evaluated when the cache holds another time;
  // null without a mesh. On a thread other than the creator a new time gives null and leaves
  // the cache as it is.
  Mesh* getMesh();
  // Validity of the current mesh (after getMesh); NEVER without one.
  Interval getValidity();
  // Normals and normal faces of the current mesh, built at most once per refresh.
  StaticMeshInfo& getStaticMeshInfo();
  // Back to empty: the converted object and render mesh are released.
  void reset();

  INode* getNode() const { return node; }
  TimeValue getCachedTime() const { return cachedTime; }
  uint32_t getOwnerThread() const { return ownerThread; }

 private:
  INode* node;
  OwnedTriObject triObject;
  OwnedRenderMesh renderMesh;
  Mesh* mesh;
  View* view;
  StaticMeshInfo info;
  int32_t infoReady;
  TimeValue cachedTime;
  Interval validity;
  uint32_t ownerThread;
};

// The counted handle the mesh lists hold; the last release destroys the snapshot.
using MeshSnapshotPtr = TUtils::CountedPtr<MeshSnapshot>;
