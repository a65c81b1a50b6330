// The light linker on L lights that each exclude 1,000 objects, listed as 100 groups of ten
// (nested one level): the work should follow the total list size, L x 1,000.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "export/materials/settingsenvironment.h"
#include "export/scene/exportertables.h"
#include "platform/maxsdk/lights.h"
#include "platform/maxsdk/node.h"
#include "testsupport/bench/benchscene.h"

namespace {

using TUtils::TeskPlugin;

// Owns the host nodes and exclusion lists for as long as the deferred light entries point at them;
// the timed loop only reads what the constructor sets up.
struct Scene : testsupport::PluginScene {
  std::vector<INode*> nodes;
  std::vector<std::unique_ptr<ExclList>> lists;

  explicit Scene(int lights) : PluginScene("SettingsLightLinker") {
    PluginManagerUtils& f = PluginManagerUtils::global();
    bool existed = false;
    std::vector<INode*> groups;
    for (int g = 0; g < 100; g++) {
      INode* head = new INode();
      head->SetGroupHead(TRUE);
      nodes.push_back(head);
      groups.push_back(head);
      for (int i = 0; i < 10; i++) {
        INode* n = new INode();
        head->AttachChild(n);
        nodes.push_back(n);
        // Numbers run on across groups, so names stay unique: group 12, child 3 gives "node123".
        const std::string name = "node" + std::to_string(g * 10 + i);
        nodeRecordForWriting(n)->nodePlugin = f.newPlugin(name.c_str(), "Node", existed, false, false, false);
        nodeRecordForWriting(n)->node = n;
      }
    }
    for (int l = 0; l < lights; l++) {
      const std::string name = "light" + std::to_string(l);
      lists.push_back(std::make_unique<ExclList>());
      // Only the 100 heads are listed, and they get no node plugin above; the 1,000 objects are
      // reached through their children.
      for (INode* g : groups) lists.back()->AddNode(g);
      TeskPlugin* p = f.newPlugin(name.c_str(), "LightOmni", existed, false, false, false);
      // The entry takes a raw list pointer, which stays valid when the vector grows because each
      // list has its own heap allocation. All lights share the first head as their node.
      DeferredLists::lights.append({nodes.front(), p, lists.back().get()});
    }
  }
  ~Scene() {
    endSceneExport();
    // Each head was pushed before its children, so the reverse walk deletes children first.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) (*it)->DeleteMe();
    freeScene();
  }
};

void BM_LightLinker(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)));
  NodeUpdateFlags flags;
  flags.nodeFlags = NodeUpdateFlags::kReplace;
  for (auto _ : state) benchmark::DoNotOptimize(exportSettingsLightLinker(flags));
  // Counts light-object pairs: 300 lights give 300,000 items per iteration.
  state.SetItemsProcessed(state.iterations() * state.range(0) * 1000);
}
BENCHMARK(BM_LightLinker)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
