// The scene export's main road at scale: a whole export of N mesh nodes (each its own
// twelve-face box at its own place, so every node gets its own geometry plugin), the memory
// it holds per node (each size measured in a process of its own, so that no size reuses what
// another freed), the static mesh export of one large mesh against hashing its bytes, and the
// re-export of an unchanged large mesh, which the content-hash cache keeps independent of the
// mesh's size. Plugins come from the core's standard library, loaded as a session loads it.
#include <malloc.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/eperf_counters.h"
#include "testsupport/bench/benchscene.h"
#include "testsupport/shell.h"

#include "export/scene/exportertables.h"
#include "export/scene/geom_dispatch.h"
#include "export/scene/geom_staticmesh.h"
#include "export/scene/node_export.h"
#include "foundation/hashmap.h"
#include "platform/core/commandqueue.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "plugins/paramregistry.h"
#include "plugins/contract/pluginloading.h"
#include "plugins/pluginmanagerutils.h"

namespace {

// Resident set size of the process in MiB.
double residentMiB() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The plugin scene, and the scene export's tables freed with it.
struct Core : testsupport::PluginScene {
  Core() : PluginScene("Node") {}
  void clearScene() {
    endSceneExport();
    geometryUseCounts().clear();
    geometryCache().clear();
    meshHashCache().clear();
    freeScene();
  }
};

Core& core() {
  static Core c;
  return c;
}

// A box of twelve triangles with its corner at (x, y, z).
TriObject* box(float x, float y, float z) {
  TriObject* o = new TriObject();
  Mesh& m = o->mesh;
  m.setNumVerts(8);
  for (int i = 0; i < 8; i++) m.setVert(i, x + float(i & 1), y + float((i >> 1) & 1), z + float((i >> 2) & 1));
  static const int faces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                   {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
  m.setNumFaces(12);
  for (int f = 0; f < 12; f++) m.faces[f].setVerts(faces[f][0], faces[f][1], faces[f][2]);
  return o;
}

// A grid of 2 * cells * cells triangles.
TriObject* grid(int cells) {
  TriObject* o = new TriObject();
  Mesh& m = o->mesh;
  const int side = cells + 1;
  m.setNumVerts(side * side);
  for (int j = 0; j < side; j++)
    for (int i = 0; i < side; i++) m.setVert(j * side + i, float(i), float(j), float((i * 7 + j * 13) % 5) * 0.1f);
  m.setNumFaces(2 * cells * cells);
  int f = 0;
  for (int j = 0; j < cells; j++)
    for (int i = 0; i < cells; i++) {
      const int a = j * side + i;
      m.faces[f++].setVerts(a, a + 1, a + side + 1);
      m.faces[f++].setVerts(a, a + side + 1, a + side);
    }
  return o;
}

// A node named "Grid" holding a grid mesh, deleted with the struct.
struct GridNode {
  TriObject* object;
  INode* node;
  explicit GridNode(int cells) : object(grid(cells)), node(new INode()) {
    node->SetName(u"Grid");
    node->SetObjectRef(object);
  }
  ~GridNode() {
    object->DeleteMe();
    node->DeleteMe();
  }
  size_t bytes() const { return 12 * size_t(object->mesh.numVerts) + 20 * size_t(object->mesh.numFaces); }
  TUtils::TeskPlugin* exportMesh(TUtils::TeskPlugin* existing) const;
};

struct Scene {
  std::vector<INode*> nodes;
  std::vector<Object*> objects;
  explicit Scene(int count) {
    nodes.reserve(size_t(count));
    for (int i = 0; i < count; i++) {
      Object* o = box(float(i % 100) * 2.0f, float((i / 100) % 100) * 2.0f, float(i / 10000) * 2.0f);
      INode* n = new INode();
      char16_t name[32];
      char narrow[32];
      std::snprintf(narrow, sizeof narrow, "Box%06d", i);
      int k = 0;
      for (; narrow[k]; k++) name[k] = char16_t(narrow[k]);
      name[k] = 0;
      n->SetName(name);
      n->SetObjectRef(o);
      nodes.push_back(n);
      objects.push_back(o);
    }
  }
  ~Scene() {
    for (Object* o : objects) o->DeleteMe();
    for (INode* n : nodes) n->DeleteMe();
  }
};

NodeUpdateFlags fullFlags() {
  NodeUpdateFlags f;
  f.setFullExport();
  return f;
}

TUtils::TeskPlugin* GridNode::exportMesh(TUtils::TeskPlugin* existing) const {
  NodeUpdateFlags f = fullFlags();
  return exportStaticMesh(node, object, &object->mesh, 0, FOREVER, existing, &f, nullptr, 0, nullptr, nullptr);
}

// One whole export of the scene and its commit into the command queue.
void exportScene(const Scene& scene) {
  beginSceneExport(0, 0, 0, 0, 0, nullptr, 0);
  for (INode* n : scene.nodes) {
    NodeUpdateFlags f = fullFlags();
    benchmark::DoNotOptimize(exportNode(n, nullptr, nullptr, &f, nullptr));
  }
  PluginManagerUtils::global().commitChanges();
}

void BM_ExportNodes(benchmark::State& state) {
  if (!core().ready(state)) return;
  const int n = int(state.range(0));
  Scene scene(n);
  benchutil::HardwareCounters hw;
  for (auto _ : state) {
    hw.start();
    exportScene(scene);
    hw.stop();
    state.PauseTiming();
    core().clearScene();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  hw.report(state, double(state.iterations()) * n);
}

// Heap bytes in use (malloc's own count, not pages).
double heapMiB() { return double(mallinfo2().uordblks) / (1024.0 * 1024.0); }

// The memory child: a process of this program started with TK_BENCH_EXPORT_MEMORY set to a
// node count runs only this, which builds that scene, exports it once, prints what the
// export added to the resident set and to the heap, and ends the process.
void exportMemoryChild(benchmark::State& state) {
  const int n = std::atoi(std::getenv("TK_BENCH_EXPORT_MEMORY"));
  if (n <= 0 || !core().loaded) _exit(2);
  Scene scene(n);
  const double rss = residentMiB(), heap = heapMiB();
  exportScene(scene);
  std::printf("export memory %.3f %.3f\n", residentMiB() - rss, heapMiB() - heap);
  std::fflush(stdout);
  (void)state;
  _exit(0);
}
const bool memoryChildRegistered =
    std::getenv("TK_BENCH_EXPORT_MEMORY") && benchmark::RegisterBenchmark("ExportMemoryChild", exportMemoryChild);

// The memory an export of range(0) nodes holds, measured in a new process of this program.
void BM_ExportNodesMemory(benchmark::State& state) {
  if (!core().ready(state)) return;
  const int n = int(state.range(0));
  char exe[PATH_MAX];
  const ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (len <= 0) {
    state.SkipWithError("no /proc/self/exe");
    return;
  }
  exe[len] = 0;
  double rss = -1, heap = -1;
  for (auto _ : state) {
    const testsupport::CommandResult run =
        testsupport::runCommand("TK_BENCH_EXPORT_MEMORY=" + std::to_string(n) + " " + testsupport::shellQuote(exe) +
                                " --benchmark_filter='^ExportMemoryChild$'");
    const size_t at = run.output.find("export memory ");
    if (run.exitCode != 0 || at == std::string::npos ||
        std::sscanf(run.output.c_str() + at, "export memory %lf %lf", &rss, &heap) != 2) {
      state.SkipWithError(("the memory child failed:\n" + run.output).c_str());
      return;
    }
  }
  state.counters["MiB"] = rss;
  state.counters["KiB_per_node"] = rss * 1024.0 / double(n);
  state.counters["heap_KiB_per_node"] = heap * 1024.0 / double(n);
}

// exportStaticMesh of one large mesh under a new name each time, against the content hash
// alone over the same bytes (vertices and faces).
void BM_ExportStaticMesh(benchmark::State& state) {
  if (!core().ready(state)) return;
  GridNode g(int(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(g.exportMesh(nullptr));
    state.PauseTiming();
    core().clearScene();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g.bytes()));
  state.counters["faces"] = double(g.object->mesh.numFaces);
}

void BM_HashMeshBytes(benchmark::State& state) {
  GridNode g(int(state.range(0)));
  const Mesh& m = g.object->mesh;
  for (auto _ : state) {
    uint32_t h = TUtils::hashlittle(m.verts, 12 * size_t(m.numVerts), 0);
    h ^= TUtils::hashlittle(m.faces, 20 * size_t(m.numFaces), 0);
    benchmark::DoNotOptimize(h);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g.bytes()));
}

// The second export of an unchanged mesh: the quick key finds the content hash, the plugin
// of that hash is kept, and no byte of the mesh is read again.
void BM_ReexportUnchangedMesh(benchmark::State& state) {
  if (!core().ready(state)) return;
  GridNode g(int(state.range(0)));
  TUtils::TeskPlugin* first = g.exportMesh(nullptr);
  if (!first) state.SkipWithError("the mesh was not exported");
  for (auto _ : state) {
    if (g.exportMesh(first) != first) {
      state.SkipWithError("the unchanged mesh was exported anew");
      break;
    }
  }
  state.counters["faces"] = double(g.object->mesh.numFaces);
  core().clearScene();
}

BENCHMARK(BM_ExportNodes)->Apply(testsupport::exportSceneSizes);
BENCHMARK(BM_ExportNodesMemory)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
// 2 * 708^2 ~ 10^6 faces.
BENCHMARK(BM_ExportStaticMesh)->Arg(708)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HashMeshBytes)->Arg(708)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReexportUnchangedMesh)->Arg(71)->Arg(224)->Arg(708)->Unit(benchmark::kMicrosecond);

}  // namespace
