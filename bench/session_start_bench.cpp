// Sessions of tkjxhost run as a user runs them, each in a process of its own, reported with
// the host's own measurements (--verbose):
// - the start on the 10,000-node example: BeginSession (set-up and translation), the
//   translation alone (between the session's "Translating scene" and "Building scene command
//   queue" messages), BeginSession to the first image update, peak memory after the set-up;
// - translation and the session's stop on generated scenes of 1k to 300k nodes;
// - from a one-node move to the next image update on generated scenes of 1k to 100k nodes;
// - the peak memory when the first and when the fourth of four sessions in one process ended.
// Each case keeps the least of its runs (the machine is shared). scripts/bench_scaling.py
// runs these and prints the ratios between the sizes.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "testsupport/shell.h"

#ifndef TKJXHOST_PATH
#define TKJXHOST_PATH "tkjxhost"
#endif
#ifndef TK_SOURCE_ROOT
#define TK_SOURCE_ROOT "."
#endif

namespace {

// One session's figures as the host prints them (-1 where a line is missing).
struct Figures {
  double beginMs = -1, translationMs = -1, firstUpdateMs = -1, peakMiB = -1, editToUpdateMs = -1, stopMs = -1,
         endPeakMiB = -1;
};

std::string tempFolder() {
  const char* t = std::getenv("TMPDIR");
  return std::string(t && *t ? t : "/tmp");
}

// Runs tkjxhost on scene with the extra arguments; answers every session's figures in order,
// empty when the run failed (output holds what it printed).
std::vector<Figures> runHost(const std::string& scene, const std::string& args, std::string& output) {
  using testsupport::shellQuote;
  // The image goes to a scratch file, removed after the run (without -o it would land beside
  // the working folder).
  const std::string image = tempFolder() + "/tk_bench_image_" + std::to_string(getpid()) + ".png";
  const testsupport::CommandResult run =
      testsupport::runCommand(shellQuote(TKJXHOST_PATH) + " " + shellQuote(scene) + " -o " + shellQuote(image) + " " +
                              args + " --quiet --verbose 2>&1");
  std::remove(image.c_str());
  output = run.output;
  std::map<int, Figures> sessions;
  const std::string report = "Session ";
  for (size_t at = output.find(report); at != std::string::npos; at = output.find(report, at + 1)) {
    const char* line = output.c_str() + at;
    int s = 0;
    Figures f;
    if (std::sscanf(
            line, "Session %d: BeginSession %lf ms, translation %lf ms, first image update %lf ms, peak memory %lf MiB",
            &s, &f.beginMs, &f.translationMs, &f.firstUpdateMs, &f.peakMiB) == 5) {
      Figures& g = sessions[s];
      g.beginMs = f.beginMs, g.translationMs = f.translationMs, g.firstUpdateMs = f.firstUpdateMs,
      g.peakMiB = f.peakMiB;
    } else if (std::sscanf(line, "Session %d: edit to image update %lf ms, stop %lf ms, peak memory at the end %lf MiB",
                           &s, &f.editToUpdateMs, &f.stopMs, &f.endPeakMiB) == 4) {
      sessions[s].editToUpdateMs = f.editToUpdateMs;
      sessions[s].stopMs = f.stopMs;
      sessions[s].endPeakMiB = f.endPeakMiB;
    }
  }
  if (run.exitCode != 0) return {};
  std::vector<Figures> out;
  for (const auto& [s, f] : sessions) out.push_back(f);
  return out;
}

// Generated files go with the process.
struct RemoveGenerated {
  std::vector<std::string> files;
  ~RemoveGenerated() {
    for (const std::string& f : files) std::remove(f.c_str());
  }
};
RemoveGenerated& generatedFiles() {
  static RemoveGenerated r;
  return r;
}

// A scene of about n nodes from the example generator, made once per process.
std::string generatedScene(int n) {
  static std::map<int, std::string> made;
  if (auto it = made.find(n); it != made.end()) return it->second;
  const std::string path =
      tempFolder() + "/tk_bench_scene_" + std::to_string(getpid()) + "_" + std::to_string(n) + ".json";
  const std::string cmd = "python3 " +
                          testsupport::shellQuote(std::string(TK_SOURCE_ROOT) + "/scripts/gen_large_scene.py") +
                          " --count " + std::to_string(n) + " " + testsupport::shellQuote(path);
  if (testsupport::runCommand(cmd).exitCode != 0) return "";
  made[n] = path;
  generatedFiles().files.push_back(path);
  return path;
}

std::string sceneOrSkip(benchmark::State& state, int n) {
  const std::string scene = generatedScene(n);
  if (scene.empty()) {
    state.SkipWithError("scripts/gen_large_scene.py did not run (python3 missing?)");
    return "";
  }
  return scene;
}

// An edit script that moves one item of a generated scene at seconds after the start.
std::string moveScript(int n, double seconds) {
  const std::string path =
      tempFolder() + "/tk_bench_edit_" + std::to_string(getpid()) + "_" + std::to_string(n) + ".json";
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return "";
  std::fprintf(f, "{\"edits\": [{\"at\": %.3f, \"op\": \"move\", \"node\": \"Item00012\", \"position\": [5, 7, 3]}]}\n",
               seconds);
  std::fclose(f);
  generatedFiles().files.push_back(path);
  return path;
}

bool failed(benchmark::State& state, const std::vector<Figures>& f, const std::string& output) {
  if (!f.empty()) return false;
  state.SkipWithError(("tkjxhost failed:\n" + output.substr(output.size() > 2000 ? output.size() - 2000 : 0)).c_str());
  return true;
}

void BM_SessionStartLargeScene(benchmark::State& state) {
  const std::string scene = std::string(TK_SOURCE_ROOT) + "/examples/large.json";
  Figures sum;
  sum.beginMs = sum.translationMs = sum.firstUpdateMs = sum.peakMiB = 0;
  int runs = 0;
  for (auto _ : state) {
    std::string output;
    const std::vector<Figures> f = runHost(scene, "--passes 2 --time 10", output);
    if (failed(state, f, output)) return;
    state.SetIterationTime(f[0].firstUpdateMs > 0 ? f[0].firstUpdateMs / 1000.0 : f[0].beginMs / 1000.0);
    sum.beginMs += f[0].beginMs;
    sum.translationMs += f[0].translationMs;
    sum.firstUpdateMs += f[0].firstUpdateMs;
    sum.peakMiB += f[0].peakMiB;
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

// Translation and stop of a session on a generated scene of range(0) nodes; manual time is
// the translation, the least of the runs.
void BM_TranslateAndStop(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string scene = sceneOrSkip(state, n);
  if (scene.empty()) return;
  Figures best;
  best.translationMs = best.stopMs = best.beginMs = 1e300;
  for (auto _ : state) {
    std::string output;
    const std::vector<Figures> f = runHost(scene, "--passes 1 --time 60", output);
    if (failed(state, f, output)) return;
    state.SetIterationTime(f[0].translationMs / 1000.0);
    best.translationMs = std::min(best.translationMs, f[0].translationMs);
    best.beginMs = std::min(best.beginMs, f[0].beginMs);
    best.stopMs = std::min(best.stopMs, f[0].stopMs);
    best.peakMiB = f[0].peakMiB;
  }
  state.counters["translation_ms"] = best.translationMs;
  state.counters["nodes_per_s"] = n / (best.translationMs / 1000.0);
  state.counters["BeginSession_ms"] = best.beginMs;
  state.counters["stop_ms"] = best.stopMs;
  state.counters["peak_MiB"] = best.peakMiB;
}
// The sizes of the scaling cases: least of three runs each, in manual time.
void sizesUpTo100k(benchmark::internal::Benchmark* b) {
  for (int n : {1000, 10000, 100000}) b->Arg(n);
  b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
}
void sizesUpTo300k(benchmark::internal::Benchmark* b) {
  sizesUpTo100k(b);
  b->Arg(300000);
}
BENCHMARK(BM_TranslateAndStop)->Apply(sizesUpTo300k);

// The seconds the host spent rendering, from its closing line ("... 0.26 s rendering, ..."),
// or 0 when the line is missing.
double renderingSeconds(const std::string& output) {
  const size_t at = output.rfind(" s rendering");
  if (at == std::string::npos) return 0.0;
  size_t from = at;
  while (from > 0 && (std::isdigit(static_cast<unsigned char>(output[from - 1])) || output[from - 1] == '.')) from--;
  return std::atof(output.substr(from, at - from).c_str());
}

// From a one-node move to the next image update on a generated scene of range(0) nodes. The
// move comes half a second after the image of one pass is complete (as long after the first
// update as the probe run took to render), so that the update it is timed to is one of the
// moved scene and not a band of the first pass. Manual time: the least of the runs.
void BM_EditToImage(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string scene = sceneOrSkip(state, n);
  if (scene.empty()) return;
  std::string output;
  const std::vector<Figures> probe = runHost(scene, "--passes 1 --time 60", output);
  if (failed(state, probe, output)) return;
  const double at = std::max(0.0, probe[0].firstUpdateMs - probe[0].beginMs) / 1000.0 + renderingSeconds(output) + 0.5;
  const std::string edits = moveScript(n, at);
  double best = 1e300;
  for (auto _ : state) {
    output.clear();
    const std::vector<Figures> f =
        runHost(scene, "--passes 1 --time 60 --edits " + testsupport::shellQuote(edits), output);
    if (failed(state, f, output)) return;
    if (f[0].editToUpdateMs < 0) {
      state.SkipWithError(("no image update after the edit:\n" + output).c_str());
      return;
    }
    state.SetIterationTime(f[0].editToUpdateMs / 1000.0);
    best = std::min(best, f[0].editToUpdateMs);
  }
  state.counters["edit_to_update_ms"] = best;
}
BENCHMARK(BM_EditToImage)->Apply(sizesUpTo100k);

// Four sessions one after the other in one process on a generated scene of range(0) nodes:
// the peak memory of the process when the first session has ended and when the fourth has.
void BM_FourSessionsMemory(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string scene = sceneOrSkip(state, n);
  if (scene.empty()) return;
  std::vector<Figures> f;
  for (auto _ : state) {
    std::string output;
    f = runHost(scene, "--passes 1 --time 60 --sessions 4", output);
    if (failed(state, f, output)) return;
    if (f.size() != 4) {
      state.SkipWithError(("four sessions expected:\n" + output).c_str());
      return;
    }
    state.SetIterationTime(f[0].beginMs / 1000.0);
  }
  if (f.size() != 4) return;
  state.counters["peak_MiB_1"] = f[0].endPeakMiB;
  state.counters["peak_MiB_4"] = f[3].endPeakMiB;
  state.counters["growth_pct"] = 100.0 * (f[3].endPeakMiB - f[0].endPeakMiB) / f[0].endPeakMiB;
}
BENCHMARK(BM_FourSessionsMemory)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
