// A session's start on the 10,000-node example: tkjxhost is run as a user runs it, and its
// own measurements are reported: the time BeginSession takes (set-up and translation), the
// translation alone (between the session's "Translating scene" and "Building scene command
// queue" messages), the time from BeginSession to the first image update of the ActiveShade
// bitmap, and the peak memory of the process at the end of the set-up.
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#ifndef TKJXHOST_PATH
#define TKJXHOST_PATH "tkjxhost"
#define TK_SOURCE_ROOT "."
#endif

namespace {

struct Figures {
  double beginMs = -1, translationMs = -1, firstUpdateMs = -1, peakMiB = -1;
};

bool runHost(const std::string& scene, Figures& f, std::string& output) {
  const std::string cmd =
      std::string("'") + TKJXHOST_PATH + "' '" + scene + "' --passes 2 --time 10 --quiet --verbose 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    output += line;
    int session = 0;
    std::sscanf(line,
                "Session %d: BeginSession %lf ms, translation %lf ms, first image update %lf ms, peak memory %lf MiB",
                &session, &f.beginMs, &f.translationMs, &f.firstUpdateMs, &f.peakMiB);
  }
  const int status = pclose(p);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && f.beginMs >= 0;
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
