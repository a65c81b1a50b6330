// Truevision TGA reader and writers.
#include "imageio/tgacodec.h"

#include <bit>
#include <cstring>
#include <utility>

#include "imageio/codecsupport.h"
#include "imageio/imagedetect.h"
#include "imageio/pixelbufferrows.h"
#include "output/pixelformats.h"

// Reading takes the 18-byte header first, then checks image type, depths, dimensions and file
// length before the destination is allocated. After that come the colour map and the pixels, raw
// or in packets. Stored values become packed colours in tgaPixelToColour, and PixelPlacer turns
// stored order into image positions, so the decoding loops ignore orientation. The writers run the
// other way: makeHeader, then rows from the top, raw or through writeTGARLERow. Failures are
// reported through the result argument, and pixels already placed stay in the destination.
static_assert(std::endian::native == std::endian::little, "packed pixels are written as bytes, blue first");

namespace {

using TUtils::ErrorCode;
using TUtils::makeImgError;

constexpr size_t kHeaderSize = 18;
constexpr uint8_t kDescriptorRightToLeft = 0x10;
constexpr uint8_t kDescriptorTopDown = 0x20;
constexpr uint8_t kDescriptorAlphaBits8 = 8;
// A packet head keeps its count minus one in the low seven bits, so a packet covers 1 to 128
// pixels.
constexpr int kMaxPacket = 128;
// Stands in for colours the map does not supply, and is OR-ed onto colours stored without alpha to
// make them opaque.
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

struct TGAHeader {
  uint8_t idLength, colourMapType, imageType;
  uint16_t mapFirst, mapLength;
  uint8_t mapEntryBits;
  uint16_t width, height;
  uint8_t pixelDepth, descriptor;
};

// Built from single bytes, so odd offsets are fine: 0x2C, 0x01 gives 300.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Fields are picked out by offset instead of reading the struct whole, because its padding does
// not match the file, where mapFirst sits at odd offset 3. Bytes 8 to 11, the image origin, are
// ignored. A short read returns false and leaves h unset; success leaves the stream at byte 18,
// where the id field starts.
bool readHeader(FILE* f, TGAHeader& h) {
  uint8_t b[kHeaderSize];
  if (std::fread(b, 1, sizeof b, f) != sizeof b) return false;
  h.idLength = b[0];
  h.colourMapType = b[1];
  h.imageType = b[2];
  h.mapFirst = le16(b + 3);
  h.mapLength = le16(b + 5);
  h.mapEntryBits = b[7];
  h.width = le16(b + 12);
  h.height = le16(b + 14);
  h.pixelDepth = b[16];
  h.descriptor = b[17];
  return true;
}

bool isReadableType(int type) { return (type >= 1 && type <= 3) || (type >= 9 && type <= 11); }
// Meaningful only after isReadableType has accepted the type, since any larger number passes too.
bool isRunLength(int type) { return type >= 9; }
bool isColourMapped(int type) { return type == kTgaColourMapped || type == kTgaColourMappedRLE; }
// Bytes of a stored value of that many bits; 0 for depths the reader does not take.
int storedBytes(int bits) {
  // Rounds up to whole bytes: 15 bits give 22 / 8 = 2. The list is needed because rounding alone
  // would let through depths such as 12.
  return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32 ? (bits + 7) / 8 : 0;
}

// Places decoded pixels in the order the descriptor gives.
class PixelPlacer {
 public:
  PixelPlacer(ImageSink* dest, const TGAHeader& h)
      : dest_(dest),
        width_(h.width),
        height_(h.height),
        topDown_(h.descriptor & kDescriptorTopDown),
        rightToLeft_(h.descriptor & kDescriptorRightToLeft) {}
  // Counted in 64 bits, as 65535 x 65535 pixels overflow an int.
  int64_t remaining() const { return int64_t(width_) * height_ - placed_; }
  // Position comes from the running count alone, so a run may cross rows. With width 4, height 3
  // and neither descriptor bit set, the sixth pixel (placed_ = 5) is stored row 1, column 1 and
  // lands at x 1, y 1; right-to-left order would make x 2. The width must not be zero, as it is
  // the divisor.
  void put(uint32_t colour) {
    int row = int(placed_ / width_), col = int(placed_ % width_);
    dest_->setPixel(rightToLeft_ ? width_ - 1 - col : col, topDown_ ? row : height_ - 1 - row, colour);
    ++placed_;
  }
  // A whole stored row, when the next pixel starts one; the row's order may be reversed.
  void putRow(uint32_t* row) {
    // Exact only on a row boundary, so putRow must not follow a put that stopped mid-row. The
    // caller's buffer is reversed in place and must be refilled before its next use.
    const int stored = int(placed_ / width_);
    if (rightToLeft_)
      for (int a = 0, b = width_ - 1; a < b; ++a, --b) std::swap(row[a], row[b]);
    dest_->setPixelRow(topDown_ ? stored : height_ - 1 - stored, row, width_);
    placed_ += width_;
  }

 private:
  ImageSink* dest_;
  int width_, height_;
  bool topDown_, rightToLeft_;
  int64_t placed_ = 0;
};

bool writeAll(FILE* f, const void* data, size_t n) { return std::fwrite(data, 1, n, f) == n; }

void makeHeader(uint8_t out[kHeaderSize], int imageType, int width, int height, int depth) {
  // Zeroes the id length and the colour-map fields, so the pixels follow the header directly.
  std::memset(out, 0, kHeaderSize);
  out[2] = uint8_t(imageType);
  out[12] = uint8_t(width);
  out[13] = uint8_t(width >> 8);
  out[14] = uint8_t(height);
  out[15] = uint8_t(height >> 8);
  out[16] = uint8_t(depth);
  // Both writers send row 0 first, which the top-down bit declares. The low bits give the number
  // of alpha bits, 8 or none.
  out[17] = uint8_t(kDescriptorTopDown | (depth == 32 ? kDescriptorAlphaBits8 : 0));
}

}  // namespace

uint32_t tgaPixelToColour(const uint8_t* b, int n, const uint32_t* colourMap, int mapLength) {
  if (colourMap) {
    uint32_t index = 0;
    // Starts at the last byte, the most significant: 0x01, 0x02 gives index 0x0201 = 513, which a
    // map of 256 entries answers with opaque black.
    for (int i = n - 1; i >= 0; --i) index = index << 8 | b[i];
    return index < uint32_t(mapLength) ? colourMap[index] : kOpaqueBlack;
  }
  switch (n) {
    // The multiplication copies grey into all three colours: 0x80 becomes 0xFF808080.
    case 1: return uint32_t(b[0]) * 0x010101u | kOpaqueBlack;
    case 3: return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | kOpaqueBlack;
    case 4: return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    default: return 0;
  }
}

// Judges only that 18 bytes are there; type and depth are not checked, so success does not mean
// that readTGAImage will take the file. info may be null, and is left alone on failure.
void readTGAHeader(ErrorCode& result, FILE* file, IMGINFO* info, const char* /*name*/) {
  result.clear();
  TGAHeader h;
  if (!readHeader(file, h)) {
    result = makeImgError(TUtils::IMG_ERROR_FORMAT);
    return;
  }
  if (info) {
    *info = IMGINFO();
    info->width = h.width;
    info->height = h.height;
    info->bitsPerPixel = h.pixelDepth;
    // Describes the stored pixel, which in a colour-mapped file is the index: 8-bit indices into
    // 24-bit entries give 1 channel here but 3 from readTGAImage.
    info->numChannels = info->bytesPerPixel = h.pixelDepth / 8;
  }
}

void readTGAImage(ErrorCode& result, FILE* file, ImageSink* dest, IMGINFO* info, const char* name) {
  result.clear();
  TGAHeader h;
  if (!readHeader(file, h)) {
    result = makeImgError(TUtils::IMG_ERROR_FORMAT);
    return;
  }
  FileByteReader in(file);
  // The id field has a variable length and the map or pixels follow it at once, so it must be
  // passed over even though its content is unused.
  if (!in.skip(h.idLength)) {
    result = makeImgError(TUtils::IMG_ERROR_READ);
    return;
  }
  if (!isReadableType(h.imageType)) {
    result = makeImgError(TUtils::IMG_ERROR_FORMAT);
    return;
  }
  const int pixelBytes = storedBytes(h.pixelDepth);
  const bool mapped = h.colourMapType != 0;
  const int entryBytes = mapped ? storedBytes(h.mapEntryBits) : 0;
  if (!pixelBytes || (mapped && !entryBytes)) {
    result = makeImgError(name, TUtils::IMG_ERROR_UNSUPPORTED, "pixel depth %d, colour-map entries of %d bits",
                          h.pixelDepth, mapped ? h.mapEntryBits : 0);
    return;
  }
  if (!checkImageSize(result, name, h.width, h.height)) return;
  // Even a run-length file needs a packet header and a value for every 128 pixels (and no
  // file more than a value for every pixel).
  const uint64_t pixels = uint64_t(h.width) * h.height;
  const uint64_t mapBytes = mapped ? uint64_t(h.mapLength) * uint64_t(entryBytes) : 0;
  // For 100 x 100 pixels of 3 bytes this is 79 packets of 4 bytes, 316 in all, against 30000 raw.
  // A single pixel needs 3 raw bytes but 4 in a packet, hence the smaller of the two below.
  // Uncompressed files are held to the same low bound, so a truncated one can still deliver the
  // rows it has.
  const uint64_t packets = (pixels + kMaxPacket - 1) / kMaxPacket * uint64_t(1 + pixelBytes);
  const uint64_t least = packets < pixels * uint64_t(pixelBytes) ? packets : pixels * uint64_t(pixelBytes);
  if (!checkFileHolds(result, name, kHeaderSize + h.idLength + mapBytes + least, streamFileSize(file))) return;
  if (!allocateSink(result, name, dest, h.width, h.height)) return;

  // The colour map holds mapLength colours of their own size for the indices from mapFirst on;
  // it is kept indexed from 0, entries below mapFirst opaque black. Only colour-mapped images
  // look colours up in it.
  std::unique_ptr<uint32_t[]> map;
  int colourDepth = h.pixelDepth;
  // The sum of two 16-bit values fits an int: mapFirst 16 and mapLength 240 give 256 slots.
  const int mapSize = mapped ? h.mapFirst + h.mapLength : 0;
  // A map is read even when the image type does not use it, because the pixels come after it in
  // the file.
  if (mapped) {
    map = allocBuffer<uint32_t>(mapSize);
    if (!map) {
      result = makeImgError(TUtils::IMG_ERROR_MEMORY);
      return;
    }
    for (int i = 0; i < h.mapFirst; ++i) map[i] = kOpaqueBlack;
    for (int i = h.mapFirst; i < mapSize; ++i) {
      uint8_t e[4];
      if (!in.read(e, size_t(entryBytes))) {
        result = makeImgError(TUtils::IMG_ERROR_READ);
        return;
      }
      // The null map makes the entry's bytes count as a colour, not as an index.
      map[i] = tgaPixelToColour(e, entryBytes, nullptr, 0);
    }
    colourDepth = h.mapEntryBits;
  }
  // Null for true-colour and grey images, which makes tgaPixelToColour take their bytes as colours
  // even if the file carries a map.
  const uint32_t* lookup = isColourMapped(h.imageType) ? map.get() : nullptr;
  const int mapLength = lookup ? mapSize : 0;

  PixelPlacer place(dest, h);
  if (!isRunLength(h.imageType)) {
    auto row = allocBuffer<uint8_t>(int64_t(h.width) * pixelBytes);
    auto packed = allocBuffer<uint32_t>(h.width);
    if (!row || !packed) {
      result = makeImgError(TUtils::IMG_ERROR_MEMORY);
      return;
    }
    for (int y = 0; y < h.height; ++y) {
      const size_t want = size_t(h.width) * size_t(pixelBytes);
      // With 10 pixels of 3 bytes, want is 30; if got is 14, four pixels are placed one by one,
      // the last 2 bytes are dropped and the read error is still reported.
      const size_t got = in.readUpTo(row.get(), want);
      if (got == want) {
        for (int x = 0; x < h.width; ++x)
          packed[x] = tgaPixelToColour(row.get() + size_t(x) * size_t(pixelBytes), pixelBytes, lookup, mapLength);
        place.putRow(packed.get());
        continue;
      }
      // The file ends in this row: its whole pixels stay.
      for (size_t i = 0; i + size_t(pixelBytes) <= got; i += size_t(pixelBytes))
        place.put(tgaPixelToColour(row.get() + i, pixelBytes, lookup, mapLength));
      result = makeImgError(TUtils::IMG_ERROR_READ);
      return;
    }
  } else {
    uint8_t value[4];
    // Driven by the pixels left rather than by rows, since a packet may run on into the next row.
    while (place.remaining() > 0) {
      int packet = in.byte();
      if (packet < 0) {
        result = makeImgError(TUtils::IMG_ERROR_READ);
        return;
      }
      // A packet that reaches past the image is cut at its end.
      int64_t count = (packet & 0x7F) + 1;
      // With 5 pixels left, a head of 0x87 asks for 8 and gets 5. Without the cut, put would
      // compute rows outside the image.
      if (count > place.remaining()) count = place.remaining();
      if (packet & 0x80) {
        if (!in.read(value, size_t(pixelBytes))) {
          result = makeImgError(TUtils::IMG_ERROR_READ);
          return;
        }
        // Converted once for the whole run, as the packet stores a single value.
        uint32_t colour = tgaPixelToColour(value, pixelBytes, lookup, mapLength);
        for (int64_t i = 0; i < count; ++i) place.put(colour);
      } else {
        for (int64_t i = 0; i < count; ++i) {
          if (!in.read(value, size_t(pixelBytes))) {
            result = makeImgError(TUtils::IMG_ERROR_READ);
            return;
          }
          place.put(tgaPixelToColour(value, pixelBytes, lookup, mapLength));
        }
      }
    }
  }
  // Reached only when every pixel was decoded; after an error info keeps what the caller had in
  // it.
  if (info) {
    *info = IMGINFO();
    info->width = h.width;
    info->height = h.height;
    info->bitsPerPixel = colourDepth;
    info->numChannels = info->bytesPerPixel = colourDepth / 8;
  }
}

void LoadTGAHeader(ErrorCode& result, const char* fileName, IMGINFO* info) {
  readImageFile(result, fileName, "LoadTGAHeader", [&](FILE* f) { readTGAHeader(result, f, info, "LoadTGAHeader"); });
}

void LoadTGAFile(ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info) {
  readImageFile(result, fileName, "LoadTGAFile", [&](FILE* f) { readTGAImage(result, f, dest, info, "LoadTGAFile"); });
}

void SaveTGAFile(ErrorCode& result, const char* fileName, const IMGINFO* info, const uint32_t* pixels) {
  result.clear();
  // 0xFFFF is the largest width or height that the header's two-byte fields can hold.
  if (!checkSaveArguments(result, "SaveTGAFile", info, pixels, 0xFFFF)) return;
  const int bytes = info->bytesPerPixel;
  if (bytes != 3 && bytes != 4) {
    result = makeImgError("SaveTGAFile", TUtils::IMG_ERROR_UNSUPPORTED, "%d bytes per pixel", bytes);
    return;
  }
  guardImageCall(result, "SaveTGAFile", [&] {
    UniqueFile f = openImageFile(result, fileName, "wb", "SaveTGAFile");
    if (!f) return;
    const int width = info->width, height = info->height;
    uint8_t header[kHeaderSize];
    makeHeader(header, kTgaTrueColour, width, height, info->bitsPerPixel);
    auto row = allocBuffer<uint8_t>(int64_t(width) * bytes);
    if (!row) {
      result = makeImgError(TUtils::IMG_ERROR_MEMORY);
      return;
    }
    bool ok = writeAll(f.get(), header, sizeof header);
    for (int y = 0; ok && y < height; ++y) {
      const uint32_t* src = pixels + size_t(y) * size_t(width);
      // Relies on the little-endian assertion at the top: in memory the low byte, blue, comes
      // first. The three-byte case has to drop the alpha byte of each pixel, so it goes through
      // the row buffer.
      if (bytes == 4) {  // the packed pixels are the stored ones: blue, green, red, alpha
        ok = writeAll(f.get(), src, size_t(width) * 4);
        continue;
      }
      uint8_t* dst = row.get();
      for (int x = 0; x < width; ++x, dst += 3) {
        dst[0] = uint8_t(src[x]);
        dst[1] = uint8_t(src[x] >> 8);
        dst[2] = uint8_t(src[x] >> 16);
      }
      ok = writeAll(f.get(), row.get(), size_t(width) * 3);
    }
    // The close comes first in the condition so that it also happens after a failed row; buffered
    // data may fail to reach the disk only then.
    if (!closeWrittenFile(f) || !ok) result = makeImgError(TUtils::IMG_ERROR_WRITE);
  });
}

void SaveTGAFile_pb(ErrorCode& result, const char* fileName, TUtils::PixelBufferInterface* pb, int colourChannel,
                    int alphaChannel, int flags) {
  result.clear();
  // Read once, so the header and the row encoding below agree on the type.
  const int type = tgaImageType;
  if (type != kTgaTrueColour && type != kTgaTrueColourRLE) {
    result = makeImgError("SaveTGAFile_pb", TUtils::IMG_ERROR_UNSUPPORTED, "TGA image type %d", type);
    return;
  }
  if (!checkPixelBuffer(result, "SaveTGAFile_pb", pb)) return;
  guardImageCall(result, "SaveTGAFile_pb", [&] {
    UniqueFile f = openImageFile(result, fileName, "wb", "SaveTGAFile_pb");
    if (!f) return;
    const int width = pb->getWidth(), height = pb->getHeight();
    // A negative alphaChannel means no alpha, and 24-bit pixels.
    const int depth = alphaChannel >= 0 ? 32 : 24, bytes = depth / 8;
    uint8_t header[kHeaderSize];
    makeHeader(header, type, width, height, depth);
    auto row = allocBuffer<uint8_t>(int64_t(width > 0 ? width : 0) * bytes);
    if (width <= 0 || height <= 0 || !row) {
      result = makeImgError(TUtils::IMG_ERROR_MEMORY);
      return;
    }
    bool ok = writeAll(f.get(), header, sizeof header);
    PixelBufferRowReader rows(pb, flags);
    const int format = depth == 32 ? TUtils::kPixelRGBA8 : TUtils::kPixelRGB8;
    for (int y = 0; ok && y < height; ++y) {
      if (!rows.readRow(colourChannel, alphaChannel, y, format, row.get(), width * bytes)) {
        result = makeImgError(TUtils::IMG_ERROR_WRITE);
        break;
      }
      if (type == kTgaTrueColour) {
        ok = writeAll(f.get(), row.get(), size_t(width) * size_t(bytes));
      } else {
        writeTGARLERow(result, f.get(), row.get(), bytes, width);
        if (result.error()) break;
      }
    }
    // Closes the file on the error paths of the loop too, and keeps an error already set there
    // instead of replacing it.
    if ((!closeWrittenFile(f) || !ok) && !result.error()) result = makeImgError(TUtils::IMG_ERROR_WRITE);
  });
}

// Each turn of the loop measures the run at i and writes either one run packet or a stretch of
// literals. Called once per row, so no packet crosses a row end. A width of zero writes nothing.
void writeTGARLERow(ErrorCode& result, FILE* file, const uint8_t* row, int bytesPerPixel, int width) {
  const size_t n = size_t(bytesPerPixel);
  // Compares whole pixels, alpha included, so a change in alpha alone ends a run.
  auto same = [&](int a, int b) { return std::memcmp(row + size_t(a) * n, row + size_t(b) * n, n) == 0; };
  auto fail = [&] { result = makeImgError(TUtils::IMG_ERROR_WRITE); };
  int i = 0;
  while (i < width) {
    int run = 1;
    while (i + run < width && run < kMaxPacket && same(i, i + run)) ++run;
    if (run >= 3) {
      // The high bit marks a run: 3 pixels give 130, the full 128 give 255. A longer run goes on
      // in further packets.
      uint8_t head = uint8_t(run - 1 + 128);
      if (!writeAll(file, &head, 1) || !writeAll(file, row + size_t(i) * n, n)) return fail();
      i += run;
      continue;
    }
    const int end = literalStretchEnd(i, width, same);
    while (i < end) {
      // A stretch of 300 pixels goes out as 128, 128 and 44, with heads 127, 127 and 43.
      int count = end - i < kMaxPacket ? end - i : kMaxPacket;
      uint8_t head = uint8_t(count - 1);
      if (!writeAll(file, &head, 1) || !writeAll(file, row + size_t(i) * n, size_t(count) * n)) return fail();
      i += count;
    }
  }
}
