// Hair and displacement at scale: a hair storage brought to a new time for 10^5 strands of
// 10 vertices (from the fake plug-in's strands, and from segments it computes, which leaves
// the reader's own cost) against a bare copy of the same floats, and the export of a 10^6-face mesh with
// its displacement wrapper beside the plain static mesh export.
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "export/scene/exportertables.h"
#include "export/scene/geom_dispatch.h"
#include "export/scene/geom_displaced.h"
#include "export/scene/geom_staticmesh.h"
#include "export/scene/hair_storages.h"
#include "platform/maxsdk/hairplugins.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "testsupport/bench/benchscene.h"

namespace {

constexpr int kStrands = 100000, kVertices = 10;

// A node whose HairFarm object holds one set of kStrands strands.
struct HairNode {
  HairFarmHairObject* object = new HairFarmHairObject();
  INode* node = new INode();
  HairNode() {
    HairFarmHairObject::HairSet set;
    set.strands.resize(kStrands);
    for (int s = 0; s < kStrands; s++)
      for (int i = 0; i < kVertices; i++) {
        set.strands[size_t(s)].points.push_back(Point3(float(s % 316), float(s / 316), float(i)));
        set.strands[size_t(s)].widths.push_back(0.1f);
      }
    object->sets.push_back(std::move(set));
    IDerivedObject* d = CreateDerivedObject(object);
    d->AddModifier(NewHairFarmModifier());
    node->SetObjectRef(d);
  }
  ~HairNode() { node->DeleteMe(); }
};

// The storage re-read at a new time each iteration: counts, positions and widths.
void BM_HairStorageUpdate(benchmark::State& state) {
  HairNode hair;
  HairFarmHairStorage storage(hair.node, 0);
  TimeValue t = 0;
  for (auto _ : state) {
    storage.refresh(++t);
    benchmark::DoNotOptimize(storage.vertices().data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kStrands * kVertices);
}

// A HairFarm object that computes its segments instead of looking them up: the storage update
// over it measures the reader's own cost, apart from what a plug-in spends answering.
class ComputedHairFarm : public HairFarmHairObject {
 public:
  int GetStrandCount(int) override { return kStrands; }
  int GetSegmentCount(int, int) override { return kVertices - 1; }
  void GetSegment(int, int s, int k, HairFarmSegment* out) override {
    const float x = float(s % 316), y = float(s / 316);
    out->start[0] = out->end[0] = x;
    out->start[1] = out->end[1] = y;
    out->start[2] = float(k);
    out->end[2] = float(k + 1);
    out->startWidth = out->endWidth = 0.1f;
  }
  int GetChannelCount(int) override { return 0; }
};

void BM_HairStorageUpdateComputedSegments(benchmark::State& state) {
  auto* object = new ComputedHairFarm();
  auto* node = new INode();
  IDerivedObject* d = CreateDerivedObject(object);
  d->AddModifier(NewHairFarmModifier());
  node->SetObjectRef(d);
  {
    HairFarmHairStorage storage(node, 0);
    TimeValue t = 0;
    for (auto _ : state) {
      storage.refresh(++t);
      benchmark::DoNotOptimize(storage.vertices().data());
    }
  }
  node->DeleteMe();
  state.SetItemsProcessed(int64_t(state.iterations()) * kStrands * kVertices);
}

// The same floats (a position and a width per vertex, a count per strand) copied as they are.
void BM_HairRawCopy(benchmark::State& state) {
  std::vector<float> from(size_t(kStrands) * kVertices * 4, 1.0f), to(from.size());
  std::vector<int> counts(kStrands, kVertices), countsTo(kStrands);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(float));
    std::memcpy(countsTo.data(), counts.data(), counts.size() * sizeof(int));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kStrands * kVertices);
}

// A grid of 2 * cells * cells triangles on a node with the displacement modifier.
struct DisplacedGrid {
  TriObject* object = new TriObject();
  INode* node = new INode();
  explicit DisplacedGrid(int cells) {
    Mesh& m = object->mesh;
    const int side = cells + 1;
    m.setNumVerts(side * side);
    for (int j = 0; j < side; j++)
      for (int i = 0; i < side; i++) m.setVert(j * side + i, float(i), float(j), 0.0f);
    m.setNumFaces(2 * cells * cells);
    int f = 0;
    for (int j = 0; j < cells; j++)
      for (int i = 0; i < cells; i++) {
        const int a = j * side + i;
        m.faces[f++].setVerts(a, a + 1, a + side + 1);
        m.faces[f++].setVerts(a, a + side + 1, a + side);
      }
    IDerivedObject* d = CreateDerivedObject(object);
    auto* mod = new HostObject<Modifier>(OSM_CLASS_ID, Class_ID(0x765f3fe6, 0x15716c20), u"Displacement");
    ParamBlockDesc2* desc = NewHostBlockDesc(0, u"displacement");
    desc->AddParam(DisplacementModParam::kMode, u"mode", TYPE_INT);
    desc->AddParam(DisplacementModParam::kAmount, u"amount", TYPE_FLOAT);
    mod->AddParamBlock(desc)->SetValue(DisplacementModParam::kMode, 0, kDisplacement3D);
    d->AddModifier(mod);
    node->SetName(u"Grid");
    node->SetObjectRef(d);
  }
  ~DisplacedGrid() { node->DeleteMe(); }
  size_t bytes() const { return 12 * size_t(object->mesh.numVerts) + 20 * size_t(object->mesh.numFaces); }
};

testsupport::PluginScene& core() {
  static testsupport::PluginScene scene("Node");
  return scene;
}

void exportGrid(benchmark::State& state, bool displaced) {
  if (!core().ready(state)) return;
  DisplacedGrid g(int(state.range(0)));
  SceneExportState::displacementOn = displaced ? 1 : 0;
  for (auto _ : state) {
    NodeUpdateFlags f;
    f.setFullExport();
    f.nodeFlags |= NodeUpdateFlags::kReplace;
    TUtils::TeskPlugin* mesh =
        exportStaticMesh(g.node, g.object, &g.object->mesh, 0, FOREVER, nullptr, &f, nullptr, 0, nullptr, nullptr);
    Interval valid = FOREVER;
    int keepBase = 0;
    if (displaced) mesh = exportDisplacedMesh(g.node, 0, mesh, &f, &valid, &keepBase);
    benchmark::DoNotOptimize(mesh);
    state.PauseTiming();
    endSceneExport();
    meshHashCache().clear();
    nodeSizeMap().clear();
    core().freeScene();
    state.ResumeTiming();
  }
  SceneExportState::displacementOn = 0;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g.bytes()));
}

void BM_ExportDisplacedMesh(benchmark::State& state) { exportGrid(state, true); }
void BM_ExportPlainMesh(benchmark::State& state) { exportGrid(state, false); }

}  // namespace

BENCHMARK(BM_HairStorageUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HairStorageUpdateComputedSegments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HairRawCopy)->Unit(benchmark::kMillisecond);
// 2 * 708^2 ~ 10^6 faces.
BENCHMARK(BM_ExportDisplacedMesh)->Arg(708)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ExportPlainMesh)->Arg(708)->Unit(benchmark::kMillisecond)->Iterations(5);
