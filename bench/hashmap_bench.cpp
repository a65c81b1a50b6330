// HashMap<uint32, int> against std::unordered_map: insert, find and erase at 10^3 to 10^7
// entries. Keys are distinct and scattered; lookups and erases go in a shuffled order so that
// neither container profits from nodes laid out in insertion order.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "foundation/hashmap.h"

namespace {

// murmur3's finaliser: a bijection on 32 bits, so distinct i give distinct keys.
uint32_t scatter(uint32_t h) {
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

struct Keys {
  std::vector<uint32_t> inserted, shuffled;
};

const Keys& keys(size_t n) {
  static std::unordered_map<size_t, Keys> cache;
  Keys& k = cache[n];
  if (k.inserted.empty()) {
    for (size_t i = 0; i < n; i++) k.inserted.push_back(scatter(static_cast<uint32_t>(i)));
    k.shuffled = k.inserted;
    std::shuffle(k.shuffled.begin(), k.shuffled.end(), std::mt19937(42));
  }
  return k;
}

// The two containers behind one interface.
struct Tk {
  TUtils::HashMap<uint32_t, int> m;
  void insert(uint32_t k, int v) { m.insert(k, v); }
  bool find(uint32_t k) const { return m.findValue(k) != nullptr; }
  bool erase(uint32_t k) { return m.erase(k); }
};
struct Std {
  std::unordered_map<uint32_t, int> m;
  void insert(uint32_t k, int v) { m.emplace(k, v); }
  bool find(uint32_t k) const { return m.find(k) != m.end(); }
  bool erase(uint32_t k) { return m.erase(k) != 0; }
};

template <class Map>
void BM_Insert(benchmark::State& state) {
  const Keys& k = keys(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::optional<Map> map(std::in_place);
    for (size_t i = 0; i < k.inserted.size(); i++) map->insert(k.inserted[i], static_cast<int>(i));
    benchmark::DoNotOptimize(*map);
    state.PauseTiming();  // the container's destruction is not part of the insertions
    map.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Lookups of present keys (flip 0) or of keys that are mostly absent.
template <class Map, uint32_t flip>
void BM_Find(benchmark::State& state) {
  const Keys& k = keys(static_cast<size_t>(state.range(0)));
  Map map;
  for (size_t i = 0; i < k.inserted.size(); i++) map.insert(k.inserted[i], static_cast<int>(i));
  for (auto _ : state) {
    size_t found = 0;
    for (uint32_t key : k.shuffled) found += map.find(key ^ flip);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
template <class Map>
void BM_FindHit(benchmark::State& state) {
  BM_Find<Map, 0>(state);
}
template <class Map>
void BM_FindMiss(benchmark::State& state) {
  BM_Find<Map, 0x5a5a5a5au>(state);
}

template <class Map>
void BM_Erase(benchmark::State& state) {
  const Keys& k = keys(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<Map> map(std::in_place);
    for (size_t i = 0; i < k.inserted.size(); i++) map->insert(k.inserted[i], static_cast<int>(i));
    state.ResumeTiming();
    size_t erased = 0;
    for (uint32_t key : k.shuffled) erased += map->erase(key);
    benchmark::DoNotOptimize(erased);
    state.PauseTiming();
    map.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Erase one entry, insert another: the steady traffic of the session's change collector.
template <class Map>
void BM_Churn(benchmark::State& state) {
  const Keys& k = keys(static_cast<size_t>(state.range(0)));
  Map map;
  for (size_t i = 0; i < k.inserted.size(); i++) map.insert(k.inserted[i], static_cast<int>(i));
  uint32_t previous = 0, current = 0x9e3779b9u;
  for (auto _ : state) {
    for (uint32_t key : k.shuffled) {
      map.erase(key ^ previous);
      map.insert(key ^ current, 1);
    }
    previous = current;
    current += 0x9e3779b9u;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

#define TK_HASH_BENCH(fn)                                                                                \
  BENCHMARK_TEMPLATE(fn, Tk)->RangeMultiplier(10)->Range(1000, 10000000)->Unit(benchmark::kMillisecond); \
  BENCHMARK_TEMPLATE(fn, Std)->RangeMultiplier(10)->Range(1000, 10000000)->Unit(benchmark::kMillisecond)

TK_HASH_BENCH(BM_Insert);
TK_HASH_BENCH(BM_FindHit);
TK_HASH_BENCH(BM_FindMiss);
TK_HASH_BENCH(BM_Erase);
TK_HASH_BENCH(BM_Churn);
