// Reading OpenEXR files: header description, whole images in bands, packed 8-bit pixels,
// one mip level, and the header of a mip-mapped texture.
#include <ImfChannelList.h>
#include <ImfFloatAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfRgba.h>
#include <ImfThreading.h>
#include <ImfTileDescriptionAttribute.h>
#include <ImfVecAttribute.h>

#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "imageio/codecsupport.h"
#include "imageio/exrcodec.h"
#include "imageio/exrfiles.h"
#include "imageio/exrthreadpool.h"
#include "imageio/mipmaptileloaderparams.h"

namespace {

using TUtils::CharString;
using TUtils::ErrorCode;
using TUtils::makeImgError;

// Runs body under the library's guard, an OpenEXR (standard) exception becoming code with
// "OpenEXR error: <text>" under name.
template <class Body>
void guardEXRCall(ErrorCode& result, const char* name, int code, Body&& body) {
  // Only standard exceptions become the "OpenEXR error" record here. Anything else thrown by body
  // leaves the lambda and is left to guardImageCall.
  guardImageCall(result, name, [&] {
    try {
      body();
    } catch (const std::exception& e) {
      // The text may be null, and a null pointer must not reach the %s conversion.
      const char* text = e.what();
      result = makeImgError(name, code, "OpenEXR error: %s", text ? text : "NULL");
    }
  });
}

// Both corners belong to the window, hence the + 1: x from 0 to 1919 is 1920 pixels. Widening to
// 64 bits before subtracting keeps extreme corners from overflowing, and an inverted window comes
// out as zero or negative.
int64_t windowWidth(const Imath::Box2i& w) { return int64_t(w.max.x) - w.min.x + 1; }
int64_t windowHeight(const Imath::Box2i& w) { return int64_t(w.max.y) - w.min.y + 1; }

// Reads the data window of an open file into dest as float RGBA, band by band.
void loadEXRPixels(ErrorCode& result, const char* name, Imf::InputFile& file, ImageSink* dest, IMGINFO* info,
                   int64_t bandBytes) {
  // Filled even when the caller passes no info, because numChannels and greyName decide the band
  // layout below.
  IMGINFO local;
  CharString greyName;
  readEXRHeaderInfo(file.header(), &local, greyName);
  // Copied before the size check, so the caller still gets the description of an image that is
  // then refused.
  if (info) *info = local;
  const Imath::Box2i& dw = file.header().dataWindow();
  const int64_t w64 = windowWidth(dw), h64 = windowHeight(dw);
  // The check runs on the 64-bit sizes; only after it may they be narrowed to int.
  if (!checkImageSize(result, name, w64, h64)) return;
  const int width = int(w64), height = int(h64);
  if (!allocateSink(result, name, dest, width, height)) return;

  // readEXRHeaderInfo reports 1 or 2 channels for grey and 3 or 4 for colour, so this test matches
  // exactly the cases in which it set greyName.
  const bool grey = local.numChannels < 3;
  // A grey band interleaves grey and alpha, a colour band R, G, B and A.
  const int pixelFloats = grey ? 2 : 4;
  const size_t pixelBytes = size_t(pixelFloats) * sizeof(float);
  const int64_t lineBytes = int64_t(width) * int64_t(pixelBytes);
  // For 1920 colour pixels a line takes 1920 x 16 = 30720 bytes, so a band of 1048576 bytes holds
  // 34 lines.
  const int linesPerBand = exrLinesPerBand(lineBytes, height, bandBytes);
  std::unique_ptr<float[]> band = allocBuffer<float>(int64_t(width) * linesPerBand * pixelFloats);
  // Grey pixels are widened to RGBA in this row before they go to the sink; colour lines go there
  // straight from the band.
  std::unique_ptr<float[]> row = grey ? allocBuffer<float>(int64_t(width) * 4) : nullptr;
  if (!band || (grey && !row)) {
    result = makeImgError(name, TUtils::IMG_ERROR_MEMORY, "no memory for %d lines of %d pixels", linesPerBand, width);
    return;
  }
  // The "A" slice is inserted whether or not the file has the channel. OpenEXR writes the fill
  // value for a missing one, so an image without alpha becomes opaque.
  const bool hasAlpha = file.header().channels().findChannel("A") != nullptr;
  const double alphaFill = hasAlpha ? 0.0 : 1.0;

  // With 1080 lines and 34 per band, 31 bands are full and the last has 26 lines.
  for (int first = 0; first < height; first += linesPerBand) {
    const int lines = std::min(linesPerBand, height - first);
    // File lines count from the data window's top, which may be negative or above zero, while sink
    // rows count from 0.
    const int fileLine = dw.min.y + first;
    // Pixel (min x, fileLine) lands at the band's first element.
    const Imath::V2i origin(dw.min.x, fileLine);
    Imf::FrameBuffer fb;
    // The offset counts floats within a pixel, not bytes. Asking for FLOAT makes OpenEXR convert
    // half channels while reading. The slices hold this band's origin, so they are rebuilt for
    // each band.
    auto slice = [&](int offset, double fill) {
      return Imf::Slice::Make(Imf::FLOAT, band.get() + offset, origin, width, lines, pixelBytes, size_t(lineBytes), 1,
                              1, fill);
    };
    if (grey) {
      fb.insert(greyName.ptr(), slice(0, 0.0));
      fb.insert("A", slice(1, alphaFill));
    } else {
      fb.insert("R", slice(0, 0.0));
      fb.insert("G", slice(1, 0.0));
      fb.insert("B", slice(2, 0.0));
      fb.insert("A", slice(3, alphaFill));
    }
    file.setFrameBuffer(fb);
    // Both line numbers are inclusive, hence the - 1.
    file.readPixels(fileLine, fileLine + lines - 1);
    for (int j = 0; j < lines; ++j) {
      const float* src = band.get() + size_t(j) * size_t(width) * size_t(pixelFloats);
      if (grey) {
        for (int x = 0; x < width; ++x) {
          float* p = row.get() + 4 * size_t(x);
          p[0] = p[1] = p[2] = src[2 * x];
          p[3] = src[2 * x + 1];
        }
        dest->setPixelRowFloat(first + j, row.get(), width);
      } else {
        dest->setPixelRowFloat(first + j, src, width);
      }
    }
  }
}

// The RGBA pixels of a window, allocated after its size passed the library's limits (pixels
// is null after a refusal was reported), and the frame-buffer base that puts the window's
// corner at the first pixel.
struct RgbaWindow {
  // A refused size or a failed allocation leaves pixels null and the reason in result, so callers
  // test pixels and simply return.
  RgbaWindow(ErrorCode& result, const char* name, const Imath::Box2i& w) : window(w) {
    const int64_t w64 = windowWidth(w), h64 = windowHeight(w);
    if (!checkImageSize(result, name, w64, h64)) return;
    width = int(w64), height = int(h64);
    pixels = allocBuffer<Imf::Rgba>(w64 * h64);
    if (!pixels) result = makeImgError(name, TUtils::IMG_ERROR_MEMORY, "no memory for %d x %d pixels", width, height);
  }
  Imf::Rgba* base() const {
    // OpenEXR addresses pixel (x, y) as base + x + y * width. For a corner at (10, 20) and width
    // 100 the base lies 10 + 2000 = 2010 pixels before the buffer, so the corner falls on element
    // 0. The sum is done on integers because that address is outside the allocation; only pixels
    // inside the window may be reached through it.
    const intptr_t shift = (intptr_t(window.min.x) + intptr_t(window.min.y) * width) * intptr_t(sizeof(Imf::Rgba));
    return reinterpret_cast<Imf::Rgba*>(reinterpret_cast<intptr_t>(pixels.get()) - shift);
  }

  Imath::Box2i window;
  int width = 0, height = 0;
  std::unique_ptr<Imf::Rgba[]> pixels;
};

// One 8-bit component of a float: v x 256, clamped to 0..255, rounded down.
uint32_t toByte(float v) {
  // 0.5 gives 128, while 0.999 gives 255.7 and so 255, as does 1.0. Large values and infinity are
  // caught by the upper test before the cast, which could not represent them.
  const float s = v * 256.0f;
  if (!(s > 0.0f)) return 0;  // NaN too
  return s >= 255.0f ? 255u : uint32_t(std::floor(s));
}

}  // namespace

// The result is at least 1 for a positive height, so a line longer than the band still gets read
// and the caller's loop advances. Capping at height while still in 64 bits keeps the final cast in
// range.
int exrLinesPerBand(int64_t bytesPerLine, int height, int64_t bandBytes) {
  int64_t lines = bytesPerLine > 0 ? bandBytes / bytesPerLine : height;
  if (lines < 1) lines = 1;
  if (lines > height) lines = height;
  return int(lines);
}

// Classifies the image by its exact channel names and fills info. greyName is written only for a
// grey image and only when info is given; otherwise it keeps the caller's value.
void readEXRHeaderInfo(const Imf::Header& header, IMGINFO* info, CharString& greyName) {
  ensureEXRThreadPool();
  int colourCount = 0;
  bool colour = false, alpha = false, grey = false;
  Imf::PixelType colourType = Imf::HALF, greyType = Imf::HALF;
  CharString kept("");
  // OpenEXR lists channels in name order, so colourType and kept end up from the last colour
  // channel met, R when it is present. Layer names such as "diffuse.R" match none of the tests.
  for (Imf::ChannelList::ConstIterator it = header.channels().begin(); it != header.channels().end(); ++it) {
    const char* n = it.name();
    if (std::strcmp(n, "R") == 0 || std::strcmp(n, "G") == 0 || std::strcmp(n, "B") == 0) {
      ++colourCount;
      colour = true;
      colourType = it.channel().type;
      kept = CharString(n);
    } else if (std::strcmp(n, "A") == 0) {
      alpha = true;
    } else if (std::strcmp(n, "Y") == 0) {
      grey = true;
      greyType = it.channel().type;
      kept = CharString(n);
    }
  }
  // A single colour channel without Y counts as grey: a file with only "G" yields one channel and
  // the grey name "G".
  if (colourCount == 1 && !grey) {
    grey = true;
    greyType = colourType;
    colour = false;
  }
  // Colour wins over Y, so a file with R, G, B and Y is described as colour and its Y is not read.
  if (colour) grey = false;
  // UINT channels count as 32 bits, like FLOAT. When no known channel was found the initial values
  // stand: three channels of 16 bits.
  const bool half = (grey ? greyType : colourType) == Imf::HALF;
  const int channels = (grey ? 1 : 3) + (alpha ? 1 : 0);
  if (!info) return;
  const Imath::Box2i& dw = header.dataWindow();
  const Imath::Box2i& disp = header.displayWindow();
  info->width = int32_t(windowWidth(dw));
  info->height = int32_t(windowHeight(dw));
  info->numChannels = channels;
  // Halves in R, G, B and A give 16 x 4 = 64; a lone float Y gives 32.
  info->bitsPerPixel = (half ? 16 : 32) * channels;
  // The first window of the record holds the data window, the second the display window.
  info->displayWindow.set(dw.min.x, dw.min.y, info->width, info->height);
  info->dataWindow.set(disp.min.x, disp.min.y, int32_t(windowWidth(disp)), int32_t(windowHeight(disp)));
  if (grey) greyName = kept;
}

void LoadEXRHeader(ErrorCode& result, const char* fileName, IMGINFO* info) {
  result.clear();
  // Reset first, so a file that cannot be opened leaves a default record and not the values of an
  // earlier call.
  if (info) *info = IMGINFO();
  guardEXRCall(result, "LoadEXRHeader", TUtils::IMG_ERROR_READ, [&] {
    ensureEXRThreadPool();
    EXRInputFile file(fileName, Imf::globalThreadCount());
    CharString greyName;
    readEXRHeaderInfo(file.header(), info, greyName);
  });
}

void LoadEXRFile(ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info) {
  loadEXRFileInBands(result, fileName, dest, info, kEXRBandBytes);
}

// bandBytes trades memory for the number of reads and does not change which pixels reach dest.
// info is written only once the file is open and its header read.
void loadEXRFileInBands(ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info, int64_t bandBytes) {
  result.clear();
  guardEXRCall(result, "LoadEXRFile", TUtils::IMG_ERROR_READ, [&] {
    ensureEXRThreadPool();
    EXRInputFile file(fileName, Imf::globalThreadCount());
    loadEXRPixels(result, "LoadEXRFile", file, dest, info, bandBytes);
  });
}

// pixels must have room for width x height values of the data window, so the caller needs the size
// beforehand, for example from LoadEXRHeader.
void LoadEXRFile(ErrorCode& result, const char* fileName, uint32_t* pixels, IMGINFO* info) {
  result.clear();
  if (info) *info = IMGINFO();
  guardEXRCall(result, "LoadEXRFile", TUtils::IMG_ERROR_READ, [&] {
    ensureEXRThreadPool();
    EXRRgbaInputFile file(fileName, Imf::globalThreadCount());
    IMGINFO local;
    CharString greyName;
    // Done before pixels is tested, so info is filled even when the call then fails for want of a
    // buffer.
    readEXRHeaderInfo(file.header(), info ? info : &local, greyName);
    const Imath::Box2i& dw = file.dataWindow();
    if (!pixels) {
      result = makeImgError("LoadEXRFile", TUtils::IMG_ERROR_INTERNAL, "no pixel buffer");
      return;
    }
    RgbaWindow window(result, "LoadEXRFile", dw);
    if (!window.pixels) return;
    // Strides are in pixels here, not bytes: neighbours are 1 apart and lines one window width
    // apart.
    file.setFrameBuffer(window.base(), 1, size_t(window.width));
    file.readPixels(dw.min.y, dw.max.y);
    const Imf::Rgba* rgba = window.pixels.get();
    const size_t n = size_t(window.width) * size_t(window.height);
    for (size_t i = 0; i < n; ++i) {
      const Imf::Rgba& p = rgba[i];
      // Blue is the lowest byte and alpha the highest: opaque red becomes 0xFFFF0000.
      pixels[i] = toByte(p.b) | toByte(p.g) << 8 | toByte(p.r) << 16 | toByte(p.a) << 24;
    }
  });
}

void LoadEXRLevel(ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info, int level) {
  result.clear();
  guardEXRCall(result, "LoadEXRLevel", TUtils::IMG_ERROR_READ, [&] {
    ensureEXRThreadPool();
    EXRTiledRgbaInputFile file(fileName, Imf::globalThreadCount());
    if (info) *info = IMGINFO();
    // Tile coordinates are absolute, so the level's corner is where its data window starts.
    RgbaWindow window(result, "LoadEXRLevel", file.dataWindowForLevel(level));
    if (!window.pixels) return;
    const int width = window.width, height = window.height;
    const Imf::Rgba* rgba = window.pixels.get();
    file.setFrameBuffer(window.base(), 1, size_t(width));
    // Tile ranges are inclusive, so the last index is the count less one. The one level number
    // serves both directions.
    file.readTiles(0, file.numXTiles(level) - 1, 0, file.numYTiles(level) - 1, level);
    // Describes the RGBA image delivered, not the channels stored in the file.
    if (info) {
      info->width = width;
      info->height = height;
      info->bitsPerPixel = 32;
      info->numChannels = 4;
    }
    // The sink is allocated only after the tiles were read, so a failed read leaves dest
    // untouched.
    if (!allocateSink(result, "LoadEXRLevel", dest, width, height)) return;
    std::vector<float> row(size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
      const Imf::Rgba* src = rgba + size_t(y) * size_t(width);
      for (int x = 0; x < width; ++x) {
        float* p = &row[4 * size_t(x)];
        p[0] = src[x].r, p[1] = src[x].g, p[2] = src[x].b, p[3] = src[x].a;
      }
      dest->setPixelRowFloat(y, row.data(), width);
    }
  });
}

// Works in two passes: the first reads the header and texture attributes, the second reopens a
// mip-mapped file as tiled to get the size of each level.
void LoadEXRHeaderEx(ErrorCode& result, const char* fileName, MipMapTileLoaderParams* params) {
  result.clear();
  if (!params) {
    result = makeImgError("LoadEXRHeaderEx", TUtils::IMG_ERROR_INTERNAL, "no texture record");
    return;
  }
  guardEXRCall(result, "LoadEXRHeaderEx", TUtils::IMG_ERROR_READ, [&] {
    ensureEXRThreadPool();
    EXRInputFile file(fileName, Imf::globalThreadCount());
    const Imf::Header& header = file.header();
    CharString greyName;
    readEXRHeaderInfo(header, params, greyName);
    params->greyChannelName = greyName;
    // Cleared so that a reused record does not keep an earlier file's flag. Tiled files with one
    // level or with ripmaps also stay at 0, and their tile fields are not written.
    params->mipMapped = 0;
    if (header.hasTileDescription() && header.tileDescription().mode == Imf::MIPMAP_LEVELS) {
      const Imf::TileDescription& td = header.tileDescription();
      params->tileWidth = int(td.xSize);
      params->tileHeight = int(td.ySize);
      params->roundUp = td.roundingMode == Imf::ROUND_UP ? 1 : 0;
      params->mipMapped = 1;
    }
    // The scalar attributes are read before the vector ones, so a vector wins when a file has
    // both. With neither, the colours keep the values the caller put there.
    if (const auto* a = header.findTypedAttribute<Imf::FloatAttribute>("minValue"))
      for (float& c : params->minColor) c = a->value();
    if (const auto* a = header.findTypedAttribute<Imf::FloatAttribute>("maxValue"))
      for (float& c : params->maxColor) c = a->value();
    if (const auto* a = header.findTypedAttribute<Imf::V3fAttribute>("minValueVec")) {
      const Imath::V3f& v = a->value();
      params->minColor[0] = v.x, params->minColor[1] = v.y, params->minColor[2] = v.z;
      // The fourth entry is the smallest component, so (0.2, 0.1, 0.4) stores 0.1; the maximum
      // below takes the largest in the same way.
      params->minColor[3] = min3(v.x, v.y, v.z);
    }
    if (const auto* a = header.findTypedAttribute<Imf::V3fAttribute>("maxValueVec")) {
      const Imath::V3f& v = a->value();
      params->maxColor[0] = v.x, params->maxColor[1] = v.y, params->maxColor[2] = v.z;
      params->maxColor[3] = max3(v.x, v.y, v.z);
    }
  });
  // Stops here for files without mip levels, because OpenEXR's tiled reader throws on a file that
  // is not tiled.
  if (result.error() || !params->mipMapped) return;
  guardEXRCall(result, "LoadEXRHeaderEx", TUtils::IMG_ERROR_READ, [&] {
    EXRTiledInputFile file(fileName, Imf::globalThreadCount());
    // The level count is set first, since the loop runs to numLevels() and fills the records
    // getLevel returns.
    params->setNumLevels(file.numLevels());
    for (int i = 0; i < params->numLevels(); ++i) {
      MipMapLevel* l = params->getLevel(i);
      l->tilesX = file.numXTiles(i);
      l->tilesY = file.numYTiles(i);
      l->width = file.levelWidth(i);
      l->height = file.levelHeight(i);
    }
  });
}
