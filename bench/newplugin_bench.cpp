// Making and deleting many plugins: the plugin manager's newPlugin by type name (a hash
// lookup of the descriptor, the descriptor's allocation, an ordered-map insert), the
// exporters' factory on top of it (a named plugin of the core's scene), the commit of a
// fresh scene into the command queue, and deleteAllPlugins. Plugins come from the core's
// standard library, loaded through the loader as a session does.
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "plugins/contract/pluginloading.h"
#include "plugins/pluginmanagerutils.h"
#include "testsupport/bench/benchscene.h"

namespace {

struct Fixture : testsupport::CorePlugins {
  std::vector<std::string> names;

  explicit Fixture(int count) : CorePlugins("Node") {
    names.reserve(static_cast<size_t>(count));
    char name[32];
    for (int i = 0; i < count; i++) {
      std::snprintf(name, sizeof name, "node_%d", i);
      names.emplace_back(name);
    }
  }
};

void makeAll(DefaultPluginManager& pm, int n) {
  for (int i = 0; i < n; i++) benchmark::DoNotOptimize(pm.newPlugin("Node", nullptr, 0));
}

void makeAll(PluginManagerUtils& factory, const Fixture& f, int n) {
  bool existed;
  for (int i = 0; i < n; i++)
    benchmark::DoNotOptimize(
        factory.newPlugin(f.names[static_cast<size_t>(i)].c_str(), "Node", existed, false, false, false));
}

void BM_ManagerNewPluginByTypeName(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Fixture f(0);
  if (!f.ready(state)) return;
  for (auto _ : state) {
    makeAll(f.pm, n);
    state.PauseTiming();
    f.pm.deleteAllPlugins();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ManagerDeleteAllPlugins(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Fixture f(0);
  if (!f.ready(state)) return;
  for (auto _ : state) {
    state.PauseTiming();
    makeAll(f.pm, n);
    state.ResumeTiming();
    f.pm.deleteAllPlugins();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_FactoryNewPluginByName(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Fixture f(n);
  if (!f.ready(state)) return;
  PluginManagerUtils factory;
  factory.configure(&f.pm, nullptr, nullptr);
  for (auto _ : state) {
    makeAll(factory, f, n);
    state.PauseTiming();
    factory.freeMem();
    f.pm.deleteAllPlugins();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_FactoryCommitFreshScene(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Fixture f(n);
  if (!f.ready(state)) return;
  TUtils::CommandQueue queue;
  PluginManagerUtils factory;
  factory.configure(&f.pm, nullptr, &queue);
  for (auto _ : state) {
    state.PauseTiming();
    makeAll(factory, f, n);
    state.ResumeTiming();
    benchmark::DoNotOptimize(factory.commitChanges());
    state.PauseTiming();
    queue.clearBuffer();
    factory.freeMem();
    f.pm.deleteAllPlugins();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The session's end: the factory forgets its scene, the manager deletes every plugin.
void BM_FactoryFreeAndDeleteAll(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Fixture f(n);
  if (!f.ready(state)) return;
  PluginManagerUtils factory;
  factory.configure(&f.pm, nullptr, nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    makeAll(factory, f, n);
    state.ResumeTiming();
    factory.freeMem();
    f.pm.deleteAllPlugins();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

constexpr int kPlugins = 1000000;

BENCHMARK(BM_ManagerNewPluginByTypeName)->Arg(kPlugins)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ManagerDeleteAllPlugins)->Arg(kPlugins)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FactoryNewPluginByName)->Arg(kPlugins)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FactoryCommitFreshScene)->Arg(kPlugins)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FactoryFreeAndDeleteAll)->Arg(kPlugins)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
