// A session's start on the 10,000-node example: tkjxhost is run as a user runs it, and its
// own measurements are reported: the time BeginSession takes (set-up and translation), the
// translation alone (between the session's "Translating scene" and "Building scene command
// queue" messages), the time from BeginSession to the first image update of the ActiveShade
// bitmap, and the peak memory of the process at the end of the set-up.
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "testsupport/shell.h"

#ifndef TKJXHOST_PATH
#define TKJXHOST_PATH "tkjxhost"
#define TK_SOURCE_ROOT "."
#endif

namespace {

struct Figures {
  double beginMs = -1, translationMs = -1, firstUpdateMs = -1, peakMiB = -1;
};

bool runHost(const std::string& scene, Figures& f, std::string& output) {
  using testsupport::shellQuote;
  const testsupport::CommandResult run = testsupport::runCommand(shellQuote(TKJXHOST_PATH) + " " + shellQuote(scene) +
                                                                 " --passes 2 --time 10 --quiet --verbose 2>&1");
  output = run.output;
  const std::string report = "Session ";
  for (size_t at = output.find(report); at != std::string::npos; at = output.find(report, at + 1)) {
    int session = 0;
    std::sscanf(output.c_str() + at,
                "Session %d: BeginSession %lf ms, translation %lf ms, first image update %lf ms, peak memory %lf MiB",
                &session, &f.beginMs, &f.translationMs, &f.firstUpdateMs, &f.peakMiB);
  }
  return run.exitCode == 0 && f.beginMs >= 0;
}

void BM_SessionStartLargeScene(benchmark::State& state) {
  const std::string scene = std::string(TK_SOURCE_ROOT) + "/examples/large.json";
  Figures sum;
  sum.beginMs = sum.translationMs = sum.firstUpdateMs = sum.peakMiB = 0;
  int runs = 0;
  for (auto _ : state) {
    Figures f;
    std::string output;
    if (!runHost(scene, f, output)) {
      state.SkipWithError(("tkjxhost failed:\n" + output).c_str());
      return;
    }
    state.SetIterationTime(f.firstUpdateMs > 0 ? f.firstUpdateMs / 1000.0 : f.beginMs / 1000.0);
    sum.beginMs += f.beginMs;
    sum.translationMs += f.translationMs;
    sum.firstUpdateMs += f.firstUpdateMs;
    sum.peakMiB += f.peakMiB;
    runs++;
  }
  if (runs == 0) return;
  state.counters["BeginSession_ms"] = sum.beginMs / runs;
  state.counters["translation_ms"] = sum.translationMs / runs;
  state.counters["first_update_ms"] = sum.firstUpdateMs / runs;
  state.counters["peak_MiB"] = sum.peakMiB / runs;
}

// Manual time: BeginSession to the first image update, as the host measured it.
BENCHMARK(BM_SessionStartLargeScene)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
