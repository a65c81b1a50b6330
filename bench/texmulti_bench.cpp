// The multi-texture map at scale: one map with N slots, each with a map of its own, exported
// into a fresh plugin scene; with the mix switch off (each slot its map's texture) and on
// (each slot a colour-and-texture combination besides). The time per slot should stay flat
// from 1,000 to 100,000 slots.
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/eperf_counters.h"
#include "bench/materialbench.h"

#include "export/textures/multitex.h"
#include "export/textures/texexport.h"
#include "platform/maxsdk/describedmaps.h"
#include "platform/maxsdk/hostmtl.h"

namespace {

const Class_ID kCheckerClass = materialbench::checkerClass();

materialbench::MaterialScene& core() {
  static materialbench::MaterialScene c("TexMulti", registerMultiTexTranslator);
  return c;
}

// A multi-texture of n slots in use, ids 1..n, each slot with a checker map of its own.
struct MultiScene {
  DescribedMap* multi;

  MultiScene(int n, int combine) : multi(NewDescribedMap(TK_MULTI_TEX_CLASS_ID)) {
    multi->SetName(u"Multi");
    IParamBlock2* pb = multi->GetParamBlock(0);
    pb->SetValue(TkMultiTex::combine, 0, combine);
    for (ParamID id : {TkMultiTex::slot_used, TkMultiTex::slot_id, TkMultiTex::slot_color, TkMultiTex::slot_map,
                       TkMultiTex::slot_map_on, TkMultiTex::slot_amount})
      pb->SetCount(id, n);
    char name[32];
    for (int i = 0; i < n; i++) {
      auto* map = new HostTexmap(kCheckerClass, u"Checker");
      std::snprintf(name, sizeof name, "Slot%06d", i);
      std::u16string wide(name, name + std::char_traits<char>::length(name));
      map->SetName(MSTR(wide.c_str()));
      pb->SetValue(TkMultiTex::slot_used, 0, 1, i);
      pb->SetValue(TkMultiTex::slot_id, 0, i + 1, i);
      pb->SetValue(TkMultiTex::slot_map, 0, static_cast<Texmap*>(map), i);
      pb->SetValue(TkMultiTex::slot_map_on, 0, 1, i);
      pb->SetValue(TkMultiTex::slot_amount, 0, 50.0f, i);
    }
  }
  ~MultiScene() { multi->DeleteMe(); }
};

void multiBench(benchmark::State& state, int combine) {
  if (!core().ready(state)) return;
  const int n = int(state.range(0));
  MultiScene scene(n, combine);
  benchutil::HardwareCounters hw;
  NodeUpdateFlags flags;
  flags.setFullExport();
  for (auto _ : state) {
    hw.start();
    benchmark::DoNotOptimize(exportTexmap(0, scene.multi, flags));
    hw.stop();
    state.PauseTiming();
    core().clearScene();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  hw.report(state, double(state.iterations()) * n);
  state.counters["per_slot"] =
      benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_MultiTextureDirectSlots(benchmark::State& state) { multiBench(state, 0); }
void BM_MultiTextureCombinedSlots(benchmark::State& state) { multiBench(state, 1); }

BENCHMARK(BM_MultiTextureDirectSlots)->Apply(testsupport::exportSceneSizes);
BENCHMARK(BM_MultiTextureCombinedSlots)->Apply(testsupport::exportSceneSizes);

}  // namespace
