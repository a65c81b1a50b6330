// Scene pieces for the mesh and hair list tests: small meshes, a node whose geometry can move
// with time, and the lists a mesh exporter makes for one node over one snapshot.
#pragma once

#include <memory>
#include <vector>

#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "plugins/meshlistparams.h"
#include "plugins/tests/keyframe_harness.h"

namespace meshtest {

// A strip of n triangles over n + 2 vertices; face i has edge flags i mod 8 and smoothing
// group smGroup.
inline Mesh stripMesh(int n, DWORD smGroup = 0) {
  Mesh m;
  m.setNumVerts(n + 2);
  for (int i = 0; i < n + 2; i++) m.setVert(i, float(i / 2), float(i % 2), 0.0f);
  m.setNumFaces(n);
  for (int i = 0; i < n; i++) {
    if (i % 2 == 0)
      m.faces[i].setVerts(i, i + 1, i + 2);
    else
      m.faces[i].setVerts(i + 1, i, i + 2);
    m.faces[i].flags = DWORD(i % 8);
    m.faces[i].setSmGroup(smGroup);
  }
  return m;
}

// Procedural geometry whose vertices move by `speed` units in x per frame; valid for the
// single instant read (an animated object), unless `forever`.
inline HostGeomObject* movingGeometry(const Mesh& base, float speed, bool forever = false) {
  auto* obj = new HostGeomObject(Class_ID(0x1234, 0x5678), u"Moving");
  obj->SetBuilder([base, speed, forever](TimeValue t, Mesh& mesh, Interval& valid) {
    mesh = base;
    const float dx = speed * float(t) / float(GetTicksPerFrame());
    for (int i = 0; i < mesh.getNumVerts(); i++) mesh.verts[i].x += dx;
    if (!forever) valid.SetInstant(t);
  });
  return obj;
}

// A node deleted the host's way.
struct NodeHolder {
  INode* node = new INode();
  explicit NodeHolder(Object* obj = nullptr) {
    if (obj) node->SetObjectRef(obj);
  }
  ~NodeHolder() { node->DeleteMe(); }
  NodeHolder(const NodeHolder&) = delete;
  NodeHolder& operator=(const NodeHolder&) = delete;
};

// The lists of one mesh node, made as the exporter makes them: one snapshot handed to six
// lists (the exporter's own handle released), velocities on the node.
struct MeshLists {
  AnimatedVertexListParam* vertices;
  AnimatedFacesListParam* faces;
  AnimatedEdgeFlagsParam* edges;
  AnimatedNormalsListParam* normals;
  AnimatedFaceNormalsListParam* faceNormals;
  AnimatedMapChannelsListParam* channels;
  AnimatedVelocitiesListParam* velocities;
  MeshSnapshot* snapshot;

  MeshLists(INode* node, View* view, bool animated) {
    MeshSnapshotPtr ptr(new MeshSnapshot(node, view));
    snapshot = ptr.get();
    vertices = new AnimatedVertexListParam("vertices", ptr);
    faces = new AnimatedFacesListParam("faces", ptr);
    edges = new AnimatedEdgeFlagsParam("edge_visibility", ptr);
    normals = new AnimatedNormalsListParam("normals", ptr);
    faceNormals = new AnimatedFaceNormalsListParam("faceNormals", ptr);
    channels = new AnimatedMapChannelsListParam("map_channels", ptr, animated ? 1 : 0);
    velocities = new AnimatedVelocitiesListParam("velocities", node);
    for (PluginBase* p : all())
      if (AnimatedParameterInterface* a = keyframetest::animatedOf(p)) a->setAnimated(animated);
  }
  ~MeshLists() {
    for (PluginBase* p : all()) delete p;
  }
  MeshLists(const MeshLists&) = delete;
  MeshLists& operator=(const MeshLists&) = delete;

  std::vector<PluginBase*> all() const { return {vertices, faces, edges, normals, faceNormals, channels, velocities}; }
  // The six lists that share the snapshot.
  std::vector<PluginBase*> shared() const { return {vertices, faces, edges, normals, faceNormals, channels}; }
};

}  // namespace meshtest
