// Queueing scene changes while a session renders: N nodes queued, each queued again with a
// merge (as the node events and the reference messages of one edit do), then half of them
// deleted. The cost per node should stay flat as N grows.
#include <vector>

#include <benchmark/benchmark.h>

#include "export/scene/pendingchanges.h"
#include "platform/maxsdk/node.h"

namespace {

void BM_QueueMergeDelete(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<INode*> nodes;
  nodes.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) nodes.push_back(new INode());
  NodeUpdateFlags transform, geometry;
  transform.partFlags = 1;
  geometry.setLevel(2);
  for (auto _ : state) {
    PendingSceneChanges pending;
    for (INode* node : nodes) pending.addNode(node, kPendingNode, &transform, nullptr);
    for (INode* node : nodes) pending.mergeQueuedFlags(node, geometry);
    for (int i = n - 1; i >= n / 2; i--) pending.queueDeletion(nodes[static_cast<size_t>(i)], nullptr, 1);
    benchmark::DoNotOptimize(pending.nodes().size());
  }
  state.SetItemsProcessed(state.iterations() * n);
  for (INode* node : nodes) node->DeleteMe();
}
BENCHMARK(BM_QueueMergeDelete)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
