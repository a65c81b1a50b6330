// Triangle meshes: vertices, faces (20-byte records with edge visibility, smoothing groups and
// material ids), map channels 0-99 and specified normals.
#pragma once

#include <vector>

#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/tab.h"

typedef Point3 UVVert;
typedef Point3 VertColor;
typedef unsigned short MtlID;

#define MAX_MESHMAPS 100
#define EDGE_A 0x1u
#define EDGE_B 0x2u
#define EDGE_C 0x4u
#define EDGE_ALL 0x7u
#define FACE_HIDDEN 0x8u
#define FACE_MATID_SHIFT 16
#define FACE_MATID_MASK 0xFFFFu

// A triangle: three vertex indices, smoothing groups and flags (bits 0-2 edge visibility, bit 3
// hidden, the high 16 bits the material id).
class Face {
 public:
  DWORD v[3] = {0, 0, 0};
  DWORD smGroup = 0;
  DWORD flags = 0;

  void setVerts(int a, int b, int c) {
    v[0] = DWORD(a);
    v[1] = DWORD(b);
    v[2] = DWORD(c);
  }
  void setEdgeVisFlags(int va, int vb, int vc) {
    flags = (flags & ~EDGE_ALL) | (va ? EDGE_A : 0) | (vb ? EDGE_B : 0) | (vc ? EDGE_C : 0);
  }
  int getEdgeVis(int edge) const { return (flags >> edge) & 1; }
  void setSmGroup(DWORD g) { smGroup = g; }
  DWORD getSmGroup() const { return smGroup; }
  void setMatID(MtlID id) { flags = (flags & 0xFFFFu) | (DWORD(id) << FACE_MATID_SHIFT); }
  MtlID getMatID() const { return MtlID(flags >> FACE_MATID_SHIFT); }
  void Hide() { flags |= FACE_HIDDEN; }
  void Show() { flags &= ~FACE_HIDDEN; }
  BOOL Hidden() const { return (flags & FACE_HIDDEN) != 0; }
  DWORD getVert(int i) const { return v[i]; }
};
static_assert(sizeof(Face) == 20, "Face is a 20-byte record");

// A face of a map channel: three map-vertex indices.
class TVFace {
 public:
  DWORD t[3] = {0, 0, 0};
  TVFace() = default;
  TVFace(DWORD a, DWORD b, DWORD c) : t{a, b, c} {}
  void setTVerts(int a, int b, int c) {
    t[0] = DWORD(a);
    t[1] = DWORD(b);
    t[2] = DWORD(c);
  }
  DWORD getTVert(int i) const { return t[i]; }
};
static_assert(sizeof(TVFace) == 12, "TVFace is a 12-byte record");

// One map channel: its vertices and one map face per mesh face.
class MeshMap {
 public:
  MeshMap() = default;
  MeshMap(const MeshMap& o) { *this = o; }
  MeshMap& operator=(const MeshMap& o);
  BOOL IsUsed() const { return used; }
  int getNumVerts() const { return vnum; }
  int getNumFaces() const { return fnum; }
  void setNumVerts(int n, BOOL keep = FALSE);
  void setNumFaces(int n, BOOL keep = FALSE);
  void Clear();

  DWORD flags = 0;
  UVVert* tv = nullptr;
  TVFace* tf = nullptr;
  int vnum = 0, fnum = 0;

 private:
  friend class Mesh;
  bool used = false;
  std::vector<UVVert> vStore;
  std::vector<TVFace> fStore;
};

// A face of specified normals: the normal index of each corner (16 bytes).
class MeshNormalFace {
 public:
  int v[3] = {0, 0, 0};
  int specified = 0;  // bit i: corner i is user-specified
  void SetNormalID(int corner, int id) { v[corner] = id; }
  int GetNormalID(int corner) const { return v[corner]; }
};
static_assert(sizeof(MeshNormalFace) == 16, "MeshNormalFace is a 16-byte record");

#define MESH_NORMAL_NORMALS_BUILT 0x1u
#define MESH_NORMAL_NORMALS_COMPUTED 0x2u

class Mesh;
// Explicit normals of a mesh (as an edit-normals modifier leaves them).
class MeshNormalSpec : public MaxHeapOperators {
 public:
  int GetNumNormals() const { return int(normals.size()); }
  int GetNumFaces() const { return int(faces.size()); }
  Point3* GetNormalArray() { return normals.empty() ? nullptr : normals.data(); }
  MeshNormalFace* GetFaceArray() { return faces.empty() ? nullptr : faces.data(); }
  Point3& Normal(int i) { return normals[size_t(i)]; }
  MeshNormalFace& Face(int i) { return faces[size_t(i)]; }
  void SetNumNormals(int n) { normals.resize(size_t(n < 0 ? 0 : n)); }
  void SetNumFaces(int n) { faces.resize(size_t(n < 0 ? 0 : n)); }
  DWORD GetFlags() const { return flags; }
  void SetFlag(DWORD f, bool on = true) { flags = on ? (flags | f) : (flags & ~f); }
  // Builds what is missing: one averaged normal per mesh vertex, used by every face corner.
  void CheckNormals();
  int CheckNormalsCalls() const { return checkCalls; }

 private:
  friend class Mesh;
  Mesh* mesh = nullptr;
  std::vector<Point3> normals;
  std::vector<MeshNormalFace> faces;
  DWORD flags = 0;
  int checkCalls = 0;
};

class Mesh : public MaxHeapOperators {
 public:
  Mesh();
  Mesh(const Mesh& o);
  Mesh& operator=(const Mesh& o);
  ~Mesh();

  int numVerts = 0;
  int numFaces = 0;
  Point3* verts = nullptr;
  Face* faces = nullptr;
  BitArray faceSel, vertSel;

  BOOL setNumVerts(int n, BOOL keep = FALSE);
  BOOL setNumFaces(int n, BOOL keep = FALSE);
  int getNumVerts() const { return numVerts; }
  int getNumFaces() const { return numFaces; }
  void setVert(int i, const Point3& p) { verts[i] = p; }
  void setVert(int i, float x, float y, float z) { verts[i] = Point3(x, y, z); }
  Point3& getVert(int i) { return verts[i]; }
  void FreeAll();
  void DeepCopy(const Mesh& from) { *this = from; }

  // Map channels 0..MAX_MESHMAPS-1. Turning a channel on gives it one zeroed map face per face.
  int getNumMaps() const { return int(maps.size()); }
  void setNumMaps(int n, BOOL keep = FALSE);
  BOOL mapSupport(int channel) const;
  void setMapSupport(int channel, BOOL support = TRUE);
  int getNumMapVerts(int channel) const;
  void setNumMapVerts(int channel, int n, BOOL keep = FALSE);
  UVVert* mapVerts(int channel);
  TVFace* mapFaces(int channel);
  MeshMap& Map(int channel);  // channel must be in range
  // Channel 1 (texture) and 0 (vertex colour) under their older names.
  int getNumTVerts() const { return getNumMapVerts(1); }
  BOOL setNumTVerts(int n, BOOL keep = FALSE);
  int getNumVertCol() const { return getNumMapVerts(0); }

  // Normals.
  Point3 getFaceNormal(int f) const;  // unit normal of face f by its winding
  void buildNormals();
  Point3 getNormal(int v) const;  // averaged over the faces using the vertex (after buildNormals)
  // Specified normals, or null when the mesh has none.
  MeshNormalSpec* GetSpecifiedNormals() { return normalSpec; }
  MeshNormalSpec* SpecifyNormals();  // creates them (empty) when absent
  void ClearSpecifiedNormals();

  Box3 getBoundingBox(Matrix3* tm = nullptr) const;
  void InvalidateGeomCache() {}
  void InvalidateTopologyCache() {}

 private:
  std::vector<Point3> vStore;
  std::vector<Face> fStore;
  std::vector<MeshMap> maps;
  std::vector<Point3> vertNormals;
  MeshNormalSpec* normalSpec = nullptr;
};
