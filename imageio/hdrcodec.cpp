// Radiance RGBE format functions and the HDR reader and writers.
#include "imageio/hdrcodec.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/bufferedstream.h"
#include "foundation/filestream.h"
#include "imageio/codecsupport.h"
#include "imageio/imagedetect.h"
#include "imageio/pixelbufferrows.h"
#include "output/pixelformats.h"

namespace {

using TUtils::ErrorCode;
using TUtils::makeImgError;

enum { kReadError = 0, kWriteError = 1, kFormatError = 2, kMemoryError = 3 };

constexpr int kMaxLine = 126;
constexpr int kMinRLEWidth = 8;
// The width is stored in 15 bits of the scanline's head, whose top bit must be clear: 32767 at
// most.
constexpr int kMaxRLEWidth = 0x7FFF;
constexpr int kMinRun = 4;
// Codes up to 128 are literal counts and 128 + run is a repeat, so 127 is the longest run that
// fits a byte: 255.
constexpr int kMaxRun = 127;
constexpr int kMaxLiteral = 128;
constexpr unsigned kBufferSize = 65536;

// The exponent table, built once when the library loads.
struct ExponentTable {
  float scale[256];
  ExponentTable() {
    // An exponent byte of 0 is black, whatever the other three bytes hold.
    scale[0] = 0.0f;
    // 136 is the bias of 128 plus 8 for mantissas counted in 256ths. Byte 129 gives 2^-7, so a
    // mantissa of 128 decodes to 1.0.
    for (int e = 1; e < 256; ++e) scale[e] = std::ldexp(1.0f, e - 136);
  }
};
const ExponentTable kExponents;

bool usesRunLength(int width) { return width >= kMinRLEWidth && width <= kMaxRLEWidth; }

void decode(const uint8_t* rgbe, float* out) {
  const float s = kExponents.scale[rgbe[3]];
  out[0] = rgbe[0] * s;
  out[1] = rgbe[1] * s;
  out[2] = rgbe[2] * s;
}

// A component the encoder can take: negative and NaN values are black, infinity the largest float.
float encodable(float v) {
  // Written as a negation because NaN is not greater than anything, so it is caught here with zero
  // and the negatives.
  if (!(v > 0.0f)) return 0.0f;
  return v > 3.0e38f ? 3.0e38f : v;
}

void encode(const float* rgb, uint8_t* out) {
  const float r = encodable(rgb[0]), g = encodable(rgb[1]), b = encodable(rgb[2]);
  float v = r > g ? r : g;
  if (b > v) v = b;
  // Too dark to keep: four zero bytes, which decode turns into black. The test also keeps v = 0
  // out of the division below.
  if (v < 1e-32f) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  int k;
  // frexp splits v into m * 2^k with m from 0.5 up to 1. For 1.0 that is 0.5 and 1: scale is 128,
  // the byte 128 and the exponent byte 129.
  const float m = std::frexp(v, &k);
  if (k > 127) k = 127;  // the largest exponent byte; larger values saturate
  const float scale = m * 256.0f / v;
  auto byte = [&](float c) {
    float s = c * scale;
    // Fractions are cut off, not rounded. The largest component scales to 128 or more; the cap
    // keeps a result of 256 from wrapping to 0.
    return uint8_t(s >= 255.0f ? 255 : int(s));
  };
  out[0] = byte(r);
  out[1] = byte(g);
  out[2] = byte(b);
  out[3] = uint8_t(k + 128);
}

bool readExactly(PStream* s, void* data, uint32_t n) {
  uint32_t got = 0;
  return s->read(data, n, &got) == 0 && got == n;
}

bool writeExactly(PStream* s, const void* data, uint32_t n) {
  uint32_t done = 0;
  return s->write(data, n, &done) == 0 && done == n;
}

// One header line of at most kMaxLine characters, without its end: LF, CR LF or a lone CR
// (whose following byte is read again). Its length, or -1 when nothing could be read.
int readLine(PStream* s, char* line) {
  // line must have room for kMaxLine + 1 bytes, the last for the terminator. any tells an empty
  // line, 0, from the end of the stream, -1; a last line without an end is still returned.
  int n = 0;
  bool any = false;
  while (n < kMaxLine) {
    char c;
    if (!readExactly(s, &c, 1)) break;
    any = true;
    if (c == '\n') break;
    if (c == '\r') {
      char next;
      if (readExactly(s, &next, 1) && next != '\n') s->seekRelative(-1);
      break;
    }
    line[n++] = c;
  }
  line[n] = 0;
  return any ? n : -1;
}

// Scanlines as the stream holds them, each handed over as four bytes a pixel. A width outside
// the run-length range, or a scanline that does not start with 2, 2, reads flat from there.
template <class Row>
int readScanlines(PStream* s, int width, int height, Row&& row) {
  if (width <= 0 || height <= 0) return 0;
  // line holds the pixels interleaved, planes the same scanline as all R, then all G, B and E, the
  // order in which the run-length form stores it.
  auto line = allocBuffer<uint8_t>(int64_t(width) * 4);
  auto planes = allocBuffer<uint8_t>(int64_t(width) * 4);
  if (!line || !planes) return reportRGBEError(kMemoryError, "unable to allocate buffer space");
  bool flat = !usesRunLength(width);
  for (int y = 0; y < height; ++y) {
    uint8_t* px = line.get();
    int start = 0;  // first pixel of the scanline still to read flat
    if (!flat) {
      uint8_t head[4];
      if (!readExactly(s, head, 4)) return reportRGBEError(kReadError, nullptr);
      // Run-length scanlines start with 2, 2 and the width. Otherwise the four bytes are already
      // the first pixel: they are kept, start skips them in the read below, and flat stays set for
      // the rows that follow.
      if (head[0] != 2 || head[1] != 2 || (head[2] & 0x80)) {
        std::memcpy(px, head, 4);
        start = 1;
        flat = true;
      } else {
        // High byte first: a width of 1000 is stored as 3, 232.
        if ((int(head[2]) << 8 | head[3]) != width) return reportRGBEError(kFormatError, "wrong scanline width");
        for (int c = 0; c < 4; ++c) {
          uint8_t* plane = planes.get() + size_t(c) * size_t(width);
          int x = 0;
          while (x < width) {
            uint8_t code;
            if (!readExactly(s, &code, 1)) return reportRGBEError(kReadError, nullptr);
            // 131 repeats one value 3 times; 5 announces five values as they are.
            int count = code > 128 ? code - 128 : code;
            // A count of 0 would keep the loop from advancing, and one beyond the rest of the row
            // would write past its plane.
            if (count == 0 || count > width - x) return reportRGBEError(kFormatError, "bad scanline data");
            if (code > 128) {
              uint8_t v;
              if (!readExactly(s, &v, 1)) return reportRGBEError(kReadError, nullptr);
              std::memset(plane + x, v, size_t(count));
            } else if (!readExactly(s, plane + x, uint32_t(count))) {
              return reportRGBEError(kReadError, nullptr);
            }
            x += count;
          }
        }
        for (int x = 0; x < width; ++x)
          for (int c = 0; c < 4; ++c) px[4 * x + c] = planes[size_t(c) * size_t(width) + size_t(x)];
        row(y, px);
        continue;
      }
    }
    if (!readExactly(s, px + 4 * start, uint32_t(width - start) * 4)) return reportRGBEError(kReadError, nullptr);
    row(y, px);
  }
  return 0;
}

void fillInfo(IMGINFO* info, int width, int height) {
  if (!info) return;
  *info = IMGINFO();
  info->width = width;
  info->height = height;
  info->bitsPerPixel = 32;
  info->numChannels = 4;
  info->bytesPerPixel = 16;
}

int writeComponentRLE(PStream* s, const uint8_t* data, int n) {
  auto runAt = [&](int i, int limit) {
    int run = 1;
    while (i + run < n && run < limit && data[i + run] == data[i]) ++run;
    return run;
  };
  int i = 0;
  while (i < n) {
    // 300 equal values go out as runs of 127, 127 and 46.
    int run = runAt(i, kMaxRun);
    if (run >= kMinRun) {
      uint8_t packet[2] = {uint8_t(128 + run), data[i]};
      if (!writeExactly(s, packet, 2)) return -1;
      i += run;
      continue;
    }
    // The literal grows until a run of kMinRun starts, 128 values are gathered or the row ends. It
    // holds at least one value, as no such run starts at i. 5 7 7 9 9 9 9 becomes 3 5 7 7, then
    // 132 9.
    int j = i;
    while (j < n && j - i < kMaxLiteral && runAt(j, kMinRun) < kMinRun) ++j;
    uint8_t count = uint8_t(j - i);
    if (!writeExactly(s, &count, 1) || !writeExactly(s, data + i, uint32_t(j - i))) return -1;
    i = j;
  }
  return 0;
}

// What a file needs at the least for its scanlines: packets of 127 values in every plane of a
// run-length scanline, four bytes a pixel when flat.
int64_t leastPixelBytes(int width, int height) {
  if (!usesRunLength(width)) return int64_t(width) * height * 4;
  // For a width of 1000: 8 packets of two bytes in each of 4 planes plus the head, 68 bytes a row.
  // The bound lets readHDRImage refuse a short file before it allocates the image.
  return int64_t(height) * (4 + 4 * 2 * ((int64_t(width) + kMaxRun - 1) / kMaxRun));
}

}  // namespace

// Points into kExponents, which a constructor fills at start-up; static initializers in another
// source file may run before that.
const float* const rgbeExponentTable = kExponents.scale;

int rgbePrintf(PStream* stream, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // vsnprintf returns the length the whole text needs, so 1024 or more means that it was cut;
  // nothing is written then.
  if (n < 0 || n >= int(sizeof text)) return -1;
  return writeExactly(stream, text, uint32_t(n)) ? 0 : -1;
}

// Returns -1 for each code, so callers can report and fail in one statement. Read and write errors
// print the message for errno and do not use text.
int reportRGBEError(int code, const char* text) {
  switch (code) {
    case kReadError: std::perror("RGBE read error"); break;
    case kWriteError: std::perror("RGBE write error"); break;
    case kFormatError: std::fprintf(stderr, "RGBE bad file format: %s\n", text ? text : ""); break;
    default: std::fprintf(stderr, "RGBE error: %s\n", text ? text : "");
  }
  return -1;
}

int writeRGBEHeader(PStream* s, int width, int height, const RGBEHeaderInfo* info) {
  const char* program = info && (info->valid & kRGBEProgramType) ? info->programType : "RGBE";
  bool ok = rgbePrintf(s, "#?%s\n", program) == 0;
  if (ok && info && (info->valid & kRGBEGamma)) ok = rgbePrintf(s, "GAMMA=%g\n", double(info->gamma)) == 0;
  if (ok && info && (info->valid & kRGBEExposure)) ok = rgbePrintf(s, "EXPOSURE=%g\n", double(info->exposure)) == 0;
  if (ok) ok = rgbePrintf(s, "FORMAT=32-bit_rle_rgbe\n\n") == 0;
  // Scanline count first: an image of 640 by 480 gives "-Y 480 +X 640". The empty line before it
  // ends the header.
  if (ok) ok = rgbePrintf(s, "-Y %d +X %d\n", height, width) == 0;
  return ok ? 0 : reportRGBEError(kWriteError, nullptr);
}

int readRGBEHeader(PStream* s, int* width, int* height, RGBEHeaderInfo* info) {
  if (info) *info = RGBEHeaderInfo();
  char line[kMaxLine + 1];
  int length = readLine(s, line);
  if (length < 0) return reportRGBEError(kReadError, nullptr);
  bool first = true;
  for (;;) {
    // On the first pass the line read above is still to be handled; a file may start without "#?",
    // and then it is an ordinary header line.
    if (!first && (length = readLine(s, line)) < 0) return reportRGBEError(kReadError, nullptr);
    if (first && line[0] == '#' && line[1] == '?') {
      first = false;
      if (info) {
        int n = 0;
        // At most 15 characters are taken, which leaves programType[15] for the terminator.
        for (const char* p = line + 2; *p && *p != ' ' && *p != '\t' && n < 15; ++p) info->programType[n++] = *p;
        info->programType[n] = 0;
        info->valid |= kRGBEProgramType;
      }
      continue;
    }
    first = false;
    if (length == 0) break;  // the empty line ends the header
    if (line[0] == 0) return reportRGBEError(kFormatError, "no FORMAT specifier found");
    // A repeated GAMMA or EXPOSURE line overwrites the earlier value. Other lines, comments and
    // FORMAT among them, are passed over.
    float value;
    if (std::sscanf(line, "GAMMA=%g", &value) == 1) {
      if (info) {
        info->gamma = value;
        info->valid |= kRGBEGamma;
      }
    } else if (std::sscanf(line, "EXPOSURE=%g", &value) == 1) {
      if (info) {
        info->exposure = value;
        info->valid |= kRGBEExposure;
      }
    }
  }
  // The resolution line follows at once; its first number counts the scanlines, whichever
  // axis it names.
  if (readLine(s, line) < 0) return reportRGBEError(kReadError, nullptr);
  // a and b take the sign characters, which are not used. "-Y 480 +X 640" gives a height of 480
  // and a width of 640; "+X 640 -Y 480" gives 640 scanlines of 480. Numbers of 0 or less pass and
  // are left to the caller.
  char a, b;
  int scanlines = 0, perScanline = 0;
  if (std::sscanf(line, "%cY %d %cX %d", &a, &scanlines, &b, &perScanline) != 4 &&
      std::sscanf(line, "%cX %d %cY %d", &a, &scanlines, &b, &perScanline) != 4)
    return reportRGBEError(kFormatError, "missing image size specifier");
  *height = scanlines;
  *width = perScanline;
  return 0;
}

int writeRGBEPixels(PStream* s, const float* rgb, int count) {
  uint8_t block[4 * 256];
  for (int done = 0; done < count;) {
    int n = count - done < 256 ? count - done : 256;
    for (int i = 0; i < n; ++i) encode(rgb + 3 * size_t(done + i), block + 4 * i);
    if (!writeExactly(s, block, uint32_t(n) * 4)) return reportRGBEError(kWriteError, nullptr);
    done += n;
  }
  return 0;
}

int writeRGBEPixelsRLE(PStream* s, const float* rgb, int width, int height) {
  if (!usesRunLength(width)) return writeRGBEPixels(s, rgb, width * height);
  auto planes = allocBuffer<uint8_t>(int64_t(width) * 4);
  if (!planes) return reportRGBEError(kMemoryError, "unable to allocate buffer space");
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t px[4];
      encode(rgb + (size_t(y) * size_t(width) + size_t(x)) * 3, px);
      for (int c = 0; c < 4; ++c) planes[size_t(c) * size_t(width) + size_t(x)] = px[c];
    }
    uint8_t head[4] = {2, 2, uint8_t(width >> 8), uint8_t(width)};
    if (!writeExactly(s, head, 4)) return reportRGBEError(kWriteError, nullptr);
    for (int c = 0; c < 4; ++c)
      if (writeComponentRLE(s, planes.get() + size_t(c) * size_t(width), width) != 0)
        return reportRGBEError(kWriteError, nullptr);
  }
  return 0;
}

int readRGBEPixels(PStream* s, float* out, int count, bool withAlpha) {
  const int step = withAlpha ? 4 : 3;
  uint8_t px[4];
  for (int i = 0; i < count; ++i) {
    if (!readExactly(s, px, 4)) return reportRGBEError(kReadError, nullptr);
    decode(px, out + size_t(i) * step);
    if (withAlpha) out[size_t(i) * step + 3] = 1.0f;
  }
  return 0;
}

int readRGBEPixelsRLE(PStream* s, float* out, int width, int height, bool withAlpha) {
  const size_t step = withAlpha ? 4 : 3;
  return readScanlines(s, width, height, [&](int y, const uint8_t* px) {
    float* row = out + size_t(y) * size_t(width) * step;
    for (int x = 0; x < width; ++x) {
      decode(px + 4 * x, row + x * step);
      if (withAlpha) row[x * step + 3] = 1.0f;
    }
  });
}

int readRGBEPixelsRawRLE(PStream* s, uint8_t* out, int width, int height) {
  return readScanlines(s, width, height, [&](int y, const uint8_t* px) {
    std::memcpy(out + size_t(y) * size_t(width) * 4, px, size_t(width) * 4);
  });
}

int readRGBEPixelsRLEToSink(PStream* s, ImageSink* dest, int width, int height) {
  // A negative width must not reach the size; readScanlines returns 0 for an empty image.
  auto row = allocBuffer<float>(int64_t(width > 0 ? width : 0) * 4);
  if (!row) return reportRGBEError(kMemoryError, "unable to allocate buffer space");
  return readScanlines(s, width, height, [&](int y, const uint8_t* px) {
    for (int x = 0; x < width; ++x) {
      decode(px + 4 * x, &row[4 * size_t(x)]);
      row[4 * size_t(x) + 3] = 1.0f;
    }
    // One row buffer serves the whole image, so the sink must be done with it when this returns.
    dest->setPixelRowFloat(y, row.get(), width);
  });
}

int readRGBEPixelsToSink(PStream* s, ImageSink* dest, int x0, int y0, int width, int height) {
  uint8_t px[4];
  // decode writes three floats, so the alpha set here holds for all pixels.
  float rgba[4] = {0, 0, 0, 1.0f};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (!readExactly(s, px, 4)) return reportRGBEError(kReadError, nullptr);
      decode(px, rgba);
      dest->setPixelFloat(x0 + x, y0 + y, rgba);
    }
  return 0;
}

void writeHDRHeader(ErrorCode& result, PStream* stream, int width, int height) {
  RGBEHeaderInfo info;
  info.valid = kRGBEProgramType | kRGBEGamma | kRGBEExposure;
  std::strcpy(info.programType, "RGBE");
  if (writeRGBEHeader(stream, width, height, &info) != 0) result = makeImgError(TUtils::IMG_ERROR_WRITE);
}

void readHDRImage(ErrorCode& result, PStream* stream, ImageSink* dest, IMGINFO* info, const char* name) {
  result.clear();
  int width = 0, height = 0;
  if (readRGBEHeader(stream, &width, &height, nullptr) != 0) {
    result = makeImgError(TUtils::IMG_ERROR_READ);
    return;
  }
  // The order matters: the size is checked before anything is computed from it, and the file's
  // remaining length before allocateSink, so a short file with a huge claimed size costs no image
  // memory.
  if (!checkImageSize(result, name, width, height)) return;
  fillInfo(info, width, height);
  if (!checkFileHolds(result, name, uint64_t(leastPixelBytes(width, height)), stream->size() - stream->tell())) return;
  if (!allocateSink(result, name, dest, width, height)) return;
  if (readRGBEPixelsRLEToSink(stream, dest, width, height) != 0) result = makeImgError(TUtils::IMG_ERROR_READ);
}

namespace {

// The file stream of a reader, opened for sequential reading; false after reporting.
bool openForReading(ErrorCode& result, PFileStream& file, const char* fileName, const char* name) {
  if (!fileName || file.openFile(fileName, GENERIC_READ, FILE_SHARE_READ, kFileModeSequentialScan) != 0) {
    if (!fileName) errno = EINVAL;
    makeOpenFileError(result, name);
    return false;
  }
  return true;
}

}  // namespace

void LoadHDRHeader(ErrorCode& result, const char* fileName, IMGINFO* info) {
  result.clear();
  guardImageCall(result, "LoadHDRHeader", [&] {
    PFileStream file;
    if (!openForReading(result, file, fileName, "LoadHDRHeader")) return;
    PBufferedStream in(PBufferedStream::kRead, &file, kBufferSize);
    int width = 0, height = 0;
    // The sizes reach info as the file states them; limits are applied in readHDRImage, when the
    // pixels are loaded.
    if (readRGBEHeader(&in, &width, &height, nullptr) != 0)
      result = makeImgError(TUtils::IMG_ERROR_READ);
    else
      fillInfo(info, width, height);
    file.close();
  });
}

void LoadHDRFile(ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info) {
  result.clear();
  guardImageCall(result, "LoadHDRFile", [&] {
    PFileStream file;
    if (!openForReading(result, file, fileName, "LoadHDRFile")) return;
    PBufferedStream in(PBufferedStream::kRead, &file, kBufferSize);
    readHDRImage(result, &in, dest, info, "LoadHDRFile");
    file.close();
  });
}

namespace {

// Opens the file stream and its buffered face for writing and writes the header; false after
// reporting.
bool startWriting(ErrorCode& result, PFileStream& file, PBufferedStream& out, const char* fileName, int width,
                  int height, const char* name) {
  if (!fileName || file.openForWrite(fileName, 0) != 0) {
    if (!fileName) errno = EINVAL;
    makeOpenFileError(result, name);
    return false;
  }
  // Attached only once the file is open: finishWriting tells by out's inner stream which of the
  // two it has to close.
  out.init(PBufferedStream::kWrite, &file, kBufferSize);
  writeHDRHeader(result, &out, width, height);
  return !result.error();
}

// Writes what is buffered and closes the file (the buffered stream closes its inner one);
// IMG_ERROR_WRITE when either fails.
void finishWriting(ErrorCode& result, PFileStream& file, PBufferedStream& out) {
  bool ok = out.getStream() ? out.close() == 0 : file.close() == 0;
  if (!ok && !result.error()) result = makeImgError(TUtils::IMG_ERROR_WRITE);
}

}  // namespace

void SaveHDRFile(ErrorCode& result, const char* fileName, const IMGINFO* info, const float* rgb, int floatsPerPixel) {
  result.clear();
  // Fewer than three floats a pixel is passed on as a null image, since the copy below reads three
  // from each pixel.
  if (!checkSaveArguments(result, "SaveHDRFile", info, floatsPerPixel >= 3 ? rgb : nullptr)) return;
  guardImageCall(result, "SaveHDRFile", [&] {
    PFileStream file;
    PBufferedStream out;
    const int width = info->width, height = info->height;
    if (!startWriting(result, file, out, fileName, width, height, "SaveHDRFile")) {
      // If the header failed, the file is open and must still be closed; if the open failed, there
      // is nothing to close.
      if (file.openCount()) finishWriting(result, file, out);
      return;
    }
    auto row = allocBuffer<float>(int64_t(width) * 3);
    if (!row) result = makeImgError(TUtils::IMG_ERROR_MEMORY);
    // Errors end the loop instead of returning, so that finishWriting still closes the file.
    for (int y = 0; row && y < height && !result.error(); ++y) {
      const float* src = rgb + size_t(y) * size_t(width) * size_t(floatsPerPixel);
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) row[3 * x + c] = src[size_t(x) * size_t(floatsPerPixel) + size_t(c)];
      // Rows go out flat, four bytes a pixel. Readers can tell: where red and green both encode to
      // 2, blue is the largest and comes out as 128 or more, and its top bit fails the run-length
      // test in readScanlines.
      if (writeRGBEPixels(&out, row.get(), width) != 0) result = makeImgError(TUtils::IMG_ERROR_WRITE);
    }
    finishWriting(result, file, out);
  });
}

void SaveHDRFile_pb(ErrorCode& result, const char* fileName, TUtils::PixelBufferInterface* pb, int colourChannel,
                    int /*alphaChannel*/, int flags) {
  result.clear();
  if (!checkPixelBuffer(result, "SaveHDRFile_pb", pb)) return;
  guardImageCall(result, "SaveHDRFile_pb", [&] {
    const int width = pb->getWidth(), height = pb->getHeight();
    PFileStream file;
    PBufferedStream out;
    if (!startWriting(result, file, out, fileName, width, height, "SaveHDRFile_pb")) {
      if (file.openCount()) finishWriting(result, file, out);
      return;
    }
    auto row = allocBuffer<float>(int64_t(width > 0 ? width : 0) * 3);
    // An empty buffer is reported like a failed allocation; the loop is then skipped and the file
    // closed.
    if (width <= 0 || height <= 0 || !row) result = makeImgError(TUtils::IMG_ERROR_MEMORY);
    PixelBufferRowReader rows(pb, flags, true);
    for (int y = 0; !result.error() && y < height; ++y) {
      if (!rows.readRow(colourChannel, -1, y, TUtils::kPixelRGBFloat, row.get(), width * 12)) {
        result = makeImgError(TUtils::IMG_ERROR_WRITE);
        break;
      }
      if (writeRGBEPixels(&out, row.get(), width) != 0) result = makeImgError(TUtils::IMG_ERROR_WRITE);
    }
    finishWriting(result, file, out);
  });
}
