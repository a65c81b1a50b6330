// Render normals, normal faces and velocities of meshes.
#include "platform/prodrender/staticmeshinfo.h"

#include <cstring>
#include <utility>
#include <vector>

#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/mesh.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"

namespace {

const Point3 kUp(0.0f, 0.0f, 1.0f);

Point3 unit(const Point3& p) {
  const float l = p.Length();
  return l > 0.0f ? p / l : kUp;
}

// A triangle mesh of obj at t, and whether the caller deletes it (the converted object).
struct TriAt {
  Object* owner = nullptr;
  Mesh* mesh = nullptr;
  bool owned = false;
  TriAt(Object* obj, TimeValue t) {
    if (!obj || !obj->CanConvertToType(triObjectClassID)) return;
    Object* converted = obj->ConvertToType(t, triObjectClassID);
    if (!converted) return;
    owner = converted;
    owned = converted != obj;
    mesh = &static_cast<TriObject*>(converted)->GetMesh();
  }
  ~TriAt() {
    if (owned) owner->DeleteMe();
  }
  TriAt(const TriAt&) = delete;
  TriAt& operator=(const TriAt&) = delete;
};

std::vector<Point3> positions(Mesh& mesh, const Matrix3* tm) {
  std::vector<Point3> p(size_t(mesh.getNumVerts()));
  for (int i = 0; i < mesh.getNumVerts(); ++i) p[size_t(i)] = tm ? mesh.verts[i] * *tm : mesh.verts[i];
  return p;
}

}  // namespace

StaticMeshInfo::StaticMeshInfo() = default;

StaticMeshInfo::~StaticMeshInfo() { freeMem(); }

void StaticMeshInfo::init() { freeMem(); }

void StaticMeshInfo::freeMem() {
  delete[] normals_;
  delete[] normalFaces_;
  delete[] velocities_;
  normals_ = nullptr;
  normalFaces_ = nullptr;
  velocities_ = nullptr;
  numVerts_ = numFaces_ = numNormals_ = smoothed_ = 0;
}

int StaticMeshInfo::update(Mesh& mesh) {
  freeMem();
  return build(mesh, mesh.verts, false);
}

int StaticMeshInfo::build(Mesh& mesh, const Point3* verts, bool smoothAll) {
  const int nv = mesh.getNumVerts(), nf = mesh.getNumFaces();
  numVerts_ = nv;
  if (nf <= 0 || !mesh.faces) return 0;
  numFaces_ = nf;
  normalFaces_ = new int[size_t(nf) * 3];

  // Specified normals (an edit-normals result) are used as they are when they fit the mesh.
  MeshNormalSpec* spec = mesh.GetSpecifiedNormals();
  if (spec && spec->GetNumFaces() == nf && spec->GetNumNormals() > 0) {
    const int nn = spec->GetNumNormals();
    numNormals_ = nn;
    normals_ = new Point3[size_t(nn)];
    for (int i = 0; i < nn; ++i) normals_[i] = unit(spec->Normal(i));
    for (int f = 0; f < nf; ++f)
      for (int c = 0; c < 3; ++c) {
        const int id = spec->Face(f).GetNormalID(c);
        normalFaces_[3 * f + c] = id >= 0 && id < nn ? id : 0;
      }
    smoothed_ = 1;
    return 1;
  }

  // Area-weighted face normals; a face with a vertex index outside the mesh is degenerate.
  // The faces around each vertex, in face order, are kept in one array cut by vertex
  // (firstFace), so that a mesh costs a few allocations rather than one per vertex.
  const size_t vertCount = size_t(nv > 0 ? nv : 0);
  std::vector<Point3> faceNormal(size_t(nf), Point3(0.0f, 0.0f, 0.0f));
  auto valid = [&](const Face& face) {
    return face.v[0] < DWORD(nv) && face.v[1] < DWORD(nv) && face.v[2] < DWORD(nv);
  };
  std::vector<int> firstFace(vertCount + 1, 0);
  for (int f = 0; f < nf; ++f)
    if (valid(mesh.faces[f]))
      for (int c = 0; c < 3; ++c) firstFace[mesh.faces[f].v[c] + 1]++;
  for (size_t v = 0; v < vertCount; ++v) firstFace[v + 1] += firstFace[v];
  std::vector<int> facesAt(static_cast<size_t>(firstFace[vertCount]));
  {
    std::vector<int> cursor(firstFace.begin(), firstFace.end() - 1);
    for (int f = 0; f < nf; ++f) {
      const Face& face = mesh.faces[f];
      if (!valid(face)) continue;
      const Point3& a = verts[face.v[0]];
      faceNormal[size_t(f)] = CrossProd(verts[face.v[1]] - a, verts[face.v[2]] - a);
      for (int c = 0; c < 3; ++c) facesAt[size_t(cursor[face.v[c]]++)] = f;
    }
  }
  for (int f = 0; f < nf && !smoothed_; ++f)
    if (smoothAll || mesh.faces[f].smGroup != 0) smoothed_ = 1;

  std::vector<Point3> normals;
  if (!smoothed_) {
    // Faceted: one normal per face, shared by its corners.
    normals.reserve(size_t(nf));
    for (int f = 0; f < nf; ++f) {
      normals.push_back(unit(faceNormal[size_t(f)]));
      for (int c = 0; c < 3; ++c) normalFaces_[3 * f + c] = f;
    }
  } else {
    // A corner's normal averages the faces around its vertex that share a smoothing group
    // with its face; corners of one vertex and one group share the normal. A face without
    // groups keeps its own normal. The shared normals of a vertex are found among its own
    // (group, normal) pairs, at most one per corner at the vertex (firstShared cuts them).
    std::vector<int> firstShared(vertCount + 1, 0);
    for (int f = 0; f < nf; ++f)
      for (int c = 0; c < 3; ++c)
        if (mesh.faces[f].v[c] < DWORD(nv)) firstShared[mesh.faces[f].v[c] + 1]++;
    for (size_t v = 0; v < vertCount; ++v) firstShared[v + 1] += firstShared[v];
    std::vector<std::pair<DWORD, int>> shared(static_cast<size_t>(firstShared[vertCount]));
    std::vector<int> sharedCount(vertCount, 0);
    for (int f = 0; f < nf; ++f) {
      const Face& face = mesh.faces[f];
      const DWORD groups = smoothAll ? 0xFFFFFFFFu : face.smGroup;
      int flat = -1;
      for (int c = 0; c < 3; ++c) {
        const DWORD v = face.v[c];
        if (groups == 0 || v >= DWORD(nv)) {
          if (flat < 0) {
            flat = int(normals.size());
            normals.push_back(unit(faceNormal[size_t(f)]));
          }
          normalFaces_[3 * f + c] = flat;
          continue;
        }
        std::pair<DWORD, int>* begin = shared.data() + firstShared[v];
        std::pair<DWORD, int>* end = begin + sharedCount[v];
        std::pair<DWORD, int>* it = begin;
        while (it != end && it->first != groups) ++it;
        if (it == end) {
          Point3 sum(0.0f, 0.0f, 0.0f);
          for (int k = firstFace[v]; k < firstFace[v + 1]; ++k) {
            const int g = facesAt[size_t(k)];
            if (smoothAll || (mesh.faces[g].smGroup & groups) != 0) sum += faceNormal[size_t(g)];
          }
          *it = {groups, int(normals.size())};
          sharedCount[v]++;
          normals.push_back(unit(sum));
        }
        normalFaces_[3 * f + c] = it->second;
      }
    }
  }
  numNormals_ = int(normals.size());
  normals_ = new Point3[normals.size()];
  std::memcpy(static_cast<void*>(normals_), normals.data(), normals.size() * sizeof(Point3));
  return 1;
}

int StaticMeshInfo::updateEx2(INode* node, Object* obj, TimeValue t, TUtils::TeskCore*, int worldSpace,
                              int withVelocities, int smoothAll) {
  freeMem();
  if (!obj && node) obj = node->EvalWorldState(t).obj;
  if (!obj) return 0;
  TriAt now(obj, t);
  if (!now.mesh) return 0;
  Matrix3 tm;
  const bool toWorld = worldSpace && node;
  if (toWorld) tm = node->GetObjectTM(t);
  std::vector<Point3> p = positions(*now.mesh, toWorld ? &tm : nullptr);
  build(*now.mesh, p.data(), smoothAll != 0);
  numVerts_ = now.mesh->getNumVerts();

  // Velocities by the central difference over one frame. An object valid for all time does
  // not move; a topology that changes in the interval has no per-vertex motion.
  if (!withVelocities || numVerts_ <= 0 || obj->ObjectValidity(t) == FOREVER) return 1;
  const int frame = GetTicksPerFrame() > 0 ? GetTicksPerFrame() : 160;
  const int half = frame / 2 > 0 ? frame / 2 : 1;
  TriAt before(obj, t - half), after(obj, t + half);
  if (!before.mesh || !after.mesh || before.mesh->getNumVerts() != numVerts_ || after.mesh->getNumVerts() != numVerts_)
    return 1;
  Matrix3 tmBefore, tmAfter;
  if (toWorld) {
    tmBefore = node->GetObjectTM(t - half);
    tmAfter = node->GetObjectTM(t + half);
  }
  std::vector<Point3> a = positions(*before.mesh, toWorld ? &tmBefore : nullptr);
  std::vector<Point3> b = positions(*after.mesh, toWorld ? &tmAfter : nullptr);
  const float perFrame = float(frame) / float(2 * half);
  velocities_ = new Point3[size_t(numVerts_)];
  for (int i = 0; i < numVerts_; ++i) velocities_[i] = (b[size_t(i)] - a[size_t(i)]) * perFrame;
  return 1;
}
