// The mesh information of the production plug-in: the render normals of a triangle mesh
// (smoothed by its smoothing groups, or taken from its specified normals), the normal index
// of every face corner, and per-vertex velocities of an object sampled around a time.
#pragma once

#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/maxtypes.h"
#include "platform/prodrender/tkrenderapi.h"

class Mesh;

class TK_PRODRENDER_API StaticMeshInfo {
 public:
  StaticMeshInfo();
  ~StaticMeshInfo();
  StaticMeshInfo(const StaticMeshInfo&) = delete;
  StaticMeshInfo& operator=(const StaticMeshInfo&) = delete;

  // Empties the information.
  void init();
  // Builds the normals of mesh. 1 on success, 0 for a mesh without faces.
  int update(Mesh& mesh);
  // Builds the information of obj (the node's evaluated object when null) at t:
  // worldSpace 1 takes the vertices through the node's object transform; withVelocities 1
  // also samples the object half a frame before and after t for per-vertex velocities (scene
  // units per frame); smoothAll 1 smooths every face as one group. core may be null.
  int updateEx2(INode* node, Object* obj, TimeValue t, TUtils::TeskCore* core, int worldSpace, int withVelocities,
                int smoothAll);
  // Frees what was built (init keeps the object usable).
  void freeMem();

  // True when the mesh has smooth normals (a face with a smoothing group, specified normals,
  // or smoothAll); a faceted mesh uses one normal per face.
  bool isSmoothed() const { return smoothed_ != 0; }
  int getNumNormals() const { return numNormals_; }
  const Point3* getNormals() const { return normals_; }
  // Three normal indices per face, corner by corner.
  int getNumFaces() const { return numFaces_; }
  const int* getNormalFaces() const { return normalFaces_; }
  // One velocity per vertex of the mesh, or null when none were computed.
  const Point3* getVelocities() const { return velocities_; }
  int getNumVertices() const { return numVerts_; }

 private:
  int build(Mesh& mesh, const Point3* verts, bool smoothAll);

  int numVerts_ = 0;
  int numFaces_ = 0;
  int numNormals_ = 0;
  int smoothed_ = 0;
  Point3* normals_ = nullptr;
  int* normalFaces_ = nullptr;
  Point3* velocities_ = nullptr;
};
