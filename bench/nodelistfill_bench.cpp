// The deferred node-list fill at scale: a distance map and a dirt map whose lists name every
// group of a scene of N exported nodes in nested groups, filled after the scene pass. Collecting the distance map's
// nodes once each is the cost that grows with the list: the fill checks membership with a set, so its time per node
// stays flat from 1,000 to 100,000 nodes. BM_LinearScanCollect is the collection as a scan of the table before each
// append (and of the expansion's table), quadratic in N, for the comparison.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/eperf_counters.h"
#include "export/scene/exportertables.h"
#include "export/textures/dirttex.h"
#include "export/textures/distancetex.h"
#include "export/textures/texexport.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/nodelistmaps.h"
#include "platform/maxsdk/paramblock2.h"
#include "testsupport/bench/benchscene.h"

namespace {

struct FillScene : testsupport::PluginScene {
  FillScene() : PluginScene("TexDirt") {
    registerDistanceTexTranslator();
    registerDirtTexTranslator();
  }
};
FillScene& core() {
  static FillScene c;
  return c;
}

// n leaf nodes in groups of ten; every group also holds the next group, so groups nest in
// chains of 50 levels.
struct NestedScene {
  std::vector<INode*> nodes, groups;

  explicit NestedScene(int n) {
    INode* parent = nullptr;
    for (int i = 0; i < n; i++) {
      if (i % 10 == 0) {
        INode* g = new INode();
        g->SetGroupHead(TRUE);
        if (parent && groups.size() % 50 != 0) parent->AttachChild(g);
        groups.push_back(g);
        parent = g;
      }
      INode* leaf = new INode();
      parent->AttachChild(leaf);
      nodes.push_back(leaf);
    }
  }
  ~NestedScene() {
    for (INode* n : nodes) n->DeleteMe();
    for (INode* g : groups) g->DeleteMe();
  }
  void record() {
    for (INode* n : nodes) nodeRecordForWriting(n)->nodePlugin = PluginManagerUtils::global().getPlugin("leaf");
  }
};

void BM_DeferredListFill(benchmark::State& state) {
  if (!core().ready(state)) return;
  const int n = int(state.range(0));
  NestedScene scene(n);
  NodeListMap* distance = NewNodeListMap(TK_DISTANCE_TEX_CLASS_ID);
  NodeListMap* dirt = NewNodeListMap(TK_DIRT_CLASS_ID);
  distance->SetName(u"Distance");
  dirt->SetName(u"Dirt");
  for (auto [map, id] : {std::pair{distance, ParamID(DistanceMap::objects)}, {dirt, ParamID(DirtMap::exclude_nodes)}}) {
    IParamBlock2* pb = map->Block();
    pb->SetCount(id, int(scene.groups.size()));
    for (size_t g = 0; g < scene.groups.size(); g++) pb->SetValue(id, 0, scene.groups[g], int(g));
  }
  benchutil::HardwareCounters hw;
  NodeUpdateFlags flags;
  flags.setFullExport();
  for (auto _ : state) {
    state.PauseTiming();
    bool existed = false;
    PluginManagerUtils::global().newPlugin("leaf", "Node", existed, {});
    scene.record();
    exportTexmap(0, distance, flags);
    exportTexmap(0, dirt, flags);
    state.ResumeTiming();
    hw.start();
    fillDeferredNodeLists();
    hw.stop();
    state.PauseTiming();
    endSceneExport();
    clearTextureNames();
    core().freeScene();
    state.ResumeTiming();
  }
  distance->DeleteMe();
  dirt->DeleteMe();
  state.SetItemsProcessed(state.iterations() * n);
  hw.report(state, double(state.iterations()) * n);
  state.counters["per_node"] =
      benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same collection and expansion with the table scanned before every append.
void BM_LinearScanCollect(benchmark::State& state) {
  const int n = int(state.range(0));
  NestedScene scene(n);
  for (auto _ : state) {
    INodeTab nodes;
    for (INode* g : scene.groups) nodes.AppendNode(g);
    for (int i = 0; i < nodes.Count(); ++i) {
      INode* node = nodes[i];
      if (!node->IsGroupHead()) continue;
      for (int c = 0; c < node->NumberOfChildren(); ++c) nodes.AppendNode(node->GetChildNode(c));
    }
    benchmark::DoNotOptimize(nodes.Count());
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["per_node"] =
      benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_DeferredListFill)->Apply(testsupport::exportSceneSizes);
BENCHMARK(BM_LinearScanCollect)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
