// Packed 8-bit and float RGBA image destinations in memory.
#include "imageio/memoryimagesink.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

uint32_t toByte(float v) {
  if (!(v > 0.0f)) return 0;  // NaN too
  if (v >= 1.0f) return 255;
  // Rounds to the nearest step with halves going up: 0.5 gives 127.5, stored as 128. The tests
  // above keep the product between 0 and 255, so four results can be shifted and combined without
  // touching each other's bits.
  return uint32_t(std::lround(v * 255.0f));
}

// A fresh zeroed array, or null.
template <class T>
std::unique_ptr<T[]> zeroed(size_t n) {
  // A count of 0, which is how resize reports a refused size, ends as null just like a failed
  // allocation, so the callers need only one test.
  std::unique_ptr<T[]> p(n ? new (std::nothrow) T[n] : nullptr);
  if (p) std::memset(p.get(), 0, n * sizeof(T));
  return p;
}

}  // namespace

size_t MemoryImageSink::resize(int width, int height) {
  // The size goes to 0 x 0 before anything can fail. Until adopt runs, indexOf and rowLength
  // reject every coordinate, which keeps the accessors away from a null array. The product is
  // taken in 64 bits because two large sides overflow an int.
  width_ = height_ = 0;
  if (width <= 0 || height <= 0 || int64_t(width) * height > maxPixels_) return 0;
  return size_t(width) * size_t(height);
}

void BGRA8ImageSink::allocate(int width, int height) {
  // The new array is made before the assignment frees the old one, so both exist for a moment. On
  // failure the old pixels are gone too.
  pixels_ = zeroed<uint32_t>(resize(width, height));
  if (pixels_) adopt(width, height);
}

uint32_t BGRA8ImageSink::getPixel(int x, int y) {
  int64_t i = indexOf(x, y);
  return i < 0 ? 0 : pixels_[size_t(i)];
}

void BGRA8ImageSink::setPixel(int x, int y, uint32_t colour) {
  int64_t i = indexOf(x, y);
  if (i >= 0) pixels_[size_t(i)] = colour;
}

void BGRA8ImageSink::setPixelFloat(int x, int y, const float rgba[4]) {
  ++floatWrites_;
  setPixel(x, y, toByte(rgba[2]) | toByte(rgba[1]) << 8 | toByte(rgba[0]) << 16 | toByte(rgba[3]) << 24);
}

void BGRA8ImageSink::setPixelRow(int y, const uint32_t* row, int width) {
  // A nonzero n means row y is inside the image, so the index of (0, y) cannot be -1 here. Pixels
  // past the right edge are dropped.
  if (int n = rowLength(y, width)) std::memcpy(&pixels_[size_t(indexOf(0, y))], row, size_t(n) * sizeof(uint32_t));
}

uint32_t* BGRA8ImageSink::pixelRowStorage(int y) {
  int64_t i = indexOf(0, y);
  return i < 0 ? nullptr : &pixels_[size_t(i)];
}

void FloatImageSink::allocate(int width, int height) {
  pixels_ = zeroed<float>(resize(width, height) * 4);
  if (pixels_) adopt(width, height);
}

const float* FloatImageSink::pixel(int x, int y) const {
  int64_t i = indexOf(x, y);
  return i < 0 ? nullptr : &pixels_[size_t(i) * 4];
}

uint32_t FloatImageSink::getPixel(int x, int y) {
  const float* p = pixel(x, y);
  if (!p) return 0;
  return toByte(p[2]) | toByte(p[1]) << 8 | toByte(p[0]) << 16 | toByte(p[3]) << 24;
}

void FloatImageSink::setPixel(int x, int y, uint32_t colour) {
  float* p = const_cast<float*>(pixel(x, y));
  if (!p) return;
  p[0] = float((colour >> 16) & 0xFF) / 255.0f;
  p[1] = float((colour >> 8) & 0xFF) / 255.0f;
  p[2] = float(colour & 0xFF) / 255.0f;
  p[3] = float(colour >> 24) / 255.0f;
}

void FloatImageSink::setPixelRowFloat(int y, const float* rgba, int width) {
  // Counts the width asked for, including pixels that the clipping below leaves out.
  floatWrites_ += width;
  if (int n = rowLength(y, width))
    std::memcpy(&pixels_[size_t(indexOf(0, y)) * 4], rgba, size_t(n) * 4 * sizeof(float));
}

void FloatImageSink::setPixelFloat(int x, int y, const float rgba[4]) {
  ++floatWrites_;
  float* p = const_cast<float*>(pixel(x, y));
  if (p) std::memcpy(p, rgba, 4 * sizeof(float));
}
