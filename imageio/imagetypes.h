// The image library's shared vocabulary: the image-info record, the image types with the
// table that binds them to extensions and readers, the file-filter table, the image
// destination the readers write into, the limits the readers hold headers to, and the
// process-wide format settings of the writers.
#pragma once

#include <cstdint>
#include <cstdio>

#include "foundation/exceptions.h"

// Four ints set together; what they mean is up to the reader that fills them.
struct ImageRect {
  int32_t a = 0, b = 0, c = 0, d = 0;
  void set(int32_t a_, int32_t b_, int32_t c_, int32_t d_) {
    a = a_;
    b = b_;
    c = c_;
    d = d_;
  }
};

// What a header reader learns about an image: fourteen 32-bit ints, all zero when new.
struct IMGINFO {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;  // over all channels
  int32_t numChannels = 0;
  int32_t bytesPerPixel = 0;  // 0 where the reader does not set it
  ImageRect displayWindow;    // filled by the OpenEXR and TIFF header readers
  ImageRect dataWindow;
  int32_t sampleKind = 0;  // 0 unsigned integer, 1 signed integer, 2 IEEE float
};
static_assert(sizeof(IMGINFO) == 14 * sizeof(int32_t), "IMGINFO is fourteen ints");

// Image type ids as the rest of the program knows them.
enum ImageType : int32_t {
  IMAGE_BMP = 0,
  IMAGE_EXR = 1,
  IMAGE_HDR = 2,
  IMAGE_JPG = 3,
  IMAGE_PIC = 4,
  IMAGE_PNG = 5,
  IMAGE_SGI = 6,
  IMAGE_TGA = 7,
  IMAGE_TIF = 8,
  IMAGE_PSD = 9,
  IMAGE_DDS = 10,
};

// The destination every file reader writes pixels into; y = 0 is the top row. The slot
// order is part of the interface. The readers hand over whole rows where they have them
// (slots 6 and 7), which by default set the row's pixels one by one, or write rows in place
// where the destination offers its storage (slot 8).
class ImageSink {
 public:
  virtual ~ImageSink() = default;
  virtual void allocate(int width, int height) = 0;
  // Non-zero once storage exists; a reader that gets zero reports IMG_ERROR_MEMORY.
  virtual int isAllocated() = 0;
  // Not used by the readers; the packed colour of a pixel.
  virtual uint32_t getPixel(int x, int y) = 0;
  // 8-bit colour: blue in the low byte, then green, red and alpha in the high byte.
  virtual void setPixel(int x, int y, uint32_t colour) = 0;
  // Red, green, blue, alpha.
  virtual void setPixelFloat(int x, int y, const float rgba[4]) = 0;
  // The pixels (x, y) for x = 0 to width - 1, packed as setPixel takes them.
  virtual void setPixelRow(int y, const uint32_t* row, int width) {
    for (int x = 0; x < width; ++x) setPixel(x, y, row[x]);
  }
  // The same with four floats a pixel.
  virtual void setPixelRowFloat(int y, const float* rgba, int width) {
    for (int x = 0; x < width; ++x) setPixelFloat(x, y, rgba + 4 * x);
  }
  // Where a reader may write the packed pixels of row y (of the allocated width) itself, or
  // null when the destination takes rows through setPixelRow only.
  virtual uint32_t* pixelRowStorage(int y) {
    (void)y;
    return nullptr;
  }
};

// What a reader accepts from a header before it allocates anything: a width or height above
// kMaxImageSide, or more than kMaxImagePixels pixels, is refused with IMG_ERROR_MEMORY.
constexpr int64_t kMaxImageSide = int64_t(1) << 20;
constexpr int64_t kMaxImagePixels = int64_t(1) << 28;

using LoadImageFileFn = void (*)(TUtils::ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info);
using LoadImageHeaderFn = void (*)(TUtils::ErrorCode& result, const char* fileName, IMGINFO* info);
using ReadImageHashFn = bool (*)(const char* fileName, char* out, int outSize);

// One row of the type table. extensions: upper-case, with their dot, "|"-separated.
// A null reader is one this library does not carry: the dispatch answers IMG_ERROR_UNSUPPORTED
// for it. The readers of a codec are entered in its row in imagetypes.cpp.
struct ImageTypeEntry {
  char extensions[32];
  LoadImageFileFn loadFile;
  LoadImageHeaderFn loadHeader;
  ReadImageHashFn readHash;
  ImageType typeId;
};

constexpr int kImageTypeCount = 11;
// Rows in the fixed order PNG, TGA, JPG, BMP, EXR, HDR, SGI, PIC, TIF, PSD, DDS; detection
// answers with a row index, not a type id.
extern const ImageTypeEntry imageTypeTable[kImageTypeCount];

// The row whose typeId is the given id, or -1. DDS has none: it is never the answer of content
// detection, only of its file-name extension.
int findImageTypeRow(int typeId);

// One row of the file-filter table. extensions: lower-case, without dot, ";"-separated,
// the main extension first.
struct ImageFilterEntry {
  char extensions[64];
  char description[128];
};

constexpr int kImageFilterCount = 11;
// Rows png, bmp, tga, hdr, sgi, jpg, exr, pic, tif, psd, tkimg; the index is the one the
// pixel-buffer save dispatcher accepts. DDS has no row (it is only read).
extern const ImageFilterEntry imageFilterTable[kImageFilterCount];

// Process-wide writer settings; plain ints, changed only by the image-writer plugin.
extern int jpegQuality;          // 85
extern int pngCompressionLevel;  // 5
extern int pngBitsPerChannel;    // 8 or 16
extern int tiffBitsPerChannel;   // 8
extern int tiffContiguous;       // 0 separate planes, non-zero contiguous samples
extern int sgiBitsPerChannel;    // 8 or 16
extern int tgaImageType;         // 2 uncompressed, 10 run-length encoded
extern int exrBitsPerChannel;    // 32

// Reverse the byte order of a value.
inline uint16_t swapBytes16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
inline uint32_t swapBytes32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Big-endian numbers and single bytes on a C stream, for the codecs that read and write
// them field by field. Readers give false when the stream ends first (out is then 0);
// writers give false when the stream refuses a byte.
bool readBE16(FILE* f, uint16_t& out);
bool readBE32(FILE* f, uint32_t& out);
bool writeBE16(FILE* f, uint16_t v);
bool writeBE32(FILE* f, uint32_t v);
int getByte(FILE* f);  // the byte, or EOF
bool putByte(FILE* f, uint8_t v);

inline float max3(float a, float b, float c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }
inline float min3(float a, float b, float c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }
