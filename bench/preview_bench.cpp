// Preview building: a 3840 x 2160 colour channel drawn into 256 x 144, by point sampling, with
// the box filter, and through a colour correction on one thread and on the thread manager's
// threads; and the whole preview of a tkimg file built from its colour channel's tiles.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "foundation/memstream.h"
#include "foundation/threadmanager.h"
#include "imagefiles/previewbuilder.h"
#include "imagefiles/rifile.h"
#include "imagefiles/tkimgcallbacks.h"
#include "output/chunkedarray.h"
#include "bench/benchregion.h"

namespace {

using namespace TUtils;

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kPreviewWidth = 256;
constexpr int kPreviewHeight = 144;
const unsigned char kAll[3] = {0xFF, 0xFF, 0xFF};

struct Image {
  benchregion::Channel callback{kChannelColor, kAliasColor, "RGB color"};
  std::unique_ptr<benchregion::Region> region = std::make_unique<benchregion::Region>(kWidth, kHeight);
  Image() {
    region->addChannel(&callback);
    region->initBuffers();
    ChunkedArray* b = region->getChannel(0)->buffer;
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++)
        *static_cast<Color*>(b->getElement(x + y * kWidth)) =
            Color(float(x) / kWidth, float(y) / kHeight, 0.5f + 0.5f * std::sin(float(x + y) / 100.0f));
  }
  const ChunkedArray* channel() const { return region->getChannel(0)->buffer; }
};

Image& image() {
  static Image i;
  return i;
}

ThreadManager* manager() {
  static ThreadManager* m = newDefaultThreadManager();
  return m;
}

// A display transform as a colour correction would apply it: exposure and gamma.
class Exposure : public ColorCorrection {
 public:
  void process(Color* c, Color*, int count, int, int, bool) override {
    for (int i = 0; i < count; i++) {
      c[i].r = std::pow(c[i].r * 1.2f, 1.0f / 2.2f);
      c[i].g = std::pow(c[i].g * 1.2f, 1.0f / 2.2f);
      c[i].b = std::pow(c[i].b * 1.2f, 1.0f / 2.2f);
    }
  }
  void begin(int, int) override {}
  void end(int) override {}
};

void drawPreview(benchmark::State& state, int flags, ColorCorrection* cc, ThreadManager* tm, int width, int height) {
  std::vector<unsigned char> out(size_t(width) * height * 3);
  ColorCorrection* list[1] = {cc};
  for (auto _ : state) {
    createCCPreview(0, 2, 126, image().channel(), nullptr, kWidth, kHeight, 0, 0, kWidth, kHeight, out.data(), width,
                    height, kAll, flags, cc ? list : nullptr, cc ? 1 : 0, 0, tm);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * width * height);
}

void BM_PreviewPoint(benchmark::State& state) {
  drawPreview(state, kPreviewClamp, nullptr, nullptr, kPreviewWidth, kPreviewHeight);
}
BENCHMARK(BM_PreviewPoint)->Unit(benchmark::kMicrosecond);

void BM_PreviewGreyBox(benchmark::State& state) {
  drawPreview(state, kPreviewGrey | kPreviewBoxFilter, nullptr, nullptr, kPreviewWidth, kPreviewHeight);
}
BENCHMARK(BM_PreviewGreyBox)->Unit(benchmark::kMicrosecond);

void BM_PreviewCorrected(benchmark::State& state) {
  Exposure cc;
  drawPreview(state, kPreviewClamp, &cc, state.range(0) ? manager() : nullptr, kPreviewWidth, kPreviewHeight);
}
BENCHMARK(BM_PreviewCorrected)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The full-size corrected picture, where the threads have rows to share.
void BM_PreviewCorrectedFullSize(benchmark::State& state) {
  Exposure cc;
  drawPreview(state, kPreviewClamp, &cc, state.range(0) ? manager() : nullptr, kWidth, kHeight);
}
BENCHMARK(BM_PreviewCorrectedFullSize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// readPreview's second walk on a file without a stored preview: the colour tiles are read,
// inflated and drawn.
void BM_PreviewFromFile(benchmark::State& state) {
  static PMemStream* stream = [] {
    auto* s = new PMemStream(1 << 20);
    s->open();
    RIFile file;
    file.Create("preview.tkimg", s);
    file.WriteHeader(0);
    file.WTResolution(kWidth, kHeight, 1.0f);
    file.WTChannelInfo(image().region.get());
    file.WTRegion(image().region.get(), -1, 0, 0);
    file.Close();
    return s;
  }();
  std::vector<unsigned char> out(size_t(kPreviewWidth) * kPreviewHeight * 3);
  const unsigned char background[3] = {0, 0, 0};
  for (auto _ : state) {
    stream->close();
    stream->open();
    RIFile file;
    file.Open("preview.tkimg", stream);
    MakePreviewCallback cb(kPreviewWidth, kPreviewHeight, out.data(), true, background, false, nullptr);
    if (file.ReadFile(&cb) != 0) state.SkipWithError("the file did not read");
  }
}
BENCHMARK(BM_PreviewFromFile)->Unit(benchmark::kMillisecond);

}  // namespace
