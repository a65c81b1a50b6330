// The pattern maps at scale: a composite of N layers (each with a map and a mask of its own), a
// gradient ramp of N keys (colour keys, every tenth a map), and exportTexmap over N distinct
// procedural maps (noise maps with their generator and output), each exported into a fresh
// plugin scene. The time per layer, key or map should stay flat as N grows tenfold.
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/eperf_counters.h"
#include "bench/materialbench.h"
#include "export/textures/blendmaps.h"
#include "export/textures/gradientmaps.h"
#include "export/textures/procedural3d.h"
#include "export/textures/texexport.h"
#include "platform/maxsdk/patternmaps.h"

namespace {

void registerAll() {
  registerBlendMapTranslators();
  registerGradientMapTranslators();
  registerProceduralMapTranslators();
}

materialbench::MaterialScene& core() {
  static materialbench::MaterialScene c("TexLayeredMax", registerAll);
  return c;
}

MSTR numbered(const char* prefix, int i) {
  char name[48];
  std::snprintf(name, sizeof name, "%s%07d", prefix, i);
  return materialbench::wide(name);
}

// Leaf maps of the checker class the bench's core translates.
Texmap* leafMap(const char* prefix, int i) {
  auto* m = new HostTexmap(materialbench::checkerClass(), u"Checker");
  m->SetName(numbered(prefix, i));
  return m;
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int n : {1000, 10000, 100000}) b->Arg(n);
  b->Unit(benchmark::kMillisecond)->Iterations(3);
}

// Runs export over the root map, n items, a fresh scene each iteration.
template <class Export>
void run(benchmark::State& state, int n, Export&& exportOnce, const char* counter) {
  benchutil::HardwareCounters hw;
  for (auto _ : state) {
    hw.start();
    exportOnce();
    hw.stop();
    state.PauseTiming();
    core().clearScene();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  hw.report(state, double(state.iterations()) * n);
  state.counters[counter] =
      benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CompositeLayers(benchmark::State& state) {
  if (!core().ready(state)) return;
  const int n = int(state.range(0));
  PatternMap* comp = NewPatternMap(PATTERN_COMPOSITE_CLASS_ID);
  comp->SetName(u"Composite");
  IParamBlock2* pb = comp->Block();
  for (ParamID id : {1, 3, 5, 8, 9, 10}) pb->SetCount(id, n);
  for (int i = 0; i < n; i++) {
    pb->SetValue(1, 0, 1, i);
    pb->SetValue(3, 0, 1, i);
    pb->SetValue(8, 0, 50.0f, i);
    pb->SetValue(9, 0, leafMap("Layer", i), i);
    pb->SetValue(10, 0, leafMap("Mask", i), i);
  }
  NodeUpdateFlags flags;
  flags.setFullExport();
  run(
      state, n, [&] { benchmark::DoNotOptimize(exportTexmap(0, comp, flags)); }, "per_layer");
  comp->DeleteMe();
}

void BM_GradientRampKeys(benchmark::State& state) {
  if (!core().ready(state)) return;
  const int n = int(state.range(0));
  auto* ramp = static_cast<GradientRampMap*>(NewPatternMap(PATTERN_GRADIENT_RAMP_CLASS_ID));
  ramp->SetName(u"Ramp");
  IParamBlock2* k = ramp->Keys();
  k->SetCount(GradientRamp::key_position, n);
  k->SetCount(GradientRamp::key_color, n);
  k->SetCount(GradientRamp::key_map, n);
  for (int i = 0; i < n; i++) {
    k->SetValue(GradientRamp::key_position, 0, float(i) / float(n), i);
    k->SetValue(GradientRamp::key_color, 0, Color(float(i % 7) / 7, 0.5f, 0.5f), i);
    if (i % 10 == 0) k->SetValue(GradientRamp::key_map, 0, leafMap("Key", i), i);
  }
  NodeUpdateFlags flags;
  flags.setFullExport();
  run(
      state, n, [&] { benchmark::DoNotOptimize(exportTexmap(0, ramp, flags)); }, "per_key");
  ramp->DeleteMe();
}

void BM_DistinctProceduralMaps(benchmark::State& state) {
  if (!core().ready(state)) return;
  const int n = int(state.range(0));
  std::vector<PatternMap*> maps;
  maps.reserve(size_t(n));
  for (int i = 0; i < n; i++) {
    PatternMap* m = NewPatternMap(PATTERN_NOISE_CLASS_ID);
    m->SetName(numbered("Noise", i));
    m->Block()->SetValue(6, 0, float(i % 50) + 1.0f);
    maps.push_back(m);
  }
  NodeUpdateFlags flags;
  flags.setFullExport();
  run(
      state, n,
      [&] {
        for (PatternMap* m : maps) benchmark::DoNotOptimize(exportTexmap(0, m, flags));
      },
      "per_map");
  for (PatternMap* m : maps) m->DeleteMe();
}

BENCHMARK(BM_CompositeLayers)->Apply(sizes);
BENCHMARK(BM_GradientRampKeys)->Apply(sizes);
BENCHMARK(BM_DistinctProceduralMaps)->Apply(sizes);

}  // namespace
