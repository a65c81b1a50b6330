// DDS reading: the 128-byte header, a 64 KiB refilled read buffer, and one decoder per layout.
#include "imageio/ddscodec.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "imageio/codecsupport.h"

namespace {

// Decodes the first image of a DDS stream to float RGBA and hands it to the ImageSink pixel by
// pixel. readDDS checks the header, fills IMGINFO and picks a decoder by FourCC, pixel-format
// flags and bit count; with a null destination it stops after the header. A decoder allocates the
// destination, then walks blocks or pixels in file order through forEachBlock or forEachPixel,
// which draw on one DDSReadBuffer. Failures travel back as a DDSStatus number, which loadDDS turns
// into the image error of the public entries.
constexpr size_t kHeaderBytes = 128;
constexpr size_t kExtensionBytes = 20;
// The size field does not count the four magic bytes in front of it: 124 + 4 = 128.
constexpr uint32_t kHeaderSize = 124;
constexpr uint32_t kPixelFormatSize = 32;

// Pixel-format flags.
constexpr uint32_t kAlphaPixels = 0x1;
constexpr uint32_t kAlphaOnly = 0x2;
constexpr uint32_t kFourCCFlag = 0x4;
constexpr uint32_t kRGBFlag = 0x40;
constexpr uint32_t kLuminanceFlag = 0x20000;

// FourCC values that are numbers rather than four characters.
constexpr uint32_t kFourCCRGBA16 = 36;
constexpr uint32_t kFourCCRGBAHalf = 113;
constexpr uint32_t kFourCCRGBAFloat = 116;

// Packs the first character lowest, as le32 reads it from the file, so "DXT1" becomes 0x31545844
// and the two compare directly.
constexpr uint32_t fourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// Widening each byte before its shift keeps the top one out of an int's sign bit, and the result
// does not depend on the host's byte order.
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The header fields in host order. readDDS fills them by position, so the member order must match
// its initializer.
struct DDSHeader {
  uint32_t height, width, flags, fourCC, bitCount, redMask, greenMask, blueMask, alphaMask;
};

// Reads the units of a decoder through a buffer over the open file.
class DDSReadBuffer {
 public:
  explicit DDSReadBuffer(FILE* file) : file_(file), buffer_(kCapacity) {}

  // The next n bytes (n at most the capacity), or null with the status in status.
  const uint8_t* take(size_t n, int& status) {
    if (available_ < n) {
      // Unread bytes move to the front so that a unit split between two reads comes out whole. A
      // full buffer holds 21845 three-byte pixels and 1 byte over, which is kept here ahead of the
      // refill.
      std::memmove(buffer_.data(), buffer_.data() + pos_, available_);
      pos_ = 0;
      available_ += std::fread(buffer_.data() + available_, 1, kCapacity - available_, file_);
      if (available_ < n) {
        status = std::ferror(file_) ? kDDSStreamError : kDDSBadData;
        return nullptr;
      }
    }
    // The pointer leads into buffer_ and holds only until the next take, which may move or
    // overwrite the bytes.
    const uint8_t* p = buffer_.data() + pos_;
    pos_ += n;
    available_ -= n;
    return p;
  }

 private:
  static constexpr size_t kCapacity = 65536;
  FILE* file_;
  std::vector<uint8_t> buffer_;
  size_t pos_ = 0;
  size_t available_ = 0;
};

// The casts to int rely on readDDS having passed the size through checkImageSize first.
bool allocate(ImageSink* dest, const DDSHeader& h) {
  dest->allocate(int(h.width), int(h.height));
  return dest->isAllocated() != 0;
}

// A 5:6:5 colour.
void colour565(uint16_t c, float out[4]) {
  // The fields stay in place instead of being shifted down, so each factor is 1 over its mask:
  // 0xF800 is 63488, and 63488 * 1.5751008e-05 gives 1.
  out[0] = float(c & 0xF800) * 1.5751008e-05f;
  out[1] = float(c & 0x07E0) * 0.0004960318f;
  out[2] = float(c & 0x001F) * 0.032258064f;
  out[3] = 1.0f;
}

// The four-entry palette of a colour block; threeColour follows DXT1's order rule.
void blockPalette(const uint8_t* block, bool threeColourRule, float palette[4][4]) {
  const uint16_t c0 = le16(block), c1 = le16(block + 2);
  colour565(c0, palette[0]);
  colour565(c1, palette[1]);
  // Equal colours fall to the else branch under the rule, where entry 2 is the midpoint and entry
  // 3 is transparent black.
  if (!threeColourRule || c1 < c0) {
    for (int k = 0; k < 3; ++k) {
      // For end values 1 and 0, entries 2 and 3 become 2/3 and 1/3.
      palette[2][k] = (2.0f * palette[0][k] + palette[1][k]) * 0.33333334f;
      palette[3][k] = (palette[0][k] + 2.0f * palette[1][k]) * 0.33333334f;
    }
    palette[2][3] = palette[3][3] = 1.0f;
  } else {
    for (int k = 0; k < 3; ++k) palette[2][k] = (palette[0][k] + palette[1][k]) * 0.5f;
    palette[2][3] = 1.0f;
    for (int k = 0; k < 4; ++k) palette[3][k] = 0.0f;
  }
}

// Runs deliver(block bytes, bx, by) over the blocks in order, blockBytes each.
template <class Deliver>
int forEachBlock(const DDSHeader& h, DDSReadBuffer& buffer, size_t blockBytes, Deliver&& deliver) {
  // Partial blocks count as whole ones: a width of 5 gives (5 + 3) / 4 = 2 blocks across.
  const uint32_t blocksX = (h.width + 3) / 4, blocksY = (h.height + 3) / 4;
  int status = kDDSOk;
  for (uint32_t by = 0; by < blocksY; ++by)
    for (uint32_t bx = 0; bx < blocksX; ++bx) {
      // take sets status only when it returns null; the blocks before a short read have gone to
      // the destination by then.
      const uint8_t* block = buffer.take(blockBytes, status);
      if (!block) return status;
      deliver(block, bx, by);
    }
  return kDDSOk;
}

// k counts a block's pixels row by row, so k = 6 in block (1, 0) lands at x = 4 + 2 = 6, y = 1.
// Pixels that an edge block has beyond the image are dropped.
void putBlockPixel(ImageSink* dest, const DDSHeader& h, uint32_t bx, uint32_t by, int k, const float rgba[4]) {
  const uint32_t x = bx * 4 + uint32_t(k % 4), y = by * 4 + uint32_t(k / 4);
  if (x < h.width && y < h.height) dest->setPixelFloat(int(x), int(y), rgba);
}

int decodeDXT1(const DDSHeader& h, ImageSink* dest, DDSReadBuffer& buffer) {
  if (!allocate(dest, h)) return kDDSNoStorage;
  return forEachBlock(h, buffer, 8, [&](const uint8_t* block, uint32_t bx, uint32_t by) {
    float palette[4][4];
    blockPalette(block, true, palette);
    // Pixel k uses bits 2k and 2k + 1: a low byte of 0x1B gives pixels 0 to 3 the entries 3, 2, 1
    // and 0.
    const uint32_t indices = le32(block + 4);
    for (int k = 0; k < 16; ++k) putBlockPixel(dest, h, bx, by, k, palette[(indices >> (2 * k)) & 3]);
  });
}

// mode bit 1: straight (not premultiplied) alpha; bit 2: interpolated alpha.
int decodeDXTn(int mode, const DDSHeader& h, ImageSink* dest, DDSReadBuffer& buffer) {
  if (!allocate(dest, h)) return kDDSNoStorage;
  // Bits are numbered from 0, so modes 1 and 3 read four-bit alpha and 5 and 7 interpolated alpha,
  // the first of each pair being premultiplied.
  const bool interpolated = (mode & 4) != 0, straight = (mode & 2) != 0;
  return forEachBlock(h, buffer, 16, [&](const uint8_t* block, uint32_t bx, uint32_t by) {
    float alpha[16];
    if (!interpolated) {
      for (int row = 0; row < 4; ++row) {
        // One word a row, the leftmost pixel in the lowest four bits; the factor is 1/15, so 0xF
        // gives 1.
        const uint16_t word = le16(block + 2 * row);
        for (int c = 0; c < 4; ++c) alpha[row * 4 + c] = float((word >> (4 * c)) & 0xF) * 0.06666667f;
      }
    } else {
      float a[8];
      a[0] = float(block[0]) * 0.003921569f;
      a[1] = float(block[1]) * 0.003921569f;
      // The order of the two end bytes selects the table: six steps between them when the first is
      // larger, otherwise, equality included, four steps and the fixed values 0 and 1.
      if (block[1] < block[0]) {
        // With ends 1 and 0, a[2] is 6/7 and a[7] is 1/7.
        for (int i = 1; i <= 6; ++i) a[i + 1] = (float(7 - i) * a[0] + float(i) * a[1]) * 0.14285715f;
      } else {
        for (int i = 1; i <= 4; ++i) a[i + 1] = (float(5 - i) * a[0] + float(i) * a[1]) * 0.2f;
        a[6] = 0.0f;
        a[7] = 1.0f;
      }
      // The 48 index bits are joined first because three-bit indices cross bytes: pixel 2 uses
      // bits 6 to 8, from block[2] and block[3].
      uint64_t bits = 0;
      for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
      for (int k = 0; k < 16; ++k) alpha[k] = a[(bits >> (3 * k)) & 7];
    }
    float palette[4][4];
    // Alpha has its own 8 bytes in front, so the colour half takes the four-colour palette
    // whatever the order of its end colours.
    blockPalette(block + 8, false, palette);
    const uint32_t indices = le32(block + 12);
    for (int k = 0; k < 16; ++k) {
      float rgba[4];
      std::memcpy(rgba, palette[(indices >> (2 * k)) & 3], sizeof rgba);
      rgba[3] = alpha[k];
      // Premultiplied colour is divided back to straight: 0.25 at alpha 0.5 becomes 0.5. Alpha
      // near zero skips this, which avoids dividing by zero.
      if (!straight && rgba[3] > 1e-06f)
        for (int c = 0; c < 3; ++c) rgba[c] /= rgba[3];
      putBlockPixel(dest, h, bx, by, k, rgba);
    }
  });
}

// A component under its mask, 0 to 1; a zero mask selects nothing.
float masked(uint32_t v, uint32_t mask, float none) { return mask ? float(v & mask) / float(mask) : none; }

// Runs deliver(pixel bytes, x, y) over width x height pixels of bytes each, rows from the top.
template <class Deliver>
int forEachPixel(const DDSHeader& h, DDSReadBuffer& buffer, size_t bytes, Deliver&& deliver) {
  int status = kDDSOk;
  for (uint32_t y = 0; y < h.height; ++y)
    for (uint32_t x = 0; x < h.width; ++x) {
      // Rows follow one another without padding, so a row's first pixel starts right after the
      // previous row's last.
      const uint8_t* p = buffer.take(bytes, status);
      if (!p) return status;
      deliver(p, int(x), int(y));
    }
  return kDDSOk;
}

int decodeMaskedPixels(const DDSHeader& h, int bytesPerPixel, ImageSink* dest, DDSReadBuffer& buffer) {
  if (!allocate(dest, h)) return kDDSNoStorage;
  const bool colour = (h.flags & (kRGBFlag | kLuminanceFlag)) != 0, luminance = (h.flags & kLuminanceFlag) != 0;
  const bool alpha = (h.flags & (kAlphaPixels | kAlphaOnly)) != 0;
  return forEachPixel(h, buffer, size_t(bytesPerPixel), [&](const uint8_t* p, int x, int y) {
    uint32_t v = 0;
    // Joins one to four bytes, lowest first, into the value the header's masks apply to.
    for (int i = 0; i < bytesPerPixel; ++i) v |= uint32_t(p[i]) << (8 * i);
    // What the flags do not announce keeps these values, so an alpha-only image is black with its
    // own alpha.
    float rgba[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (colour) {
      // No shift is needed because value and mask are scaled alike: 0x8000 under mask 0xFF00 is
      // 32768 / 65280, about 0.502.
      rgba[0] = masked(v, h.redMask, 0.0f);
      // Luminance lies under the red mask, and repeating it gives grey; this holds even when the
      // RGB flag is set too.
      rgba[1] = luminance ? rgba[0] : masked(v, h.greenMask, 0.0f);
      rgba[2] = luminance ? rgba[0] : masked(v, h.blueMask, 0.0f);
    }
    if (alpha) rgba[3] = masked(v, h.alphaMask, 1.0f);
    dest->setPixelFloat(x, y, rgba);
  });
}

int decodeRGBA16(const DDSHeader& h, ImageSink* dest, DDSReadBuffer& buffer) {
  if (!allocate(dest, h)) return kDDSNoStorage;
  return forEachPixel(h, buffer, 8, [&](const uint8_t* p, int x, int y) {
    float rgba[4];
    // The factor is 1/65535, so the largest value maps to 1.
    for (int c = 0; c < 4; ++c) rgba[c] = float(le16(p + 2 * c)) * 1.5259022e-05f;
    dest->setPixelFloat(x, y, rgba);
  });
}

// An IEEE half as a float; subnormals flush to a signed zero.
float halfToFloat(uint16_t h) {
  const uint32_t sign = uint32_t(h & 0x8000) << 16;
  uint32_t bits;
  // Exponent 0 gives a signed zero and exponent 31 stays infinity or NaN. Others move up 13 bits
  // and gain 112 in the exponent: 0x3C00 becomes 0x07800000 + 0x38000000 = 0x3F800000, which is
  // 1.0.
  if ((h & 0x7C00) == 0)
    bits = sign;
  else if ((h & 0x7C00) == 0x7C00)
    bits = sign | 0x7F800000u | (uint32_t(h & 0x03FF) << 13);
  else
    bits = sign | ((uint32_t(h & 0x7FFF) << 13) + 0x38000000u);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

int decodeRGBAHalf(const DDSHeader& h, ImageSink* dest, DDSReadBuffer& buffer) {
  if (!allocate(dest, h)) return kDDSNoStorage;
  return forEachPixel(h, buffer, 8, [&](const uint8_t* p, int x, int y) {
    float rgba[4];
    for (int c = 0; c < 4; ++c) rgba[c] = halfToFloat(le16(p + 2 * c));
    dest->setPixelFloat(x, y, rgba);
  });
}

int decodeRGBAFloat(const DDSHeader& h, ImageSink* dest, DDSReadBuffer& buffer) {
  if (!allocate(dest, h)) return kDDSNoStorage;
  return forEachPixel(h, buffer, 16, [&](const uint8_t* p, int x, int y) {
    float rgba[4];
    for (int c = 0; c < 4; ++c) {
      // Assembling the bits with le32 fits either host byte order; values outside 0 to 1,
      // infinities and NaNs pass on unchanged.
      const uint32_t bits = le32(p + 4 * c);
      std::memcpy(&rgba[c], &bits, sizeof(float));
    }
    dest->setPixelFloat(x, y, rgba);
  });
}

int shortRead(FILE* file) { return std::ferror(file) ? kDDSStreamError : kDDSBadData; }

// Reads the header and reports what the reader names; the status of the image read.
void loadDDS(TUtils::ErrorCode& result, const char* name, FILE* file, ImageSink* dest, IMGINFO* info) {
  // readDDS fills its info before the pixels are read, so a local record keeps the caller's
  // untouched when the image then fails.
  IMGINFO read;
  const int status = readDDS(file, dest, &read);
  if (status != kDDSOk) {
    result = TUtils::makeImgError(name, ddsStatusToImageError(status), "DDS read status %d", status);
    return;
  }
  if (info) *info = read;
}

}  // namespace

int ddsStatusToImageError(int status) {
  switch (status) {
    case kDDSOk: return TUtils::IMG_ERROR_NONE;
    case kDDSStreamError: return TUtils::IMG_ERROR_READ;
    case kDDSBadData: return TUtils::IMG_ERROR_FORMAT;
    case kDDSUnsupported: return TUtils::IMG_ERROR_UNSUPPORTED;
    case kDDSNoStorage: return TUtils::IMG_ERROR_MEMORY;
    default: return TUtils::IMG_ERROR_INTERNAL;
  }
}

int readDDS(FILE* file, ImageSink* dest, IMGINFO* info) {
  uint8_t header[kHeaderBytes];
  if (std::fread(header, 1, kHeaderBytes, file) != kHeaderBytes) return shortRead(file);
  if (std::memcmp(header, "DDS ", 4) != 0) return kDDSBadData;
  // The size field may hold 124 or the four magic bytes a second time.
  if (le32(header + 4) != kHeaderSize && std::memcmp(header + 4, "DDS ", 4) != 0) return kDDSBadData;
  if (le32(header + 76) != kPixelFormatSize) return kDDSBadData;
  // Offsets count from the start of the magic, and height comes before width.
  DDSHeader h{le32(header + 12), le32(header + 16), le32(header + 80),  le32(header + 84), le32(header + 88),
              le32(header + 92), le32(header + 96), le32(header + 100), le32(header + 104)};
  // The extension is read only to bring the stream to the pixel data; the layout is still chosen
  // from the main header.
  if (h.fourCC == fourCC("DX10") && (h.flags & kFourCCFlag)) {
    uint8_t extension[kExtensionBytes];
    if (std::fread(extension, 1, kExtensionBytes, file) != kExtensionBytes) return shortRead(file);
  }
  int channels = ((h.flags & (kAlphaPixels | kAlphaOnly)) ? 1 : 0) + ((h.flags & kRGBFlag) ? 3 : 0) +
                 ((h.flags & kLuminanceFlag) ? 1 : 0);
  // Alpha, RGB and luminance flags together would give 5, and a block-compressed file may set none
  // of them. The lower bound also keeps the division below from dividing by zero.
  channels = channels < 1 ? 1 : channels > 4 ? 4 : channels;
  if (info) {
    info->width = int32_t(h.width);
    info->height = int32_t(h.height);
    info->bitsPerPixel = int32_t(h.bitCount);
    info->numChannels = channels;
    info->bytesPerPixel = int32_t(h.bitCount / uint32_t(channels));
  }
  // A header read ends before the size and layout checks, so info can describe an image that a
  // full read refuses.
  if (!dest) return kDDSOk;
  // Sizes past the library's limits (or beyond an int) are never handed to the destination.
  TUtils::ErrorCode sizeCheck;
  // The local ErrorCode serves only to tell the refusals apart: too large becomes kDDSNoStorage, a
  // zero side kDDSBadData.
  if (!checkImageSize(sizeCheck, "readDDS", h.width, h.height))
    return sizeCheck.getErrorCode() == TUtils::IMG_ERROR_MEMORY ? kDDSNoStorage : kDDSBadData;

  // The buffer reads ahead, so it is made only after the last direct fread, and the pixels must
  // all come through it.
  DDSReadBuffer buffer(file);
  // The compressed codes are tested first and so win over any alpha, RGB or luminance flags that
  // are also set.
  if (h.fourCC == fourCC("DXT1")) return decodeDXT1(h, dest, buffer);
  if (h.fourCC == fourCC("DXT2")) return decodeDXTn(1, h, dest, buffer);
  if (h.fourCC == fourCC("DXT3")) return decodeDXTn(3, h, dest, buffer);
  if (h.fourCC == fourCC("DXT4")) return decodeDXTn(5, h, dest, buffer);
  if (h.fourCC == fourCC("DXT5")) return decodeDXTn(7, h, dest, buffer);
  if (h.flags & (kAlphaPixels | kAlphaOnly | kRGBFlag | kLuminanceFlag)) {
    int bytes;
    switch (h.bitCount) {
      case 32: bytes = 4; break;
      case 24: bytes = 3; break;
      case 16: bytes = 2; break;
      case 8: bytes = 1; break;
      default: return kDDSUnsupported;
    }
    // For this layout, two alpha bits on top and green in the middle ten, the field under the
    // header's red mask is delivered as blue and the other way round.
    if (bytes == 4 && h.alphaMask == 0xC0000000u && h.greenMask == 0x000FFC00u) std::swap(h.redMask, h.blueMask);
    return decodeMaskedPixels(h, bytes, dest, buffer);
  }
  // The numeric codes count only when the FourCC flag is set and no alpha, RGB or luminance flag
  // was.
  if (h.flags & kFourCCFlag) {
    if (h.fourCC == kFourCCRGBA16) return decodeRGBA16(h, dest, buffer);
    if (h.fourCC == kFourCCRGBAHalf) return decodeRGBAHalf(h, dest, buffer);
    if (h.fourCC == kFourCCRGBAFloat) return decodeRGBAFloat(h, dest, buffer);
  }
  return kDDSUnsupported;
}

void LoadDDSFile(TUtils::ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info) {
  readImageFile(result, fileName, "LoadDDSFile", [&](FILE* f) {
    // readDDS takes a null destination as a header-only read and would report success without
    // pixels, so it is refused here.
    if (!dest) {
      result = TUtils::makeImgError("LoadDDSFile", TUtils::IMG_ERROR_INTERNAL, "no destination");
      return;
    }
    loadDDS(result, "LoadDDSFile", f, dest, info);
  });
}

void LoadDDSHeader(TUtils::ErrorCode& result, const char* fileName, IMGINFO* info) {
  readImageFile(result, fileName, "LoadDDSHeader",
                [&](FILE* f) { loadDDS(result, "LoadDDSHeader", f, nullptr, info); });
}
