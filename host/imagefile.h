// The host's bitmap output: an RGBA float image written through the image library's writer
// plugin, in any format it offers by the file's extension (.png, .exr, .tkimg, .tif, .jpg and
// the others of its file-filter table). 8-bit formats get sRGB-encoded colour; OpenEXR, Radiance
// and tkimg files keep the linear values.
#pragma once

#include <string>
#include <vector>

#include "platform/maxsdk/bitmaprenderchannels.h"

class Bitmap;

namespace tkjxhost {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<float> pixels;  // r, g, b, a per pixel, rows from the top
  // The render channels the renderer delivered beside the pixels, at the image's size; the
  // multichannel formats (.exr, .tkimg) save them with the image.
  std::vector<BitmapRenderChannel> channels;
};

// How an .exr output holds the image and its render channels.
enum class ExrLayout {
  kSinglePart,  // one scanline part
  kMultiPart,   // one part per render channel
  kTiled,       // tiles of one bucket each
  kPerChannel,  // one file per render channel beside the image
};
// The layout by its option name ("single", "multipart", "tiled", "perchannel"); false for
// another name.
bool ParseExrLayout(const std::string& name, ExrLayout* out);
// The layout .exr outputs are written with (single-part unless set).
void SetExrLayout(ExrLayout layout);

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
