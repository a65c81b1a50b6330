// The plugin scene an export benchmark writes into: the core's plugin manager with the
// standard library, the exporters' factory over it with the parameter registry, and the
// command queue.
#pragma once

#include <benchmark/benchmark.h>

#include "platform/core/commandqueue.h"
#include "plugins/paramregistry.h"
#include "plugins/contract/pluginloading.h"
#include "plugins/pluginmanagerutils.h"
#include "testsupport/buildpaths.h"

namespace testsupport {

// The core's plugin manager with the standard library loaded from the build tree.
struct CorePlugins {
  DefaultPluginManager pm;
  bool loaded = false;

  // requiredType: a type of the library the benchmark needs.
  explicit CorePlugins(const char* requiredType) {
    loaded = TUtils::loadPlugins(&pm, corePluginFolder(), "/tesk_*.dll", 0, nullptr) && pm.getPluginDesc(requiredType);
  }
  // False, with the run marked as failed, when the library did not load.
  bool ready(benchmark::State& state) const {
    if (loaded) return true;
    state.SkipWithError("tesk_std.dll not found: build tk_core_stdlib");
    return false;
  }
};

struct PluginScene : CorePlugins {
  TUtils::CommandQueue queue;

  explicit PluginScene(const char* requiredType) : CorePlugins(requiredType) {
    PluginManagerUtils::global().configure(&pm, &ParamRegistry::global(), &queue);
  }
  // Frees the plugin scene and every parameter, as the end of a session does.
  void freeScene() {
    queue.clearBuffer();
    PluginManagerUtils::global().clear();
    PluginManagerUtils::global().freeMem();
    pm.deleteAllPlugins();
    ParamRegistry::deleteAll();
  }
};

// The scene sizes of the export benchmarks, 1,000 to 100,000 objects, each run the same
// number of times so that no size alone pays the first growth of the tables.
inline void exportSceneSizes(benchmark::internal::Benchmark* b) {
  for (int n : {1000, 3000, 10000, 30000, 100000}) b->Arg(n);
  b->Unit(benchmark::kMillisecond)->Iterations(3);
}

}  // namespace testsupport
