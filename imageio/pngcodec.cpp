// PNG reader and writers over libpng. The functions that set a recovery point keep no object
// with a destructor in their frame: the library's errors jump back past it.
#include "imageio/pngcodec.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/memstream.h"
#include "imageio/codecsupport.h"
#include "imageio/imagedetect.h"
#include "imageio/pixelbufferrows.h"
#include "output/pixelformats.h"

namespace {

using TUtils::ErrorCode;
using TUtils::makeImgError;

constexpr size_t kSignatureSize = 8;
// Deflate expands at most about 1032 times: a file cannot hold more raw image bytes than this
// many per byte of it.
constexpr int64_t kMaxInflation = 1100;
// The most libpng may allocate at once while reading (rows of the widest image take 8 MB):
// a chunk that claims more is an error, not an allocation that a few bytes of a file ask for.
constexpr png_alloc_size_t kMaxLibraryAllocation = 64u << 20;

png_voidp cappedMalloc(png_structp, png_alloc_size_t size) {
  return size <= kMaxLibraryAllocation ? std::malloc(size) : nullptr;
}
void libraryFree(png_structp, png_voidp p) { std::free(p); }

void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings stay inside the library.
void pngWarning(png_structp, png_const_charp) {}

void pngReadFromStream(png_structp png, png_bytep data, size_t length) {
  auto* stream = static_cast<PStream*>(png_get_io_ptr(png));
  uint32_t got = 0;
  if (length > UINT32_MAX || stream->read(data, uint32_t(length), &got) != 0 || got != length)
    png_error(png, "read past the end of the data");
}

// Where the PNG bytes come from; the signature has been read already.
struct PngInput {
  FILE* file;
  PStream* stream;
  uint64_t size;  // bytes of the whole file or buffer
};

void fillInfo(IMGINFO* info, png_structp png, png_infop pngInfo, int channels) {
  if (!info) return;
  const int depth = png_get_bit_depth(png, pngInfo);
  *info = IMGINFO();
  info->width = int(png_get_image_width(png, pngInfo));
  info->height = int(png_get_image_height(png, pngInfo));
  info->bitsPerPixel = depth * channels;
  info->numChannels = channels;
  info->bytesPerPixel = depth * channels / 8;
}

// Hands one decoded row of 16-bit samples to dest as floats (sample / 65535); rgba has room
// for four floats a pixel.
void emitWideRow(ImageSink* dest, int y, const png_byte* p, int width, int channels, float* rgba) {
  constexpr float kScale = 1.0f / 65535.0f;
  float* out = rgba;
  for (int x = 0; x < width; ++x, p += 2 * channels, out += 4) {
    float s[4] = {0, 0, 0, 0};
    for (int c = 0; c < channels; ++c) s[c] = float(p[2 * c] << 8 | p[2 * c + 1]) * kScale;
    if (channels <= 2) {
      out[0] = out[1] = out[2] = s[0];
      out[3] = channels == 2 ? s[1] : 1.0f;
    } else {
      out[0] = s[0];
      out[1] = s[1];
      out[2] = s[2];
      out[3] = channels == 4 ? s[3] : 1.0f;
    }
  }
  dest->setPixelRowFloat(y, rgba, width);
}

// Reads the header, or the whole image into dest: 0 or an image error code. A library error
// is IMG_ERROR_FORMAT.
int decode(const PngInput& in, ImageSink* dest, IMGINFO* info, bool headerOnly) {
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning, nullptr,
                                             cappedMalloc, libraryFree);
  if (!png) return TUtils::IMG_ERROR_INTERNAL;
  png_infop pngInfo = png_create_info_struct(png);
  png_infop endInfo = headerOnly ? nullptr : png_create_info_struct(png);
  if (!pngInfo || (!headerOnly && !endInfo)) {
    png_destroy_read_struct(&png, pngInfo ? &pngInfo : nullptr, nullptr);
    return TUtils::IMG_ERROR_INTERNAL;
  }
  png_byte* volatile image = nullptr;
  void* volatile converted = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    std::free(image);
    std::free(converted);
    png_destroy_read_struct(&png, &pngInfo, endInfo ? &endInfo : nullptr);
    return TUtils::IMG_ERROR_FORMAT;
  }
  if (in.file)
    png_init_io(png, in.file);
  else
    png_set_read_fn(png, in.stream, pngReadFromStream);
  png_set_sig_bytes(png, int(kSignatureSize));
  png_set_user_limits(png, png_uint_32(kMaxImageSide), png_uint_32(kMaxImageSide));
  png_read_info(png, pngInfo);

  int code = 0;
  if (headerOnly) {
    const int channels = pngChannelCount(png_get_color_type(png, pngInfo));
    if (channels == 0)
      code = TUtils::IMG_ERROR_UNSUPPORTED;
    else
      fillInfo(info, png, pngInfo, channels);
    png_destroy_read_struct(&png, &pngInfo, nullptr);
    return code;
  }

  const int64_t width = png_get_image_width(png, pngInfo), height = png_get_image_height(png, pngInfo);
  const int64_t rawRowBytes = 1 + (width * png_get_bit_depth(png, pngInfo) * png_get_channels(png, pngInfo) + 7) / 8;
  if (width * height > kMaxImagePixels)
    code = TUtils::IMG_ERROR_MEMORY;
  else if (rawRowBytes * height > kMaxInflation * int64_t(in.size))
    code = TUtils::IMG_ERROR_FORMAT;  // more image data than the file can inflate to
  if (code) {
    png_destroy_read_struct(&png, &pngInfo, &endInfo);
    return code;
  }
  // What the image becomes: palettes RGB (RGBA with a transparency chunk), grey below 8 bits
  // 8 bits, transparency chunks an alpha channel.
  const int colourType = png_get_color_type(png, pngInfo);
  int channels = colourType == PNG_COLOR_TYPE_PALETTE ? 3 : pngChannelCount(colourType);
  if (png_get_valid(png, pngInfo, PNG_INFO_tRNS) && (channels == 1 || channels == 3)) ++channels;
  const int depth = png_get_bit_depth(png, pngInfo) == 16 ? 16 : 8;
  if (channels == 0) {
    png_destroy_read_struct(&png, &pngInfo, &endInfo);
    return TUtils::IMG_ERROR_UNSUPPORTED;
  }
  png_set_expand(png);
  png_set_packing(png);
  if (depth == 8) {
    // 8-bit rows come out of libpng as the packed pixels the destination takes: blue first,
    // grey copied to the three colours, alpha 255 where the image has none.
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, pngInfo);
  const size_t rowBytes = png_get_rowbytes(png, pngInfo);
  if (rowBytes != size_t(width) * (depth == 8 ? 4 : 2 * size_t(channels))) {
    png_destroy_read_struct(&png, &pngInfo, &endInfo);
    return TUtils::IMG_ERROR_UNSUPPORTED;
  }
  dest->allocate(int(width), int(height));
  if (!dest->isAllocated()) {
    png_destroy_read_struct(&png, &pngInfo, &endInfo);
    return TUtils::IMG_ERROR_MEMORY;
  }
  // Rows of packed pixels go straight into the destination's storage where it offers it. An
  // interlaced image is read whole, the passes filling in the same rows; otherwise one row at a
  // time.
  const bool whole = passes > 1;
  const size_t rowsHeld = whole ? size_t(height) : 1;
  image = static_cast<png_byte*>(rowsHeld <= SIZE_MAX / rowBytes ? std::malloc(rowBytes * rowsHeld) : nullptr);
  converted = depth == 16 ? std::malloc(size_t(width) * 4 * sizeof(float)) : nullptr;
  if (!image || (depth == 16 && !converted)) {
    std::free(image);
    std::free(converted);
    png_destroy_read_struct(&png, &pngInfo, &endInfo);
    return TUtils::IMG_ERROR_MEMORY;
  }
  auto storage = [&](int64_t y) {
    return depth == 8 && !whole ? reinterpret_cast<png_byte*>(dest->pixelRowStorage(int(y))) : nullptr;
  };
  auto deliver = [&](int64_t y, const png_byte* row) {
    if (depth == 16)
      emitWideRow(dest, int(y), row, int(width), channels, static_cast<float*>(converted));
    else
      dest->setPixelRow(int(y), reinterpret_cast<const uint32_t*>(row), int(width));
  };
  if (whole) {
    std::memset(image, 0, rowBytes * rowsHeld);
    for (int pass = 0; pass < passes; ++pass)
      for (int64_t y = 0; y < height; ++y) png_read_row(png, image + size_t(y) * rowBytes, nullptr);
    for (int64_t y = 0; y < height; ++y) deliver(y, image + size_t(y) * rowBytes);
  } else {
    for (int64_t y = 0; y < height; ++y) {
      png_byte* inPlace = storage(y);
      png_read_row(png, inPlace ? inPlace : image, nullptr);
      if (!inPlace) deliver(y, image);
    }
  }
  png_read_end(png, endInfo);
  fillInfo(info, png, pngInfo, channels);
  std::free(image);
  std::free(converted);
  png_destroy_read_struct(&png, &pngInfo, &endInfo);
  return 0;
}

bool hasSignature(const png_byte* bytes) { return png_sig_cmp(bytes, 0, kSignatureSize) == 0; }

void loadFromFile(ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info, const char* name) {
  UniqueFile f = openImageFile(result, fileName, "rb", name);
  if (!f) return;
  png_byte signature[kSignatureSize];
  if (std::fread(signature, 1, kSignatureSize, f.get()) != kSignatureSize || !hasSignature(signature)) {
    result = makeImgError(TUtils::IMG_ERROR_FORMAT);
    return;
  }
  int64_t size = streamFileSize(f.get());
  if (int code = decode(PngInput{f.get(), nullptr, uint64_t(size > 0 ? size : 0)}, dest, info, dest == nullptr))
    result = makeImgError(TUtils::ImgErrorCode(code));
}

void loadFromMemory(ErrorCode& result, const void* data, size_t size, ImageSink* dest, IMGINFO* info,
                    const char* name) {
  if (!checkMemoryInput(result, name, data, size, "PNG")) return;
  auto* bytes = static_cast<const png_byte*>(data);
  if (size < kSignatureSize || !hasSignature(bytes)) {
    result = makeImgError(TUtils::IMG_ERROR_FORMAT);
    return;
  }
  if (size - kSignatureSize > size_t(INT32_MAX)) {
    result = makeImgError(name, TUtils::IMG_ERROR_MEMORY, "PNG data of %zu bytes", size);
    return;
  }
  PBufStream stream;
  stream.setBuffer(const_cast<png_byte*>(bytes + kSignatureSize), int(size - kSignatureSize));
  stream.open();
  int code = decode(PngInput{nullptr, &stream, size}, dest, info, dest == nullptr);
  stream.close();
  if (code) result = makeImgError(TUtils::ImgErrorCode(code));
}

// Rows of samples for the writer, in the order and size the header announces.
class PngRowSource {
 public:
  virtual ~PngRowSource() = default;
  // False when the row cannot be had: the image ends there.
  virtual bool row(int y, png_byte* out) = 0;
};

struct PngLayout {
  int width, height, depth, colourType, compressionLevel;  // compression -1: the library's default
  size_t rowBytes;
};

// Writes the image: 0, IMG_ERROR_INTERNAL for a library error (the objects destroyed), or
// IMG_ERROR_WRITE when the source refused a row (the image is then ended there).
int encode(FILE* file, const PngLayout& layout, PngRowSource& source) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (!png) return TUtils::IMG_ERROR_INTERNAL;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return TUtils::IMG_ERROR_INTERNAL;
  }
  png_byte* volatile row = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    std::free(row);
    png_destroy_write_struct(&png, &info);
    return TUtils::IMG_ERROR_INTERNAL;
  }
  png_init_io(png, file);
  if (layout.compressionLevel >= 0) png_set_compression_level(png, layout.compressionLevel);
  png_set_IHDR(png, info, png_uint_32(layout.width), png_uint_32(layout.height), layout.depth, layout.colourType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_bgr(png);
  png_write_info(png, info);
  row = static_cast<png_byte*>(std::malloc(layout.rowBytes ? layout.rowBytes : 1));
  if (!row) png_error(png, "no memory for a row");
  int code = 0;
  for (int y = 0; y < layout.height; ++y) {
    if (!source.row(y, row)) {
      code = TUtils::IMG_ERROR_WRITE;
      break;
    }
    png_write_row(png, row);
  }
  if (!code) png_write_end(png, info);
  std::free(row);
  png_destroy_write_struct(&png, &info);
  return code;
}

void save(ErrorCode& result, const char* fileName, const PngLayout& layout, PngRowSource& source, const char* name) {
  UniqueFile f = openImageFile(result, fileName, "wb", name);
  if (!f) return;
  int code = encode(f.get(), layout, source);
  if (!closeWrittenFile(f) && !code) code = TUtils::IMG_ERROR_WRITE;
  if (code) result = makeImgError(TUtils::ImgErrorCode(code));
}

}  // namespace

int pngChannelCount(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 0;
  }
}

void LoadPNGHeader(ErrorCode& result, const char* fileName, IMGINFO* info) {
  result.clear();
  guardImageCall(result, "LoadPNGHeader", [&] { loadFromFile(result, fileName, nullptr, info, "LoadPNGHeader"); });
}

void LoadPNGFile(ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info) {
  result.clear();
  if (!dest) {
    result = makeImgError("LoadPNGFile", TUtils::IMG_ERROR_INTERNAL, "no image destination");
    return;
  }
  guardImageCall(result, "LoadPNGFile", [&] { loadFromFile(result, fileName, dest, info, "LoadPNGFile"); });
}

void LoadPNGArrayHeader(ErrorCode& result, const void* data, size_t size, IMGINFO* info) {
  result.clear();
  guardImageCall(result, "LoadPNGArrayHeader",
                 [&] { loadFromMemory(result, data, size, nullptr, info, "LoadPNGArrayHeader"); });
}

void LoadPNGArray(ErrorCode& result, const void* data, size_t size, ImageSink* dest, IMGINFO* info) {
  result.clear();
  if (!dest) {
    result = makeImgError("LoadPNGArray", TUtils::IMG_ERROR_INTERNAL, "no image destination");
    return;
  }
  guardImageCall(result, "LoadPNGArray", [&] { loadFromMemory(result, data, size, dest, info, "LoadPNGArray"); });
}

void SavePNGFile(ErrorCode& result, const char* fileName, const IMGINFO* info, const uint32_t* pixels) {
  result.clear();
  if (!checkSaveArguments(result, "SavePNGFile", info, pixels)) return;
  const int depth = info->numChannels > 0 ? info->bitsPerPixel / info->numChannels : 0;
  if (depth != 8) {
    result = makeImgError("SavePNGFile", TUtils::IMG_ERROR_UNSUPPORTED, "%d bits a channel", depth);
    return;
  }
  struct PackedRows : PngRowSource {
    const uint32_t* pixels;
    int width;
    bool row(int y, png_byte* out) override {
      std::memcpy(out, pixels + size_t(y) * size_t(width), size_t(width) * 4);
      return true;
    }
  } rows;
  rows.pixels = pixels;
  rows.width = info->width;
  const PngLayout layout{info->width, info->height, 8, PNG_COLOR_TYPE_RGB_ALPHA, -1, size_t(info->width) * 4};
  guardImageCall(result, "SavePNGFile", [&] { save(result, fileName, layout, rows, "SavePNGFile"); });
}

void SavePNGFile_pb(ErrorCode& result, const char* fileName, TUtils::PixelBufferInterface* pb, int colourChannel,
                    int alphaChannel, int flags) {
  result.clear();
  if (!checkPixelBuffer(result, "SavePNGFile_pb", pb)) return;
  guardImageCall(result, "SavePNGFile_pb", [&] {
    const int width = pb->getWidth(), height = pb->getHeight();
    const int depth = pngBitsPerChannel == 16 ? 16 : 8;
    const bool alpha = alphaChannel >= 0;
    const int channels = alpha ? 4 : 3;
    struct BufferRows : PngRowSource {
      PixelBufferRowReader* reader;
      int colourChannel, alphaChannel, format, rowBytes, samples;
      bool wide;
      bool row(int y, png_byte* out) override {
        if (!reader->readRow(colourChannel, alphaChannel, y, format, out, rowBytes)) return false;
        if (wide)
          for (int i = 0; i < samples; ++i) {
            png_byte lo = out[2 * i];
            out[2 * i] = out[2 * i + 1];
            out[2 * i + 1] = lo;
          }
        return true;
      }
    } rows;
    PixelBufferRowReader reader(pb, flags);
    rows.reader = &reader;
    rows.colourChannel = colourChannel;
    rows.alphaChannel = alphaChannel;
    rows.wide = depth == 16;
    rows.format = alpha ? (rows.wide ? TUtils::kPixelRGBA16 : TUtils::kPixelRGBA8)
                        : (rows.wide ? TUtils::kPixelRGB16 : TUtils::kPixelRGB8);
    rows.samples = width * channels;
    rows.rowBytes = width * channels * depth / 8;
    const PngLayout layout{width,
                           height,
                           depth,
                           alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                           pngCompressionLevel,
                           size_t(rows.rowBytes)};
    save(result, fileName, layout, rows, "SavePNGFile_pb");
  });
}
