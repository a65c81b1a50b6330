// Triangle meshes.
#include "platform/maxsdk/mesh.h"

// Stores triangle geometry, map channels and normals, with raw pointers aimed into the vectors
// that hold the data. Each resize or copy must set those pointers again, since the vector may have
// moved, and they are null when it is empty. Setting the face count also resizes the used map
// channels, so map faces stay parallel to mesh faces. Vertex normals are computed on request by
// buildNormals, and CheckNormals copies them into the specified normals when none fit the mesh.
MeshMap& MeshMap::operator=(const MeshMap& o) {
  if (this == &o) return *this;
  flags = o.flags;
  used = o.used;
  vStore = o.vStore;
  fStore = o.fStore;
  vnum = o.vnum;
  fnum = o.fnum;
  tv = vStore.empty() ? nullptr : vStore.data();
  tf = fStore.empty() ? nullptr : fStore.data();
  return *this;
}

void MeshMap::setNumVerts(int n, BOOL keep) {
  if (n < 0) n = 0;
  if (!keep) vStore.clear();
  vStore.resize(size_t(n));
  vnum = n;
  tv = vStore.empty() ? nullptr : vStore.data();
}

void MeshMap::setNumFaces(int n, BOOL keep) {
  if (n < 0) n = 0;
  if (!keep) fStore.clear();
  fStore.resize(size_t(n));
  fnum = n;
  tf = fStore.empty() ? nullptr : fStore.data();
}

void MeshMap::Clear() {
  setNumVerts(0);
  setNumFaces(0);
  used = false;
  flags = 0;
}

void MeshNormalSpec::CheckNormals() {
  // Counted before the early return, so calls that find the normals ready are included.
  ++checkCalls;
  if ((flags & MESH_NORMAL_NORMALS_BUILT) && (flags & MESH_NORMAL_NORMALS_COMPUTED)) return;
  if (!mesh) return;
  // Normals already present with a matching face count are kept, and only the flags below are set.
  if (faces.size() != size_t(mesh->numFaces) || normals.empty()) {
    // Nothing specified yet: one normal per vertex, averaged over its faces.
    mesh->buildNormals();
    normals.resize(size_t(mesh->numVerts));
    for (int i = 0; i < mesh->numVerts; ++i) normals[size_t(i)] = mesh->getNormal(i);
    faces.resize(size_t(mesh->numFaces));
    // Normal i belongs to vertex i, so a face with corners 4, 7, 9 uses normals 4, 7, 9.
    for (int f = 0; f < mesh->numFaces; ++f)
      for (int c = 0; c < 3; ++c) faces[size_t(f)].v[c] = int(mesh->faces[f].v[c]);
  }
  flags |= MESH_NORMAL_NORMALS_BUILT | MESH_NORMAL_NORMALS_COMPUTED;
}

Mesh::Mesh() = default;

Mesh::Mesh(const Mesh& o) { *this = o; }

Mesh& Mesh::operator=(const Mesh& o) {
  if (this == &o) return *this;
  vStore = o.vStore;
  fStore = o.fStore;
  numVerts = o.numVerts;
  numFaces = o.numFaces;
  verts = vStore.empty() ? nullptr : vStore.data();
  faces = fStore.empty() ? nullptr : fStore.data();
  faceSel = o.faceSel;
  vertSel = o.vertSel;
  maps = o.maps;
  vertNormals = o.vertNormals;
  ClearSpecifiedNormals();
  if (o.normalSpec) {
    // A new spec is made instead of copying the pointer: each mesh deletes its own, and the spec
    // must point back to this mesh, not to the source.
    SpecifyNormals();
    normalSpec->normals = o.normalSpec->normals;
    normalSpec->faces = o.normalSpec->faces;
    normalSpec->flags = o.normalSpec->flags;
  }
  return *this;
}

Mesh::~Mesh() { ClearSpecifiedNormals(); }

BOOL Mesh::setNumVerts(int n, BOOL keep) {
  if (n < 0) return FALSE;
  if (!keep) vStore.clear();
  vStore.resize(size_t(n));
  numVerts = n;
  verts = vStore.empty() ? nullptr : vStore.data();
  vertSel.SetSize(n, keep);
  return TRUE;
}

BOOL Mesh::setNumFaces(int n, BOOL keep) {
  if (n < 0) return FALSE;
  if (!keep) fStore.clear();
  fStore.resize(size_t(n));
  numFaces = n;
  faces = fStore.empty() ? nullptr : fStore.data();
  faceSel.SetSize(n, keep);
  // Every used map keeps one map face per face.
  for (MeshMap& m : maps)
    if (m.used) m.setNumFaces(n, keep);
  return TRUE;
}

void Mesh::FreeAll() {
  setNumVerts(0);
  setNumFaces(0);
  maps.clear();
  vertNormals.clear();
  ClearSpecifiedNormals();
}

void Mesh::setNumMaps(int n, BOOL keep) {
  if (n < 0) n = 0;
  if (n > MAX_MESHMAPS) n = MAX_MESHMAPS;
  if (!keep) maps.clear();
  // Growing can move the maps, so a reference obtained earlier from Map may no longer be valid.
  maps.resize(size_t(n));
}

BOOL Mesh::mapSupport(int c) const { return c >= 0 && c < getNumMaps() && maps[size_t(c)].used; }

void Mesh::setMapSupport(int c, BOOL support) {
  if (c < 0 || c >= MAX_MESHMAPS) return;
  if (!support) {
    if (c < getNumMaps()) maps[size_t(c)].Clear();
    return;
  }
  // Channels below c are created too but stay unused: asking for 3 when there are two maps makes
  // four.
  if (c >= getNumMaps()) setNumMaps(c + 1, TRUE);
  MeshMap& m = maps[size_t(c)];
  // A channel already in use keeps its vertices and faces.
  if (m.used) return;
  m.used = true;
  m.setNumFaces(numFaces);
}

int Mesh::getNumMapVerts(int c) const { return mapSupport(c) ? maps[size_t(c)].vnum : 0; }

void Mesh::setNumMapVerts(int c, int n, BOOL keep) {
  if (c < 0 || c >= MAX_MESHMAPS) return;
  // Turns the channel on first, even when n is 0.
  setMapSupport(c, TRUE);
  maps[size_t(c)].setNumVerts(n, keep);
}

UVVert* Mesh::mapVerts(int c) { return mapSupport(c) ? maps[size_t(c)].tv : nullptr; }
TVFace* Mesh::mapFaces(int c) { return mapSupport(c) ? maps[size_t(c)].tf : nullptr; }
MeshMap& Mesh::Map(int c) {
  if (c < 0 || c >= MAX_MESHMAPS) throw MaxSDK::Util::OutOfRangeException(TAB_OUT_OF_RANGE_TEXT);
  // Creates the entry without marking it used, so mapSupport stays false for a new channel until
  // setMapSupport is called.
  if (c >= getNumMaps()) setNumMaps(c + 1, TRUE);
  return maps[size_t(c)];
}

BOOL Mesh::setNumTVerts(int n, BOOL keep) {
  setNumMapVerts(1, n, keep);
  return TRUE;
}

Point3 Mesh::getFaceNormal(int f) const {
  if (f < 0 || f >= numFaces) return Point3();
  const Face& fc = faces[f];
  // A face with a corner outside the vertex array gets a default Point3 rather than a read past
  // the end.
  if (fc.v[0] >= DWORD(numVerts) || fc.v[1] >= DWORD(numVerts) || fc.v[2] >= DWORD(numVerts)) return Point3();
  Point3 a = verts[fc.v[0]], b = verts[fc.v[1]], c = verts[fc.v[2]];
  // The cross product follows the winding: corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1).
  return ((b - a) ^ (c - a)).Normalize();
}

void Mesh::buildNormals() {
  vertNormals.assign(size_t(numVerts), Point3());
  for (int f = 0; f < numFaces; ++f) {
    // The face normal has unit length before it is summed, so large and small faces weigh the
    // same.
    Point3 n = getFaceNormal(f);
    for (DWORD v : faces[f].v)
      if (v < DWORD(numVerts)) vertNormals[v] += n;
  }
  for (Point3& n : vertNormals) n = n.Normalize();
}

Point3 Mesh::getNormal(int v) const {
  // Reads what the last buildNormals stored; later vertex edits do not show until it runs again.
  return v >= 0 && size_t(v) < vertNormals.size() ? vertNormals[size_t(v)] : Point3();
}

MeshNormalSpec* Mesh::SpecifyNormals() {
  if (!normalSpec) {
    normalSpec = new MeshNormalSpec();
    normalSpec->mesh = this;
  }
  return normalSpec;
}

void Mesh::ClearSpecifiedNormals() {
  delete normalSpec;
  normalSpec = nullptr;
}

Box3 Mesh::getBoundingBox(Matrix3* tm) const {
  Box3 b;
  // Each vertex is transformed before it is added, which gives a box around the transformed
  // points, not a transformed box.
  for (int i = 0; i < numVerts; ++i) b += tm ? verts[i] * *tm : verts[i];
  return b;
}
