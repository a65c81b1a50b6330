// JPEG reader and writers over libjpeg-turbo. The functions that set a recovery point keep
// no object with a destructor in their frame: the library's errors jump back past it.
#include "imageio/jpegcodec.h"

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "imageio/codecsupport.h"
#include "imageio/imagedetect.h"
#include "imageio/pixelbufferrows.h"
#include "output/pixelformats.h"

static_assert(std::endian::native == std::endian::little, "packed pixels are read and written as bytes, blue first");

namespace {

using TUtils::ErrorCode;
using TUtils::makeImgError;

constexpr int kSaveQuality = 85;
constexpr int kMaxJpegSide = 65500;
// Memory the decompressor may take for its own buffers (a progressive image keeps every
// coefficient); more fails with a library error instead of exhausting the machine.
constexpr long kMaxDecoderMemory = 512L << 20;
// A Huffman-coded image spends at least one bit on every 8 x 8 block of its first
// component, so a file can hold at most this many pixels per byte.
constexpr int64_t kMaxPixelsPerByte = 8 * 64;

// The library's standard error manager, with a recovery point to jump back to.
struct JpegErrorManager {
  jpeg_error_mgr pub;
  jmp_buf recovery;
  bool destroyOnError;  // the reader's manager destroys its object before jumping
};

void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  if (err->destroyOnError) jpeg_destroy(cinfo);
  std::longjmp(err->recovery, 1);
}

// Warnings and traces stay inside the library.
void jpegQuiet(j_common_ptr) {}

void initErrorManager(JpegErrorManager& err, bool destroyOnError) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = jpegErrorExit;
  err.pub.output_message = jpegQuiet;
  err.pub.addon_message_table = nullptr;
  err.pub.first_addon_message = err.pub.last_addon_message = 0;
  err.destroyOnError = destroyOnError;
}

// The whole buffer as the only input.
void sourceInit(j_decompress_ptr) {}
void sourceTerm(j_decompress_ptr) {}
boolean sourceFill(j_decompress_ptr cinfo) {
  ERREXIT(cinfo, JERR_INPUT_EMPTY);
  return FALSE;
}
void sourceSkip(j_decompress_ptr cinfo, long n) {
  jpeg_source_mgr* src = cinfo->src;
  if (n <= 0) return;
  // Past the end: the next read finds nothing and fails.
  size_t skip = size_t(n) < src->bytes_in_buffer ? size_t(n) : src->bytes_in_buffer;
  src->next_input_byte += skip;
  src->bytes_in_buffer -= skip;
}

void attachMemorySource(j_decompress_ptr cinfo, const uint8_t* data, size_t size) {
  auto* src = static_cast<jpeg_source_mgr*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(jpeg_source_mgr)));
  src->init_source = sourceInit;
  src->fill_input_buffer = sourceFill;
  src->skip_input_data = sourceSkip;
  src->resync_to_restart = jpeg_resync_to_restart;
  src->term_source = sourceTerm;
  src->next_input_byte = data;
  src->bytes_in_buffer = size;
  cinfo->src = src;
}

// Where the compressed bytes come from.
struct JpegInput {
  FILE* file;
  const uint8_t* data;
  size_t size;  // bytes available (of the file, or at data)
};

void fillHeaderInfo(IMGINFO* info, int width, int height) {
  if (!info) return;
  *info = IMGINFO();
  info->width = width;
  info->height = height;
  info->bitsPerPixel = 128;
  info->numChannels = 4;
  info->bytesPerPixel = 16;
}

// Reads the header, or the whole image into dest: 0 or an image error code. A library error
// is IMG_ERROR_FORMAT.
int decompress(const JpegInput& in, ImageSink* dest, IMGINFO* info, bool headerOnly) {
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  initErrorManager(err, true);
  cinfo.err = &err.pub;
  if (setjmp(err.recovery)) return TUtils::IMG_ERROR_FORMAT;
  jpeg_create_decompress(&cinfo);
  if (in.file)
    jpeg_stdio_src(&cinfo, in.file);
  else
    attachMemorySource(&cinfo, in.data, in.size);
  jpeg_read_header(&cinfo, TRUE);
  if (headerOnly) {
    fillHeaderInfo(info, int(cinfo.image_width), int(cinfo.image_height));
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  const int64_t width = cinfo.image_width, height = cinfo.image_height;
  int refusal = 0;
  if (width <= 0 || height <= 0)
    refusal = TUtils::IMG_ERROR_FORMAT;
  else if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels)
    refusal = TUtils::IMG_ERROR_MEMORY;
  else if (!cinfo.arith_code && width * height > kMaxPixelsPerByte * int64_t(in.size) + 4096)
    refusal = TUtils::IMG_ERROR_FORMAT;  // more pixels than the file can code
  if (refusal) {
    jpeg_destroy_decompress(&cinfo);
    return refusal;
  }
  cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
  // The output's size and components are known before decompression starts: the destination
  // is asked for first, so that an image it cannot hold costs no decoding.
  jpeg_calc_output_dimensions(&cinfo);
  const int components = cinfo.output_components;
  if (components != 1 && components != 3 && components != 4) {
    jpeg_destroy_decompress(&cinfo);
    return TUtils::IMG_ERROR_FORMAT;
  }
  // Grey and colour images come out of libjpeg-turbo as packed pixels (blue first, alpha 255),
  // what the destination takes; four components are mapped here.
  const bool packedOutput = components != 4;
  if (packedOutput) {
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_calc_output_dimensions(&cinfo);
  }
  dest->allocate(int(cinfo.output_width), int(cinfo.output_height));
  if (!dest->isAllocated()) {
    jpeg_destroy_decompress(&cinfo);
    return TUtils::IMG_ERROR_MEMORY;
  }
  jpeg_start_decompress(&cinfo);
  auto* packed = static_cast<uint32_t*>((*cinfo.mem->alloc_large)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                                  cinfo.output_width * sizeof(uint32_t)));
  JSAMPARRAY samples = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                  cinfo.output_width * JDIMENSION(cinfo.output_components), 1);
  const int outWidth = int(cinfo.output_width);
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = int(cinfo.output_scanline);
    // Packed rows go straight into the destination's storage where it offers it.
    uint32_t* inPlace = packedOutput ? dest->pixelRowStorage(y) : nullptr;
    JSAMPROW row = inPlace        ? reinterpret_cast<JSAMPROW>(inPlace)
                   : packedOutput ? reinterpret_cast<JSAMPROW>(packed)
                                  : samples[0];
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (inPlace) continue;
    if (!packedOutput) {
      // The first three components as red, green and blue, the fourth as alpha.
      const JSAMPLE* p = row;
      for (int x = 0; x < outWidth; ++x, p += 4)
        packed[x] = uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16 | uint32_t(p[3]) << 24;
    }
    dest->setPixelRow(y, packed, outWidth);
  }
  jpeg_finish_decompress(&cinfo);
  if (info) {
    *info = IMGINFO();
    info->width = int(cinfo.image_width);
    info->height = int(cinfo.image_height);
    info->numChannels = components;
    info->bitsPerPixel = components * 8;
    info->bytesPerPixel = components * 4;
  }
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

// Rows for the compressor, in the colour space it is told of.
class JpegRowSource {
 public:
  virtual ~JpegRowSource() = default;
  // Row y; failed is set when it could not be had (what the row holds is written anyway).
  virtual const JSAMPLE* row(int y, bool& failed) = 0;
};

// Compresses width x height rows of the colour space into file at quality: 0, or
// IMG_ERROR_WRITE for a library error. failedRow is set when a row could not be had.
int compress(FILE* file, int width, int height, int quality, J_COLOR_SPACE space, int components, JpegRowSource& source,
             bool* failedRow) {
  jpeg_compress_struct cinfo;
  JpegErrorManager err;
  initErrorManager(err, false);
  cinfo.err = &err.pub;
  if (setjmp(err.recovery)) {
    jpeg_destroy_compress(&cinfo);
    return TUtils::IMG_ERROR_WRITE;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  for (int y = 0; y < height; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(source.row(y, *failedRow));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return 0;
}

// Opens, compresses and closes; the result gets the open, library or close error.
void saveRows(ErrorCode& result, const char* fileName, int width, int height, int quality, J_COLOR_SPACE space,
              int components, JpegRowSource& source, const char* name) {
  UniqueFile f = openImageFile(result, fileName, "wb", name);
  if (!f) return;
  bool failedRow = false;
  int code = compress(f.get(), width, height, quality, space, components, source, &failedRow);
  if (!closeWrittenFile(f) && !code) code = TUtils::IMG_ERROR_WRITE;
  if (!code && failedRow) code = TUtils::IMG_ERROR_WRITE;
  if (code) result = makeImgError(TUtils::ImgErrorCode(code));
}

}  // namespace

void LoadJPGHeader(ErrorCode& result, const char* fileName, IMGINFO* info) {
  result.clear();
  UniqueFile f = openImageFile(result, fileName, "rb", "LoadJPGHeader");
  if (!f) return;
  int64_t size = streamFileSize(f.get());
  if (int code = decompress(JpegInput{f.get(), nullptr, size_t(size > 0 ? size : 0)}, nullptr, info, true))
    result = makeImgError(TUtils::ImgErrorCode(code));
}

void LoadJPGFile(ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info) {
  result.clear();
  if (!dest) {
    result = makeImgError("LoadJPGFile", TUtils::IMG_ERROR_INTERNAL, "no image destination");
    return;
  }
  UniqueFile f = openImageFile(result, fileName, "rb", "LoadJPGFile");
  if (!f) return;
  int64_t size = streamFileSize(f.get());
  if (int code = decompress(JpegInput{f.get(), nullptr, size_t(size > 0 ? size : 0)}, dest, info, false))
    result = makeImgError(TUtils::ImgErrorCode(code));
}

void LoadJPGArrayHeader(ErrorCode& result, const void* data, size_t size, IMGINFO* info) {
  result.clear();
  if (!checkMemoryInput(result, "LoadJPGArrayHeader", data, size, "JPEG")) return;
  if (int code = decompress(JpegInput{nullptr, static_cast<const uint8_t*>(data), size}, nullptr, info, true))
    result = makeImgError(TUtils::ImgErrorCode(code));
}

void LoadJPGArray(ErrorCode& result, const void* data, size_t size, ImageSink* dest, IMGINFO* info) {
  result.clear();
  if (!checkMemoryInput(result, "LoadJPGArray", data, size, "JPEG")) return;
  if (!dest) {
    result = makeImgError("LoadJPGArray", TUtils::IMG_ERROR_INTERNAL, "no image destination");
    return;
  }
  if (int code = decompress(JpegInput{nullptr, static_cast<const uint8_t*>(data), size}, dest, info, false))
    result = makeImgError(TUtils::ImgErrorCode(code));
}

void SaveJPGFile(ErrorCode& result, const char* fileName, const IMGINFO* info, const uint32_t* pixels) {
  result.clear();
  if (!checkSaveArguments(result, "SaveJPGFile", info, pixels, kMaxJpegSide)) return;
  // The packed pixels themselves are the rows: blue, green, red and an alpha byte it skips.
  struct PackedRows : JpegRowSource {
    const uint32_t* pixels;
    int width;
    const JSAMPLE* row(int y, bool&) override {
      return reinterpret_cast<const JSAMPLE*>(pixels + size_t(y) * size_t(width));
    }
  } rows;
  rows.pixels = pixels;
  rows.width = info->width;
  guardImageCall(result, "SaveJPGFile", [&] {
    saveRows(result, fileName, info->width, info->height, kSaveQuality, JCS_EXT_BGRX, 4, rows, "SaveJPGFile");
  });
}

void SaveJPGFile_pb(ErrorCode& result, const char* fileName, TUtils::PixelBufferInterface* pb, int colourChannel,
                    int /*alphaChannel*/, int flags) {
  result.clear();
  if (!checkPixelBuffer(result, "SaveJPGFile_pb", pb)) return;
  guardImageCall(result, "SaveJPGFile_pb", [&] {
    const int width = pb->getWidth(), height = pb->getHeight();
    if (width <= 0 || height <= 0 || width > kMaxJpegSide || height > kMaxJpegSide) {
      result = makeImgError("SaveJPGFile_pb", TUtils::IMG_ERROR_INTERNAL, "no image of a size JPEG holds");
      return;
    }
    auto bgr = allocBuffer<uint8_t>(int64_t(width) * 3);
    if (!bgr) {
      result = makeImgError(TUtils::IMG_ERROR_MEMORY);
      return;
    }
    std::memset(bgr.get(), 0, size_t(width) * 3);
    // Rows read as 8-bit blue, green, red: the compressor takes them in that order.
    struct BufferRows : JpegRowSource {
      PixelBufferRowReader* reader;
      int colourChannel, width;
      uint8_t* bgr;
      const JSAMPLE* row(int y, bool& failed) override {
        if (!reader->readRow(colourChannel, -1, y, TUtils::kPixelRGB8, bgr, width * 3)) failed = true;
        return bgr;
      }
    } rows;
    PixelBufferRowReader reader(pb, flags);
    rows.reader = &reader;
    rows.colourChannel = colourChannel;
    rows.width = width;
    rows.bgr = bgr.get();
    saveRows(result, fileName, width, height, jpegQuality, JCS_EXT_BGR, 3, rows, "SaveJPGFile_pb");
  });
}
