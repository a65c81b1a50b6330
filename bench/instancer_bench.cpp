// The instance list and the source cache at a million instances: building the list against a
// bare std::vector of the same records (time and bytes per instance), the hit rate of the
// source cache over 100 sources, and picking a source per particle against the same loop
// without the pick.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "export/scene/instancer.h"
#include "export/scene/instancesparam.h"
#include "export/scene/particlepick.h"

namespace {

using TUtils::Matrix;
using TUtils::Transform;
using TUtils::Vector;

// The same fields as the list's record, in a plain vector.
struct BareRecord {
  uint32_t id;
  Transform transform, velocity;
  PluginBase* node;
  uint32_t flags;
  TUtils::CharString text;
};

Transform placeOf(int i) { return Transform(Matrix::identity(), Vector(float(i), float(i % 1000), 0.0f)); }

PluginBase* fakeNodes() {
  static PluginBase nodes[100];
  return nodes;
}

void BM_InstancesParamBuild(benchmark::State& state) {
  const int n = int(state.range(0));
  const Transform zero{Matrix(Vector(), Vector(), Vector()), Vector()};
  size_t bytes = 0;
  for (auto _ : state) {
    TUtils::InstancesParam p(0, 0, n, 0);
    TUtils::CharString none;
    for (int i = 0; i < n; i++) p.addInstance(unsigned(i), placeOf(i), zero, fakeNodes() + i % 100, 0, none);
    benchmark::DoNotOptimize(p.getInstanceNode(n - 1));
    bytes = sizeof(TUtils::InstancesParam::Instance) * size_t(n) + sizeof p;
  }
  state.counters["bytes_per_instance"] = double(bytes) / n;
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_InstancesParamBuild)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_BareVectorBuild(benchmark::State& state) {
  const int n = int(state.range(0));
  const Transform zero{Matrix(Vector(), Vector(), Vector()), Vector()};
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<BareRecord> v;
    v.reserve(size_t(n));
    for (int i = 0; i < n; i++) v.push_back({uint32_t(i), placeOf(i), zero, fakeNodes() + i % 100, 0, {}});
    benchmark::DoNotOptimize(v.back().node);
    bytes = sizeof(BareRecord) * v.capacity() + sizeof v;
  }
  state.counters["bytes_per_instance"] = double(bytes) / n;
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_BareVectorBuild)->Arg(1000000)->Unit(benchmark::kMillisecond);

// 10^6 items over 100 sources with two materials each: look-ups as the exporters make them.
void BM_SourceCache(benchmark::State& state) {
  const int n = int(state.range(0));
  static int sources[100], materials[2];
  int64_t hits = 0, lookups = 0;
  for (auto _ : state) {
    InstanceSourceMap cache;
    for (int i = 0; i < n; i++) {
      const Key16 key = Key16::of(&sources[(i * 7) % 100], &materials[(i / 100) % 2]);
      lookups++;
      if (cache.findValue(key)) {
        hits++;
        continue;
      }
      cache.insert(key, nullptr);
    }
    benchmark::DoNotOptimize(cache.count());
  }
  state.counters["hit_rate"] = double(hits) / double(lookups);
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_SourceCache)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A particle record as the particle instancer collects it.
struct ParticleRecord {
  float tm[12], end[12];
  int id;
};

std::vector<ParticleRecord> particles(int n) {
  std::vector<ParticleRecord> v(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    v[size_t(i)].id = i;
    v[size_t(i)].tm[9] = float(i);
  }
  return v;
}

void BM_ParticlesPicked(benchmark::State& state) {
  const std::vector<ParticleRecord> in = particles(int(state.range(0)));
  std::vector<ParticleRecord> out;
  out.reserve(in.size());
  for (auto _ : state) {
    out.clear();
    for (const ParticleRecord& r : in)
      if (pickParticleInstance(r.id, 5, kPickRandom, 12345, 90.0f) >= 0) out.push_back(r);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ParticlesPicked)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_ParticlesUnpicked(benchmark::State& state) {
  const std::vector<ParticleRecord> in = particles(int(state.range(0)));
  std::vector<ParticleRecord> out;
  out.reserve(in.size());
  for (auto _ : state) {
    out.clear();
    for (const ParticleRecord& r : in)
      if (r.id >= 0) out.push_back(r);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ParticlesUnpicked)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
