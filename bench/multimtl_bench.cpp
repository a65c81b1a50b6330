// The multi-material at scale: one multi/sub-object material with N entries, each a standard
// material of its own, exported into a fresh plugin scene. The time per entry should stay
// flat from 1,000 to 100,000 entries (10^4 is the size of the largest real scenes).
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/eperf_counters.h"
#include "bench/materialbench.h"

#include "export/materials/multimtls.h"
#include "export/materials/stdmtl.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/tablemtl.h"

namespace {

void registerTranslators() {
  registerStandardMaterialTranslators();
  registerMultiMaterialTranslators();
}

materialbench::MaterialScene& core() {
  static materialbench::MaterialScene c("MtlMulti", registerTranslators);
  return c;
}

// A multi-material of n switched-on entries with IDs 0..n-1, each a standard material.
struct MultiScene {
  TableMtl* multi = new TableMtl(kMultiMtlClass);

  explicit MultiScene(int n) {
    multi->SetName(u"Multi");
    IParamBlock2* pb = multi->Block();
    for (ParamID id : {ParamID(0), ParamID(1), ParamID(3)}) pb->SetCount(id, n);
    char name[32];
    for (int i = 0; i < n; i++) {
      StdMat* m = NewDefaultStdMat();
      std::snprintf(name, sizeof name, "Sub%06d", i);
      m->SetName(materialbench::wide(name));
      m->SetDiffuse(Color(float(i % 7) / 7.0f, 0.5f, 0.5f));
      pb->SetValue(0, 0, static_cast<ReferenceTarget*>(m), i);
      pb->SetValue(1, 0, 1, i);
      pb->SetValue(3, 0, i, i);
    }
  }
  // The sub-materials go with the multi-material's last reference to them.
  ~MultiScene() { multi->DeleteMe(); }
};

void BM_MultiMaterialExport(benchmark::State& state) {
  if (!core().ready(state)) return;
  const int n = int(state.range(0));
  MultiScene scene(n);
  benchutil::HardwareCounters hw;
  for (auto _ : state) {
    NodeUpdateFlags flags;
    flags.setFullExport();
    hw.start();
    benchmark::DoNotOptimize(exportMaterial(0, scene.multi, nullptr, &flags));
    hw.stop();
    state.PauseTiming();
    core().clearScene();
    state.ResumeTiming();
  }
  // Each entry is a sub-material of its own: "per_mtl" is the time per entry.
  materialbench::perMaterial(state, n, hw);
}

BENCHMARK(BM_MultiMaterialExport)->Apply(testsupport::exportSceneSizes);

}  // namespace
