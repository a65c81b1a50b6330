// What the image library's tests share: temporary folders and files, the outside tools
// (OpenImageIO's oiiotool, ImageMagick) as writers of fixtures and decoders of our files, test
// patterns, and a render pixel buffer over memory.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "imageio/imagetypes.h"
#include "output/pixelformats.h"
#include "testsupport/shell.h"
#include "testsupport/tempfolder.h"

namespace imagetest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using testsupport::TempFolder;

inline void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// A test with a temporary folder into which its cases write files of bytes.
class FileCaseTest : public ::testing::Test {
 protected:
  explicit FileCaseTest(const char* extension) : extension_(extension) {}
  std::string write(const Bytes& bytes) {
    std::string path = dir_.file("case" + std::to_string(count_++) + extension_);
    writeFile(path, bytes);
    return path;
  }
  TempFolder dir_;

 private:
  std::string extension_;
  int count_ = 0;
};

// What write(file) puts into a temporary C stream.
template <class Write>
Bytes captureWrites(Write&& write) {
  Bytes out;
  FILE* f = std::tmpfile();
  if (!f) return out;
  write(f);
  out.resize(size_t(std::ftell(f)));
  std::rewind(f);
  if (std::fread(out.data(), 1, out.size(), f) != out.size()) out.clear();
  std::fclose(f);
  return out;
}

// Builds a file's bytes field by field.
struct ByteWriter {
  Bytes bytes;
  ByteWriter& u8(unsigned v) {
    bytes.push_back(uint8_t(v));
    return *this;
  }
  ByteWriter& le16(unsigned v) { return u8(v).u8(v >> 8); }
  ByteWriter& le32(uint32_t v) { return le16(v & 0xFFFF).le16(v >> 16); }
  ByteWriter& be16(unsigned v) { return u8(v >> 8).u8(v); }
  ByteWriter& be32(uint32_t v) { return be16(v >> 16).be16(v & 0xFFFF); }
  ByteWriter& raw(const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }
  ByteWriter& str(const char* s) { return raw(text(s)); }
  ByteWriter& zeros(size_t n) {
    bytes.resize(bytes.size() + n, 0);
    return *this;
  }
};

// Two images' packed pixels as a readable difference: empty when equal.
inline std::string describeDifference(const uint32_t* expected, const uint32_t* actual, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (expected[i] != actual[i]) {
      char text[96];
      std::snprintf(text, sizeof text, "pixel %zu: expected %08x, got %08x", i, expected[i], actual[i]);
      return text;
    }
  return "";
}

inline std::string runOutput(const std::string& command) { return testsupport::runCommand(command).output; }

inline bool run(const std::string& command) {
  return testsupport::runCommand(command + " >/dev/null 2>&1").exitCode == 0;
}

inline bool haveImageMagick() {
  static const bool have = runOutput("convert -version 2>/dev/null").find("ImageMagick") != std::string::npos;
  return have;
}
inline bool haveOiio() {
  static const bool have = testsupport::haveTool("oiiotool");
  return have;
}

#define TK_REQUIRE_IMAGEMAGICK() \
  if (!imagetest::haveImageMagick()) GTEST_SKIP() << "ImageMagick 'convert' is not installed"
#define TK_REQUIRE_OIIO() \
  if (!imagetest::haveOiio()) GTEST_SKIP() << "OpenImageIO's oiiotool is not installed"

inline std::string shellQuoted(const std::string& path) { return testsupport::shellQuote(path); }

// Packed 8-bit pixels as the library's readers deliver them (blue in the low byte).
inline uint32_t packBGRA(unsigned r, unsigned g, unsigned b, unsigned a) { return b | g << 8 | r << 16 | a << 24; }
inline unsigned redOf(uint32_t p) { return (p >> 16) & 0xFF; }
inline unsigned greenOf(uint32_t p) { return (p >> 8) & 0xFF; }
inline unsigned blueOf(uint32_t p) { return p & 0xFF; }
inline unsigned alphaOf(uint32_t p) { return p >> 24; }

// The image-info record of an 8-bit image as the writers take it.
inline IMGINFO imageInfo(int width, int height, int bitsPerPixel = 32) {
  IMGINFO info;
  info.width = width;
  info.height = height;
  info.bitsPerPixel = bitsPerPixel;
  info.numChannels = info.bytesPerPixel = bitsPerPixel / 8;
  return info;
}

struct Image8 {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // packed, rows from the top
  uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// A pattern with every channel varying (and alpha too, unless opaque).
inline Image8 pattern(int width, int height, bool opaque = false) {
  Image8 im{width, height, std::vector<uint32_t>(size_t(width) * size_t(height))};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned r = (x * 37 + y * 11) & 0xFF, g = (x * 5 + y * 53) & 0xFF, b = (x * y * 7 + 3) & 0xFF;
      unsigned a = opaque ? 255 : (x * 19 + y * 29 + 128) & 0xFF;
      // Some runs of equal pixels, so that run-length coders have something to do.
      if ((x / 5) % 3 == 1) r = g = b = 200;
      im.pixels[size_t(y) * size_t(width) + size_t(x)] = packBGRA(r, g, b, a);
    }
  return im;
}

// The pixels a tool's decode gives, as RGBA bytes through ImageMagick (options go before the
// file name, e.g. -auto-orient). Empty on failure.
inline Image8 imageMagickDecode(const std::string& path, const std::string& options = "") {
  Image8 im;
  std::string size =
      runOutput("convert " + options + " " + shellQuoted(path) + "'[0]' -format '%w %h' info: 2>/dev/null");
  if (std::sscanf(size.c_str(), "%d %d", &im.width, &im.height) != 2) return Image8();
  std::string raw = runOutput("convert " + options + " " + shellQuoted(path) + "'[0]' -depth 8 rgba:- 2>/dev/null");
  if (raw.size() != size_t(im.width) * size_t(im.height) * 4) return Image8();
  im.pixels.resize(size_t(im.width) * size_t(im.height));
  for (size_t i = 0; i < im.pixels.size(); ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(raw.data()) + 4 * i;
    im.pixels[i] = packBGRA(p[0], p[1], p[2], p[3]);
  }
  return im;
}

// Pixel values as oiiotool prints them (--dumpdata), alpha left unassociated: per pixel the
// values of every channel as stored (integers for integer files, floats for float files).
struct DumpedImage {
  int width = 0, height = 0, channels = 0;
  std::vector<double> values;  // channels per pixel, rows from the top
  double at(int x, int y, int c) const { return values[(size_t(y) * size_t(width) + size_t(x)) * channels + c]; }
};

inline DumpedImage oiioDump(const std::string& path) {
  DumpedImage im;
  std::string out = runOutput("oiiotool --iconfig oiio:UnassociatedAlpha 1 --dumpdata " + shellQuoted(path) + " 2>&1");
  std::istringstream lines(out);
  std::string line;
  bool first = true;
  while (std::getline(lines, line)) {
    if (first) {
      first = false;
      // "name : W x H, C channel, type format"
      size_t colon = line.find(" : ");
      if (colon == std::string::npos ||
          std::sscanf(line.c_str() + colon + 3, "%d x %d, %d channel", &im.width, &im.height, &im.channels) != 3)
        return DumpedImage();
      im.values.assign(size_t(im.width) * size_t(im.height) * size_t(im.channels), 0.0);
      continue;
    }
    int x, y, n;
    if (std::sscanf(line.c_str(), " Pixel (%d, %d):%n", &x, &y, &n) != 2) continue;
    if (x < 0 || y < 0 || x >= im.width || y >= im.height) continue;
    std::istringstream vals(line.substr(size_t(n)));
    for (int c = 0; c < im.channels; ++c)
      vals >> im.values[(size_t(y) * size_t(im.width) + size_t(x)) * im.channels + c];
  }
  return im;
}

// A render's pixel buffer over float RGBA pixels: channel 0 is the colour, channel 1 the
// alpha. Rows can be made to fail; the extended interface can be offered, and records the
// conversion mode it was asked with.
class MemoryPixelBuffer : public TUtils::PixelBufferInterface {
 public:
  MemoryPixelBuffer(int width, int height) : width_(width), height_(height), rgba_(size_t(width) * height * 4, 0.0f) {}

  void set(int x, int y, float r, float g, float b, float a) {
    float* p = &rgba_[(size_t(y) * size_t(width_) + size_t(x)) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
  }
  void setFromImage(const Image8& im) {
    for (int y = 0; y < im.height; ++y)
      for (int x = 0; x < im.width; ++x) {
        uint32_t p = im.at(x, y);
        set(x, y, redOf(p) / 255.0f, greenOf(p) / 255.0f, blueOf(p) / 255.0f, alphaOf(p) / 255.0f);
      }
  }
  const float* pixel(int x, int y) const { return &rgba_[(size_t(y) * size_t(width_) + size_t(x)) * 4]; }

  // Rows at and below this one are refused (-1: none).
  int failFromRow = -1;
  bool offerExtended = false;
  int lastMode = -1;
  int plainCalls = 0, extendedCalls = 0;

  PluginBase* getPlugin() override { return &plugin_; }
  int getWidth() override { return width_; }
  int getHeight() override { return height_; }
  int getPixels(int colour, int alpha, const ImageRegion* region, int format, int bufferSize, void* buffer, int order,
                int, TUtils::PixelRowFilter**) override {
    ++plainCalls;
    return read(colour, alpha, region, format, bufferSize, buffer, order);
  }
  int getNumChannels() override { return 2; }
  int getChannelInfo(int, TUtils::ChannelInfo*) override { return 0; }
  int findChannelByAlias(int) override { return -1; }

 private:
  class Extended : public TUtils::PixelBufferInterface2 {
   public:
    explicit Extended(MemoryPixelBuffer* owner) : owner_(owner) {}
    PluginBase* getPlugin() override { return &owner_->plugin_; }
    int getWidth() override { return owner_->width_; }
    int getHeight() override { return owner_->height_; }
    int getPixels(int c, int a, const ImageRegion* r, int f, int s, void* b, int o, int n,
                  TUtils::PixelRowFilter** fl) override {
      return owner_->getPixels(c, a, r, f, s, b, o, n, fl);
    }
    int getPixels(int c, int a, const ImageRegion* r, int f, int s, void* b, int o, int, TUtils::PixelRowFilter**,
                  int mode) override {
      ++owner_->extendedCalls;
      owner_->lastMode = mode;
      return owner_->read(c, a, r, f, s, b, o);
    }
    int getNumChannels() override { return 2; }
    int getChannelInfo(int, TUtils::ChannelInfo*) override { return 0; }
    int findChannelByAlias(int) override { return -1; }

   private:
    MemoryPixelBuffer* owner_;
  };
  class Plugin : public PluginBase {
   public:
    explicit Plugin(MemoryPixelBuffer* owner) : owner_(owner), extended_(owner) {}
    PluginInterface* newInterface(uint64_t id) override {
      if (id == TUtils::PixelBufferInterface2::kInterfaceID && owner_->offerExtended) return &extended_;
      return PluginBase::newInterface(id);
    }

   private:
    MemoryPixelBuffer* owner_;
    Extended extended_;
  };

  static unsigned quantise(float v, unsigned max) {
    float s = v * float(max) + 0.5f;
    return s <= 0.0f ? 0u : s >= float(max) ? max : unsigned(s);
  }

  int read(int colour, int alpha, const ImageRegion* region, int format, int bufferSize, void* buffer, int order) {
    if (colour != 0 || !region || region->y0 < 0 || region->y0 >= height_) return 0;
    if (failFromRow >= 0 && region->y0 >= failFromRow) return 0;
    const bool withAlpha = alpha >= 0;
    const int channels = format / 100 + 1;  // 2xx: three components, 3xx: four
    const bool blueFirst = order == 1 && format != TUtils::kPixelRGBFloat;
    const int pixels = region->x1 - region->x0;
    for (int i = 0; i < pixels; ++i) {
      const float* p = pixel(region->x0 + i, region->y0);
      float v[4] = {blueFirst ? p[2] : p[0], p[1], blueFirst ? p[0] : p[2], withAlpha ? p[3] : 1.0f};
      for (int c = 0; c < channels; ++c) {
        switch (format % 100) {
          case 0:
            if ((i * channels + c + 1) > bufferSize) return 0;
            static_cast<uint8_t*>(buffer)[i * channels + c] = uint8_t(quantise(v[c], 255));
            break;
          case 1:
            if ((i * channels + c + 1) * 2 > bufferSize) return 0;
            static_cast<uint16_t*>(buffer)[i * channels + c] = uint16_t(quantise(v[c], 65535));
            break;
          case 3:
            if ((i * channels + c + 1) * 4 > bufferSize) return 0;
            static_cast<float*>(buffer)[i * channels + c] = v[c];
            break;
          default: return 0;
        }
      }
    }
    return 1;
  }

  int width_, height_;
  std::vector<float> rgba_;
  Plugin plugin_{this};
};

// Every pixel given to it as floats, by position (the tile loaders' tests).
class RecordingSink : public ImageSink {
 public:
  void allocate(int, int) override {}
  int isAllocated() override { return 1; }
  uint32_t getPixel(int, int) override { return 0; }
  void setPixel(int, int, uint32_t) override {}
  void setPixelFloat(int x, int y, const float rgba[4]) override {
    pixels[{x, y}] = {rgba[0], rgba[1], rgba[2], rgba[3]};
  }
  std::map<std::pair<int, int>, std::vector<float>> pixels;
};

}  // namespace imagetest
