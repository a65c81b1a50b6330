// How the pixel-buffer writers read a render's pixels: one row at a time, through the
// buffer's extended interface when its plugin offers one.
#pragma once

namespace TUtils {
class PixelBufferInterface;
class PixelBufferInterface2;
}  // namespace TUtils

// Writer flags bit: read through the extended interface with conversion mode 0 instead of 3.
constexpr int kPixelBufferRawConversion = 0x200;

class PixelBufferRowReader {
 public:
  // With plainOnly the extended interface is not looked for.
  PixelBufferRowReader(TUtils::PixelBufferInterface* pb, int flags, bool plainOnly = false);
  ~PixelBufferRowReader();
  PixelBufferRowReader(const PixelBufferRowReader&) = delete;
  PixelBufferRowReader& operator=(const PixelBufferRowReader&) = delete;

  // Row y (0 at the top) of the whole width in format (200, 201, 203, 300, 301: blue first
  // where the format has an order, unless order is 0) into buffer of rowBytes bytes; false
  // when the buffer refuses.
  bool readRow(int colourChannel, int alphaChannel, int y, int format, void* buffer, int rowBytes, int order = 1);

 private:
  TUtils::PixelBufferInterface* pb_;
  TUtils::PixelBufferInterface2* extended_ = nullptr;
  int mode_;
  int width_;
};
