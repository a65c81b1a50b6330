// Windows bitmap reader and writers.
#include "imageio/bmpcodec.h"

#include <cstring>

#include "imageio/codecsupport.h"
#include "imageio/imagedetect.h"
#include "imageio/pixelbufferrows.h"
#include "output/pixelformats.h"

namespace {

using TUtils::ErrorCode;
using TUtils::makeImgError;

// A saved file is laid out as 14 + 40 = 54 bytes of headers followed directly by the pixel rows,
// so kHeadersSize is also the data offset written. The reader uses only the 14 and the 40, because
// it takes the palette and pixel positions from the file itself.
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr uint32_t kHeadersSize = 54;
constexpr uint32_t kCompressionNone = 0;
constexpr int kMaxPaletteEntries = 256;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// Assembling the value from single bytes makes the read independent of the host's byte order and
// of the field's alignment in the header.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  // Each byte is widened to unsigned before its shift. A uint8_t would otherwise promote to int,
  // and a top byte of 128 or more shifted by 24 would not fit it.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void putLE16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void putLE32(uint8_t* p, uint32_t v) {
  // putLE16 stores only the low 16 bits of what it gets, so v needs no mask for the lower half.
  putLE16(p, v);
  putLE16(p + 2, v >> 16);
}

struct BMPHeader {
  uint32_t dataOffset = 0;
  uint32_t headerSize = 0;
  int32_t width = 0;
  int32_t height = 0;  // negative: rows stored from the top
  uint16_t planes = 0;
  uint16_t bits = 0;
  uint32_t compression = 0;
  uint32_t colorsUsed = 0;

  // Widened before the negation, because the smallest 32-bit height has no positive counterpart in
  // 32 bits.
  int64_t rows() const { return height < 0 ? -int64_t(height) : int64_t(height); }
  // Bytes of one stored row, padded to a multiple of four.
  int64_t rowSize() const { return (int64_t(bits) * width + 31) / 32 * 4; }
};

// How a form of the reader turns stored pixels into packed colours.
struct PixelRules {
  bool paletteAlphaMinusOne;  // the buffer form: a palette colour's alpha is its fourth byte - 1
  bool keep32BitAlpha;        // the sink form keeps a 32-bit pixel's fourth byte
};
// With the sink rules every palette colour is opaque and a 32-bit pixel keeps its own alpha. With
// the buffer rules it is the reverse: a palette entry whose fourth byte is 0 gets alpha 0 - 1 =
// 255, a fourth byte of 1 gets 0, and 32-bit pixels become opaque.
constexpr PixelRules kSinkRules = {false, true};
constexpr PixelRules kBufferRules = {true, false};

// Total bytes of the source, wherever the read position is. A missing source or a failed size
// query counts as 0, which makes the length check in readRows refuse the image.
uint64_t sourceSize(BMPSource& s) {
  if (s.file) {
    int64_t n = streamFileSize(s.file);
    return n < 0 ? 0 : uint64_t(n);
  }
  return s.data ? s.size : 0;
}

// The file header and the information header: 0, IMG_ERROR_READ or IMG_ERROR_FORMAT.
int readHeaders(BMPSource& s, BMPHeader& h) {
  uint8_t fh[kFileHeaderSize];
  // The two signature bytes are read on their own so that a short file of another kind is reported
  // as a format error; a read error here means that not even two bytes were there.
  if (!readBMPSource(s, fh, 2)) return TUtils::IMG_ERROR_READ;
  if (fh[0] != 'B' || fh[1] != 'M') return TUtils::IMG_ERROR_FORMAT;
  if (!readBMPSource(s, fh + 2, kFileHeaderSize - 2)) return TUtils::IMG_ERROR_READ;
  uint8_t ih[kInfoHeaderSize];
  if (!readBMPSource(s, ih, sizeof ih)) return TUtils::IMG_ERROR_READ;
  h.dataOffset = le32(fh + 10);
  h.headerSize = le32(ih);
  h.width = int32_t(le32(ih + 4));
  // The signed cast carries the row order: stored bytes FE FF FF FF become -2, meaning two rows
  // stored from the top.
  h.height = int32_t(le32(ih + 8));
  h.planes = le16(ih + 12);
  h.bits = le16(ih + 14);
  h.compression = le32(ih + 16);
  h.colorsUsed = le32(ih + 32);
  return 0;
}

// decodeRow treats every depth other than 1, 4, 8 and 24 as 32 bits, so a depth added here needs
// its own case there as well.
bool isReadableDepth(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32; }

// What the header must hold beyond what the format tests ask: an information header of at
// least 40 bytes (the OS/2 forms are smaller and laid out otherwise) and a size within the
// library's limits.
bool checkLayout(ErrorCode& result, const BMPHeader& h, const char* name) {
  if (h.headerSize < kInfoHeaderSize) {
    result = makeImgError(name, TUtils::IMG_ERROR_UNSUPPORTED, "bitmap information header of %u bytes",
                          unsigned(h.headerSize));
    return false;
  }
  // rows() rather than height is passed, so a top-down image is judged by its row count and not by
  // a negative number.
  return checkImageSize(result, name, h.width, h.rows());
}

void fillInfo(IMGINFO* info, const BMPHeader& h) {
  if (!info) return;
  *info = IMGINFO();
  info->width = h.width;
  info->height = int32_t(h.rows());
  info->bitsPerPixel = h.bits;
  info->numChannels = h.bits / 8;
}

// The palette of an image of 8 bits or fewer, which follows the information header: at most
// 256 entries, as packed colours; indices past the entries the file holds are opaque black.
bool readPalette(BMPSource& s, const BMPHeader& h, const PixelRules& rules, uint32_t palette[kMaxPaletteEntries]) {
  // All 256 slots are filled first, so any index an 8-bit pixel can hold finds a defined colour
  // even when the file stores fewer entries.
  for (int i = 0; i < kMaxPaletteEntries; ++i) palette[i] = kOpaqueBlack;
  if (h.bits > 8) return true;
  // A count of 0 stands for the full palette of the depth, for example 1 << 4 = 16 entries at 4
  // bits. The clamp on the next line keeps the read within raw, whatever count the file declares.
  int64_t entries = h.colorsUsed ? int64_t(h.colorsUsed) : int64_t(1) << h.bits;
  if (entries > kMaxPaletteEntries) entries = kMaxPaletteEntries;
  // The position depends on the declared header size: a 40-byte header puts the palette at 54, a
  // 124-byte one at 138. The seek is needed because readHeaders consumed only the first 40 bytes
  // of the header.
  if (!seekBMPSource(s, kFileHeaderSize + uint64_t(h.headerSize))) return false;
  uint8_t raw[4 * kMaxPaletteEntries];
  if (!readBMPSource(s, raw, size_t(entries) * 4)) return false;
  for (int64_t i = 0; i < entries; ++i) {
    const uint8_t* e = raw + 4 * i;
    uint32_t rgb = uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16;
    // The cast back to eight bits makes the subtraction wrap, so 0 becomes 255 instead of a
    // negative number that would spill into other bits.
    uint32_t alpha = rules.paletteAlphaMinusOne ? uint8_t(e[3] - 1) : 0xFFu;
    palette[i] = rgb | alpha << 24;
  }
  return true;
}

// Expands one stored row into width packed colours with blue in the lowest byte. src must hold a
// full row of rowSize() bytes; the padding at its end is not looked at.
void decodeRow(const BMPHeader& h, const PixelRules& rules, const uint32_t* palette, const uint8_t* src,
               uint32_t* out) {
  const int width = h.width;
  switch (h.bits) {
    case 1:
      // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 shifted right by 7
      // - 2 = 5.
      for (int x = 0; x < width; ++x) out[x] = palette[(src[x / 8] >> (7 - x % 8)) & 1];
      break;
    case 4:
      // Even pixels sit in the high half of a byte and odd ones in the low half, so x = 5 takes
      // the low four bits of byte 2.
      for (int x = 0; x < width; ++x) out[x] = palette[x % 2 ? src[x / 2] & 0x0F : src[x / 2] >> 4];
      break;
    case 8:
      for (int x = 0; x < width; ++x) out[x] = palette[src[x]];
      break;
    case 24:
      for (int x = 0; x < width; ++x, src += 3)
        out[x] = uint32_t(src[0]) | uint32_t(src[1]) << 8 | uint32_t(src[2]) << 16 | kOpaqueBlack;
      break;
    default:  // 32
      for (int x = 0; x < width; ++x, src += 4) {
        uint32_t alpha = rules.keep32BitAlpha ? uint32_t(src[3]) << 24 : kOpaqueBlack;
        out[x] = uint32_t(src[0]) | uint32_t(src[1]) << 8 | uint32_t(src[2]) << 16 | alpha;
      }
  }
}

// Where decoded rows go: the sink, or the caller's array.
struct RowTarget {
  // When a sink is set it receives the rows and array is ignored; array must be valid only when
  // sink is null.
  ImageSink* sink;
  uint32_t* array;
  void put(int y, const uint32_t* row, int width) const {
    if (sink) {
      sink->setPixelRow(y, row, width);
    } else {
      std::memcpy(array + size_t(y) * size_t(width), row, size_t(width) * sizeof(uint32_t));
    }
  }
};

// The stored rows, from the data offset, in their order. The file must hold them all.
void readRows(ErrorCode& result, BMPSource& s, const BMPHeader& h, const PixelRules& rules, const uint32_t* palette,
              const RowTarget& target, const char* name) {
  const int64_t rowSize = h.rowSize(), rows = h.rows();
  // Checked before anything is allocated, so a small file declaring huge dimensions is turned away
  // early. For 100 x 50 pixels of 24 bits, a row takes (2400 + 31) / 32 * 4 = 300 bytes, and with
  // a data offset of 54 the source must hold 15054 bytes.
  if (uint64_t(h.dataOffset) + uint64_t(rowSize) * uint64_t(rows) > sourceSize(s)) {
    result = makeImgError(name, TUtils::IMG_ERROR_READ, "the file holds fewer pixel rows than its header says");
    return;
  }
  auto raw = allocBuffer<uint8_t>(rowSize);
  auto row = allocBuffer<uint32_t>(h.width);
  if (!raw || !row) {
    result = makeImgError(TUtils::IMG_ERROR_MEMORY);
    return;
  }
  // The header's data offset decides where pixels start; they need not follow the headers or
  // palette directly.
  if (!seekBMPSource(s, h.dataOffset)) {
    result = makeImgError(TUtils::IMG_ERROR_READ);
    return;
  }
  for (int64_t i = 0; i < rows; ++i) {
    // A failure here leaves the rows already delivered in the target, so callers must go by result
    // and not by the pixels.
    if (!readBMPSource(s, raw.get(), size_t(rowSize))) {
      result = makeImgError(TUtils::IMG_ERROR_READ);
      return;
    }
    decodeRow(h, rules, palette, raw.get(), row.get());
    // Targets number rows from the top. With positive height and 50 rows, the first stored row
    // goes to y = 49 and the last to y = 0.
    int y = int(h.height < 0 ? i : rows - 1 - i);
    target.put(y, row.get(), h.width);
  }
}

// The two headers of a 24-bit bottom-up bitmap.
void makeHeaders(uint8_t out[kHeadersSize], int width, int height, int64_t rowSize) {
  // The fields not set below rely on this zero fill, among them the compression field, where 0
  // means uncompressed.
  std::memset(out, 0, kHeadersSize);
  out[0] = 'B';
  out[1] = 'M';
  putLE32(out + 2, uint32_t(rowSize * height + kHeadersSize));
  putLE32(out + 10, kHeadersSize);
  putLE32(out + 14, kInfoHeaderSize);
  putLE32(out + 18, uint32_t(width));
  // The positive height declares the rows bottom-up and must agree with the descending loop in
  // saveRows.
  putLE32(out + 22, uint32_t(height));
  putLE16(out + 26, 1);
  putLE16(out + 28, 24);
}

// Rounds three bytes per pixel up to a multiple of four: 5 pixels take 15 bytes and are stored as
// 16.
int64_t savedRowSize(int width) { return (int64_t(width) * 3 + 3) / 4 * 4; }

// Writes a 24-bit bitmap whose rows row(y, bgr) fills, from the bottom one up; a row it
// cannot fill ends the file with IMG_ERROR_WRITE (what was written stays).
template <class Row>
void saveRows(ErrorCode& result, const char* fileName, int width, int height, const char* name, Row&& row) {
  UniqueFile f = openImageFile(result, fileName, "wb", name);
  if (!f) return;
  const int64_t rowSize = width > 0 ? savedRowSize(width) : 0;
  auto buffer = allocBuffer<uint8_t>(rowSize);
  if (width <= 0 || height <= 0 || !buffer) {
    result = makeImgError(TUtils::IMG_ERROR_MEMORY);
    return;
  }
  // The row callbacks fill only width * 3 bytes, so this one clearing keeps the padding zero in
  // every row written.
  std::memset(buffer.get(), 0, size_t(rowSize));
  uint8_t headers[kHeadersSize];
  makeHeaders(headers, width, height, rowSize);
  bool ok = std::fwrite(headers, 1, sizeof headers, f.get()) == sizeof headers;
  // The loop ends early in two ways: a short write clears ok, while a failed callback sets result
  // and breaks with ok still true.
  for (int y = height - 1; ok && y >= 0; --y) {
    if (!row(y, buffer.get())) {
      result = makeImgError(TUtils::IMG_ERROR_WRITE);
      break;
    }
    ok = std::fwrite(buffer.get(), 1, size_t(rowSize), f.get()) == size_t(rowSize);
  }
  // The close comes first in the condition so that it happens even after a failed write, and its
  // own failure counts because buffered data may reach the disk only then. An error already in
  // result is kept.
  if ((!closeWrittenFile(f) || !ok) && !result.error()) result = makeImgError(TUtils::IMG_ERROR_WRITE);
}

}  // namespace

bool readBMPSource(BMPSource& source, void* buffer, size_t n) {
  if (source.file) return std::fread(buffer, 1, n, source.file) == n;
  // n is compared with the bytes left instead of adding it to offset, a sum that could wrap
  // around. A refused read leaves the offset where it was.
  if (!source.data || source.offset > source.size || n > source.size - source.offset) return false;
  std::memcpy(buffer, source.data + source.offset, n);
  source.offset += n;
  return true;
}

bool seekBMPSource(BMPSource& source, uint64_t position) {
  if (source.file) return position <= uint64_t(INT64_MAX) && fseeko(source.file, off_t(position), SEEK_SET) == 0;
  // Going exactly to the end is allowed; a later read of one byte or more then fails. A file, by
  // contrast, may accept a seek past its end, and the problem shows up at the next read.
  if (!source.data || position > source.size) return false;
  source.offset = size_t(position);
  return true;
}

// Looks at the headers alone, so success does not promise that the pixel rows are present. info is
// written only when every check has passed.
void readBMPHeader(ErrorCode& result, BMPSource& source, IMGINFO* info, const char* name) {
  result.clear();
  BMPHeader h;
  if (int code = readHeaders(source, h)) {
    result = makeImgError(TUtils::ImgErrorCode(code));
    return;
  }
  if (h.compression != kCompressionNone || (h.bits != 24 && h.bits != 32)) {
    result = makeImgError(TUtils::IMG_ERROR_UNSUPPORTED);
    return;
  }
  if (!checkLayout(result, h, name)) return;
  fillInfo(info, h);
}

// Checks run from cheap to costly: headers, depth, layout and palette all pass before the sink is
// allocated and rows are decoded into it.
void readBMPImage(ErrorCode& result, BMPSource& source, ImageSink* dest, IMGINFO* info, const char* name) {
  result.clear();
  BMPHeader h;
  if (int code = readHeaders(source, h)) {
    result = makeImgError(TUtils::ImgErrorCode(code));
    return;
  }
  if (h.compression != kCompressionNone || !isReadableDepth(h.bits)) {
    result = makeImgError(TUtils::IMG_ERROR_UNSUPPORTED);
    return;
  }
  if (!checkLayout(result, h, name)) return;
  uint32_t palette[kMaxPaletteEntries];
  if (!readPalette(source, h, kSinkRules, palette)) {
    result = makeImgError(TUtils::IMG_ERROR_READ);
    return;
  }
  // Filled before the sink is allocated, so info describes the image even when the allocation or
  // the rows fail afterwards.
  fillInfo(info, h);
  if (!allocateSink(result, name, dest, h.width, int(h.rows()))) return;
  readRows(result, source, h, kSinkRules, palette, RowTarget{dest, nullptr}, name);
}

void LoadBMPHeader(ErrorCode& result, const char* fileName, IMGINFO* info) {
  readImageFile(result, fileName, "LoadBMPHeader", [&](FILE* f) {
    // BMPSource only borrows the FILE and has no destructor that would close it.
    BMPSource source(f);
    readBMPHeader(result, source, info, "LoadBMPHeader");
  });
}

void LoadBMPFile(ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info) {
  readImageFile(result, fileName, "LoadBMPFile", [&](FILE* f) {
    BMPSource source(f);
    readBMPImage(result, source, dest, info, "LoadBMPFile");
  });
}

// Follows the same steps as readBMPImage but requires one colour plane, applies the buffer rules
// to alpha and writes into an array that must already be large enough.
void readBMPPixels(ErrorCode& result, BMPSource& source, uint32_t* pixels, int64_t capacity, IMGINFO* info,
                   const char* name) {
  result.clear();
  BMPHeader h;
  if (int code = readHeaders(source, h)) {
    result = makeImgError(TUtils::ImgErrorCode(code));
    return;
  }
  if (!isReadableDepth(h.bits) || h.planes != 1) {
    result = makeImgError(TUtils::IMG_ERROR_UNSUPPORTED);
    return;
  }
  if (!checkLayout(result, h, name)) return;
  uint32_t palette[kMaxPaletteEntries];
  if (!readPalette(source, h, kBufferRules, palette)) {
    result = makeImgError(TUtils::IMG_ERROR_READ);
    return;
  }
  // Tested after the headers and palette, so a damaged or unsupported file reports its own error
  // even when the array is missing.
  if (!pixels) {
    result = makeImgError(name, TUtils::IMG_ERROR_INTERNAL, "no pixel array");
    return;
  }
  // Multiplied in 64 bits, since width times rows can exceed an int.
  if (int64_t(h.width) * h.rows() > capacity) {
    result = makeImgError(name, TUtils::IMG_ERROR_MEMORY, "the pixel array holds fewer than %d x %lld pixels",
                          int(h.width), (long long)h.rows());
    return;
  }
  readRows(result, source, h, kBufferRules, palette, RowTarget{nullptr, pixels}, name);
  // Unlike in readBMPImage, info is filled only once all rows have arrived, so after an error it
  // keeps the caller's values.
  if (!result.error()) fillInfo(info, h);
}

void LoadBMPFile(ErrorCode& result, const char* fileName, uint32_t* pixels, IMGINFO* info) {
  readImageFile(result, fileName, "LoadBMPFile", [&](FILE* f) {
    BMPSource source(f);
    // INT64_MAX switches the capacity test off, because this form has no parameter telling how
    // long the array is.
    readBMPPixels(result, source, pixels, INT64_MAX, info, "LoadBMPFile");
  });
}

void LoadBMPArrayHeader(ErrorCode& result, const void* data, size_t size, IMGINFO* info) {
  result.clear();
  if (!checkMemoryInput(result, "LoadBMPArrayHeader", data, size, "BMP")) return;
  // The source points into the caller's memory without copying it, so data must stay valid until
  // the call returns.
  BMPSource source(data, size);
  guardImageCall(result, "LoadBMPArrayHeader", [&] { readBMPHeader(result, source, info, "LoadBMPArrayHeader"); });
}

void LoadBMPArray(ErrorCode& result, const void* data, size_t size, ImageSink* dest, IMGINFO* info) {
  result.clear();
  if (!checkMemoryInput(result, "LoadBMPArray", data, size, "BMP")) return;
  BMPSource source(data, size);
  guardImageCall(result, "LoadBMPArray", [&] { readBMPImage(result, source, dest, info, "LoadBMPArray"); });
}

void SaveBMPFile(ErrorCode& result, const char* fileName, const IMGINFO* info, const uint32_t* pixels) {
  result.clear();
  if (!checkSaveArguments(result, "SaveBMPFile", info, pixels)) return;
  guardImageCall(result, "SaveBMPFile", [&] {
    const int width = info->width;
    saveRows(result, fileName, width, info->height, "SaveBMPFile", [&](int y, uint8_t* dst) {
      // saveRows asks for the bottom row first, while pixels is stored from the top, so each row
      // is found from y instead of by advancing a pointer.
      const uint32_t* src = pixels + size_t(y) * size_t(width);
      for (int x = 0; x < width; ++x, dst += 3) {
        // Blue is the lowest byte of a packed pixel and comes first in the file; the alpha in the
        // top byte is dropped.
        dst[0] = uint8_t(src[x]);
        dst[1] = uint8_t(src[x] >> 8);
        dst[2] = uint8_t(src[x] >> 16);
      }
      return true;
    });
  });
}

void SaveBMPFile_pb(ErrorCode& result, const char* fileName, TUtils::PixelBufferInterface* pb, int colourChannel,
                    int /*alphaChannel*/, int flags) {
  result.clear();
  if (!checkPixelBuffer(result, "SaveBMPFile_pb", pb)) return;
  guardImageCall(result, "SaveBMPFile_pb", [&] {
    const int width = pb->getWidth(), height = pb->getHeight();
    // One reader serves all rows of the save, created once before the first row is requested.
    PixelBufferRowReader rows(pb, flags);
    saveRows(result, fileName, width, height, "SaveBMPFile_pb", [&](int y, uint8_t* dst) {
      // The size passed is width * 3, without the row padding. A false answer makes saveRows stop
      // with IMG_ERROR_WRITE. The alpha channel argument is fixed at -1, as the file has no alpha.
      return rows.readRow(colourChannel, -1, y, TUtils::kPixelRGB8, dst, width * 3);
    });
  });
}
