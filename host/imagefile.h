// The host's bitmap output: an RGBA float image written through the image library's writer
// plugin, in any format it offers by the file's extension (.png, .exr, .tkimg, .tif, .jpg and
// the others of its file-filter table). 8-bit formats get sRGB-encoded colour; OpenEXR, Radiance
// and tkimg files keep the linear values.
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

// Whether the file name's extension is a format the image writer writes (any case).
bool IsImageFileName(const std::string& path);
// Whether the format keeps values above 1 (OpenEXR, Radiance, tkimg).
bool IsExrFileName(const std::string& path);
// The extensions IsImageFileName accepts, for messages: ".png, .exr, ...".
const char* ImageFileExtensions();

// false with a message naming the file when it cannot be written. The image is written beside
// the destination and takes its place only once complete: a failed write keeps what was there.
bool WriteImage(const std::string& path, const RgbaImage& image, std::string* error);

}  // namespace tkjxhost
