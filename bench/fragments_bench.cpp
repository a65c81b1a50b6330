// Fragments and the flat region form: newFragment/deleteFragment pairs against malloc/free
// of the same two blocks (a fragment and its data slot), one at a time and 64 at a time as
// a pixel's samples come and go; storePixel per pixel with four channels; getBuffer and
// setBuffer of a 512 x 512 region against memcpy of the same bytes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "output/regiondata.h"

namespace {

using namespace TUtils;

constexpr int kSide = 512;

// Stores what the renderer's standard channels store: from the pixel's total fragment.
class TotalChannel : public RegionChannelCallback {
 public:
  TotalChannel(int type, int alias, int flags) : type_(type), alias_(alias), flags_(flags) {}
  void initPixels(void* elements, int count) override {
    std::memset(elements, 0, static_cast<size_t>(count) * getChannelElementSize(type_));
  }
  void storeValue(int, int, void* element, TkFragment*, TkFragment* t, float, int) override {
    if (!element || !t) return;
    switch (alias_) {
      case kAliasColor: *static_cast<Color*>(element) = t->color + t->secondColor; break;
      case kAliasAlpha: *static_cast<Color*>(element) = t->alpha; break;
      case 5: *static_cast<float*>(element) = t->depth; break;
      default: *static_cast<Vector*>(element) = t->normal; break;
    }
  }
  int getType() override { return type_; }
  int getAlias() override { return alias_; }
  const char* getName() override { return "bench"; }
  int getFlags() override { return flags_; }

 private:
  int type_, alias_, flags_;
};

// Colour, alpha, a depth and a normal channel over kSide x kSide pixels; the depth and normal
// channels carry fragment data (16 bytes a slot).
struct Fixture {
  Fixture()
      : color(kChannelColor, kAliasColor, 0x01),
        alpha(kChannelColor, kAliasAlpha, 0x05),
        depth(kChannelFloat, 5, 0),
        normal(kChannelVector, 7, 0) {
    const int rect[4] = {0, 0, kSide, kSide};
    region.setRegion(rect);
    for (RegionChannelCallback* cb :
         {static_cast<RegionChannelCallback*>(&color), static_cast<RegionChannelCallback*>(&alpha),
          static_cast<RegionChannelCallback*>(&depth), static_cast<RegionChannelCallback*>(&normal)})
      region.addChannel(cb);
    region.initBuffers();
  }
  TotalChannel color, alpha, depth, normal;
  TkRegionData region;
};

// The fastest of the repetitions: on a shared machine the others carry its load.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
#define TK_MIN_OF_REPEATS ->Repetitions(7)->ComputeStatistics("min", fastest)

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_NewDeleteFragment(benchmark::State& state) {
  const size_t batch = static_cast<size_t>(state.range(0));
  TkRegionData& r = fixture().region;
  std::vector<TkFragment*> live(batch);
  for (auto _ : state) {
    for (size_t i = 0; i < batch; i++) live[i] = r.newFragment();
    benchmark::DoNotOptimize(live.data());
    for (size_t i = 0; i < batch; i++) r.deleteFragment(live[i]);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(batch));
}

// The same blocks from the C heap: a fragment object and its data slot, the fragment reset
// to state 0 as newFragment does.
void BM_MallocFree(benchmark::State& state) {
  const size_t batch = static_cast<size_t>(state.range(0));
  const size_t slot = static_cast<size_t>(fixture().region.fragmentSlotSize());
  std::vector<void*> objects(batch), slots(batch);
  for (auto _ : state) {
    for (size_t i = 0; i < batch; i++) {
      objects[i] = std::malloc(sizeof(PoolElement<TkFragment>));
      slots[i] = std::malloc(slot);
      std::memset(objects[i], 0, sizeof(PoolElement<TkFragment>));
      std::memset(slots[i], 0, slot);
    }
    benchmark::DoNotOptimize(objects.data());
    benchmark::DoNotOptimize(slots.data());
    for (size_t i = 0; i < batch; i++) {
      std::free(objects[i]);
      std::free(slots[i]);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(batch));
}

BENCHMARK(BM_NewDeleteFragment)->Arg(1)->Arg(64) TK_MIN_OF_REPEATS;
BENCHMARK(BM_MallocFree)->Arg(1)->Arg(64) TK_MIN_OF_REPEATS;

// storePixel over every pixel, each with a list of a sample and the total fragment.
void BM_StorePixel(benchmark::State& state) {
  Fixture& f = fixture();
  FragmentList list(&f.region);
  TkFragment* sample = list.findOrAdd(0);
  sample->weight = 1.0f;
  TkFragment* total = list.findOrAdd(kFragmentTotal);
  total->color = Color(0.5f);
  total->depth = 3.0f;
  for (auto _ : state) {
    for (int y = 0; y < kSide; y++)
      for (int x = 0; x < kSide; x++) f.region.storePixel(x, y, &list);
    benchmark::ClobberMemory();
  }
  list.releaseFragments();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide);
  state.counters["ns/pixel"] = benchmark::Counter(
      static_cast<double>(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
      benchmark::Counter::kIs1000);
}

BENCHMARK(BM_StorePixel)->Unit(benchmark::kMillisecond) TK_MIN_OF_REPEATS;

// The element bytes of the flat form (what getBuffer and setBuffer move).
size_t dataBytes(TkRegionData& r) {
  size_t n = 0;
  for (int i = 0; i < r.channelCount(); i++)
    if (r.getChannel(i)->buffer) n += static_cast<size_t>(r.getChannel(i)->buffer->elementSize()) * kSide * kSide;
  return n;
}

void BM_GetBuffer(benchmark::State& state) {
  TkRegionData& r = fixture().region;
  std::vector<unsigned char> flat(static_cast<size_t>(r.getBuffer(nullptr, 0)));
  for (auto _ : state) {
    if (r.getBuffer(flat.data(), static_cast<int>(flat.size())) != 1) state.SkipWithError("getBuffer refused");
    benchmark::DoNotOptimize(flat.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(dataBytes(r)));
}

void BM_SetBuffer(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<unsigned char> flat(static_cast<size_t>(f.region.getBuffer(nullptr, 0)));
  f.region.getBuffer(flat.data(), static_cast<int>(flat.size()));
  TkRegionData to;
  for (RegionChannelCallback* cb :
       {static_cast<RegionChannelCallback*>(&f.color), static_cast<RegionChannelCallback*>(&f.alpha),
        static_cast<RegionChannelCallback*>(&f.depth), static_cast<RegionChannelCallback*>(&f.normal)})
    to.addChannel(cb);
  for (auto _ : state) {
    if (to.setBuffer(flat.data(), flat.size()) != 1) state.SkipWithError("setBuffer refused");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(dataBytes(f.region)));
}

void BM_MemcpyRegionBytes(benchmark::State& state) {
  const size_t bytes = dataBytes(fixture().region);
  std::vector<unsigned char> src(bytes, 1), dst(bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

BENCHMARK(BM_GetBuffer)->Unit(benchmark::kMillisecond) TK_MIN_OF_REPEATS;
BENCHMARK(BM_SetBuffer)->Unit(benchmark::kMillisecond) TK_MIN_OF_REPEATS;
BENCHMARK(BM_MemcpyRegionBytes)->Unit(benchmark::kMillisecond) TK_MIN_OF_REPEATS;

}  // namespace
