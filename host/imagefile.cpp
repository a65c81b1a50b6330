// The host's image output through the image-writer plugin: the bitmap becomes region data
// with a colour and an alpha channel, which the writer saves in the format of the file's
// extension, beside the destination; the complete file then replaces it.
#include "host/imagefile.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/exceptions.h"
#include "imagefiles/defaultimagewriter.h"
#include "imagefiles/exrfile.h"
#include "imagefiles/exrregionchannelcallback.h"
#include "imageio/imagedetect.h"
#include "output/chunkedarray.h"
#include "output/regiondata.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/win32/replacementfile.h"

namespace tkjxhost {
namespace {

// Render-channel type ids of the host's two channels.
constexpr int kColorId = 126;
constexpr int kAlphaId = 125;
// Tiles of a tiled .exr: the render bucket the file is written in.
constexpr int kExrTileSize = 64;
ExrLayout exrLayout = ExrLayout::kSinglePart;

int exrKindOf(ExrLayout layout) {
  switch (layout) {
    case ExrLayout::kMultiPart: return kExrMultiPart;
    case ExrLayout::kTiled: return kExrTiled;
    default: return kExrSinglePart;
  }
}

// The file-filter row the writer has no writer for.
constexpr const char* kUnwritableFormat = "psd";
// OpenEXR files of the host hold halves, as a display image needs no more.
constexpr int kExrBits = 16;

// The main extension of the file's format, or empty when the writer does not write it.
std::string formatOf(const std::string& path) {
  char format[64] = {};
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.find('.') == std::string::npos || name.back() == '.') return "";
  if (findImageFilter(path.c_str(), format, int(sizeof format)) < 0) return "";
  // The filter rows match an extension that begins an entry ("pn" finds "png"): the whole
  // extension must be one of the row's entries.
  const std::string ext = name.substr(name.rfind('.') + 1);
  for (int row = 0; row < kImageFilterCount; ++row) {
    std::string entries = imageFilterTable[row].extensions;
    entries += ';';
    for (size_t at = 0, next; (next = entries.find(';', at)) != std::string::npos; at = next + 1)
      if (strcasecmp(entries.substr(at, next - at).c_str(), ext.c_str()) == 0)
        return strcasecmp(format, kUnwritableFormat) == 0 ? "" : format;
  }
  return "";
}

bool keepsLinearValues(const std::string& format) { return format == "exr" || format == "hdr" || format == "tkimg"; }

float toSrgb(float v) {
  if (!(v > 0.0f)) return 0.0f;
  if (v >= 1.0f) return 1.0f;
  return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

std::string cannotWrite(const std::string& path, const std::string& why) {
  return "cannot write \"" + path + "\": " + why;
}

// The process-wide image description the writer reads, emptied again when the write is done.
class RawImageScope {
 public:
  RawImageScope(TUtils::DefaultImageWriter& writer, TUtils::TkRegionData& region,
                std::vector<TUtils::RegionChannelCallback*>& channels, int width, int height, ExrLayout layout)
      : writer_(writer), kind_(TUtils::exrMultichannelKind) {
    TUtils::exrMultichannelKind = exrKindOf(layout);
    const int tile = layout == ExrLayout::kTiled ? kExrTileSize : 0;
    writer.setTileInfo0(tile);
    writer.setTileInfo1(tile);
    writer.setTileInfo2(0);
    writer.setHeaderFlags(kExrBits);
    writer.setWidth(width);
    writer.setHeight(height);
    writer.setPixelAspect(1.0f);
    const int noRegion[5] = {-1, 0, 0, 0, 0};
    writer.setRegion(noRegion);
    writer.setChannelList(int(channels.size()), channels.data());
    const CameraInfo camera{};
    writer.setCameraInfo(&camera);
    writer.setRegionData(&region);
  }
  ~RawImageScope() {
    writer_.setChannelList(0, nullptr);
    writer_.setRegionData(nullptr);
    writer_.setTileInfo0(0);
    writer_.setTileInfo1(0);
    TUtils::exrMultichannelKind = kind_;
  }

 private:
  TUtils::DefaultImageWriter& writer_;
  int kind_;
};

// The render channels of the image as region channels, after colour and alpha.
struct ImageChannels {
  std::vector<std::unique_ptr<ExrRegionChannelCallback>> callbacks;

  void addTo(TUtils::TkRegionData& region, std::vector<TUtils::RegionChannelCallback*>& list, const RgbaImage& image) {
    for (const BitmapRenderChannel& c : image.channels) {
      if (c.width != image.width || c.height != image.height || c.values.empty()) continue;
      callbacks.push_back(std::make_unique<ExrRegionChannelCallback>(c.kind, c.channelId, c.name.c_str()));
      region.addChannel(callbacks.back().get());
      list.push_back(callbacks.back().get());
    }
  }
};

// The image's render channel values into the region channels from index 2 on (integers as
// integers).
bool fillChannels(TUtils::TkRegionData& region, const RgbaImage& image) {
  int index = 2;
  for (const BitmapRenderChannel& c : image.channels) {
    if (c.width != image.width || c.height != image.height || c.values.empty()) continue;
    TUtils::RegionChannel* ch = region.getChannel(index++);
    if (!ch || !ch->buffer || ch->buffer->elementSize() < c.components * 4) return false;
    for (int i = 0; i < image.width * image.height; ++i) {
      void* e = ch->buffer->getElement(i);
      const float* v = &c.values[size_t(i) * size_t(c.components)];
      if (c.kind == TUtils::kChannelInt) {
        const int32_t id = int32_t(v[0]);
        std::memcpy(e, &id, sizeof id);
      } else {
        std::memcpy(e, v, size_t(c.components) * sizeof(float));
      }
    }
  }
  return true;
}

// The image as region data: colour (sRGB-encoded for 8-bit formats) and alpha.
bool fillRegion(TUtils::TkRegionData& region, const RgbaImage& image, bool linear) {
  const int rect[4] = {0, 0, image.width, image.height};
  region.setRegion(rect);
  if (!region.initBuffers()) return false;
  TUtils::RegionChannel* color = region.getChannel(0);
  TUtils::RegionChannel* alpha = region.getChannel(1);
  if (!color || !color->buffer || !alpha || !alpha->buffer) return false;
  for (int i = 0; i < image.width * image.height; ++i) {
    const float* s = &image.pixels[size_t(i) * 4];
    float* c = static_cast<float*>(color->buffer->getElement(i));
    float* a = static_cast<float*>(alpha->buffer->getElement(i));
    for (int k = 0; k < 3; ++k) c[k] = linear ? s[k] : toSrgb(s[k]);
    a[0] = a[1] = a[2] = s[3];
  }
  return true;
}

// A new empty file beside the target whose name ends in the target's extension, so that the
// writer picks the format from it.
std::string makeScratchFile(const std::string& target, int* err) {
  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
  const std::string ext = target.substr(target.rfind('.'));
  std::string name = folder + "/.tkjxhost-XXXXXX" + ext;
  const int fd = mkstemps(name.data(), int(ext.size()));
  if (fd < 0) {
    *err = errno;
    return "";
  }
  close(fd);
  return name;
}

// Copies the scratch file's bytes into the replacement's stream.
int copyInto(const std::string& from, FILE* to) {
  FILE* in = std::fopen(from.c_str(), "rb");
  if (!in) return errno;
  char buffer[1 << 16];
  int err = 0;
  for (size_t n; !err && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
    if (std::fwrite(buffer, 1, n, to) != n) err = errno ? errno : EIO;
  if (!err && std::ferror(in)) err = EIO;
  std::fclose(in);
  return err;
}

}  // namespace

RgbaImage ReadBitmap(const Bitmap& bitmap) {
  RgbaImage image;
  const BitmapRenderChannels& planes = RenderChannelsOf(&bitmap);
  image.channels.resize(size_t(planes.Count()));
  for (int i = 0; i < planes.Count(); i++) planes.Get(i, &image.channels[size_t(i)]);
  image.width = bitmap.Width();
  image.height = bitmap.Height();
  image.pixels.assign(size_t(image.width) * size_t(image.height) * 4, 0.0f);
  std::vector<BMM_Color_fl> row(size_t(image.width));
  for (int y = 0; y < image.height; y++) {
    if (!bitmap.GetPixels(0, y, image.width, row.data())) continue;
    for (int x = 0; x < image.width; x++) {
      float* d = &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
      d[0] = row[size_t(x)].r;
      d[1] = row[size_t(x)].g;
      d[2] = row[size_t(x)].b;
      d[3] = row[size_t(x)].a;
    }
  }
  return image;
}

bool ParseExrLayout(const std::string& name, ExrLayout* out) {
  static const struct {
    const char* name;
    ExrLayout layout;
  } kLayouts[] = {{"single", ExrLayout::kSinglePart},
                  {"multipart", ExrLayout::kMultiPart},
                  {"tiled", ExrLayout::kTiled},
                  {"perchannel", ExrLayout::kPerChannel}};
  for (const auto& l : kLayouts)
    if (name == l.name) {
      if (out) *out = l.layout;
      return true;
    }
  return false;
}

void SetExrLayout(ExrLayout layout) { exrLayout = layout; }

bool IsImageFileName(const std::string& path) { return !formatOf(path).empty(); }

bool IsExrFileName(const std::string& path) { return keepsLinearValues(formatOf(path)); }

const char* ImageFileExtensions() { return ".png, .exr, .tkimg, .tif, .jpg, .bmp, .tga, .sgi, .hdr or .pic"; }

bool WriteImage(const std::string& path, const RgbaImage& image, std::string* error) {
  if (image.width <= 0 || image.height <= 0) {
    if (error) *error = "no image to write to \"" + path + "\"";
    return false;
  }
  const std::string format = formatOf(path);
  if (format.empty()) {
    if (error) *error = std::string("the image must be a ") + ImageFileExtensions() + " file: " + path;
    return false;
  }
  win32::ReplacementFile file;
  if (int err = file.open(path)) {
    if (error) *error = cannotWrite(path, std::strerror(err));
    return false;
  }
  int err = 0;
  const std::string scratch = makeScratchFile(file.target(), &err);
  if (scratch.empty()) {
    if (error) *error = cannotWrite(path, std::strerror(err));
    return false;
  }
  ExrRegionChannelCallback color(TUtils::kChannelColor, kColorId, "RGB");
  ExrRegionChannelCallback alpha(TUtils::kChannelColor, kAlphaId, "Alpha");
  std::vector<TUtils::RegionChannelCallback*> channels = {&color, &alpha};
  auto region = std::make_unique<TUtils::TkRegionData>();
  region->addChannel(&color);
  region->addChannel(&alpha);
  // The multichannel formats hold the render channels too; a per-channel .exr output puts
  // them into files of their own beside the image.
  const bool exr = format == "exr";
  const bool perChannel = exr && exrLayout == ExrLayout::kPerChannel;
  ImageChannels extra;
  if (exr || format == "tkimg") extra.addTo(*region, channels, image);
  std::string why;
  if (!fillRegion(*region, image, keepsLinearValues(format)) ||
      (!extra.callbacks.empty() && !fillChannels(*region, image))) {
    why = "the image does not fit in memory";
  } else {
    TUtils::DefaultImageWriter writer;
    RawImageScope scope(writer, *region, channels, image.width, image.height, exrLayout);
    // One file: alpha goes with the colour, and an .exr holds both channels.
    int flags = TUtils::kWriteSkipAlpha | TUtils::kWriteMultichannelExr;
    TUtils::ErrorCode result;
    if (perChannel) {
      // The image itself is the colour channel's file, written beside the target first.
      TUtils::TkRegionData colorOnly;
      std::vector<TUtils::RegionChannelCallback*> two = {&color, &alpha};
      colorOnly.addChannel(&color);
      colorOnly.addChannel(&alpha);
      if (!fillRegion(colorOnly, image, true)) {
        why = "the image does not fit in memory";
      } else {
        RawImageScope colorScope(writer, colorOnly, two, image.width, image.height, ExrLayout::kSinglePart);
        writer.writeImage(result, scratch.c_str(), -1, &colorOnly, flags, 0);
      }
      // Every other channel by the target's name with the channel's after it.
      if (!result.error() && why.empty() && region->channelCount() > 2) {
        flags = TUtils::kWriteSkipAlpha | TUtils::kWriteSkipColor;
        TUtils::ErrorCode channelResult;
        writer.writeImage(channelResult, path.c_str(), -1, region.get(), flags, 0);
        if (channelResult.error()) result = channelResult;
      }
    } else {
      writer.writeImage(result, scratch.c_str(), -1, region.get(), flags, 0);
    }
    if (result.error() && why.empty()) why = result.getErrorString().ptr();
  }
  if (why.empty()) {
    err = copyInto(scratch, file.stream());
    if (err) why = std::strerror(err);
  }
  std::remove(scratch.c_str());
  if (why.empty() && (err = file.commit()) != 0) why = std::strerror(err);
  if (!why.empty()) {
    file.abandon();
    if (error) *error = cannotWrite(path, why);
    return false;
  }
  return true;
}

}  // namespace tkjxhost
