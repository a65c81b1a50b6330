// Loading scene descriptions: the example scenes, parsed and built into the host, then taken down.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/maxsdk/coreinterface.h"
#include "platform/scenedesc/scenefile.h"

namespace {

// The examples folder beside this file's folder (the build passes sources by absolute path).
std::string example(const char* name) {
  std::string here = __FILE__;
  return here.substr(0, here.rfind("/bench/")) + "/examples/" + name;
}

void loadExample(benchmark::State& state, const char* name) {
  std::string text, error;
  if (!scenedesc::ReadTextFile(example(name), text, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    auto scene = scenedesc::LoadSceneText(text, name, &error);
    if (!scene) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(scene->NodeCount());
    state.PauseTiming();
    scene.reset();
    MaxHost::reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_LoadSimpleScene(benchmark::State& state) { loadExample(state, "simple.json"); }
void BM_LoadLargeScene(benchmark::State& state) { loadExample(state, "large.json"); }

// Parsing alone, to tell the JSON reader's share from the host's.
void BM_ParseLargeScene(benchmark::State& state) {
  std::string text, error;
  if (!scenedesc::ReadTextFile(example("large.json"), text, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    scenedesc::Json doc;
    benchmark::DoNotOptimize(scenedesc::ParseJsonText(text, "large.json", doc, &error));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

BENCHMARK(BM_LoadSimpleScene);
BENCHMARK(BM_LoadLargeScene)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseLargeScene)->Unit(benchmark::kMillisecond);

}  // namespace
