// Tiles of tiled OpenEXR textures.
#include "imageio/exrtileloader.h"

#include <Iex.h>
#include <ImfFrameBuffer.h>
#include <ImfTiledInputFile.h>

#include <exception>
#include <memory>
#include <string>

#include "foundation/locks.h"
#include "foundation/table.h"
#include "imageio/codecsupport.h"
#include "imageio/exrfiles.h"
#include "imageio/exrthreadpool.h"

// The texture's open file and its tile buffers.
class EXRFilePool {
 public:
  explicit EXRFilePool(const char* fileName) : fileName(fileName ? fileName : "") {}

  TUtils::CriticalSection lock;
  TUtils::Table<float> grey{100};    // value and alpha per pixel
  TUtils::Table<float> colour{100};  // RGBA per pixel
  std::unique_ptr<CachedTiledInputFile> file;
  std::string fileName;
  bool buffersReady = false;
};

EXRTileLoaderParams::EXRTileLoaderParams(const char* fileName) : pool_(new EXRFilePool(fileName)) {
  this->fileName = fileName ? fileName : "";
}

EXRTileLoaderParams::~EXRTileLoaderParams() { closeFile(); }

// The next loadTile makes a new pool from fileName and opens the file again. No tile may be
// loading meanwhile, since the pool holds the lock and buffers that call uses.
void EXRTileLoaderParams::closeFile() {
  delete pool_;
  pool_ = nullptr;
}

void EXRTileLoaderParams::loadTile(TUtils::ErrorCode& result, int tileX, int tileY, int level, ImageSink* sink) {
  result.clear();
  if (!pool_) pool_ = new EXRFilePool(fileName.ptr());
  EXRFilePool& pool = *pool_;
  // Held until the sink has the tile, because the file's frame buffer and the pixel buffer are
  // shared between calls.
  TUtils::CriticalSectionLock guard(&pool.lock);
  try {
    const bool grey = numChannels < 3;
    const int tw = tileWidth, th = tileHeight;
    // Multiplied in 64 bits. With at most 2^26 pixels, four channels make 2^28 floats, which still
    // fits the int count below.
    if (tw <= 0 || th <= 0 || int64_t(tw) * th > (int64_t(1) << 26)) throw Iex::ArgExc("tile size out of range");
    const size_t pixels = size_t(tw) * size_t(th);
    // buffersReady is set last, so when the open throws, the next tile tries again. The buffer is
    // sized once, by the tile size and channel count of that call.
    if (!pool.buffersReady) {
      (grey ? pool.grey : pool.colour).setCount(int(pixels * (grey ? 2 : 4)), true);
      ensureEXRThreadPool();
      pool.file = std::make_unique<CachedTiledInputFile>(nullptr, pool.fileName.c_str());
      pool.buffersReady = true;
    }
    if (!pool.file) throw Iex::InputExc("Could not reuse EXR file from the file pool");
    CachedTiledInputFile& file = *pool.file;
    // Clears the flag on every way out, also when readTile throws.
    struct InUse {
      int& flag;
      explicit InUse(int& f) : flag(f) { flag = 1; }
      ~InUse() { flag = 0; }
    } inUse(file.inUse);
    const Imath::Box2i dw = file.dataWindowForTile(tileX, tileY, level);
    const int cols = dw.max.x - dw.min.x + 1, rows = dw.max.y - dw.min.y + 1;
    // Tiles at the edge may be smaller, but a larger one would be written past the buffer of tw *
    // th pixels.
    if (cols <= 0 || rows <= 0 || cols > tw || rows > th) throw Iex::ArgExc("tile larger than the texture's tiles");
    const int originX = tileX * tw, originY = tileY * th;
    // The buffer holds the tile at its origin: offset the base by the tile's data window.
    const int channels = grey ? 2 : 4;
    float* buffer = (grey ? pool.grey : pool.colour).data();
    const size_t xStride = sizeof(float) * size_t(channels), yStride = xStride * size_t(tw);
    // OpenEXR finds a pixel at base + x * xStride + y * yStride with absolute coordinates. For
    // RGBA, tw 64 and a window from (128, 64), base lies 128 * 16 + 64 * 1024 = 67584 bytes below
    // the buffer, so that pixel lands on its first float.
    char* base = reinterpret_cast<char*>(buffer) - ptrdiff_t(dw.min.x) * ptrdiff_t(xStride) -
                 ptrdiff_t(dw.min.y) * ptrdiff_t(yStride);
    Imf::FrameBuffer fb;
    if (grey) {
      fb.insert(greyChannelName.ptr() && *greyChannelName.ptr() ? greyChannelName.ptr() : "Y",
                Imf::Slice(Imf::FLOAT, base, xStride, yStride, 1, 1, 0.0));
      // The last argument is the fill value for a channel the file lacks.
      fb.insert("A", Imf::Slice(Imf::FLOAT, base + sizeof(float), xStride, yStride, 1, 1, 1.0));
    } else {
      const char* names[4] = {"R", "G", "B", "A"};
      for (int c = 0; c < 4; c++)
        fb.insert(names[c],
                  Imf::Slice(Imf::FLOAT, base + sizeof(float) * size_t(c), xStride, yStride, 1, 1, c == 3 ? 1.0 : 0.0));
    }
    file.setFrameBuffer(fb);
    file.readTile(tileX, tileY, level);
    for (int y = 0; y < rows; y++)
      for (int x = 0; x < cols; x++) {
        // Rows lie tw pixels apart even in a narrower edge tile, as yStride says.
        const float* p = buffer + (size_t(y) * size_t(tw) + size_t(x)) * size_t(channels);
        const float rgba[4] = {p[0], grey ? p[0] : p[1], grey ? p[0] : p[2], grey ? p[1] : p[3]};
        if (sink) sink->setPixelFloat(originX + x, originY + y, rgba);
      }
  } catch (const std::exception& e) {
    const char* text = e.what();
    result = TUtils::makeImgError("EXRTileLoaderParams::loadTile", TUtils::IMG_ERROR_READ, "OpenEXR error: %s",
                                  text ? text : "NULL");
  }
}
