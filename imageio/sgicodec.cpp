// SGI image reader and writers.
#include "imageio/sgicodec.h"

#include <cstring>
#include <vector>

#include "imageio/codecsupport.h"
#include "imageio/imagedetect.h"
#include "imageio/pixelbufferrows.h"
#include "output/pixelformats.h"

namespace {

using TUtils::ErrorCode;
using TUtils::makeImgError;

// Reads SGI images into an ImageSink and writes them verbatim, converting between the format's
// separate channel planes and packed pixels with blue in the low byte. A read takes the header,
// checks storage, size and file length, allocates the sink, loads the offset tables of a
// run-length file and then decodes the rows. Rows are decoded channel by channel into int planes
// and packed before they reach the sink. Files hold the bottom row first, so readers and savers
// count y down from height - 1. Both savers start from initSGIHeader and then pass over the image
// once per channel.
constexpr int kHeaderSize = 512;
constexpr uint8_t kStorageVerbatim = 0;
constexpr uint8_t kStorageRLE = 1;
constexpr int kMaxChannelsRead = 4;
// Run-length packets: the low seven bits count, the high bit marks literal samples.
constexpr unsigned kRLECountMask = 0x7F;
// A code of 0x83 announces three literal samples, while 0x05 repeats the one sample after it five
// times.
constexpr unsigned kRLELiteral = 0x80;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
// The top bytes are widened before the shift, because a byte promoted to int could be shifted into
// the sign bit.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void putBE16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
void putBE32(uint8_t* p, uint32_t v) {
  putBE16(p, v >> 16);
  // putBE16 keeps just the low 16 bits of its argument, so v needs no mask here.
  putBE16(p + 2, v);
}

// Channels the reader decodes: 1 grey, 3 colour, 4 colour and alpha; other counts read as 0.
int channelsRead(int z) { return z == 1 || z == 3 || z == 4 ? z : 0; }

// A null info means the caller wants no details. Otherwise earlier contents are reset first, and
// bitsPerPixel covers the whole pixel: three channels of two bytes give 48.
void fillInfo(IMGINFO* info, const SGIHeader& h) {
  if (!info) return;
  *info = IMGINFO();
  info->width = h.xSize;
  info->height = h.ySize;
  info->bitsPerPixel = h.zSize * h.bytesPerChannel * 8;
  info->numChannels = h.zSize;
}

// One verbatim row of x size samples at offset: 0, or IMG_ERROR_READ.
int readSGIRow(FILE* f, const SGIHeader& h, uint64_t offset, uint8_t* raw, int* samples) {
  const size_t bytes = size_t(h.xSize) * h.bytesPerChannel;
  // The explicit seek lets rows be read in any order; raw must have room for width times
  // bytes-per-channel bytes.
  if (fseeko(f, off_t(offset), SEEK_SET) != 0 || std::fread(raw, 1, bytes, f) != bytes) return TUtils::IMG_ERROR_READ;
  if (h.bytesPerChannel == 2)
    for (int x = 0; x < h.xSize; ++x) samples[x] = raw[2 * x];  // the high byte
  else
    for (int x = 0; x < h.xSize; ++x) samples[x] = raw[x];
  return 0;
}

// One run-length row stored in length bytes at offset: 0, IMG_ERROR_READ when the file ends
// first or IMG_ERROR_FORMAT for a packet that passes the row's end. Counts and samples are
// bytes-per-channel wide; samples of two bytes keep their high byte.
int readSGIRowRLE(FILE* f, const SGIHeader& h, uint64_t offset, uint64_t length, uint8_t* raw, int* samples) {
  const int bpc = h.bytesPerChannel, width = h.xSize;
  // No sound row is longer than a run packet for every sample and an end.
  const uint64_t longest = uint64_t(bpc) * (2 * uint64_t(width) + 1);
  // The cap also keeps the read inside raw, which the caller sizes by the same formula. A width of
  // 4 at one byte per channel gives 9 bytes, whatever length the table claims.
  if (length > longest) length = longest;
  if (fseeko(f, off_t(offset), SEEK_SET) != 0) return TUtils::IMG_ERROR_READ;
  const size_t got = std::fread(raw, 1, size_t(length), f);
  size_t at = 0;
  // Takes the next code or sample from the bytes actually read, and fails rather than run past
  // them, so a short read shows up only if the row needs the lost bytes.
  auto next = [&](unsigned& v) {
    if (at + size_t(bpc) > got) return false;
    v = bpc == 2 ? unsigned(be16(raw + at)) : unsigned(raw[at]);
    at += size_t(bpc);
    return true;
  };
  auto high = [&](unsigned v) { return int(bpc == 2 ? v >> 8 : v); };
  // A zero count may end the row early; the samples it leaves out then read as 0 instead of
  // keeping the previous row's values.
  std::memset(samples, 0, size_t(width) * sizeof(int));
  int x = 0;
  // A row that fills up exactly ends the loop without needing its closing zero count.
  while (x < width) {
    unsigned code;
    if (!next(code)) return TUtils::IMG_ERROR_READ;
    int count = int(code & kRLECountMask);
    if (count == 0) break;
    // Checked before any sample of the packet is stored, so x cannot pass width.
    if (count > width - x) return TUtils::IMG_ERROR_FORMAT;
    unsigned v;
    if (code & kRLELiteral) {
      for (int i = 0; i < count; ++i) {
        if (!next(v)) return TUtils::IMG_ERROR_READ;
        samples[x++] = high(v);
      }
    } else {
      if (!next(v)) return TUtils::IMG_ERROR_READ;
      for (int i = 0; i < count; ++i) samples[x++] = high(v);
    }
  }
  return 0;
}

bool writeAll(FILE* f, const void* data, size_t n) { return std::fwrite(data, 1, n, f) == n; }

}  // namespace

// Consumes 512 bytes from the stream's current position and checks nothing but their number;
// callers compare the magic themselves. h is unchanged on failure.
bool readSGIHeader(FILE* file, SGIHeader& h) {
  uint8_t b[kHeaderSize];
  if (!file || std::fread(b, 1, sizeof b, file) != sizeof b) return false;
  h.magic = be16(b);
  h.storage = b[2];
  h.bytesPerChannel = b[3];
  h.dimension = be16(b + 4);
  h.xSize = be16(b + 6);
  h.ySize = be16(b + 8);
  h.zSize = be16(b + 10);
  h.minValue = be32(b + 12);
  h.maxValue = be32(b + 16);
  h.reserved = be32(b + 20);
  // The name is copied as 80 raw bytes and may have no terminating zero.
  std::memcpy(h.imageName, b + 24, sizeof h.imageName);
  h.colourMap = be32(b + 104);
  return true;
}

bool writeSGIHeader(FILE* file, const SGIHeader& h) {
  // Starting from zeros gives the bytes that no field covers, including those after the colour map
  // field, a fixed value.
  uint8_t b[kHeaderSize] = {};
  putBE16(b, h.magic);
  b[2] = h.storage;
  b[3] = h.bytesPerChannel;
  putBE16(b + 4, h.dimension);
  putBE16(b + 6, h.xSize);
  putBE16(b + 8, h.ySize);
  putBE16(b + 10, h.zSize);
  putBE32(b + 12, h.minValue);
  putBE32(b + 16, h.maxValue);
  putBE32(b + 20, h.reserved);
  std::memcpy(b + 24, h.imageName, sizeof h.imageName);
  putBE32(b + 104, h.colourMap);
  return file && writeAll(file, b, sizeof b);
}

// Width and height must fit in 16 bits, as the header fields hold no more. Callers may change
// channel count and sample size afterwards, before writing the header.
void initSGIHeader(SGIHeader& h, int width, int height, const char* imageName) {
  h = SGIHeader();
  h.magic = kSgiMagic;
  h.storage = kStorageVerbatim;
  h.bytesPerChannel = 1;
  h.dimension = 3;
  h.xSize = uint16_t(width);
  h.ySize = uint16_t(height);
  h.zSize = 4;
  h.maxValue = 255;
  if (imageName) {
    size_t n = std::strlen(imageName);
    // A name of 80 or more bytes fills the field without a terminator; a shorter one is followed
    // by the zeros set above.
    std::memcpy(h.imageName, imageName, n < sizeof h.imageName ? n : sizeof h.imageName);
  }
}

// Checks the magic alone, so info can describe a storage form or sample size that readSGIImage
// refuses. A failure leaves info untouched.
void readSGIImageHeader(ErrorCode& result, FILE* file, IMGINFO* info, const char* /*name*/) {
  result.clear();
  SGIHeader h;
  if (!readSGIHeader(file, h) || h.magic != kSgiMagic) {
    result = makeImgError(TUtils::IMG_ERROR_FORMAT);
    return;
  }
  fillInfo(info, h);
}

void readSGIImage(ErrorCode& result, FILE* file, ImageSink* dest, IMGINFO* info, const char* name) {
  result.clear();
  SGIHeader h;
  if (!readSGIHeader(file, h) || h.magic != kSgiMagic) {
    result = makeImgError(TUtils::IMG_ERROR_FORMAT);
    return;
  }
  if ((h.bytesPerChannel != 1 && h.bytesPerChannel != 2) || h.storage > kStorageRLE) {
    result = makeImgError(name, TUtils::IMG_ERROR_UNSUPPORTED, "storage %d with %d bytes per channel", h.storage,
                          h.bytesPerChannel);
    return;
  }
  if (!checkImageSize(result, name, h.xSize, h.ySize)) return;
  fillInfo(info, h);
  const int channels = channelsRead(h.zSize);
  const int width = h.xSize, height = h.ySize, bpc = h.bytesPerChannel;
  // A size of zero or less becomes 0; converting a negative one directly would give a huge value
  // and let the length checks pass.
  const uint64_t fileSize = uint64_t(streamFileSize(file) > 0 ? streamFileSize(file) : 0);
  const uint64_t rowsRead = uint64_t(channels) * height;
  // The tables have four bytes per row for each channel in the file, read or not. With 10 rows and
  // 3 channels that is 120 bytes: starts lie at 512, lengths at 632, and the data can begin at
  // 752.
  const uint64_t tableBytes = uint64_t(height) * h.zSize * 4;
  // The file must hold what the header announces before anything is allocated for it.
  const uint64_t needed =
      h.storage == kStorageRLE ? kHeaderSize + 2 * tableBytes : kHeaderSize + rowsRead * uint64_t(width) * bpc;
  if (!checkFileHolds(result, name, needed, int64_t(fileSize))) return;
  if (!allocateSink(result, name, dest, width, height)) return;

  // Row starts and lengths of the channels read, indexed channel x y size + row.
  std::unique_ptr<uint32_t[]> starts, lengths;
  if (h.storage == kStorageRLE && rowsRead > 0) {
    starts = allocBuffer<uint32_t>(int64_t(rowsRead));
    lengths = allocBuffer<uint32_t>(int64_t(rowsRead));
    auto raw = allocBuffer<uint8_t>(int64_t(rowsRead) * 4);
    if (!starts || !lengths || !raw) {
      result = makeImgError(TUtils::IMG_ERROR_MEMORY);
      return;
    }
    // The first pass loads the starts, the second the lengths; raw is reused for both as the
    // big-endian bytes before conversion.
    for (int t = 0; t < 2; ++t) {
      if (fseeko(file, off_t(kHeaderSize + t * tableBytes), SEEK_SET) != 0 ||
          std::fread(raw.get(), 1, size_t(rowsRead) * 4, file) != size_t(rowsRead) * 4) {
        result = makeImgError(TUtils::IMG_ERROR_READ);
        return;
      }
      uint32_t* table = t == 0 ? starts.get() : lengths.get();
      for (uint64_t i = 0; i < rowsRead; ++i) table[i] = be32(raw.get() + 4 * i);
    }
  }

  // Must stay in step with the longest row in readSGIRowRLE, which relies on this much space; a
  // verbatim row needs less.
  const int64_t rawBytes = int64_t(bpc) * (2 * int64_t(width) + 1);
  auto raw = allocBuffer<uint8_t>(rawBytes);
  auto samples = allocBuffer<int>(int64_t(kMaxChannelsRead) * width);
  auto packed = allocBuffer<uint32_t>(width);
  if (!raw || !samples || !packed) {
    result = makeImgError(TUtils::IMG_ERROR_MEMORY);
    return;
  }
  int* plane[kMaxChannelsRead];
  for (int c = 0; c < kMaxChannelsRead; ++c) plane[c] = samples.get() + int64_t(c) * width;
  for (int y = height - 1; y >= 0; --y) {
    // Stored row r counts from the bottom: with height 5, y = 4 is stored row 0.
    const int r = height - 1 - y;
    for (int c = 0; c < channels; ++c) {
      // The same index serves the tables and the verbatim layout, since a channel's rows lie
      // together. Channel 2, row 1 of a 5-row image is index 11.
      const uint64_t index = uint64_t(c) * height + r;
      int code;
      if (h.storage == kStorageRLE) {
        if (starts[index] >= fileSize) {
          result = makeImgError(name, TUtils::IMG_ERROR_READ, "row %d of channel %d starts past the end", r, c);
          return;
        }
        code = readSGIRowRLE(file, h, starts[index], lengths[index], raw.get(), plane[c]);
      } else {
        code = readSGIRow(file, h, kHeaderSize + index * uint64_t(width) * bpc, raw.get(), plane[c]);
      }
      // Rows decoded before the failure have already been handed to dest.
      if (code) {
        result = makeImgError(TUtils::ImgErrorCode(code));
        return;
      }
    }
    for (int x = 0; x < width; ++x) {
      // Stays 0, transparent black, when the channel count is not one the reader decodes.
      uint32_t colour = 0;
      if (channels == 1) {
        // The multiplication copies the grey into blue, green and red: 0x80 becomes 0x808080, then
        // 0xFF808080 with alpha.
        colour = uint32_t(plane[0][x]) * 0x010101u | kOpaqueBlack;
      } else if (channels >= 3) {
        uint32_t alpha = channels == 4 ? uint32_t(plane[3][x]) << 24 : kOpaqueBlack;
        colour = uint32_t(plane[2][x]) | uint32_t(plane[1][x]) << 8 | uint32_t(plane[0][x]) << 16 | alpha;
      }
      packed[x] = colour;
    }
    dest->setPixelRow(y, packed.get(), width);
  }
}

void LoadSGIHeader(ErrorCode& result, const char* fileName, IMGINFO* info) {
  readImageFile(result, fileName, "LoadSGIHeader",
                [&](FILE* f) { readSGIImageHeader(result, f, info, "LoadSGIHeader"); });
}

void LoadSGIFile(ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info) {
  readImageFile(result, fileName, "LoadSGIFile", [&](FILE* f) { readSGIImage(result, f, dest, info, "LoadSGIFile"); });
}

void SaveSGIFile(ErrorCode& result, const char* fileName, const IMGINFO* info, const uint32_t* pixels) {
  result.clear();
  // 0xFFFF is the largest width or height the header's 16-bit fields can hold.
  if (!checkSaveArguments(result, "SaveSGIFile", info, pixels, 0xFFFF)) return;
  guardImageCall(result, "SaveSGIFile", [&] {
    UniqueFile f = openImageFile(result, fileName, "wb", "SaveSGIFile");
    if (!f) return;
    const int width = info->width, height = info->height;
    SGIHeader h;
    initSGIHeader(h, width, height, fileName);
    if (!writeSGIHeader(f.get(), h)) {
      result = makeImgError(TUtils::IMG_ERROR_OPEN);
      return;
    }
    auto row = allocBuffer<uint8_t>(width);
    if (!row) {
      result = makeImgError(TUtils::IMG_ERROR_MEMORY);
      return;
    }
    bool ok = true;
    // The shifts pick red, green, blue and alpha in plane order: 0x80FF4020 yields 0xFF, 0x40,
    // 0x20 and 0x80. After a failed write, ok keeps the later planes from writing anything.
    for (int shift : {16, 8, 0, 24})
      for (int y = height - 1; ok && y >= 0; --y) {
        const uint32_t* src = pixels + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) row[x] = uint8_t(src[x] >> shift);
        ok = writeAll(f.get(), row.get(), size_t(width));
      }
    // The close comes first in the condition so that it happens after a failed write too, and its
    // own failure counts, as buffered bytes may reach the disk only then.
    if (!closeWrittenFile(f) || !ok) result = makeImgError(TUtils::IMG_ERROR_WRITE);
  });
}

void SaveSGIFile_pb(ErrorCode& result, const char* fileName, TUtils::PixelBufferInterface* pb, int colourChannel,
                    int alphaChannel, int flags) {
  result.clear();
  if (!checkPixelBuffer(result, "SaveSGIFile_pb", pb)) return;
  guardImageCall(result, "SaveSGIFile_pb", [&] {
    UniqueFile f = openImageFile(result, fileName, "wb", "SaveSGIFile_pb");
    if (!f) return;
    const int width = pb->getWidth(), height = pb->getHeight();
    // A negative alphaChannel leaves the alpha plane out.
    const int channels = alphaChannel >= 0 ? 4 : 3;
    const bool wide = sgiBitsPerChannel == 16;
    SGIHeader h;
    initSGIHeader(h, width, height, fileName);
    h.zSize = uint16_t(channels);
    if (wide) {
      h.bytesPerChannel = 2;
      h.maxValue = 65535;
    }
    if (!writeSGIHeader(f.get(), h)) {
      result = makeImgError(TUtils::IMG_ERROR_OPEN);
      return;
    }
    if (width <= 0 || height <= 0) {
      result = makeImgError(TUtils::IMG_ERROR_MEMORY);
      return;
    }
    const int64_t samplesPerRow = int64_t(width) * channels;
    // Just one of the two row buffers is allocated, by sample width; the other stays null and is
    // not used.
    auto bytes = wide ? nullptr : allocBuffer<uint8_t>(samplesPerRow);
    auto words = wide ? allocBuffer<uint16_t>(samplesPerRow) : nullptr;
    auto out = allocBuffer<uint8_t>(int64_t(width) * h.bytesPerChannel);
    if ((wide ? !words : !bytes) || !out) {
      result = makeImgError(TUtils::IMG_ERROR_MEMORY);
      return;
    }
    const int format = wide ? (channels == 4 ? TUtils::kPixelRGBA16 : TUtils::kPixelRGB16)
                            : (channels == 4 ? TUtils::kPixelRGBA8 : TUtils::kPixelRGB8);
    const int rowBytes = int(samplesPerRow) * h.bytesPerChannel;
    void* row = wide ? static_cast<void*>(words.get()) : static_cast<void*>(bytes.get());
    PixelBufferRowReader rows(pb, flags);
    bool ok = true;
    // Red, green, blue and alpha sit at these places of a blue-first pixel.
    const int placeOf[4] = {2, 1, 0, 3};
    // The buffer delivers interleaved rows but the file wants planes, so the rows are read again
    // for each channel: a 4-channel image of 10 rows takes 40 readRow calls.
    for (int c = 0; c < channels && ok && !result.error(); ++c) {
      for (int y = height - 1; ok && y >= 0; --y) {
        if (!rows.readRow(colourChannel, alphaChannel, y, format, row, rowBytes)) {
          result = makeImgError(TUtils::IMG_ERROR_WRITE);
          // ok is still true here; the outer loop stops because result now holds an error.
          break;
        }
        for (int x = 0; x < width; ++x) {
          // In a 4-channel row, red of pixel 3 is element 3 * 4 + 2 = 14.
          const size_t at = size_t(x) * size_t(channels) + size_t(placeOf[c]);
          if (wide)
            putBE16(out.get() + 2 * x, words[at]);
          else
            out[x] = bytes[at];
        }
        ok = writeAll(f.get(), out.get(), size_t(width) * h.bytesPerChannel);
      }
    }
    // The file is closed in either case, but an error set by a refused row is kept.
    if ((!closeWrittenFile(f) || !ok) && !result.error()) result = makeImgError(TUtils::IMG_ERROR_WRITE);
  });
}
