// The per-frame work of the production loop outside the engine, against the scene's size:
// the key frames of the frame's motion-blur interval, the per-frame update of the plugins that
// follow the frame, and the commit of what changed (the engine's own reading and rendering
// are not timed). Every node plugin holds one animated value that follows the host's time;
// "updatable" gives every plugin the per-frame interfaces as well. The "per_plugin" counter is
// the time per plugin per frame.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/core/sequencedata.h"
#include "platform/maxsdk/max.h"
#include "plugins/animatedparams.h"
#include "plugins/contract/frameupdate.h"
#include "plugins/paramregistry.h"
#include "plugins/sampledparams.h"
#include "session/frameupdate.h"
#include "session/keyframes.h"
#include "testsupport/bench/benchscene.h"

namespace {

// A value that follows the host's time, valid for the instant read.
class TimedParam : public DefAnimatedIntParamBase {
 public:
  TimedParam() : DefAnimatedIntParamBase("objectID", identityType2TypeFunc<int>()) {
    setAnimated(true);
    numSamples = 2;
  }
  int readHost(double, Interval& validity) override {
    const TimeValue now = keyframes::hostNow();
    validity.SetInstant(now);
    return int(now);
  }
};

// The per-frame interfaces of an updatable plugin; the update itself does nothing, so the
// loop's own cost is what is timed.
struct Marker : TUtils::FrameUpdatableInterface {
  PluginBase* getPlugin() override { return nullptr; }
  void release() override {}
};
struct FrameOps : TUtils::PluginFrameInterface {
  PluginBase* getPlugin() override { return nullptr; }
  void release() override {}
  void frameUpdate(PluginBase*) override { updates++; }
  int updates = 0;
};

void BM_ProductionFrameOverhead(benchmark::State& state) {
  const int plugins = int(state.range(0));
  const bool updatable = state.range(1) != 0;
  testsupport::PluginScene scene("Node");
  if (!scene.ready(state)) return;
  PluginManagerUtils& f = PluginManagerUtils::global();
  std::vector<std::unique_ptr<TimedParam>> params;
  Marker marker;
  FrameOps ops;
  for (int i = 0; i < plugins; i++) {
    bool existed = false;
    TUtils::TeskPlugin* n = f.newPlugin(("node" + std::to_string(i)).c_str(), "Node", existed, false, false, false);
    params.push_back(std::make_unique<TimedParam>());
    n->setParameter(params.back().get());
    if (updatable) {
      n->addInterface(&marker, 0);
      n->addInterface(&ops, 0);
    }
  }
  f.commitChanges();
  scene.queue.clearBuffer();
  MaxTime::Reset();
  TUtils::TeskFrameData frameRecord;
  const int tpf = GetTicksPerFrame();
  int frame = 1;
  for (auto _ : state) {
    const TimeValue t = frame * tpf;
    const KeyIntervalRecord record{t, t - tpf / 4, t + tpf / 4, 2};
    TUtils::Table<int> histogram(100), times;
    sampleCountHistogram(&scene.pm, record, histogram);
    keyTimes(record, histogram, times, 1, 0);
    for (int k : times) {
      MaxTime::SetCurrent(k);
      createKeyFramesIn(&scene.pm, double(k) / tpf, record, 1);
    }
    MaxTime::SetCurrent(t);
    updateTeskScenePluginsForTime(&scene.pm, nullptr, &frameRecord, t);
    ParamRegistry::global().sampleNewParams();
    f.commitChanges();
    // The engine would take the commands from here.
    state.PauseTiming();
    scene.queue.clearBuffer();
    for (auto& p : params) p->clearKeyFrames(double(record.mbEnd) / tpf + 1.0);
    state.ResumeTiming();
    frame++;
  }
  state.counters["per_plugin"] = benchmark::Counter(double(state.iterations()) * plugins,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (updatable && ops.updates != int(state.iterations()) * plugins) state.SkipWithError("not every plugin updated");
  scene.freeScene();
  params.clear();
}
BENCHMARK(BM_ProductionFrameOverhead)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->ArgNames({"plugins", "updatable"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
