// Writing a 3840 x 2160 render of 10 channels (colour, alpha, depth, normals, an object id and
// five single-value passes: 26 OpenEXR channels) as a multichannel OpenEXR file: single-part
// scanline ZIPS, multi-part (one part per layer), and tiled 64 x 64 one bucket at a time at 1
// and 8 OpenEXR threads (tiles per second), beside oiiotool rewriting the scanline file with
// the same channels and compression in the same run (its time includes reading the file).
#include <ImfThreading.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchregion.h"
#include "imagefiles/exrfile.h"
#include "testsupport/tempfolder.h"

namespace {

// One full-frame Render, built on first use, is the source of each write here. Each benchmark
// opens an ExrFile, takes it through prepare(), hands it pixels with WTRegion and ends with Close.
// The scanline and multi-part cases pass the whole image in one WTRegion call, while the tiled
// case copies rows into small bucket Renders and passes those one at a time. Channel order is
// shared state: index c must mean the same channel in kSpecs, the image and the buckets.
constexpr int kWidth = 3840, kHeight = 2160, kTile = 64;

struct Spec {
  int kind, id;
  const char* name;
};
const Spec kSpecs[] = {{2, 126, "RGB"},      {2, 125, "Alpha"}, {1, 117, "Z"},     {5, 145, "normals"},
                       {4, 150, "objectId"}, {1, 160, "pass1"}, {1, 161, "pass2"}, {1, 162, "pass3"},
                       {1, 163, "pass4"},    {1, 164, "pass5"}};

// The callbacks vector owns the channels, while list and region are given raw pointers to them.
// region is declared last, so it is destroyed first, while those channels still exist.
struct Render {
  std::vector<std::unique_ptr<benchregion::Channel>> callbacks;
  std::vector<TUtils::RegionChannelCallback*> list;
  std::unique_ptr<benchregion::Region> region;

  Render(int width, int height) : region(std::make_unique<benchregion::Region>(width, height)) {
    for (const Spec& s : kSpecs) {
      callbacks.push_back(std::make_unique<benchregion::Channel>(s.kind, s.id, s.name));
      list.push_back(callbacks.back().get());
      region->addChannel(callbacks.back().get());
    }
    region->initBuffers();
    for (int c = 0; c < region->channelCount(); ++c) {
      TUtils::ChunkedArray* b = region->getChannel(c)->buffer;
      const int floats = b->elementSize() / 4;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          float* e = static_cast<float*>(b->getElement(y * width + x));
          // Values stay within 0.5 ± 0.4, that is 0.1 to 0.9. Components differ by a shift of 31
          // pixels and channels by wavelength, so the compressor sees smooth but not constant
          // data.
          for (int k = 0; k < floats; ++k)
            e[k] = 0.5f + 0.4f * std::sin(float(x + 31 * k) / (90.0f + 13.0f * c)) * std::cos(float(y) / 110.0f);
          // Kind 4 holds integers, so the float pattern is overwritten with one id per 97 x 53
          // block: x = 200, y = 100 gives 2 * 131 + 1 = 263. y / 53 reaches only 40 in the full
          // image, below 131, so no two blocks share an id.
          if (kSpecs[c].kind == 4) *reinterpret_cast<int32_t*>(e) = (x / 97) * 131 + y / 53;
        }
    }
  }
};

Render& image() {
  static Render r(kWidth, kHeight);
  return r;
}

// Brings a new file to the point where WTRegion can follow. The resolution is the full frame even
// when buckets are written later; r supplies only the channel list.
void prepare(ExrFile& file, const std::string& path, const Render& r, const int tiles[3]) {
  file.Create(path.c_str(), nullptr);
  file.WriteHeader(16);
  file.WTResolution(kWidth, kHeight, 1.0f);
  const int none[5] = {-1, 0, 0, 0, 0};
  file.WTRenderRegion(none);
  file.WTTileInfo(tiles[0], tiles[1], tiles[2]);
  const RIChannelList channels{int(r.list.size()), r.list.data()};
  file.WTChannelInfo(&channels);
}

void writeScanline(benchmark::State& state, int kind) {
  Render& r = image();
  testsupport::TempFolder dir;
  const std::string path = dir.file("bench.exr");
  const int noTiles[3] = {0, 0, 0};
  for (auto _ : state) {
    ExrFile file(kind);
    prepare(file, path, r, noTiles);
    // Close runs inside the timed iteration, so work it does to finish the file counts towards the
    // result.
    if (file.WTRegion(r.region.get(), -1, 0, 0).error() || file.Close().error()) state.SkipWithError("write failed");
  }
  state.counters["MPixel/s"] =
      benchmark::Counter(double(kWidth) * kHeight * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ScanlineZips(benchmark::State& state) { writeScanline(state, kExrSinglePart); }
void BM_MultiPart(benchmark::State& state) { writeScanline(state, kExrMultiPart); }

// One bucket region data per tile height, moved from tile to tile and filled from the image.
void BM_Tiled64(benchmark::State& state) {
  // The thread count is global to the process, so it is saved here and put back at the end for the
  // benchmarks that run afterwards.
  const int previous = Imf::globalThreadCount();
  Imf::setGlobalThreadCount(int(state.range(0)));
  Render& r = image();
  // 2160 = 33 * 64 + 48, so the last row of tiles needs a bucket 48 lines high. 3840 is exactly 60
  // tiles, so no narrow bucket exists; another kWidth could need one.
  Render full(kTile, kTile), edge(kTile, kHeight % kTile ? kHeight % kTile : kTile);
  testsupport::TempFolder dir;
  const std::string path = dir.file("tiled.exr");
  const int tiles[3] = {kTile, kTile, 0};
  int64_t written = 0;
  for (auto _ : state) {
    ExrFile file(kExrTiled);
    prepare(file, path, r, tiles);
    for (int y = 0; y < kHeight; y += kTile)
      for (int x = 0; x < kWidth; x += kTile) {
        // At y = 2112 a full tile would end at 2176, past 2160, so edge is chosen and rect ends at
        // 2160.
        Render& bucket = y + kTile <= kHeight ? full : edge;
        const int rect[4] = {x, y, x + kTile, std::min(y + kTile, kHeight)};
        bucket.region->setRegion(rect);
        for (int c = 0; c < bucket.region->channelCount(); ++c) {
          TUtils::ChunkedArray* dst = bucket.region->getChannel(c)->buffer;
          const TUtils::ChunkedArray* src = r.region->getChannel(c)->buffer;
          for (int line = rect[1]; line < rect[3]; ++line)
            TUtils::ChunkedArray::copyRun(*dst, (line - rect[1]) * kTile, *src, line * kWidth + x, kTile);
        }
        if (file.WTRegion(bucket.region.get(), -1, 0, 0).error()) state.SkipWithError("tile failed");
        ++written;
      }
    if (file.Close().error()) state.SkipWithError("close failed");
  }
  // written sums the tiles of all iterations, 34 * 60 = 2040 per file, so a plain rate is used,
  // not the iteration-invariant one.
  state.counters["tiles/s"] = benchmark::Counter(double(written), benchmark::Counter::kIsRate);
  Imf::setGlobalThreadCount(previous);
}

void BM_OiiotoolRewrite(benchmark::State& state) {
  if (std::system("command -v oiiotool >/dev/null 2>&1") != 0) {
    state.SkipWithError("oiiotool is not installed");
    return;
  }
  Render& r = image();
  testsupport::TempFolder dir;
  const std::string in = dir.file("in.exr"), out = dir.file("out.exr");
  const int noTiles[3] = {0, 0, 0};
  {
    // The input is written before the timed loop, and the block ends the ExrFile's life before
    // oiiotool opens the path.
    ExrFile file(kExrSinglePart);
    prepare(file, in, r, noTiles);
    file.WTRegion(r.region.get(), -1, 0, 0);
    file.Close();
  }
  const std::string command = "oiiotool " + in + " --compression zips -o " + out + " >/dev/null 2>&1";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("oiiotool failed");
  state.counters["MPixel/s"] =
      benchmark::Counter(double(kWidth) * kHeight * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

// Wall time is used because work on OpenEXR threads or in a child process is missing from the
// calling thread's CPU time.
BENCHMARK(BM_ScanlineZips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MultiPart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Tiled64)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_OiiotoolRewrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
