// Softimage PIC reader and writers. Failures inside the codec are thrown as the bare image
// error code and returned by the public functions.
#include "imageio/piccodec.h"

#include <cstring>

#include "imageio/codecsupport.h"
#include "imageio/imagedetect.h"
#include "imageio/pixelbufferrows.h"
#include "output/pixelformats.h"

namespace {

using TUtils::ErrorCode;
using TUtils::ImgErrorCode;
using TUtils::makeImgError;

// The magic number, a four-byte field and the 80-byte comment come before the id: 4 + 4 + 80 = 88.
constexpr long kIdOffset = 88;
// Bytes before the first channel descriptor: 88, then 4 for the id, 4 for width and height, and 8
// for the ratio, the fields value and the padding.
constexpr int kHeaderSize = 104;
constexpr int kCommentSize = 80;
constexpr char kComment[] = "File written by rastkit/Tesk 1.5";
constexpr int kPicFields = 3;
constexpr int kChannelBits = kPicRed | kPicGreen | kPicBlue | kPicAlpha;
// Real files hold one packet per channel or fewer; more (or one without channels) can only
// make a reader loop without reading.
constexpr int kMaxDescriptors = 8;
constexpr int kMaxShortRun = 128;  // longest run a one-byte count gives in a mixed packet

// Throws a bare error code at the end of the file, so every caller has to run inside
// catchPicErrors or catch ImgErrorCode itself.
int readByteChecked(FILE* f) {
  int c = getc_unlocked(f);
  if (c == EOF) throw TUtils::IMG_ERROR_READ;
  return c;
}
uint32_t readBE16Checked(FILE* f) {
  // The high byte is read in a statement of its own, since the operands of | may be evaluated in
  // either order.
  uint32_t hi = uint32_t(readByteChecked(f));
  return hi << 8 | uint32_t(readByteChecked(f));
}
uint32_t readBE32Checked(FILE* f) {
  uint32_t hi = readBE16Checked(f);
  return hi << 16 | readBE16Checked(f);
}

void writeBEChecked(FILE* f, uint32_t value, int byteCount) {
  // Starts with the most significant byte: the value 300 in two bytes is written as 1, then 44.
  for (int shift = 8 * (byteCount - 1); shift >= 0; shift -= 8)
    if (putc_unlocked(int((value >> shift) & 0xFF), f) == EOF) throw TUtils::IMG_ERROR_WRITE;
}

// The bits of the float 1.0.
void writePicRatio(FILE* f) { writeBEChecked(f, 0x3F800000u, 4); }

// Shifts of the channels of a mask in the order red, green, blue, alpha.
int shiftsOf(int mask, int shifts[4]) {
  // The order of the shifts is the order of the bytes in a packet's pixel. Red with alpha gives
  // {16, 24} and returns 2.
  int n = 0;
  if (mask & kPicRed) shifts[n++] = 16;
  if (mask & kPicGreen) shifts[n++] = 8;
  if (mask & kPicBlue) shifts[n++] = 0;
  if (mask & kPicAlpha) shifts[n++] = 24;
  return n;
}

int channelCount(int mask) {
  int n = 0;
  for (int bit : {kPicRed, kPicGreen, kPicBlue, kPicAlpha})
    if (mask & bit) ++n;
  return n;
}

// The fewest bytes one row of a packet can take: every packet has a count byte and a pixel,
// and covers at most 255 pixels in pure packets and 65535 in mixed ones.
int64_t leastRowBytes(const PicChannel& d, int width) {
  // Divisions round up. A pure packet of three channels on a row of 256 pixels needs two counts,
  // (256 + 254) / 255 = 2, so at least 2 * (1 + 3) = 8 bytes.
  const int64_t n = channelCount(d.channels);
  if (d.type == kPicUncompressed) return width * n;
  if (d.type == kPicPureRunLength) return (width + 254) / 255 * (1 + n);
  return (width + 65534) / 65535 * (1 + n);
}

void readPixelInto(FILE* f, uint32_t& pixel, const int* shifts, int shiftCount) {
  // Bytes are ORed in, so the target bits must be 0 beforehand. This is what lets separate packets
  // add their channels to the same pixel.
  for (int s = 0; s < shiftCount; ++s) pixel |= uint32_t(readByteChecked(f)) << shifts[s];
}

void writeHeader(FILE* f, int width, int height) {
  writeBEChecked(f, kPicMagic, 4);
  writeBEChecked(f, 0, 4);
  char comment[kCommentSize] = {};
  std::memcpy(comment, kComment, sizeof kComment - 1);
  if (std::fwrite(comment, 1, sizeof comment, f) != sizeof comment) throw TUtils::IMG_ERROR_WRITE;
  if (std::fwrite("PICT", 1, 4, f) != 4) throw TUtils::IMG_ERROR_WRITE;
  writeBEChecked(f, uint32_t(width), 2);
  writeBEChecked(f, uint32_t(height), 2);
  writePicRatio(f);
  writeBEChecked(f, kPicFields, 2);
  writeBEChecked(f, 0, 2);
  // Two mixed run-length packets: red, green and blue, then alpha.
  const uint8_t descriptors[8] = {1, 8, kPicMixedRunLength, kPicRed | kPicGreen | kPicBlue,
                                  0, 8, kPicMixedRunLength, kPicAlpha};
  if (std::fwrite(descriptors, 1, sizeof descriptors, f) != sizeof descriptors) throw TUtils::IMG_ERROR_WRITE;
}

void writeRow(FILE* f, const uint32_t* row, int width) {
  // These shifts must follow the channels and the order of the descriptors in writeHeader, or a
  // reader would put the bytes in the wrong channels.
  static const int kColour[3] = {16, 8, 0};
  static const int kAlpha[1] = {24};
  writePICRunLengthRow(f, row, width, kColour, 3);
  writePICRunLengthRow(f, row, width, kAlpha, 1);
}

// Runs a codec body, turning a thrown code into result.
template <class Body>
void catchPicErrors(ErrorCode& result, const char* name, Body&& body) {
  guardImageCall(result, name, [&] {
    try {
      body();
    } catch (ImgErrorCode code) {
      result = makeImgError(code);
    }
  });
}

}  // namespace

void readPICHeader(ErrorCode& result, FILE* f, IMGINFO* info, PicChannelTable* table) {
  result.clear();
  catchPicErrors(result, "readPICHeader", [&] {
    if (readBE32Checked(f) != kPicMagic) throw TUtils::IMG_ERROR_FORMAT;
    char id[4];
    // The seek is absolute, so the PIC data has to begin at the start of the stream.
    if (std::fseek(f, kIdOffset, SEEK_SET) != 0 || std::fread(id, 1, 4, f) != 4) throw TUtils::IMG_ERROR_READ;
    if (std::memcmp(id, "PICT", 4) != 0) throw TUtils::IMG_ERROR_FORMAT;
    const int width = int(readBE16Checked(f)), height = int(readBE16Checked(f));
    if (info) {
      *info = IMGINFO();
      info->width = width;
      info->height = height;
    }
    // Skips the ratio (4 bytes), the fields value (2) and the padding (2) without checking them.
    for (int i = 0; i < 8; ++i) readByteChecked(f);
    int mask = 0, count = 0;
    for (bool chained = true; chained;) {
      // A nonzero first byte says that another descriptor follows. After the last one the stream
      // stands at the first row's data, where readPICImage goes on.
      chained = readByteChecked(f) != 0;
      const int size = readByteChecked(f), type = readByteChecked(f), channels = readByteChecked(f);
      if ((type & 0xF0) || size != 8) throw TUtils::IMG_ERROR_UNSUPPORTED;
      if (channels == 0 || ++count > kMaxDescriptors) throw TUtils::IMG_ERROR_UNSUPPORTED;
      if (table) table->append(PicChannel{size, type, channels});
      // Collected as a union, so a channel named by two packets counts once. A colour packet and
      // an alpha packet give 4 channels and 32 bits.
      mask |= channels;
    }
    if (mask & ~kChannelBits) throw TUtils::IMG_ERROR_UNSUPPORTED;
    if (info) {
      const int n = channelCount(mask);
      info->bitsPerPixel = n * 8;
      info->numChannels = info->bytesPerPixel = n;
    }
  });
  // The size was filled in before the descriptors were checked; a failure must not leave it
  // behind.
  if (result.error() && info) *info = IMGINFO();
}

// Adds one packet's channels to a row by OR, so the caller clears the row before its first packet.
// Errors leave as thrown codes, also to callers outside this codec.
void readPICPacket(const PicChannel& d, uint32_t* row, int width, FILE* f, const int* shifts, int shiftCount) {
  int x = 0;
  switch (d.type) {
    case kPicUncompressed:
      for (; x < width; ++x) readPixelInto(f, row[x], shifts, shiftCount);
      break;
    case kPicPureRunLength:
      while (x < width) {
        int n = readByteChecked(f);
        uint32_t pixel = 0;
        readPixelInto(f, pixel, shifts, shiftCount);
        // A run may not cross the end of the row. A count of 0 covers no pixel, but it still
        // consumes bytes, so a file full of them ends in a read error.
        if (n > width - x) throw TUtils::IMG_ERROR_READ;
        for (int i = 0; i < n; ++i) row[x++] |= pixel;
      }
      break;
    case kPicMixedRunLength:
      while (x < width) {
        int c = readByteChecked(f);
        if (c < kMaxShortRun) {
          // Counts 0 to 127 announce 1 to 128 separate pixels.
          int n = c + 1;
          if (n > width - x) throw TUtils::IMG_ERROR_READ;
          for (int i = 0; i < n; ++i) readPixelInto(f, row[x++], shifts, shiftCount);
          continue;
        }
        // 128 is followed by a 16-bit run length; 129 to 255 stand for runs of 2 to 128.
        int n = c == kMaxShortRun ? int(readBE16Checked(f)) : c - 127;
        uint32_t pixel = 0;
        readPixelInto(f, pixel, shifts, shiftCount);
        if (n > width - x) throw TUtils::IMG_ERROR_READ;
        for (int i = 0; i < n; ++i) row[x++] |= pixel;
      }
      break;
    // The header check refuses only types with high bits set, so an unknown low value is caught
    // here.
    default: throw TUtils::IMG_ERROR_UNSUPPORTED;
  }
}

void writePICRunLengthRow(FILE* f, const uint32_t* row, int width, const int* shifts, int shiftCount) {
  uint32_t mask = 0;
  // Only the packet's own channels are compared: a change in alpha does not break a run of colour.
  for (int s = 0; s < shiftCount; ++s) mask |= 0xFFu << shifts[s];
  auto same = [&](int a, int b) { return ((row[a] ^ row[b]) & mask) == 0; };
  auto writePixel = [&](uint32_t p) {
    for (int s = 0; s < shiftCount; ++s) writeBEChecked(f, (p >> shifts[s]) & 0xFF, 1);
  };
  int i = 0;
  while (i < width) {
    int run = 1;
    while (i + run < width && same(i, i + run)) ++run;
    // Shorter repeats are left to the literal stretch. A run of 3 gets the count byte 130, one of
    // 128 gets 255, and one of 300 is written as 128, 1, 44. The 16-bit length holds because the
    // savers limit the width to 65535.
    if (run >= 3) {
      if (run <= kMaxShortRun) {
        writeBEChecked(f, uint32_t(run + 127), 1);
      } else {
        writeBEChecked(f, kMaxShortRun, 1);
        writeBEChecked(f, uint32_t(run), 2);
      }
      writePixel(row[i]);
      i += run;
      continue;
    }
    const int end = literalStretchEnd(i, width, same);
    // Strictly greater, so the last piece keeps at least one pixel and its count byte below cannot
    // go under 0. A stretch of 300 is split into 128, 128 and 44, with count bytes 127, 127 and
    // 43.
    while (end - i > kMaxShortRun) {
      writeBEChecked(f, kMaxShortRun - 1, 1);
      for (int n = 0; n < kMaxShortRun; ++n) writePixel(row[i++]);
    }
    writeBEChecked(f, uint32_t(end - i - 1), 1);
    while (i < end) writePixel(row[i++]);
  }
}

void readPICImage(ErrorCode& result, FILE* f, ImageSink* dest, IMGINFO* info, const char* name) {
  result.clear();
  IMGINFO local;
  PicChannelTable table;
  readPICHeader(result, f, &local, &table);
  // Copied even on failure, when readPICHeader has already reset the record.
  if (info) *info = local;
  if (result.error()) return;
  catchPicErrors(result, name, [&] {
    const int width = local.width, height = local.height;
    if (!checkImageSize(result, name, width, height)) return;
    // The least size the rows can have is compared with what the file has left before the
    // destination is allocated, so a short file claiming a huge image costs no memory. For 640 x
    // 480 with mixed colour and alpha packets that is (4 + 2) * 480 = 2880 bytes after an offset
    // of 104 + 2 * 4 = 112.
    int64_t least = 0;
    for (const PicChannel& d : table) least += leastRowBytes(d, width);
    const int64_t left = streamFileSize(f) - int64_t(kHeaderSize) - 4 * int64_t(table.count());
    if (!checkFileHolds(result, name, uint64_t(least * height), left)) return;
    if (!allocateSink(result, name, dest, width, height)) return;
    auto row = allocBuffer<uint32_t>(width);
    if (!row) throw TUtils::IMG_ERROR_MEMORY;
    for (int y = 0; y < height; ++y) {
      // Needed for each row because the packets OR into it. A channel that no packet carries stays
      // 0, alpha included.
      std::memset(row.get(), 0, size_t(width) * sizeof(uint32_t));
      for (const PicChannel& d : table) {
        int shifts[4];
        int n = shiftsOf(d.channels, shifts);
        // Each row holds its packets one after another in descriptor order, so the table must be
        // walked in that order.
        readPICPacket(d, row.get(), width, f, shifts, n);
      }
      dest->setPixelRow(y, row.get(), width);
    }
  });
}

void LoadPICHeader(ErrorCode& result, const char* fileName, IMGINFO* info) {
  readImageFile(result, fileName, "LoadPICHeader", [&](FILE* f) { readPICHeader(result, f, info, nullptr); });
}

void LoadPICFile(ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info) {
  readImageFile(result, fileName, "LoadPICFile", [&](FILE* f) { readPICImage(result, f, dest, info, "LoadPICFile"); });
}

void SavePICFile(ErrorCode& result, const char* fileName, const IMGINFO* info, const uint32_t* pixels) {
  result.clear();
  // The header stores each side in 16 bits.
  if (!checkSaveArguments(result, "SavePICFile", info, pixels, 0xFFFF)) return;
  UniqueFile f = openImageFile(result, fileName, "wb", "SavePICFile");
  if (!f) return;
  catchPicErrors(result, "SavePICFile", [&] {
    writeHeader(f.get(), info->width, info->height);
    for (int y = 0; y < info->height; ++y) writeRow(f.get(), pixels + size_t(y) * size_t(info->width), info->width);
  });
  // The file is closed after a failed write as well, but a close error does not replace an earlier
  // one.
  if (!closeWrittenFile(f) && !result.error()) result = makeImgError(TUtils::IMG_ERROR_WRITE);
}

void SavePICFile_pb(ErrorCode& result, const char* fileName, TUtils::PixelBufferInterface* pb, int colourChannel,
                    int alphaChannel, int flags) {
  result.clear();
  if (!checkPixelBuffer(result, "SavePICFile_pb", pb)) return;
  UniqueFile f = openImageFile(result, fileName, "wb", "SavePICFile_pb");
  if (!f) return;
  catchPicErrors(result, "SavePICFile_pb", [&] {
    const int width = pb->getWidth(), height = pb->getHeight();
    auto row = allocBuffer<uint32_t>(width > 0 ? width : 0);
    // Sizes that do not fit the header's 16-bit fields end with the same code as a failed row
    // buffer, before any byte is written.
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF || !row) throw TUtils::IMG_ERROR_MEMORY;
    writeHeader(f.get(), width, height);
    PixelBufferRowReader rows(pb, flags);
    for (int y = 0; y < height; ++y) {
      if (!rows.readRow(colourChannel, alphaChannel, y, TUtils::kPixelRGBA8, row.get(), width * 4))
        throw TUtils::IMG_ERROR_WRITE;
      writeRow(f.get(), row.get(), width);
    }
  });
  if (!closeWrittenFile(f) && !result.error()) result = makeImgError(TUtils::IMG_ERROR_WRITE);
}
