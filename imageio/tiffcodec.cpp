// TIFF reading through libtiff: the direct path that converts decoded strips and tiles of
// every supported sample kind itself, libtiff's RGBA reader for the rest, the mip-level walk
// of tiled textures, and the render pixel-buffer writer.
#include "imageio/tiffcodec.h"
#include "imageio/tiftileloader.h"

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "imageio/codecsupport.h"
#include "imageio/imagedetect.h"
#include "imageio/pixelbufferrows.h"
#include "imageio/tifflibrary.h"
#include "imageio/tiffsamples.h"
#include "output/pixelformats.h"

namespace {

using TUtils::ErrorCode;
using TUtils::makeImgError;

// Reported by both the direct path and the RGBA fallback, so a caller need not know which of the
// two ran.
constexpr const char* kLoadName = "LoadTIFFile";
// The texture-format tag of tiled mip-mapped textures; only its presence counts.
constexpr ttag_t kTextureFormatTag = 33302;
// Rows per strip from which the strip-size check is no longer made.
constexpr int64_t kUncheckedRowsPerStrip = 65536;

// The variable has to be a uint16_t because TIFFGetField writes through the pointer in the tag's
// own type. An absent tag gives the fallback, which may lie outside the 16-bit range, as the -1
// does that loadTIFF passes for the photometric tag.
int fieldU16(TIFF* tif, ttag_t tag, int fallback) {
  uint16_t v = 0;
  return TIFFGetField(tif, tag, &v) == 1 ? int(v) : fallback;
}
// Unlike fieldU16, an absent tag takes libtiff's own default here, so a file without a planar
// configuration counts as contiguous.
int fieldU16Defaulted(TIFF* tif, ttag_t tag) {
  uint16_t v = 0;
  return TIFFGetFieldDefaulted(tif, tag, &v) == 1 ? int(v) : 0;
}
// Zeroing first means an absent tag leaves 0 and not a stale value; readTIFHeaderEx stores such
// zeros as the tile size of an untiled file.
bool fieldU32(TIFF* tif, ttag_t tag, uint32_t& out) {
  out = 0;
  return TIFFGetField(tif, tag, &out) == 1;
}

int sampleFormatOf(TIFF* tif) {
  int f = fieldU16(tif, TIFFTAG_SAMPLEFORMAT, kTIFFUnsigned);
  return f == kTIFFVoid ? kTIFFUnsigned : f;
}

// Rounds up, for a >= 0 and b > 0: 100 pixels in tiles of 64 give (100 + 63) / 64 = 2. The 64-bit
// operands keep the sum from overflowing for any 32-bit sizes.
int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Leaves readDirect from any depth; loadTIFF catches the exception and turns it into the
// ErrorCode, so readDirect has to be called inside such a try block.
[[noreturn]] void fail(int code) { throw TIFFImageError{code}; }

// The bytes a strip must hold for rows rows: one sample a pixel is counted, as the format's
// smallest honest strip for any layout.
int64_t minimumStripBytes(int64_t rows, int bitsPerSample, int width) {
  // Each row is rounded up to whole bytes on its own: 8 rows of 10 one-bit pixels need 8 * 2 = 16
  // bytes, not 10.
  return rows * ceilDiv(int64_t(bitsPerSample) * width, 8);
}

// Reads strips or tiles and converts them; every failure raises its image error.
void readDirect(TIFF* tif, ImageSink* dest, const IMGINFO& info, int orientation, int sampleFormat, int planar,
                int photometric, bool tiled) {
  const int width = info.width, height = info.height, channels = info.numChannels;
  // loadTIFF sends channel counts other than 1, 3 and 4 to the RGBA reader, so this never divides
  // by zero and the four readers below suffice for one per plane.
  const int bits = info.bitsPerPixel / channels;
  const bool separate = planar == PLANARCONFIG_SEPARATE;
  const int planes = separate ? channels : 1;

  TIFFPixelTarget target;
  target.init(dest, width, height, orientation);
  // Makes the SGI log codec deliver 32-bit floats, which is what convertTIFFSamples reads for
  // these two photometrics. It has to precede TIFFStripSize and TIFFTileSize, since their results
  // depend on the decoded format.
  if (photometric == kTIFFLogL || photometric == kTIFFLogLuv)
    TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
  int64_t rowsPerStrip = 1;
  if (!tiled) {
    uint32_t rps = 0;
    // The count 4294967295, which stands for a single strip, fits the int64_t; y % rowsPerStrip is
    // then 0 for row 0 alone.
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
    // A zero count would never start a strip; such a file has one strip.
    rowsPerStrip = rps ? int64_t(rps) : int64_t(height);
  }
  TIFFColorTable table(100);
  // Only 0, a palette image without a colour map, is a failure. The result 2 (more than 16 bits a
  // sample, no table built) passes, because non-palette samples are converted without the table.
  if (makeTIFFColorTable(tif, photometric, bits, channels, table) == 0) fail(TUtils::IMG_ERROR_READ);
  if (!dest) fail(TUtils::IMG_ERROR_INTERNAL);
  dest->allocate(width, height);
  if (!dest->isAllocated()) fail(TUtils::IMG_ERROR_MEMORY);

  BitReader readers[4];
  if (!tiled) {
    const tmsize_t stripSize = TIFFStripSize(tif);
    if (stripSize <= 0) fail(TUtils::IMG_ERROR_READ);
    // One strip-sized slice for each plane, so that all planes of a strip are in memory together
    // and a row can be put together from them. Contiguous files have one slice.
    auto buffer = allocBuffer<uint8_t>(int64_t(stripSize) * planes);
    if (!buffer) fail(TUtils::IMG_ERROR_MEMORY);
    for (int y = 0; y < height; ++y) {
      // A strip is decoded once, at its first row, and the readers then carry their position from
      // row to row: with 16 rows a strip, decoding happens at y = 0, 16, 32 and so on. Rows
      // therefore have to be visited in order, without gaps.
      if (y % rowsPerStrip == 0) {
        tmsize_t first = -1;
        for (int s = 0; s < planes; ++s) {
          uint8_t* part = buffer.get() + size_t(stripSize) * size_t(s);
          const tmsize_t got =
              TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, uint32_t(y), uint16_t(s)), part, stripSize);
          if (got < 0) fail(TUtils::IMG_ERROR_READ);
          if (s == 0) first = got;
          // The planes of one strip must decode to the same length; plane 0 sets it, and a plane
          // that differs fails the whole read.
          if (got != first) fail(TUtils::IMG_ERROR_READ);
          // The last strip may be short, so only the rows left in the image are demanded: with a
          // height of 20 and 16 rows a strip, the strip at y = 16 needs min(16, 4) = 4 rows.
          if (rowsPerStrip < kUncheckedRowsPerStrip &&
              got < minimumStripBytes(std::min<int64_t>(rowsPerStrip, height - y), bits, width))
            fail(TUtils::IMG_ERROR_READ);
          readers[s].restart(part, size_t(got));
        }
      } else {
        // TIFF rows start on a byte boundary. After 10 one-bit pixels the reader stands 2 bits
        // into the second byte, and the 6 padding bits have to be skipped or every later row would
        // be shifted.
        for (int s = 0; s < planes; ++s) readers[s].alignToByte();
      }
      target.row = y;
      convertTIFFSamples(readers, sampleFormat, planar, photometric, true, table, info, target);
    }
    return;
  }

  uint32_t tileWidth = 0, tileLength = 0;
  if (!fieldU32(tif, TIFFTAG_TILEWIDTH, tileWidth) || !fieldU32(tif, TIFFTAG_TILELENGTH, tileLength) || !tileWidth ||
      !tileLength)
    fail(TUtils::IMG_ERROR_READ);
  const tmsize_t tileSize = TIFFTileSize(tif);
  if (tileSize <= 0) fail(TUtils::IMG_ERROR_READ);
  auto buffer = allocBuffer<uint8_t>(int64_t(tileSize) * planes);
  if (!buffer) fail(TUtils::IMG_ERROR_MEMORY);
  // Switches the target from rows to tiles; from here on each convertTIFFSamples call covers one
  // tile, placed by the setTile before it.
  target.setTiled(int(tileWidth), int(tileLength));
  // The counters are 64-bit so that adding a tile size near the 32-bit limit cannot wrap and
  // restart the loop. A width of 100 with tiles of 64 visits tx = 0 and 64, the second tile
  // reaching past the right edge.
  for (int64_t ty = 0; ty < height; ty += tileLength)
    for (int64_t tx = 0; tx < width; tx += tileWidth) {
      target.setTile(int(tx), int(ty));
      // With separate planes the same tile position is read once per sample, each into its own
      // slice and reader; otherwise one read brings all the samples interleaved.
      if (separate) {
        for (int s = 0; s < planes; ++s) {
          uint8_t* part = buffer.get() + size_t(tileSize) * size_t(s);
          const tmsize_t got = TIFFReadTile(tif, part, uint32_t(tx), uint32_t(ty), 0, uint16_t(s));
          if (got < 0) fail(TUtils::IMG_ERROR_READ);
          readers[s].restart(part, size_t(got));
        }
      } else {
        const tmsize_t got = TIFFReadTile(tif, buffer.get(), uint32_t(tx), uint32_t(ty), 0, 0);
        if (got < 0) fail(TUtils::IMG_ERROR_READ);
        readers[0].restart(buffer.get(), size_t(got));
      }
      convertTIFFSamples(readers, sampleFormat, planar, photometric, true, table, info, target);
    }
}

}  // namespace

bool ScopedTIFF::open(const char* fileName, const char* mode) {
  // Reopening releases the handle already held, so one object can serve several files in turn.
  close();
  tif_ = openTIFFWithRetry(fileName, mode);
  return tif_ != nullptr;
}

void ScopedTIFF::close() {
  // Closing also closes the file descriptor and, for a file being written, flushes what is
  // pending. Clearing the pointer makes a second close, such as the destructor's, do nothing.
  if (tif_) TIFFClose(tif_);
  tif_ = nullptr;
}

void readTIFFHeader(ErrorCode& result, TIFF* tif, IMGINFO* info) {
  uint32_t width = 0, height = 0;
  if (!fieldU32(tif, TIFFTAG_IMAGEWIDTH, width) || !fieldU32(tif, TIFFTAG_IMAGELENGTH, height)) {
    result = makeImgError("readTIFFHeader", TUtils::IMG_ERROR_FORMAT, "image width or length missing");
    return;
  }
  // Computed in 64 bits because both tags go up to 65535, and 65535 * 65535 = 4294836225 does not
  // fit an int; the range check below needs the true product.
  const int64_t bits = fieldU16(tif, TIFFTAG_BITSPERSAMPLE, 8);
  const int64_t samples = fieldU16(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
  const int64_t bitsPerPixel = bits * samples;
  // The record holds 32-bit ints: sizes and depths beyond them are no image we can describe.
  if (width > uint32_t(INT32_MAX) || height > uint32_t(INT32_MAX) || bitsPerPixel > INT32_MAX) {
    result = makeImgError("readTIFFHeader", TUtils::IMG_ERROR_FORMAT, "image size or depth out of range");
    return;
  }
  // A null info still gets the checks above, so the call can serve as a pure validation. The
  // record is written only once all of them have passed.
  if (!info) return;
  info->width = int32_t(width);
  info->height = int32_t(height);
  info->bitsPerPixel = int32_t(bitsPerPixel);
  info->numChannels = int32_t(samples);
  // Rounds down: a one-bit grey image gets 0 bytes a pixel and a 12-bit one gets 1, so this is no
  // basis for sizing packed rows.
  info->bytesPerPixel = int32_t(bitsPerPixel / 8);
  const int format = sampleFormatOf(tif);
  info->sampleKind = format == kTIFFSigned ? 1 : format == kTIFFFloat ? 2 : 0;
}

void LoadTIFHeader(ErrorCode& result, const char* fileName, IMGINFO* info) {
  result.clear();
  guardImageCall(result, "LoadTIFHeader", [&] {
    initTIFFLibrary();
    ScopedTIFF tif;
    if (!tif.open(fileName, "r")) {
      makeOpenFileError(result, "LoadTIFHeader");
      return;
    }
    // Read into a local first, so the caller's record stays as it was when the header is refused.
    IMGINFO read;
    readTIFFHeader(result, tif.get(), &read);
    if (!result.error() && info) *info = read;
  });
}

void LoadTIFHeaderEx(ErrorCode& result, const char* fileName, TIFTileLoaderParams* params) {
  result.clear();
  guardImageCall(result, "LoadTIFHeaderEx", [&] {
    initTIFFLibrary();
    ScopedTIFF holder;
    if (!holder.open(fileName, "r")) {
      makeOpenFileError(result, "LoadTIFHeaderEx");
      return;
    }
    // With null params the whole walk still runs, on a throwaway object, and its errors are
    // reported all the same.
    TIFTileLoaderParams local(fileName);
    readTIFHeaderEx(result, holder.get(), params ? *params : local);
  });
}

// Works in two passes over the directories: the first counts the mip levels, the second reads and
// checks each one. The params are filled along the way, so after an error they may hold some
// levels and not others; use them only when result carries no error.
void readTIFHeaderEx(ErrorCode& result, TIFF* tif, TIFTileLoaderParams& p) {
  readTIFFHeader(result, tif, &p);
  if (result.error()) return;
  const int width = p.width, height = p.height;
  p.displayWindow.set(0, 0, width + 1, height + 1);
  p.dataWindow.set(0, 0, width + 1, height + 1);
  uint32_t tw = 0, th = 0;
  // Both fields read, whether or not the first is there.
  const bool haveWidth = fieldU32(tif, TIFFTAG_TILEWIDTH, tw);
  const bool haveLength = fieldU32(tif, TIFFTAG_TILELENGTH, th);
  const bool haveTiles = haveWidth && haveLength;
  p.tiled = haveTiles && TIFFIsTiled(tif);
  p.tileWidth = int(tw);
  p.tileHeight = int(th);
  // Reset before anything can return, so params used for an earlier file keep none of its levels.
  // A file with a single level leaves with these values: mipMapped 0 and no level entries.
  p.mipMapped = 0;
  p.setNumLevels(0);
  p.levelTileSizes.clear();
  auto bad = [&](const char* what) { result = makeImgError("LoadTIFHeaderEx", TUtils::IMG_ERROR_FORMAT, "%s", what); };
  // Has to come before the ceilDiv calls below, which divide by these sizes.
  if (p.tiled && (tw == 0 || th == 0)) return bad("tile size of 0");
  int levels = 1;
  const char* textureFormat = nullptr;
  if (p.tiled && TIFFGetField(tif, kTextureFormatTag, &textureFormat) == 1 && textureFormat) {
    // Counts a directory as a level while halving the larger side still leaves at least 1 and the
    // directory exists. For 1024 x 512, n runs 512, 256, ... 1, so at most 10 levels are added to
    // the first, whatever further directories the file has.
    for (int n = std::max(width, height) / 2; n != 0 && TIFFSetDirectory(tif, tdir_t(levels)); n /= 2) ++levels;
  }
  if (levels < 2) return;
  p.mipMapped = 1;
  p.setNumLevels(levels);
  p.levelTileSizes.resize(size_t(levels) * 2);
  // Tile sizes lie in pairs, width at 2 * i and length at 2 * i + 1 for level i.
  p.levelTileSizes[0] = int(tw);
  p.levelTileSizes[1] = int(th);
  *p.getLevel(0) = {int(ceilDiv(width, tw)), int(ceilDiv(height, th)), width, height};
  const int bits = p.numChannels ? p.bitsPerPixel / p.numChannels : 0;
  const bool wholeBytes = p.bitsPerPixel % 8 == 0 && bits % 8 == 0;
  for (int i = 1; i < levels; ++i) {
    // The counting pass left the handle on another directory, so each level has to be selected
    // again before its fields are read.
    if (!TIFFSetDirectory(tif, tdir_t(i))) return bad("mip level missing");
    uint32_t w = 0, h = 0, ltw = 0, lth = 0;
    if (!fieldU32(tif, TIFFTAG_IMAGEWIDTH, w) || !fieldU32(tif, TIFFTAG_IMAGELENGTH, h) ||
        !fieldU32(tif, TIFFTAG_TILEWIDTH, ltw) || !fieldU32(tif, TIFFTAG_TILELENGTH, lth) || !w || !h || !ltw || !lth ||
        w > uint32_t(INT32_MAX) || h > uint32_t(INT32_MAX))
      return bad("mip level without size or tiles");
    const MipMapLevel level{int(ceilDiv(w, ltw)), int(ceilDiv(h, lth)), int(w), int(h)};
    *p.getLevel(i) = level;
    p.levelTileSizes[size_t(i) * 2] = int(ltw);
    p.levelTileSizes[size_t(i) * 2 + 1] = int(lth);
    // The first level's tile is the upper bound in both directions; one larger side is enough for
    // refusal, even if the other is smaller.
    if (ltw > tw || lth > th) return bad("mip level tile larger than the first level's");
    // Not larger in either direction: the same tile, or a smaller one, which is accepted only
    // for a single-tile level of whole-byte samples.
    if (ltw == tw && lth == th) continue;
    if (!(level.tilesX == 1 && level.tilesY == 1 && wholeBytes))
      return bad("mip level tile smaller than the first level's");
  }
}

void loadTIFFViaRGBA(ErrorCode& result, TIFF* tif, ImageSink* dest, const IMGINFO& info) {
  const int width = info.width, height = info.height;
  // The whole image is decoded into one packed 32-bit raster before the sink is touched, so a file
  // libtiff refuses leaves the sink unallocated.
  auto raster = allocBuffer<uint32_t>(int64_t(width) * height);
  if (!raster) {
    result = makeImgError(kLoadName, TUtils::IMG_ERROR_MEMORY, "no memory for %d x %d pixels", width, height);
    return;
  }
  // The last argument, 0, tells libtiff not to stop at the first decoding error.
  if (TIFFReadRGBAImage(tif, uint32_t(width), uint32_t(height), raster.get(), 0) != 1) {
    result = makeImgError(kLoadName, TUtils::IMG_ERROR_UNSUPPORTED, "libtiff cannot decode this file");
    return;
  }
  if (!allocateSink(result, kLoadName, dest, width, height)) return;
  auto row = allocBuffer<float>(int64_t(width) * 4);
  if (!row) {
    result = makeImgError(TUtils::IMG_ERROR_MEMORY);
    return;
  }
  // libtiff's raster rows run from the bottom; its alpha is 255 for files without one.
  for (int r = 0; r < height; ++r) {
    const uint32_t* src = raster.get() + size_t(r) * size_t(width);
    float* out = row.get();
    for (int x = 0; x < width; ++x, out += 4) {
      // The factor is 1/255, so 255 becomes 1.0 and 51 becomes 0.2.
      out[0] = float(TIFFGetR(src[x])) * 0.003921569f;
      out[1] = float(TIFFGetG(src[x])) * 0.003921569f;
      out[2] = float(TIFFGetB(src[x])) * 0.003921569f;
      out[3] = float(TIFFGetA(src[x])) * 0.003921569f;
    }
    dest->setPixelRowFloat(height - 1 - r, row.get(), width);
  }
}

// Reads the header, then picks the path: layouts convertTIFFSamples can handle go to readDirect,
// and the rest go to libtiff's RGBA reader, which delivers only 8 bits a channel.
void loadTIFF(ErrorCode& result, TIFF* tif, ImageSink* dest, IMGINFO* info) {
  IMGINFO header;
  readTIFFHeader(result, tif, &header);
  if (result.error()) return;
  // Filled before the size check and the decoding, so the caller has the dimensions even when the
  // pixels then fail to load.
  if (info) *info = header;
  if (!checkImageSize(result, kLoadName, header.width, header.height)) return;
  const int orientation = fieldU16(tif, TIFFTAG_ORIENTATION, 1);
  const int sampleFormat = sampleFormatOf(tif);
  const int planar = fieldU16Defaulted(tif, TIFFTAG_PLANARCONFIG);
  const bool tiled = TIFFIsTiled(tif) != 0;
  const int compression = fieldU16(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  const int photometric = fieldU16(tif, TIFFTAG_PHOTOMETRIC, -1);
  const int channels = header.numChannels;
  // Zero channels leave bits at 0 and fall to the RGBA reader through the first test below.
  const int bits = channels ? header.bitsPerPixel / channels : 0;

  bool general = !(channels == 1 || channels == 3 || channels == 4);
  general = general || !isSupportedTIFFPhotometric(photometric);
  // The converter takes separate planes apart only for RGB; its other cases read from the first
  // reader alone.
  general = general || (planar == PLANARCONFIG_SEPARATE && photometric != kTIFFRGB && channels > 1);
  general = general || !isSupportedTIFFSampleFormat(sampleFormat, bits);
  // The float output readDirect asks for is a setting of the SGI log codecs, so log data under
  // another compression cannot go that way.
  general = general || ((photometric == kTIFFLogL || photometric == kTIFFLogLuv) && compression != COMPRESSION_SGILOG &&
                        compression != COMPRESSION_SGILOG24);
  if (general) {
    loadTIFFViaRGBA(result, tif, dest, header);
    return;
  }
  try {
    readDirect(tif, dest, header, orientation, sampleFormat, planar, photometric, tiled);
  } catch (const TIFFImageError& e) {
    result = makeImgError(kLoadName, e.code, "%s", TUtils::imgErrorText(TUtils::ImgErrorCode(e.code)));
  }
}

void LoadTIFFile(ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info) {
  result.clear();
  guardImageCall(result, kLoadName, [&] {
    initTIFFLibrary();
    ScopedTIFF tif;
    if (!tif.open(fileName, "r")) {
      makeOpenFileError(result, kLoadName);
      return;
    }
    loadTIFF(result, tif.get(), dest, info);
  });
}

// Reads the buffer row by row as floats, converts each row to the chosen depth and writes it at
// once, so memory use grows with the width and not with the height.
void SaveTIFFile_pb(ErrorCode& result, const char* fileName, TUtils::PixelBufferInterface* pb, int colourChannel,
                    int alphaChannel, int flags) {
  constexpr const char* kName = "SaveTIFFile_pb";
  result.clear();
  if (!checkPixelBuffer(result, kName, pb)) return;
  guardImageCall(result, kName, [&] {
    initTIFFLibrary();
    ScopedTIFF holder;
    if (!holder.open(fileName, "w")) {
      makeOpenFileError(result, kName);
      return;
    }
    TIFF* tif = holder.get();
    const int width = pb->getWidth(), height = pb->getHeight();
    if (width < 1 || height < 1) {
      result = makeImgError(kName, TUtils::IMG_ERROR_INTERNAL, "empty pixel buffer");
      return;
    }
    // Four floats a pixel for reading, and the converted row behind them.
    auto buffer = allocBuffer<uint8_t>(int64_t(width) * 32);
    if (!buffer) {
      result = makeImgError(TUtils::IMG_ERROR_MEMORY);
      return;
    }
    // A negative alphaChannel means no alpha: three samples a pixel are then requested, converted
    // and written.
    const bool alpha = alphaChannel >= 0;
    const int samples = alpha ? 4 : 3;
    const int bits =
        tiffBitsPerChannel == 8 || tiffBitsPerChannel == 16 || tiffBitsPerChannel == 32 ? tiffBitsPerChannel : 8;
    const bool contiguous = tiffContiguous != 0;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, contiguous ? PLANARCONFIG_CONTIG : PLANARCONFIG_SEPARATE);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // With one row a strip, every row of every plane is a strip of its own. That lets the loop
    // below write the planes of a row one after another without returning to a strip it has left.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);

    PixelBufferRowReader reader(pb, flags, bits == 32);
    float* pixels = reinterpret_cast<float*>(buffer.get());
    // The floats take at most 16 bytes a pixel, and so does the converted row (four 32-bit
    // samples). For a width of 100 the floats fill bytes 0 to 1599 and the row starts at 1600.
    uint8_t* row = buffer.get() + size_t(width) * 16;
    const int format = alpha ? TUtils::kPixelRGBAFloat : TUtils::kPixelRGBFloat;
    // Sample s of pixel x converted into position i of the row.
    auto put = [&](int i, float v) {
      switch (bits) {
        // The integer depths clamp to 0..1 and then truncate, so 0.5 gives 127 at 8 bits and 32767
        // at 16. The 32-bit case stores the float unclamped, which keeps values above 1.
        case 8: row[i] = uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f); break;
        case 16: reinterpret_cast<uint16_t*>(row)[i] = uint16_t(std::clamp(v, 0.0f, 1.0f) * 65535.0f); break;
        default: reinterpret_cast<float*>(row)[i] = v; break;
      }
    };
    for (int y = 0; y < height; ++y) {
      if (!reader.readRow(colourChannel, alphaChannel, y, format, pixels, width * 16, 0)) {
        result = makeImgError(kName, TUtils::IMG_ERROR_WRITE, "the pixel buffer refused row %d", y);
        return;
      }
      if (contiguous) {
        for (int x = 0; x < width; ++x)
          for (int s = 0; s < samples; ++s) put(x * samples + s, pixels[x * samples + s]);
        if (TIFFWriteScanline(tif, row, uint32_t(y), 0) < 0) {
          result = makeImgError(kName, TUtils::IMG_ERROR_WRITE, "cannot write row %d", y);
          return;
        }
        continue;
      }
      // Gathers one sample of all pixels into a packed row, reusing the same buffer for each plane
      // in turn.
      for (int s = 0; s < samples; ++s) {
        for (int x = 0; x < width; ++x) put(x, pixels[x * samples + s]);
        if (TIFFWriteScanline(tif, row, uint32_t(y), uint16_t(s)) < 0) {
          result = makeImgError(kName, TUtils::IMG_ERROR_WRITE, "cannot write row %d", y);
          return;
        }
      }
    }
    // The directory reaches the file only at the flush.
    if (TIFFFlush(tif) != 1) result = makeImgError(kName, TUtils::IMG_ERROR_WRITE, "cannot finish the file");
  });
}
