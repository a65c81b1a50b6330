// The save dispatch: a writer table by the file filters' main extensions.
#include "imageio/imagesave.h"

#include <cstring>
#include <new>
#include <strings.h>

#include "imageio/bmpcodec.h"
#include "imageio/exrcodec.h"
#include "imageio/hdrcodec.h"
#include "imageio/imagedetect.h"
#include "imageio/jpegcodec.h"
#include "imageio/piccodec.h"
#include "imageio/pngcodec.h"
#include "imageio/sgicodec.h"
#include "imageio/tgacodec.h"
#include "imageio/tiffbgra8writer.h"
#include "imageio/tiffcodec.h"

namespace {

using TUtils::ErrorCode;
using TUtils::makeImgError;
using TUtils::PixelBufferInterface;

using SaveFloatFn = void (*)(ErrorCode& result, const char* fileName, const IMGINFO* info, const float* rgba);
using SaveBGRA8Fn = void (*)(ErrorCode& result, const char* fileName, const IMGINFO* info, const uint32_t* pixels);
using SavePbFn = void (*)(ErrorCode& result, const char* fileName, PixelBufferInterface* pb, int colourChannel,
                          int alphaChannel, int flags, float exrValue);

// Writers of float RGBA images that keep the floats, by the last four characters of the name.
struct FloatWriter {
  // Dot included and exactly four characters long, because SaveImageFile compares it with the last
  // four characters of the name.
  const char* suffix;
  SaveFloatFn save;  // null: not carried, IMG_ERROR_UNSUPPORTED
};
const FloatWriter kFloatWriters[] = {
    {".EXR",
     [](ErrorCode& r, const char* n, const IMGINFO* i, const float* p) {
       // A null info becomes a size of 0 by 0 instead of being dereferenced.
       const int size[2] = {i ? i->width : 0, i ? i->height : 0};
       writeRgbaEXR(r, n, size, p);
     }},
    {".HDR", [](ErrorCode& r, const char* n, const IMGINFO* i, const float* p) { SaveHDRFile(r, n, i, p, 4); }},
};

// Writers by a filter row's main extension; a null writer is one the library does not carry
// (IMG_ERROR_UNSUPPORTED), as is every extension the table does not list.
struct ImageWriter {
  // Must equal the first entry of a row in imageFilterTable, in lower case and without a dot:
  // findWriter compares with strcmp.
  const char* extension;
  // Null for hdr, so packed 8-bit pixels cannot be saved as Radiance; float images reach that
  // format through kFloatWriters.
  SaveBGRA8Fn saveBGRA8;
  SavePbFn savePb;
};

// Fits a writer without an exrValue parameter to SavePbFn by dropping that argument. The lambda
// captures nothing, which is what lets it convert to a plain function pointer. The exr row needs
// no wrapper, as its writer takes the value.
#define TK_PB_WRITER(fn) \
  [](ErrorCode& r, const char* n, PixelBufferInterface* pb, int c, int a, int f, float) { fn(r, n, pb, c, a, f); }

const ImageWriter kWriters[] = {
    {"png", SavePNGFile, TK_PB_WRITER(SavePNGFile_pb)},
    {"bmp", SaveBMPFile, TK_PB_WRITER(SaveBMPFile_pb)},
    {"tga", SaveTGAFile, TK_PB_WRITER(SaveTGAFile_pb)},
    {"hdr", nullptr, TK_PB_WRITER(SaveHDRFile_pb)},
    {"sgi", SaveSGIFile, TK_PB_WRITER(SaveSGIFile_pb)},
    {"jpg", SaveJPGFile, TK_PB_WRITER(SaveJPGFile_pb)},
    {"exr",
     [](ErrorCode& r, const char* n, const IMGINFO* i, const uint32_t* p) {
       const int size[2] = {i ? i->width : 0, i ? i->height : 0};
       writeRgba8EXR(r, n, size, reinterpret_cast<const uint8_t*>(p));
     },
     SaveEXRFile_pb},
    {"pic", SavePICFile, TK_PB_WRITER(SavePICFile_pb)},
    {"tif", SaveTIFFile, TK_PB_WRITER(SaveTIFFile_pb)},
};

#undef TK_PB_WRITER

// Null for a filter row that has no writer, such as psd or tkimg; callers turn that into
// IMG_ERROR_UNSUPPORTED.
const ImageWriter* findWriter(const char* extension) {
  for (const ImageWriter& w : kWriters)
    if (std::strcmp(w.extension, extension) == 0) return &w;
  return nullptr;
}

void unsupported(ErrorCode& result, const char* name, const char* extension) {
  result = makeImgError(name, TUtils::IMG_ERROR_UNSUPPORTED, "no writer for \"%s\" files", extension);
}

uint32_t toByte(float v) {
  float s = v * 255.0f;
  if (!(s > 0.0f)) return 0;  // NaN too
  return s >= 255.0f ? 255u : uint32_t(s);
}

}  // namespace

uint32_t* convertRGBAFloatToBGRA8(IMGINFO info, const float* rgba, IMGINFO* outInfo) {
  if (!rgba || info.width <= 0 || info.height <= 0) return nullptr;
  // Each side is widened before the multiplication, so the product is not computed in int, where
  // large sides would overflow.
  const size_t n = size_t(info.width) * size_t(info.height);
  uint32_t* out = new (std::nothrow) uint32_t[n]();
  if (!out) return nullptr;
  for (size_t i = 0; i < n; ++i) {
    const float* p = rgba + 4 * i;
    // Input order is red, green, blue, alpha; the packed word has blue lowest. Opaque pure red (1,
    // 0, 0, 1) becomes 0xFFFF0000.
    out[i] = toByte(p[2]) | toByte(p[1]) << 8 | toByte(p[0]) << 16 | toByte(p[3]) << 24;
  }
  if (outInfo) {
    *outInfo = info;
    outInfo->bitsPerPixel = 32;
    outInfo->numChannels = 4;
    outInfo->bytesPerPixel = 4;
  }
  return out;
}

void SaveImageFile(ErrorCode& result, const char* fileName, const IMGINFO* info, const float* rgba) {
  result.clear();
  const size_t length = fileName ? std::strlen(fileName) : 0;
  // Shorter names skip the suffix test, since fileName + length - 4 would point before the string.
  if (length >= 4) {
    for (const FloatWriter& w : kFloatWriters) {
      if (strcasecmp(fileName + length - 4, w.suffix) != 0) continue;
      if (w.save)
        w.save(result, fileName, info, rgba);
      else
        unsupported(result, "SaveImageFile", w.suffix + 1);
      return;
    }
  }
  IMGINFO bytesInfo;
  // A null info, null pixels, a side of zero or less and a failed allocation all arrive here as
  // null, and all are reported as IMG_ERROR_MEMORY.
  uint32_t* pixels = info ? convertRGBAFloatToBGRA8(*info, rgba, &bytesInfo) : nullptr;
  if (!pixels) {
    result = makeImgError(TUtils::IMG_ERROR_MEMORY);
    return;
  }
  // The format is looked up again from the name, now among the 8-bit writers. bytesInfo goes along
  // instead of info, because it describes the converted pixels.
  SaveBGRA8ImageFile(result, fileName, &bytesInfo, pixels);
  delete[] pixels;
}

void SaveBGRA8ImageFile(ErrorCode& result, const char* fileName, const IMGINFO* info, const uint32_t* pixels) {
  result.clear();
  char extension[20] = "";
  if (findImageFilter(fileName, extension, sizeof extension) < 0) {
    unsupported(result, "SaveBGRA8ImageFile", "");
    return;
  }
  const ImageWriter* writer = findWriter(extension);
  // Two cases are refused alike: an extension without an entry, and an entry such as hdr that has
  // no 8-bit writer.
  if (!writer || !writer->saveBGRA8) {
    unsupported(result, "SaveBGRA8ImageFile", extension);
    return;
  }
  writer->saveBGRA8(result, fileName, info, pixels);
}

void SaveImageFile_pb(ErrorCode& result, const char* fileName, PixelBufferInterface* pb, int colourChannel,
                      int alphaChannel, int filterIndex, int flags, float exrValue) {
  result.clear();
  int row = filterIndex;
  if (filterIndex == -1) {
    row = findImageFilter(fileName);
  } else if (unsigned(filterIndex) >= unsigned(kImageFilterCount)) {
    row = -1;
  }
  if (row < 0) {
    unsupported(result, "SaveImageFile_pb", "");
    return;
  }
  char extension[20];
  const char* entry = imageFilterTable[row].extensions;
  // Takes the main extension, the part before the first ';': "sgi;rgb;rgba" gives n = 3 and "sgi".
  // With an explicit filterIndex the name's own extension plays no part, so row 1 writes a bitmap
  // even to a name ending in ".png".
  size_t n = std::strcspn(entry, ";");
  // A table entry can hold up to 63 characters, more than this buffer.
  if (n > sizeof extension - 1) n = sizeof extension - 1;
  std::memcpy(extension, entry, n);
  extension[n] = 0;
  const ImageWriter* writer = findWriter(extension);
  if (!writer || !writer->savePb) {
    unsupported(result, "SaveImageFile_pb", extension);
    return;
  }
  writer->savePb(result, fileName, pb, colourChannel, alphaChannel, flags, exrValue);
}

void SaveImageFile_pb(ErrorCode& result, const char* fileName, PixelBufferInterface* pb, int colourChannel,
                      int alphaChannel, int filterIndex) {
  SaveImageFile_pb(result, fileName, pb, colourChannel, alphaChannel, filterIndex, 0, 1.0f);
}
