// The texture export's scene helpers at scale: findSunNode over trees of 10^3 to 10^5 nodes
// (ten children a node, one sun switched off at the last place visited, so every node is
// visited), whose time per node should stay flat; and Base64 text of 16 MB against coreutils
// base64 reading the same bytes from a file (MB/s of input for both).
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/eperf_counters.h"
#include "export/textures/scenehelpers.h"
#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/paramblock2.h"

namespace {

// A tree of n nodes below the root; the sun, switched off, is the first child made, which the
// search (last child first) reaches last.
class SunTree {
 public:
  explicit SunTree(int n) {
    INode* root = GetCOREInterface()->GetRootNode();
    sun_ = new INode();
    sunObject_ = static_cast<Object*>(CreateHostObject(LIGHT_CLASS_ID, TK_SUN_CLASS_ID, u"Sun"));
    sunObject_->GetParamBlock(0)->SetValue(0, 0, 0);
    sun_->SetObjectRef(sunObject_);
    root->AttachChild(sun_);
    nodes_.push_back(sun_);
    std::vector<INode*> parents{root};
    for (size_t p = 0; static_cast<int>(nodes_.size()) < n; p++) {
      INode* parent = parents[p];
      for (int c = 0; c < 10 && static_cast<int>(nodes_.size()) < n; c++) {
        INode* node = new INode();
        parent->AttachChild(node);
        nodes_.push_back(node);
        parents.push_back(node);
      }
    }
  }
  ~SunTree() {
    // The object first: deleting it clears its node's slot.
    sunObject_->DeleteMe();
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) (*it)->DeleteMe();
  }
  INode* sun() const { return sun_; }

 private:
  INode* sun_;
  Object* sunObject_;
  std::vector<INode*> nodes_;
};

void BM_FindSunNode(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  SunTree tree(n);
  benchutil::HardwareCounters hw;
  for (auto _ : state) {
    hw.start();
    INode* found = findSunNode();
    hw.stop();
    if (found != tree.sun()) state.SkipWithError("the switched-off sun was not the one found");
    benchmark::DoNotOptimize(found);
  }
  hw.report(state, static_cast<double>(state.iterations()) * n);
}
BENCHMARK(BM_FindSunNode)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

constexpr int kBase64Bytes = 16 << 20;

const std::string& randomBytes() {
  static const std::string bytes = [] {
    std::string b(kBase64Bytes, '\0');
    std::mt19937 random(1);
    for (char& c : b) c = static_cast<char>(random());
    return b;
  }();
  return bytes;
}

void BM_EncodeBase64Text(benchmark::State& state) {
  const std::string& bytes = randomBytes();
  for (auto _ : state) {
    TUtils::CharString out;
    encodeBase64Text(out, bytes.data(), kBase64Bytes);
    benchmark::DoNotOptimize(out.ptr());
  }
  state.SetBytesProcessed(state.iterations() * kBase64Bytes);
}
BENCHMARK(BM_EncodeBase64Text)->Unit(benchmark::kMillisecond)->UseRealTime();

// coreutils base64 over the same bytes in a file, its output read through a pipe.
void BM_CoreutilsBase64(benchmark::State& state) {
  const std::string path = "/tmp/tk_base64_bench_" + std::to_string(getpid()) + ".bin";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(randomBytes().data(), 1, kBase64Bytes, f) != static_cast<size_t>(kBase64Bytes)) {
    if (f) std::fclose(f);
    state.SkipWithError("cannot write the input file");
    return;
  }
  std::fclose(f);
  std::vector<char> sink(1 << 20);
  for (auto _ : state) {
    FILE* p = popen(("base64 -w0 " + path).c_str(), "r");
    if (!p) {
      state.SkipWithError("base64 cannot run");
      break;
    }
    size_t total = 0, n;
    while ((n = std::fread(sink.data(), 1, sink.size(), p)) > 0) total += n;
    pclose(p);
    benchmark::DoNotOptimize(total);
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(state.iterations() * kBase64Bytes);
}
BENCHMARK(BM_CoreutilsBase64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
