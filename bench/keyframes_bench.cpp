// Key-frame sampling of a large scene's animated parameters: per frame, a clear at the start
// of the motion-blur interval and five samples, each setting the host time and taking a key
// on every parameter. The "per_key" counter is the time per parameter per key frame.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/maxsdk/max.h"
#include "plugins/blockparams.h"
#include "plugins/sampledparams.h"

namespace {

constexpr int kSamples = 5;

// A host value that changes with time (every key is kept) or stays constant (equal runs
// collapse), valid for the instant read.
class TimedFloatParam : public DefAnimatedFloatParamBase {
 public:
  TimedFloatParam(float slope) : DefAnimatedFloatParamBase("bench", identityType2TypeFunc<float>()), slope(slope) {
    setAnimated(true);
  }
  float readHost(double, Interval& validity) override {
    TimeValue now = keyframes::hostNow();
    validity.SetInstant(now);
    return slope * float(now);
  }
  float slope;
};

class TimedIntListParam : public DefInterpolatedTListParamBase<int> {
 public:
  TimedIntListParam(int n, bool moving) : DefInterpolatedTListParamBase<int>("bench_list", 0), n(n), moving(moving) {
    setAnimated(true);
  }
  void readHost(ListKeyFrame<int>& key, Interval& validity) override {
    TimeValue now = keyframes::hostNow();
    validity.SetInstant(now);
    key.values.init(n);
    for (int i = 0; i < n; i++) key.values.data()[i] = moving ? i + now : i;
  }
  int n;
  bool moving;
};

// Frames one after another, so that every clear drops the previous frame's keys.
template <class P>
void sampleFrames(benchmark::State& state, std::vector<std::unique_ptr<P>>& params) {
  std::vector<AnimatedParameterInterface*> animated;
  for (auto& p : params) animated.push_back(TUtils::queryInterface<AnimatedParameterInterface>(p.get()));
  MaxTime::Reset();
  int frame = 0;
  const int tpf = GetTicksPerFrame();
  for (auto _ : state) {
    double start = frame - 0.25;
    for (AnimatedParameterInterface* a : animated) a->clearKeyFrames(start);
    for (int s = 0; s < kSamples; s++) {
      double t = start + 0.5 * s / (kSamples - 1);
      MaxTime::SetCurrent(TimeValue(t * tpf));
      for (AnimatedParameterInterface* a : animated) a->createKeyFrame(t);
    }
    frame++;
  }
  state.counters["per_key"] = benchmark::Counter(
      double(params.size()) * kSamples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  MaxTime::Reset();
}

void BM_SampleFloats(benchmark::State& state) {
  std::vector<std::unique_ptr<TimedFloatParam>> params;
  const bool moving = state.range(1) != 0;
  for (int i = 0; i < state.range(0); i++) params.push_back(std::make_unique<TimedFloatParam>(moving ? 0.5f : 0.0f));
  sampleFrames(state, params);
}
BENCHMARK(BM_SampleFloats)->Args({100000, 1})->Args({100000, 0})->Unit(benchmark::kMillisecond);

// Floats read from one animated host parameter block, through the block's own lookup.
void BM_SampleBlockFloats(benchmark::State& state) {
  ParamBlockDesc2* desc = NewHostBlockDesc(0, u"bench_block");
  desc->AddParam(1, u"amount", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f);
  auto* owner = new HostObject<ReferenceTarget>(REF_TARGET_CLASS_ID, Class_ID(0xbe0c, 0x1));
  IParamBlock2* pb = owner->AddParamBlock(desc);
  pb->SetKey(1, 0, 0.0f);
  pb->SetKey(1, 1000 * GetTicksPerFrame(), 1000.0f);
  std::vector<std::unique_ptr<DefPBlockFloatParam>> params;
  for (int i = 0; i < state.range(0); i++)
    params.push_back(std::make_unique<DefPBlockFloatParam>("amount", pb, 1, 0, identityType2TypeFunc<float>()));
  sampleFrames(state, params);
  params.clear();
  owner->DeleteMe();
}
BENCHMARK(BM_SampleBlockFloats)->Arg(100000)->Unit(benchmark::kMillisecond);

// Lists of 64 ints: moving (a new buffer per key) or still (one buffer shared by the run).
void BM_SampleIntLists(benchmark::State& state) {
  std::vector<std::unique_ptr<TimedIntListParam>> params;
  for (int i = 0; i < state.range(0); i++)
    params.push_back(std::make_unique<TimedIntListParam>(64, state.range(1) != 0));
  sampleFrames(state, params);
}
BENCHMARK(BM_SampleIntLists)->Args({100000, 1})->Args({100000, 0})->Unit(benchmark::kMillisecond);

// Reading between keys searches them linearly: 2 against 20 keys.
void BM_ValueAt(benchmark::State& state) {
  TimedFloatParam p(0.5f);
  MaxTime::Reset();
  const int keys = int(state.range(0));
  for (int k = 0; k < keys; k++) {
    MaxTime::SetCurrent(TimeValue(k * GetTicksPerFrame()));
    p.createKeyFrame(k);
  }
  double t = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(p.getFloat(0, t));
    t += 0.37;
    if (t > keys - 1) t = 0.0;
  }
  MaxTime::Reset();
}
BENCHMARK(BM_ValueAt)->Arg(2)->Arg(20);

}  // namespace
