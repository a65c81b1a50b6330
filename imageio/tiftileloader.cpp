// Tiles of tiled TIFF textures.
#include "imageio/tiftileloader.h"

#include <tiffio.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/locks.h"
#include "imageio/codecsupport.h"
#include "imageio/imagedetect.h"
#include "imageio/tifflibrary.h"
#include "imageio/tiffsamples.h"

namespace {

// Four decoded tiles, so that neighbouring requests of one tile do not decode it again.
constexpr int kCacheSlots = 4;

}  // namespace

// The texture's open file, what was read of its layout, and the buffers of its tiles.
class TIFFileData {
 public:
  explicit TIFFileData(const char* name) : fileName(name ? name : "") {}
  ~TIFFileData() {
    if (tif) TIFFClose(tif);
  }

  // Opens the file and reads its layout; error 5 without a tile description in the record.
  void init(TUtils::ErrorCode& result, TIFTileLoaderParams& record);

  struct Slot {
    int64_t key = -1;  // tile index and plane, -1 when empty
    std::vector<uint8_t> bytes;
  };

  // Held by loadTile from the initialised check to the end of the conversion. The libtiff handle
  // has one current directory, and the slots and the fallback buffer are shared, so two tiles
  // cannot be decoded from the file at once.
  TUtils::CriticalSection lock;
  TIFF* tif = nullptr;
  int inUse = 0;
  std::string fileName;
  bool initialised = false;
  // The directory libtiff currently stands on. -1 equals no valid level, so the first tile request
  // selects its directory explicitly and measures tileBytes there.
  int directory = -1;
  bool direct = false;
  int sampleFormat = kTIFFUnsigned, photometric = kTIFFMinIsBlack, planar = PLANARCONFIG_CONTIG, orientation = 1;
  bool palette = false;
  int64_t tileBytes = 0;
  TIFFColorTable colours{100};
  // With separate planes each plane takes its own slot, so one tile of a four-plane image fills
  // the whole cache.
  std::array<Slot, kCacheSlots> slots;
  int nextSlot = 0;
  std::vector<uint32_t> rgba;  // the fallback's tile
};

void TIFFileData::init(TUtils::ErrorCode& result, TIFTileLoaderParams& r) {
  directory = -1;
  // Checked before the file is opened: a refusal here leaves tif null and initialised false, so
  // the next loadTile comes back through init and reports the error again.
  if (!r.tiled || r.tileWidth <= 0 || r.tileHeight <= 0) {
    result = TUtils::makeImgError("TIFFileData::init", TUtils::IMG_ERROR_UNSUPPORTED, "the texture is not tiled");
    return;
  }
  initTIFFLibrary();
  tif = openTIFFWithRetry(fileName.c_str(), "r");
  if (!tif) {
    makeOpenFileError(result, "TIFFileData::init");
    return;
  }
  uint16_t v = 0;
  // TIFFGetField without defaults returns 1 only when the tag is present, so a missing tag and the
  // void format both end as unsigned.
  sampleFormat = TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &v) == 1 && v != kTIFFVoid ? int(v) : int(kTIFFUnsigned);
  orientation = TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &v) == 1 ? v : 1;
  const int compression = TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &v) == 1 ? v : COMPRESSION_NONE;
  planar = TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &v) == 1 ? v : PLANARCONFIG_CONTIG;
  photometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &v) == 1 ? v : -1;
  // Bits of one sample: 48 bits a pixel over 3 channels give 16. No channels give 0 instead of a
  // division by zero, and direct then stays false.
  const int channels = r.numChannels, bits = channels ? r.bitsPerPixel / channels : 0;
  const bool log = photometric == kTIFFLogL || photometric == kTIFFLogLuv;
  // The direct path needs a channel count, photometric and sample format the converter handles.
  // The log photometrics also need one of the SGILOG compressions, and several separate planes are
  // accepted for RGB alone. Whatever fails here is still readable through the RGBA fallback.
  direct = (channels == 1 || channels == 3 || channels == 4) && isSupportedTIFFPhotometric(photometric) &&
           isSupportedTIFFSampleFormat(sampleFormat, bits) &&
           (!log || compression == COMPRESSION_SGILOG || compression == COMPRESSION_SGILOG24) &&
           !(channels > 1 && photometric != kTIFFRGB && planar == PLANARCONFIG_SEPARATE);
  if (direct) {
    if (log) TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
    // Only 0 is an error. A result of 2, for samples deeper than 16 bits, leaves the table
    // untouched and the direct path in use.
    if (makeTIFFColorTable(tif, photometric, bits, channels, colours) == 0) {
      result = TUtils::makeImgError("TIFFileData::init", TUtils::IMG_ERROR_READ, "palette image without a colour map");
      return;
    }
    palette = photometric == kTIFFPalette;
    tileBytes = int64_t(TIFFTileSize(tif));
    if (tileBytes <= 0) {
      result = TUtils::makeImgError("TIFFileData::init", TUtils::IMG_ERROR_READ, "tile size of 0");
      return;
    }
  }
  initialised = true;
}

TIFTileLoaderParams::TIFTileLoaderParams(const char* name) : file_(new TIFFileData(name)) {
  fileName = name ? name : "";
}

TIFTileLoaderParams::~TIFTileLoaderParams() { closeFile(); }

// Deleting the data closes the TIFF handle, and the null pointer makes the next loadTile start
// afresh from the stored file name. A second call does nothing. No loadTile may be running,
// because the lock is deleted with the object.
void TIFTileLoaderParams::closeFile() {
  delete file_;
  file_ = nullptr;
}

void TIFTileLoaderParams::loadTile(TUtils::ErrorCode& result, int tileX, int tileY, int level, ImageSink* sink) {
  result.clear();
  if (!file_) file_ = new TIFFileData(fileName.ptr());
  TIFFileData& f = *file_;
  TUtils::CriticalSectionLock guard(&f.lock);
  if (!f.initialised) {
    f.init(result, *this);
    if (result.error()) return;
  }
  // The level's size and tiles.
  int width = this->width, height = this->height, tw = tileWidth, th = tileHeight;
  if (mipMapped) {
    const MipMapLevel* l = getLevel(level);
    // levelTileSizes holds width and height in pairs: level 2 uses entries 4 and 5, so the vector
    // needs at least 6. A level without an entry returns with no error and no pixels.
    if (!l || size_t(level) * 2 + 1 >= levelTileSizes.size()) return;
    width = l->width, height = l->height;
    tw = levelTileSizes[size_t(level) * 2], th = levelTileSizes[size_t(level) * 2 + 1];
  } else if (level != 0) {
    return;
  }
  // The products are formed in 64 bits so that a large tile index cannot wrap round to a position
  // that looks as if it were inside the level.
  const int64_t ox = int64_t(tileX) * tw, oy = int64_t(tileY) * th;
  if (tileX < 0 || tileY < 0 || ox >= width || oy >= height || !sink) return;
  if (!f.tif) return;
  // The destructor lowers the flag on each of the returns below, and also when an exception leaves
  // the function.
  struct InUse {
    int& flag;
    explicit InUse(int& v) : flag(v) { flag = 1; }
    ~InUse() { flag = 0; }
  } inUse(f.inUse);
  // The level number serves directly as the directory number.
  if (level != f.directory) {
    if (!TIFFSetDirectory(f.tif, tdir_t(level))) {
      result = TUtils::makeImgError("TIFTileLoaderParams::loadTile", TUtils::IMG_ERROR_READ, "no directory %d", level);
      return;
    }
    f.directory = level;
    // Tiles of another directory: the cached ones are not its.
    for (TIFFileData::Slot& s : f.slots) s.key = -1;
    // Directories may differ in tile dimensions, so the decoded size is measured again before a
    // slot is resized to it.
    f.tileBytes = int64_t(TIFFTileSize(f.tif));
  }
  if (f.direct) {
    TIFFPixelTarget target;
    target.init(sink, width, height, f.orientation);
    target.setTiled(tw, th);
    target.setTile(int(ox), int(oy));
    // Contiguous data needs one reader for all channels. Separate planes need one tile read per
    // channel, with readers[s] on plane s.
    const int planes = f.planar == PLANARCONFIG_SEPARATE ? numChannels : 1;
    BitReader readers[4];
    for (int s = 0; s < planes && s < 4; s++) {
      const uint32_t index = TIFFComputeTile(f.tif, uint32_t(ox), uint32_t(oy), 0, uint16_t(s));
      // The low three bits hold the plane and the rest the tile index: index 5 with plane 2 gives
      // 5 * 8 + 2 = 42.
      const int64_t key = (int64_t(index) << 3) | s;
      TIFFileData::Slot* slot = nullptr;
      for (TIFFileData::Slot& c : f.slots)
        if (c.key == key) slot = &c;
      if (!slot) {
        // Slots are replaced in turn, whichever was used last: after slot 3 comes slot 0.
        slot = &f.slots[size_t(f.nextSlot)];
        f.nextSlot = (f.nextSlot + 1) % kCacheSlots;
        // The key is cleared before the bytes are touched and set again only after a successful
        // read. A failed allocation or read therefore leaves an empty slot, not an old key over
        // half-written data.
        slot->key = -1;
        try {
          slot->bytes.resize(size_t(f.tileBytes));
        } catch (const std::bad_alloc&) {
          result =
              TUtils::makeImgError("TIFTileLoaderParams::loadTile", TUtils::IMG_ERROR_MEMORY, "no memory for a tile");
          return;
        }
        if (TIFFReadEncodedTile(f.tif, index, slot->bytes.data(), tmsize_t(f.tileBytes)) < 0) {
          result = TUtils::makeImgError("TIFTileLoaderParams::loadTile", TUtils::IMG_ERROR_READ, "tile %u unreadable",
                                        index);
          return;
        }
        slot->key = key;
      }
      readers[s].restart(slot->bytes.data(), slot->bytes.size());
    }
    try {
      convertTIFFSamples(readers, f.sampleFormat, f.planar, f.photometric, f.palette, f.colours, *this, target);
    } catch (const TIFFImageError& e) {
      result = TUtils::makeImgError("TIFTileLoaderParams::loadTile", e.code, "samples the reader cannot convert");
    }
    return;
  }
  // Through libtiff's RGBA reader: the tile's rows bottom up, 8 bits a channel.
  f.rgba.assign(size_t(tw) * size_t(th), 0);
  // libtiff requires the corner of a tile here, which ox and oy are as multiples of the tile size.
  // It fills a full tile even at the image edge.
  if (!TIFFReadRGBATile(f.tif, uint32_t(ox), uint32_t(oy), f.rgba.data())) {
    result = TUtils::makeImgError("TIFTileLoaderParams::loadTile", TUtils::IMG_ERROR_READ, "RGBA tile unreadable");
    return;
  }
  // Edge tiles are cut to the level: with width 100 and tiles of 64, the tile at ox 64 has 36
  // columns.
  const int cols = int(std::min<int64_t>(tw, width - ox)), rows = int(std::min<int64_t>(th, height - oy));
  for (int y = 0; y < rows; y++)
    for (int x = 0; x < cols; x++) {
      // Row 0 of the image tile is the last row of the buffer: with th 64, y 0 reads buffer row
      // 63.
      const uint32_t p = f.rgba[size_t(th - 1 - y) * size_t(tw) + size_t(x)];
      const float c[4] = {float(TIFFGetR(p)) / 255.0f, float(TIFFGetG(p)) / 255.0f, float(TIFFGetB(p)) / 255.0f,
                          float(TIFFGetA(p)) / 255.0f};
      sink->setPixelFloat(int(ox) + x, int(oy) + y, c);
    }
}

// Row 0 already stands in its place. Going from 6 to 8 bytes a row, row 2 moves from 12 to 16
// before row 1 moves from 6 to 8. A row may overlap its own new place, hence memmove. The added
// bytes at the row ends keep whatever they held, and the buffer must already have room for the
// wider rows.
void shiftRowsToStride(unsigned char* buffer, int, size_t newRowBytes, int, size_t oldRowBytes, int rows) {
  if (!buffer || newRowBytes <= oldRowBytes) return;
  for (int r = rows - 1; r > 0; r--)
    std::memmove(buffer + size_t(r) * newRowBytes, buffer + size_t(r) * oldRowBytes, oldRowBytes);
}
