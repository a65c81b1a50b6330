// The key-frame collection of a frame against the scene's size and the sample count: the
// histogram of sample counts over every plugin, the key times, then for every key time the
// host's time set and every animated parameter given its key. Each node plugin holds one
// animated value that changes with time. The "per_key" counter is the time
// per parameter per key frame.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/maxsdk/max.h"
#include "plugins/animatedparams.h"
#include "plugins/plainparams.h"
#include "plugins/sampledparams.h"
#include "session/keyframes.h"
#include "testsupport/bench/benchscene.h"

namespace {

// A value that follows the host's time, valid for the instant read (an int parameter the
// node type declares).
class TimedParam : public DefAnimatedIntParamBase {
 public:
  explicit TimedParam(int samples) : DefAnimatedIntParamBase("objectID", identityType2TypeFunc<int>()) {
    setAnimated(true);
    numSamples = samples;
  }
  int readHost(double, Interval& validity) override {
    const TimeValue now = keyframes::hostNow();
    validity.SetInstant(now);
    return int(now);
  }
};

void BM_CollectFrameKeyFrames(benchmark::State& state) {
  const int plugins = int(state.range(0)), samples = int(state.range(1));
  testsupport::PluginScene scene("Node");
  if (!scene.ready(state)) return;
  PluginManagerUtils& f = PluginManagerUtils::global();
  std::vector<std::unique_ptr<TimedParam>> params;
  for (int i = 0; i < plugins; i++) {
    bool existed = false;
    TUtils::TeskPlugin* n = f.newPlugin(("node" + std::to_string(i)).c_str(), "Node", existed, false, false, false);
    params.push_back(std::make_unique<TimedParam>(samples));
    n->setParameter(params.back().get());
  }
  MaxTime::Reset();
  const int tpf = GetTicksPerFrame();
  int frame = 0;
  for (auto _ : state) {
    const KeyIntervalRecord record{frame * tpf, frame * tpf - tpf / 4, frame * tpf + tpf / 4, samples};
    TUtils::Table<int> histogram(100), times;
    sampleCountHistogram(&scene.pm, record, histogram);
    keyTimes(record, histogram, times, 1, 0);
    for (int t : times) {
      MaxTime::SetCurrent(t);
      createKeyFramesIn(&scene.pm, double(t) / tpf, record, 1);
    }
    // Each frame starts from its own keys, as a production render drops the older ones.
    for (auto& p : params) p->clearKeyFrames(double(record.mbEnd) / tpf + 1.0);
    frame++;
  }
  state.counters["per_key"] = benchmark::Counter(double(state.iterations()) * plugins * samples,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // The plugins' lists never delete their parameters: these are the benchmark's own.
  scene.freeScene();
  params.clear();
}
BENCHMARK(BM_CollectFrameKeyFrames)
    ->ArgsProduct({{1000, 10000}, {1, 2, 5}})
    ->ArgNames({"plugins", "samples"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
