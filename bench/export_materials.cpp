// The material export at scale: N distinct host materials with two maps each (a diffuse map
// and a bump map), exported through the material entry into a fresh plugin scene, then
// exported again unchanged (every plugin exists: only names are looked up). The floor is the
// core stand-in's newPlugin alone, called for the same plugin names and types that an export
// makes. The renderer's own material, with about seventy parameters, is measured beside it.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/eperf_counters.h"
#include "bench/materialbench.h"
#include "testsupport/bench/benchscene.h"

#include "export/materials/mtlexport.h"
#include "export/materials/stdmtl.h"
#include "export/scene/exportertables.h"
#include "export/textures/texbuilders.h"
#include "export/textures/texexport.h"
#include "platform/core/commandqueue.h"
#include "platform/maxsdk/estd_teskmtl.h"
#include "platform/maxsdk/hostmtl.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/contract/pluginloading.h"
#include "plugins/pluginmanagerutils.h"

namespace {

using TUtils::TeskPlugin;

using materialbench::perMaterial;
using materialbench::wide;

const Class_ID kCheckerClass = materialbench::checkerClass();

materialbench::MaterialScene& core() {
  static materialbench::MaterialScene c("BRDFTeskMtl", registerStandardMaterialTranslators);
  return c;
}

Texmap* checker(const char* name) {
  auto* m = new HostTexmap(kCheckerClass, u"Checker");
  m->SetName(wide(name));
  return m;
}

// N materials of one class, each with its own diffuse and bump map.
struct Materials : materialbench::MaterialSet {
  Materials(int n, bool teskMtl) {
    mtls.reserve(size_t(n));
    maps.reserve(2 * size_t(n));
    char name[32];
    for (int i = 0; i < n; i++) {
      std::snprintf(name, sizeof name, "Diffuse%06d", i);
      Texmap* diffuse = checker(name);
      std::snprintf(name, sizeof name, "Bump%06d", i);
      Texmap* bump = checker(name);
      maps.push_back(diffuse);
      maps.push_back(bump);
      Mtl* m;
      if (teskMtl) {
        auto* t = new TeskMtl();
        t->SetSlot(TeskMtl::slot_diffuse, diffuse, 80.0f);
        t->SetSlot(TeskMtl::slot_bump, bump, 30.0f);
        m = t;
      } else {
        auto* s = new StdMat(Class_ID(0x2, 0));
        for (auto [slot, map] : {std::pair<int, Texmap*>(ID_DI, diffuse), std::pair<int, Texmap*>(ID_BU, bump)}) {
          s->SetSubTexmap(slot, map);
          s->EnableMap(slot, TRUE);
          s->SetTexmapAmt(slot, 0.5f);
        }
        m = s;
      }
      std::snprintf(name, sizeof name, "Material%06d", i);
      m->SetName(wide(name));
      mtls.push_back(m);
    }
  }
};

void exportBench(benchmark::State& state, bool teskMtl) {
  if (!core().ready(state)) return;
  const int n = int(state.range(0));
  Materials set(n, teskMtl);
  materialbench::exportBench(state, core(), set, n);
}

void reexportBench(benchmark::State& state, bool teskMtl) {
  if (!core().ready(state)) return;
  const int n = int(state.range(0));
  Materials set(n, teskMtl);
  materialbench::reexportBench(state, core(), set, n);
}

void BM_ExportStandardMaterials(benchmark::State& state) { exportBench(state, false); }
void BM_ReExportStandardMaterials(benchmark::State& state) { reexportBench(state, false); }
void BM_ExportTeskMaterials(benchmark::State& state) { exportBench(state, true); }
void BM_ReExportTeskMaterials(benchmark::State& state) { reexportBench(state, true); }

// The plugins an export of n standard materials makes: name, type and parameters (name and
// value type).
struct PluginShape {
  std::string name, type;
  std::vector<std::pair<std::string, TUtils::TeskParameterType>> params;
};
std::vector<PluginShape> exportedShapes(int n) {
  std::vector<PluginShape> shapes;
  Materials scene(n, false);
  scene.exportAll();
  for (TeskPlugin* p : PluginManagerUtils::global().getPluginsByName()) {
    PluginShape s{p->getPluginName(), TUtils::pluginTypeName(p), {}};
    for (int i = 0; i < p->getNumParams(); i++)
      if (TUtils::TeskPluginParameter* param = p->getParam(i))
        s.params.emplace_back(param->getName(), param->getType(0, 0.0));
    shapes.push_back(std::move(s));
  }
  core().clearScene();
  return shapes;
}

// A parameter of that name and value type (plugin references refer to nothing).
TUtils::TeskPluginParameter* paramLike(const char* name, TUtils::TeskParameterType type) {
  switch (type) {
    case TUtils::kParamFloat: return new TUtils::DefFloatParam(name, 0.5f, 0);
    case TUtils::kParamColor: return new TUtils::DefColorParam(name, TUtils::Color(0.5f, 0.5f, 0.5f), 0);
    case TUtils::kParamPlugin: return new TUtils::DefPluginParam(name, nullptr, nullptr, 0);
    default: return new TUtils::DefIntParam(name, 1, 0);
  }
}

// The floors: the core stand-in's newPlugin alone for every plugin that an export of the same
// materials makes, and newPlugin with the same parameters registered and attached (the
// core's whole share of building that scene).
void floorBench(benchmark::State& state, bool withParams) {
  if (!core().ready(state)) return;
  const int n = int(state.range(0));
  const std::vector<PluginShape> shapes = exportedShapes(n);
  PluginManagerUtils& factory = PluginManagerUtils::global();
  benchutil::HardwareCounters hw;
  for (auto _ : state) {
    hw.start();
    bool existed;
    for (const PluginShape& s : shapes) {
      TeskPlugin* p = factory.newPlugin(s.name.c_str(), s.type.c_str(), existed, false, false, false);
      if (withParams)
        for (const auto& [name, type] : s.params) p->setParameter(ParamRegistry::add(paramLike(name.c_str(), type)));
      benchmark::DoNotOptimize(p);
    }
    hw.stop();
    state.PauseTiming();
    core().clearScene();
    state.ResumeTiming();
  }
  perMaterial(state, n, hw);
  state.counters["plugins_per_mtl"] = double(shapes.size()) / n;
}

void BM_NewPluginFloor(benchmark::State& state) { floorBench(state, false); }
void BM_NewPluginAndParamsFloor(benchmark::State& state) { floorBench(state, true); }

BENCHMARK(BM_ExportStandardMaterials)->Apply(testsupport::exportSceneSizes);
BENCHMARK(BM_ReExportStandardMaterials)->Apply(testsupport::exportSceneSizes);
BENCHMARK(BM_NewPluginFloor)->Apply(testsupport::exportSceneSizes);
BENCHMARK(BM_NewPluginAndParamsFloor)->Apply(testsupport::exportSceneSizes);
BENCHMARK(BM_ExportTeskMaterials)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReExportTeskMaterials)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
