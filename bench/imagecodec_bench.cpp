// Image codecs on a 4096 x 4096 image: our decode and encode of each format (bytes processed:
// 4 bytes a pixel), each beside oiiotool doing the same conversion in the same run
// (counters speedup_vs_oiiotool for reading, conversion_speedup_vs_oiiotool for reading and
// writing the format again: oiiotool's time over ours, its start-up taken off), and
// the PNG and JPEG readers and writers beside the bare library loops (counter overhead_pct).
// Times are the minimum of the runs, the machine being shared.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imageio/hdrcodec.h"
#include "imageio/imageload.h"
#include "imageio/imagesave.h"
#include "imageio/jpegcodec.h"
#include "imageio/pngcodec.h"
#include "testsupport/tempfolder.h"

namespace {

constexpr int kSide = 4096;
constexpr int64_t kPixels = int64_t(kSide) * kSide;
constexpr int kRuns = 3;

double seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The shortest of runs calls of f, in seconds.
template <class F>
double shortest(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    double t0 = seconds();
    f();
    best = std::min(best, seconds() - t0);
  }
  return best;
}

// The image and its files, written once by our writers in a temporary folder.
class Images {
 public:
  static Images& get() {
    static Images images;
    return images;
  }
  std::string path(const std::string& name) const { return folder_.file(name); }
  // The file of a format; written on first use.
  const std::string& file(const std::string& ext) {
    for (auto& [e, p] : files_)
      if (e == ext) return p;
    std::string p = path("image." + ext);
    TUtils::ErrorCode result;
    if (ext == "hdr")
      SaveImageFile(result, p.c_str(), &info, rgba.data());
    else
      SaveBGRA8ImageFile(result, p.c_str(), &info, pixels.data());
    if (result.error()) std::fprintf(stderr, "%s: %s\n", p.c_str(), result.getErrorString().ptr());
    files_.emplace_back(ext, p);
    return files_.back().second;
  }

  IMGINFO info;
  std::vector<uint32_t> pixels;  // packed BGRA
  std::vector<float> rgba;

 private:
  Images() {
    info.width = info.height = kSide;
    info.bitsPerPixel = 32;
    info.numChannels = info.bytesPerPixel = 4;
    pixels.resize(size_t(kPixels));
    rgba.resize(size_t(kPixels) * 4);
    uint32_t noise = 12345;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        noise = noise * 1664525u + 1013904223u;
        const unsigned n = (noise >> 28) & 7;  // a little grain, as a photograph has
        const unsigned r = (x / 16 + n) & 0xFF, g = (y / 16 + n) & 0xFF, b = ((x + y) / 32) & 0xFF;
        const unsigned a = (x * y) % 997 < 900 ? 255 : 128;
        const size_t i = size_t(y) * kSide + size_t(x);
        pixels[i] = b | g << 8 | r << 16 | a << 24;
        float* f = &rgba[4 * i];
        f[0] = float(r) / 64.0f, f[1] = float(g) / 255.0f, f[2] = float(b) / 512.0f, f[3] = 1.0f;
      }
  }
  testsupport::TempFolder folder_{"imagebench"};
  std::vector<std::pair<std::string, std::string>> files_;
};

// Where the benchmarks decode to: packed pixels or floats kept between runs, so that the
// figures are the readers' and not the destination's allocation.
class ReusedSink : public ImageSink {
 public:
  void allocate(int width, int height) override {
    const size_t n = size_t(width) * size_t(height);
    if (bytes_.size() != n) bytes_.assign(n, 0), floats_.assign(n * 4, 0.0f);
    width_ = width;
  }
  int isAllocated() override { return !bytes_.empty(); }
  uint32_t getPixel(int x, int y) override { return bytes_[size_t(y) * size_t(width_) + size_t(x)]; }
  void setPixel(int x, int y, uint32_t colour) override { bytes_[size_t(y) * size_t(width_) + size_t(x)] = colour; }
  void setPixelFloat(int x, int y, const float rgba[4]) override {
    std::copy(rgba, rgba + 4, &floats_[(size_t(y) * size_t(width_) + size_t(x)) * 4]);
  }
  void setPixelRow(int y, const uint32_t* row, int width) override {
    std::copy(row, row + width, &bytes_[size_t(y) * size_t(width_)]);
  }
  void setPixelRowFloat(int y, const float* rgba, int width) override {
    std::copy(rgba, rgba + 4 * width, &floats_[size_t(y) * size_t(width_) * 4]);
  }
  uint32_t* pixelRowStorage(int y) override { return &bytes_[size_t(y) * size_t(width_)]; }
  const uint32_t* pixels() const { return bytes_.data(); }

 private:
  int width_ = 0;
  std::vector<uint32_t> bytes_;
  std::vector<float> floats_;
};

bool haveOiio() {
  static const bool have = std::system("command -v oiiotool >/dev/null 2>&1") == 0;
  return have;
}

double runSeconds(const std::string& command) {
  return shortest(kRuns, [&] {
    if (std::system((command + " >/dev/null 2>&1").c_str()) < 0) std::abort();
  });
}

// oiiotool's time for what args ask of it, less its start-up (reading the header of a one-pixel
// file), measured once.
double oiioSeconds(const std::string& args) {
  static const double startup = [] {
    Images& im = Images::get();
    const std::string tiny = im.path("tiny.tga");
    const uint32_t pixel = 0xFF336699u;
    IMGINFO one = im.info;
    one.width = one.height = 1;
    TUtils::ErrorCode result;
    SaveBGRA8ImageFile(result, tiny.c_str(), &one, &pixel);
    return runSeconds("oiiotool --threads 1 " + tiny + " --info");
  }();
  return std::max(1e-6, runSeconds("oiiotool --threads 1 " + args) - startup);
}

// Our best decode time of each format, for the conversion figure of its encode.
std::vector<std::pair<std::string, double>>& decodeTimes() {
  static std::vector<std::pair<std::string, double>> times;
  return times;
}

void report(benchmark::State& state, double ours, double oiio, const char* counter) {
  state.SetBytesProcessed(int64_t(state.iterations()) * kPixels * 4);
  state.counters["best_s"] = ours;
  if (oiio > 0) {
    state.counters["oiiotool_s"] = oiio;
    state.counters[counter] = oiio / ours;
  }
}

void decode(benchmark::State& state, const std::string& ext) {
  Images& im = Images::get();
  const std::string& file = im.file(ext);
  ReusedSink sink;
  double best = 1e30;
  for (auto _ : state) {
    TUtils::ErrorCode result;
    best = std::min(best, shortest(1, [&] { LoadImageFile(result, file.c_str(), &sink, nullptr); }));
    if (result.error()) state.SkipWithError(result.getErrorString().ptr());
    benchmark::DoNotOptimize(sink.pixels());
  }
  decodeTimes().emplace_back(ext, best);
  // oiiotool reads the file and writes nothing (its null format).
  const double oiio = haveOiio() ? oiioSeconds(file + " -o " + im.path("out.null")) : 0;
  report(state, best, oiio, "speedup_vs_oiiotool");
}

void encode(benchmark::State& state, const std::string& ext) {
  Images& im = Images::get();
  const std::string out = im.path("encoded." + ext);
  double best = 1e30;
  for (auto _ : state) {
    TUtils::ErrorCode result;
    best = std::min(best, shortest(1, [&] {
                      if (ext == "hdr")
                        SaveImageFile(result, out.c_str(), &im.info, im.rgba.data());
                      else
                        SaveBGRA8ImageFile(result, out.c_str(), &im.info, im.pixels.data());
                    }));
    if (result.error()) state.SkipWithError(result.getErrorString().ptr());
  }
  // The conversion of the format's file to the format again, by oiiotool (it writes no PIC)
  // and by our decode and encode.
  double decodeTime = 0;
  for (const auto& [e, t] : decodeTimes())
    if (e == ext) decodeTime = t;
  const std::string& file = im.file(ext);
  const double oiio =
      haveOiio() && ext != "pic" && decodeTime > 0 ? oiioSeconds(file + " -o " + im.path("oiio." + ext)) : 0;
  report(state, best + decodeTime, oiio, "conversion_speedup_vs_oiiotool");
  state.counters["best_s"] = best;
}

// ---- The bare library loops ----

// The bare loops decode into one image buffer in the layout ours deliver, packed pixels blue
// first, through the libraries' own transforms.

// libpng reading every row (expanded as ours are) into one image buffer.
void barePngDecode(const std::string& file, std::vector<uint8_t>& image) {
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) std::abort();
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_init_io(png, f);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_packing(png);
  png_set_gray_to_rgb(png);  // the pixels ours deliver: blue first, with alpha
  png_set_bgr(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  image.resize(rowBytes * height);
  for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, image.data() + y * rowBytes, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
}

void barePngEncode(const std::string& file, const std::vector<uint32_t>& pixels) {
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) std::abort();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_init_io(png, f);
  png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_bgr(png);
  png_write_info(png, info);
  for (int y = 0; y < kSide; ++y)
    png_write_row(png, reinterpret_cast<png_const_bytep>(pixels.data() + size_t(y) * kSide));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

void bareJpegDecode(const std::string& file, std::vector<uint8_t>& image) {
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) std::abort();
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_BGRA;  // the pixels ours deliver
  jpeg_start_decompress(&cinfo);
  const size_t rowBytes = size_t(cinfo.output_width) * size_t(cinfo.output_components);
  image.resize(rowBytes * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = image.data() + cinfo.output_scanline * rowBytes;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
}

void bareJpegEncode(const std::string& file, const std::vector<uint8_t>& rgb) {
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) std::abort();
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = cinfo.image_height = kSide;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  for (int y = 0; y < kSide; ++y) {
    JSAMPROW row = const_cast<JSAMPLE*>(rgb.data() + size_t(y) * kSide * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(f);
}

// Ours and the bare loop, in turns, for the overhead of our code.
template <class Ours, class Bare>
void wrapper(benchmark::State& state, Ours&& ours, Bare&& bare) {
  double bestOurs = 1e30, bestBare = 1e30;
  for (auto _ : state) {
    bestOurs = std::min(bestOurs, shortest(1, ours));
    state.PauseTiming();
    bestBare = std::min(bestBare, shortest(1, bare));
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kPixels * 4);
  state.counters["best_s"] = bestOurs;
  state.counters["bare_s"] = bestBare;
  state.counters["overhead_pct"] = 100.0 * (bestOurs / bestBare - 1.0);
}

void pngDecodeWrapper(benchmark::State& state) {
  const std::string& file = Images::get().file("png");
  ReusedSink sink;
  std::vector<uint8_t> image;
  TUtils::ErrorCode result;
  wrapper(
      state, [&] { LoadPNGFile(result, file.c_str(), &sink, nullptr); }, [&] { barePngDecode(file, image); });
}

void pngEncodeWrapper(benchmark::State& state) {
  Images& im = Images::get();
  const std::string ours = im.path("wrapped.png"), bare = im.path("bare.png");
  TUtils::ErrorCode result;
  wrapper(
      state, [&] { SavePNGFile(result, ours.c_str(), &im.info, im.pixels.data()); },
      [&] { barePngEncode(bare, im.pixels); });
}

void jpegDecodeWrapper(benchmark::State& state) {
  const std::string& file = Images::get().file("jpg");
  ReusedSink sink;
  std::vector<uint8_t> image;
  TUtils::ErrorCode result;
  wrapper(
      state, [&] { LoadJPGFile(result, file.c_str(), &sink, nullptr); }, [&] { bareJpegDecode(file, image); });
}

void jpegEncodeWrapper(benchmark::State& state) {
  Images& im = Images::get();
  std::vector<uint8_t> rgb(size_t(kPixels) * 3);
  for (size_t i = 0; i < size_t(kPixels); ++i) {
    rgb[3 * i] = uint8_t(im.pixels[i] >> 16);
    rgb[3 * i + 1] = uint8_t(im.pixels[i] >> 8);
    rgb[3 * i + 2] = uint8_t(im.pixels[i]);
  }
  const std::string ours = im.path("wrapped.jpg"), bare = im.path("bare.jpg");
  TUtils::ErrorCode result;
  wrapper(
      state, [&] { SaveJPGFile(result, ours.c_str(), &im.info, im.pixels.data()); },
      [&] { bareJpegEncode(bare, rgb); });
}

const char* const kFormats[] = {"bmp", "tga", "sgi", "pic", "hdr", "jpg", "png"};

const bool registered = [] {
  for (const char* ext : kFormats) {
    benchmark::RegisterBenchmark((std::string("Decode/") + ext).c_str(), decode, std::string(ext))
        ->Iterations(kRuns)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Encode/") + ext).c_str(), encode, std::string(ext))
        ->Iterations(kRuns)
        ->Unit(benchmark::kMillisecond);
  }
  struct Wrapped {
    const char* name;
    void (*run)(benchmark::State&);
  };
  const Wrapped wrapped[] = {{"Wrapper/PngDecode", pngDecodeWrapper},
                             {"Wrapper/PngEncode", pngEncodeWrapper},
                             {"Wrapper/JpegDecode", jpegDecodeWrapper},
                             {"Wrapper/JpegEncode", jpegEncodeWrapper}};
  for (const Wrapped& w : wrapped)
    benchmark::RegisterBenchmark(w.name, w.run)->Iterations(9)->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
