// The host's bitmap output: an RGBA float image written as PNG (8-bit, sRGB-encoded) or
// OpenEXR (half RGBA, linear), chosen by the file's extension.
#pragma once

#include <string>
#include <vector>

class Bitmap;

namespace tkjxhost {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<float> pixels;  // r, g, b, a per pixel, rows from the top
};

// The pixels of a host bitmap.
RgbaImage ReadBitmap(const Bitmap& bitmap);

// Whether the file name ends in ".png" or ".exr" (any case): the formats WriteImage writes.
bool IsImageFileName(const std::string& path);
// Whether it ends in ".exr" (any case): an image that keeps values above 1.
bool IsExrFileName(const std::string& path);

// false with a message naming the file when it cannot be written.
bool WriteImage(const std::string& path, const RgbaImage& image, std::string* error);

}  // namespace tkjxhost
