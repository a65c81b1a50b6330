// Image destinations over memory: packed 8-bit pixels or float RGBA. The readers write into
// them; the bitmap buffers, tests, benchmarks and fuzz targets read the result.
#pragma once

#include <cstdint>
#include <memory>

#include "imageio/imagetypes.h"

// What both destinations share: the size, a limit on what they allocate (an allocation above
// maxPixels fails, isAllocated answers 0, as one the memory cannot hold does), and a count of
// float writes, so that a test can tell which path a reader took. Pixels start as 0.
class MemoryImageSink : public ImageSink {
 public:
  explicit MemoryImageSink(int64_t maxPixels) : maxPixels_(maxPixels) {}

  int width() const { return width_; }
  int height() const { return height_; }
  int64_t floatWrites() const { return floatWrites_; }

 protected:
  // Forgets the old image; the pixel count to allocate for the new one, 0 when refused.
  size_t resize(int width, int height);
  // Takes the new image's size once its storage exists.
  void adopt(int width, int height) {
    width_ = width;
    height_ = height;
  }
  // How many of width pixels from (0, y) lie inside the image (0 for a row outside it).
  int rowLength(int y, int width) const {
    return y < 0 || y >= height_ || width <= 0 ? 0 : width < width_ ? width : width_;
  }
  // The index of a pixel inside the image, or -1.
  int64_t indexOf(int x, int y) const {
    return x < 0 || y < 0 || x >= width_ || y >= height_ ? -1 : int64_t(y) * width_ + x;
  }

  int64_t floatWrites_ = 0;

 private:
  int64_t maxPixels_;
  int width_ = 0, height_ = 0;
};

// Packed 8-bit pixels as ImageSink::setPixel takes them (blue in the low byte, alpha high);
// float pixels are clamped to 0..1 and rounded.
class BGRA8ImageSink : public MemoryImageSink {
 public:
  explicit BGRA8ImageSink(int64_t maxPixels = kMaxImagePixels) : MemoryImageSink(maxPixels) {}

  void allocate(int width, int height) override;
  int isAllocated() override { return pixels_ != nullptr; }
  uint32_t getPixel(int x, int y) override;
  void setPixel(int x, int y, uint32_t colour) override;
  void setPixelFloat(int x, int y, const float rgba[4]) override;
  void setPixelRow(int y, const uint32_t* row, int width) override;
  uint32_t* pixelRowStorage(int y) override;

  const uint32_t* pixels() const { return pixels_.get(); }

 private:
  std::unique_ptr<uint32_t[]> pixels_;
};

// Red, green, blue, alpha floats per pixel; 8-bit pixels become value / 255.
class FloatImageSink : public MemoryImageSink {
 public:
  explicit FloatImageSink(int64_t maxPixels = kMaxImagePixels) : MemoryImageSink(maxPixels) {}

  void allocate(int width, int height) override;
  int isAllocated() override { return pixels_ != nullptr; }
  uint32_t getPixel(int x, int y) override;
  void setPixel(int x, int y, uint32_t colour) override;
  void setPixelFloat(int x, int y, const float rgba[4]) override;
  void setPixelRowFloat(int y, const float* rgba, int width) override;

  // The four floats of a pixel inside the image; null outside it.
  const float* pixel(int x, int y) const;

 private:
  std::unique_ptr<float[]> pixels_;
};
