// What the material export benchmarks share: the translator of a two-colour map, host names
// from ASCII text, and the time per material.
#pragma once

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/eperf_counters.h"
#include "export/materials/mtlexport.h"
#include "export/scene/exportertables.h"
#include "export/textures/texbuilders.h"
#include "export/textures/texexport.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/strings.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"
#include "testsupport/bench/benchscene.h"

namespace materialbench {

inline Class_ID checkerClass() { return Class_ID(0x200, 0); }

// A two-colour texture under the dispatcher's name, as a map translator makes it.
inline TUtils::TeskPlugin* checkerTexture(TexExportContext* ctx) {
  bool existed = false;
  TUtils::TeskPlugin* p = PluginManagerUtils::global().newPlugin(ctx->pluginName, "TexChecker", existed,
                                                                 isReplaceSet(ctx->flags), false, false);
  if (p && !existed) {
    attachTexParam(p, new TUtils::DefColorParam("color1", TUtils::Color(1.0f, 1.0f, 1.0f), 0));
    attachTexParam(p, new TUtils::DefColorParam("color2", TUtils::Color(0.0f, 0.0f, 0.0f), 0));
  }
  return p;
}

// The plugin scene with the material entry, the checker map and the translators that
// installTranslators registers; requiredType is a type of the standard library they make.
struct MaterialScene : testsupport::PluginScene {
  MaterialScene(const char* requiredType, void (*installTranslators)()) : PluginScene(requiredType) {
    installMaterialExport();
    installTranslators();
    registerTexmapTranslator(checkerClass(), checkerTexture);
  }
  // Frees the exported scene and the session's name tables, as the end of a session does.
  void clearScene() {
    endSceneExport();
    clearTextureNames();
    freeScene();
  }
};

inline MSTR wide(const char* ascii) {
  std::u16string w;
  for (const char* c = ascii; *c; c++) w += char16_t(*c);
  return MSTR(w.c_str());
}

// Items, hardware counters and "per_mtl" (the time per material) of a run over n materials.
inline void perMaterial(benchmark::State& state, int n, benchutil::HardwareCounters& hw) {
  state.SetItemsProcessed(state.iterations() * n);
  hw.report(state, double(state.iterations()) * n);
  state.counters["per_mtl"] =
      benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Host materials and the maps they use, deleted together (maps first: a material that lets
// go of its last reference to a map deletes it).
struct MaterialSet {
  std::vector<Mtl*> mtls;
  std::vector<Texmap*> maps;

  MaterialSet() = default;
  MaterialSet(const MaterialSet&) = delete;
  MaterialSet& operator=(const MaterialSet&) = delete;
  ~MaterialSet() {
    for (Texmap* m : maps) m->DeleteMe();
    for (Mtl* m : mtls) m->DeleteMe();
  }
  // Every material through the material entry, as a full export of a node's material.
  void exportAll() const {
    for (Mtl* m : mtls) {
      NodeUpdateFlags f;
      f.setFullExport();
      benchmark::DoNotOptimize(exportMaterial(0, m, nullptr, &f));
    }
  }
};

inline int sceneParamCount() {
  int n = 0;
  for (TUtils::TeskPlugin* p : PluginManagerUtils::global().getPluginsByName()) n += p->getNumParams();
  return n;
}

// Exports the n materials of the set into a fresh plugin scene per iteration: the time per
// material, with the plugins and parameters an export makes per material.
template <class Set>
void exportBench(benchmark::State& state, MaterialScene& scene, const Set& set, int n) {
  benchutil::HardwareCounters hw;
  for (auto _ : state) {
    hw.start();
    set.exportAll();
    hw.stop();
    state.PauseTiming();
    state.counters["plugins_per_mtl"] = double(PluginManagerUtils::global().getPluginCount()) / n;
    state.counters["params_per_mtl"] = double(sceneParamCount()) / n;
    scene.clearScene();
    state.ResumeTiming();
  }
  perMaterial(state, n, hw);
}

// Exports the set once, then times exporting it again unchanged (only names are looked up).
template <class Set>
void reexportBench(benchmark::State& state, MaterialScene& scene, const Set& set, int n) {
  set.exportAll();
  benchutil::HardwareCounters hw;
  hw.start();
  for (auto _ : state) set.exportAll();
  hw.stop();
  perMaterial(state, n, hw);
  scene.clearScene();
}

}  // namespace materialbench
