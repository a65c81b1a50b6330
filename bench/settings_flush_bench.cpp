// The settings flush after an edit, on a scene of 10 and of 10,000 nodes: the image
// sampler's noise threshold changes, its group is marked and the flush exports it again.
// In a session the plugin is renewed in place, so the cost should not follow the scene's
// size. "WithCommit" adds the commit of the change.
#include <benchmark/benchmark.h>

#include <string>

#include "export/materials/imagesampler.h"
#include "export/materials/settingsframe.h"
#include "export/scene/exportertables.h"
#include "export/scene/pendingchanges.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/prodrender/prodrenderer.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "testsupport/bench/benchscene.h"

namespace {

using TUtils::TeskPlugin;

// A running session as the settings see it.
class BenchSession : public SettingsSessionLink {
 public:
  bool sessionRunning() override { return true; }
  int imageWidth() override { return 640; }
  int imageHeight() override { return 480; }
  int renderWidth() override { return 0; }
  int renderHeight() override { return 0; }
  bool renderRegion(int*) override { return false; }
  int stereoLayout(Renderer*) override { return 0; }
  bool hasVelocityRenderElement() override { return false; }
};

struct Scene : testsupport::PluginScene {
  TkProductionRenderer* production = nullptr;
  BenchSession session;

  explicit Scene(int nodes) : PluginScene("SettingsImageSampler") {
    PluginManagerUtils& f = PluginManagerUtils::global();
    bool existed = false;
    TeskPlugin* mesh = f.newPlugin("mesh", "GeomStaticMesh", existed, false, false, false);
    TeskPlugin* brdf = f.newPlugin("brdf", "BRDFDiffuse", existed, false, false, false);
    for (int i = 0; i < nodes; i++) {
      const std::string name = "node" + std::to_string(i);
      TeskPlugin* n = f.newPlugin(name.c_str(), "Node", existed, false, false, false);
      n->setParameter(ParamRegistry::add(new TUtils::DefPluginParam("geometry", mesh, nullptr, 0)));
      n->setParameter(ParamRegistry::add(new TUtils::DefPluginParam("material", brdf, nullptr, 0)));
      n->setParameter(ParamRegistry::add(new TUtils::DefIntParam("objectID", i, 0)));
    }
    production = static_cast<TkProductionRenderer*>(GetTkRenderClassDesc()->Create(FALSE));
    GetCOREInterface()->AssignCurRenderer(production);
    production->GetParamBlockByID(2)->SetValue(42, 0, 3);
    setSettingsSessionLink(&session);
    NodeUpdateFlags flags;
    flags.setFullExport();
    PendingSceneChanges::global().imageSamplerPlugin = exportSettingsImageSampler(flags);
    f.commitChanges();
    queue.clearBuffer();
  }
  ~Scene() {
    setSettingsSessionLink(nullptr);
    endSceneExport();
    GetCOREInterface()->AssignCurRenderer(nullptr);
    freeScene();
    production->DeleteThis();
  }

  // One edit of the threshold and the flush that follows it.
  void editAndFlush(int i, bool commit) {
    production->GetParamBlockByID(22)->SetValue(308, 0, 0.001f * static_cast<float>(i % 100 + 1));
    PendingSceneChanges& pending = PendingSceneChanges::global();
    pending.active = 1;
    markSettingsDirty(kSettingsImageSampler, nullptr);
    SettingsFlushSteps steps;
    steps.imageSampler = [](TeskPlugin*, const NodeUpdateFlags& f) { return exportSettingsImageSampler(f); };
    steps.imageSamplerPlugin = pending.imageSamplerPlugin;
    flushSettingsChanges(steps);
    pending.imageSamplerPlugin = steps.imageSamplerPlugin;
    pending.active = 0;
    if (commit) {
      PluginManagerUtils::global().commitChanges();
      queue.clearBuffer();
    }
  }
};

void run(benchmark::State& state, bool commit) {
  Scene scene(static_cast<int>(state.range(0)));
  if (!scene.ready(state)) return;
  int i = 0;
  for (auto _ : state) scene.editAndFlush(i++, commit);
  state.counters["nodes"] = static_cast<double>(state.range(0));
}

void BM_SettingsFlush(benchmark::State& state) { run(state, false); }
void BM_SettingsFlushWithCommit(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_SettingsFlush)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SettingsFlushWithCommit)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
