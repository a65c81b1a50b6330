// Key-frame sampling of a large mesh node: the seven lists of a 10^6-vertex, 2·10^6-face mesh
// (one texture channel) sampled at successive host times. Reports milliseconds per key, host
// evaluations per key (the shared snapshot, plus the velocities' own), and for an unchanging
// mesh the memory its lists hold after five keys against one copy of the lists.
#include <benchmark/benchmark.h>

#include <set>

#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "plugins/meshlistparams.h"

namespace {

constexpr int kSide = 1000;  // a kSide × kSide torus: 10^6 vertices, 2·10^6 faces

const Mesh& torusMesh() {
  static Mesh mesh = [] {
    Mesh m;
    m.setNumVerts(kSide * kSide);
    for (int i = 0; i < kSide; i++)
      for (int j = 0; j < kSide; j++) m.setVert(i * kSide + j, float(i), float(j), 0.0f);
    m.setNumFaces(2 * kSide * kSide);
    m.setNumMapVerts(1, kSide * kSide);
    TVFace* map = m.mapFaces(1);
    for (int v = 0; v < kSide * kSide; v++)
      m.mapVerts(1)[v] = Point3(float(v % kSide) / kSide, float(v / kSide) / kSide, 0.0f);
    int f = 0;
    for (int i = 0; i < kSide; i++)
      for (int j = 0; j < kSide; j++) {
        const int a = i * kSide + j, b = ((i + 1) % kSide) * kSide + j, c = i * kSide + (j + 1) % kSide,
                  d = ((i + 1) % kSide) * kSide + (j + 1) % kSide;
        for (auto [p, q, r] : {std::tuple{a, b, d}, std::tuple{a, d, c}}) {
          m.faces[f].setVerts(p, q, r);
          m.faces[f].setEdgeVisFlags(1, 1, 0);
          m.faces[f].setSmGroup(0);
          map[f] = TVFace(DWORD(p), DWORD(q), DWORD(r));
          f++;
        }
      }
    return m;
  }();
  return mesh;
}

// A node whose mesh moves by one unit in z per frame (deforming) or stays as it is; either
// way valid for the instant read, so that every sample time takes a key.
struct MeshNode {
  INode* node = new INode();
  explicit MeshNode(bool deforming) {
    auto* obj = new HostGeomObject(Class_ID(0x6d657368, 0x62656e63), u"BenchMesh");
    obj->SetBuilder([deforming](TimeValue t, Mesh& mesh, Interval& valid) {
      mesh = torusMesh();
      if (deforming)
        for (int i = 0; i < mesh.getNumVerts(); i++) mesh.verts[i].z = float(t) / float(GetTicksPerFrame());
      valid.SetInstant(t);
    });
    node->SetObjectRef(obj);
  }
  ~MeshNode() { node->DeleteMe(); }
};

struct Lists {
  std::vector<TUtils::TeskPluginParameter*> all;
  explicit Lists(INode* node, bool withVelocities = true) {
    MeshSnapshotPtr snapshot(new MeshSnapshot(node, nullptr));
    all = {new AnimatedVertexListParam("vertices", snapshot),
           new AnimatedFacesListParam("faces", snapshot),
           new AnimatedEdgeFlagsParam("edge_visibility", snapshot),
           new AnimatedNormalsListParam("normals", snapshot),
           new AnimatedFaceNormalsListParam("faceNormals", snapshot),
           new AnimatedMapChannelsListParam("map_channels", snapshot, 1),
           new AnimatedVelocitiesListParam("velocities", node)};
    if (!withVelocities) {
      delete all.back();
      all.pop_back();
    }
    for (auto* p : all) animated(p)->setAnimated(true);
  }
  ~Lists() {
    for (auto* p : all) delete p;
  }
  static AnimatedParameterInterface* animated(TUtils::TeskPluginParameter* p) {
    return TUtils::queryInterface<AnimatedParameterInterface>(p);
  }
  void sample(double frame) {
    MaxTime::SetCurrent(TimeValue(frame * GetTicksPerFrame()));
    for (auto* p : all) animated(p)->createKeyFrame(frame);
  }
  void clear(double frame) {
    for (auto* p : all) animated(p)->clearKeyFrames(frame);
  }
};

// Bytes of the distinct list buffers of all key frames of p.
template <class T>
void addBuffers(const DefInterpolatedTListParamBase<T>* p, std::set<const void*>& seen, double& bytes) {
  for (const ListKeyFrame<T>* key : p->getKeyFrames()) {
    if (!seen.insert(key->values.data()).second) continue;
    bytes += double(key->values.count()) * sizeof(T);
    if constexpr (std::is_same_v<T, MapChannel>)
      for (int c = 0; c < key->values.count(); c++)
        bytes += key->values.data()[c].vertices.count() * sizeof(TUtils::Vector) +
                 key->values.data()[c].faces.count() * sizeof(int);
  }
}
double listBytes(const Lists& lists) {
  std::set<const void*> seen;
  double bytes = 0.0;
  for (auto* p : lists.all) {
    if (auto* v = dynamic_cast<DefInterpolatedTListParamBase<TUtils::Vector>*>(p)) addBuffers(v, seen, bytes);
    if (auto* i = dynamic_cast<DefInterpolatedTListParamBase<int>*>(p)) addBuffers(i, seen, bytes);
    if (auto* m = dynamic_cast<DefInterpolatedTListParamBase<MapChannel>*>(p)) addBuffers(m, seen, bytes);
  }
  return bytes;
}

void sampleKeys(benchmark::State& state, bool deforming, bool withVelocities = true) {
  MaxTime::Reset();
  torusMesh();
  MeshNode n(deforming);
  Lists lists(n.node, withVelocities);
  double frame = 0.0;
  int keys = 0;
  for (auto _ : state) {
    lists.clear(frame);
    lists.sample(frame);
    frame += 0.25;
    keys++;
  }
  state.counters["evals_per_key"] = double(n.node->EvalCountTotal()) / keys;
  state.counters["vertices"] = double(torusMesh().getNumVerts());
  state.counters["faces"] = double(torusMesh().getNumFaces());
  MaxTime::Reset();
}

void BM_SampleDeformingMesh(benchmark::State& state) { sampleKeys(state, true); }
BENCHMARK(BM_SampleDeformingMesh)->Unit(benchmark::kMillisecond)->Iterations(6);

// The six lists of the snapshot alone: the velocities convert the mesh three more times.
void BM_SampleDeformingMeshSnapshotLists(benchmark::State& state) { sampleKeys(state, true, false); }
BENCHMARK(BM_SampleDeformingMeshSnapshotLists)->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_SampleUnchangingMesh(benchmark::State& state) { sampleKeys(state, false); }
BENCHMARK(BM_SampleUnchangingMesh)->Unit(benchmark::kMillisecond)->Iterations(6);

// Five keys of one frame of an unchanging mesh: the lists share one buffer each.
void BM_FiveKeysOfUnchangingMesh(benchmark::State& state) {
  MaxTime::Reset();
  torusMesh();
  double oneCopy = 0.0, fiveKeys = 0.0;
  for (auto _ : state) {
    MeshNode n(false);
    Lists lists(n.node);
    lists.sample(0.0);
    oneCopy = listBytes(lists);
    for (int k = 1; k < 5; k++) lists.sample(k * 0.25);
    fiveKeys = listBytes(lists);
  }
  state.counters["one_copy_MB"] = oneCopy / 1e6;
  state.counters["five_keys_MB"] = fiveKeys / 1e6;
  state.counters["ratio"] = fiveKeys / oneCopy;
  MaxTime::Reset();
}
BENCHMARK(BM_FiveKeysOfUnchangingMesh)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
