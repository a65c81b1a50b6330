// The table-driven car-paint translator at scale: N distinct car-paint materials, each with a
// base colour map and a coat bump map (two maps, as the standard-material benchmark's diffuse
// and bump maps), exported through the material entry into a fresh plugin scene, then
// exported again unchanged. Read its time per material beside bench_export_materials (the
// standard material, and the renderer's own material, whose translator is written out by
// hand); params_per_mtl gives the time per parameter written.
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/eperf_counters.h"
#include "bench/materialbench.h"
#include "export/materials/carpaintmtl.h"
#include "export/materials/mtlexport.h"
#include "export/scene/exportertables.h"
#include "export/textures/texbuilders.h"
#include "export/textures/texexport.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/tablemtl.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"
#include "testsupport/bench/benchscene.h"

namespace {

using TUtils::TeskPlugin;

using materialbench::wide;

const Class_ID kCheckerClass = materialbench::checkerClass();

materialbench::MaterialScene& core() {
  static materialbench::MaterialScene c("BRDFCarPaint", registerPaintMaterialTranslators);
  return c;
}

struct CarPaints : materialbench::MaterialSet {
  explicit CarPaints(int n) {
    char name[32];
    for (int i = 0; i < n; i++) {
      auto* m = new TableMtl(kCarPaintMtlClass);
      IParamBlock2* b = m->Block();
      for (const char* slot : {"base_color", "coat_bump"}) {
        std::snprintf(name, sizeof name, "%s%06d", slot, i);
        auto* map = new HostTexmap(kCheckerClass, u"Checker");
        map->SetName(wide(name));
        maps.push_back(map);
        std::snprintf(name, sizeof name, "texmap_%s", slot);
        b->SetValue(m->IdOf(wide(name).data()), 0, static_cast<Texmap*>(map));
      }
      b->SetValue(m->IdOf(u"texmap_base_color_multiplier"), 0, 80.0f);
      b->SetValue(m->IdOf(u"texmap_coat_bump_multiplier"), 0, 30.0f);
      std::snprintf(name, sizeof name, "Paint%06d", i);
      m->SetName(wide(name));
      mtls.push_back(m);
    }
  }
};

void BM_ExportCarPaintMaterials(benchmark::State& state) {
  if (!core().ready(state)) return;
  const int n = int(state.range(0));
  CarPaints set(n);
  materialbench::exportBench(state, core(), set, n);
}

void BM_ReExportCarPaintMaterials(benchmark::State& state) {
  if (!core().ready(state)) return;
  const int n = int(state.range(0));
  CarPaints set(n);
  materialbench::reexportBench(state, core(), set, n);
}

BENCHMARK(BM_ExportCarPaintMaterials)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReExportCarPaintMaterials)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
