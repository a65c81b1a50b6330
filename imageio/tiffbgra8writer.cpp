// 8-bit RGBA TIFF files from packed pixels.
#include "imageio/tiffbgra8writer.h"

#include <tiffio.h>

#include <cerrno>

#include "imageio/codecsupport.h"
#include "imageio/imagedetect.h"
#include "imageio/tifflibrary.h"
#include "platform/win32/windows.h"

namespace {
// Writes packed pixels as an uncompressed, four-channel TIFF through libtiff, in strips of eight
// rows. Each row is reordered into one reused buffer and handed over as a scanline, from the top
// down. The tags are set before the first scanline because libtiff lays out the strips from them.
// Once the file is open, every failure still leads to the close, and the error is chosen after it.
constexpr uint32_t kRowsPerStrip = 8;
}  // namespace

void SaveTIFFile(TUtils::ErrorCode& result, const char* fileName, const IMGINFO* info, const uint32_t* pixels) {
  result.clear();
  if (!checkSaveArguments(result, "SaveTIFFile", info, pixels)) return;
  guardImageCall(result, "SaveTIFFile", [&] {
    initTIFFLibrary();
    // Successful calls need not reset errno, so an old value could otherwise be reported as the
    // cause.
    errno = 0;
    TIFF* tif = openTIFFWithRetry(fileName, "w");
    if (!tif) {
      int err = errno;
      DWORD system = GetLastError();
      // The system's own code is preferred; errno is translated only when there is none.
      if (system == ERROR_SUCCESS && err != 0) system = win32ErrorFromErrno(err);
      result =
          TUtils::makeImgError("SaveTIFFile", TUtils::IMG_ERROR_OPEN, "Failed to open file: %i (%i)", err, int(system));
      return;
    }
    const uint32_t width = uint32_t(info->width), height = uint32_t(info->height);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
    auto row = allocBuffer<uint8_t>(int64_t(width) * 4);
    // A failed allocation skips the rows and the flush but not the close.
    bool ok = row != nullptr;
    for (uint32_t y = 0; ok && y < height; ++y) {
      const uint32_t* src = pixels + size_t(y) * width;
      uint8_t* dst = row.get();
      for (uint32_t x = 0; x < width; ++x, dst += 4) {
        // 0x80FF4020 is stored as FF, 40, 20, 80: red, green, blue, alpha.
        dst[0] = uint8_t(src[x] >> 16);
        dst[1] = uint8_t(src[x] >> 8);
        dst[2] = uint8_t(src[x]);
        dst[3] = uint8_t(src[x] >> 24);
      }
      ok = TIFFWriteScanline(tif, row.get(), y, 0) == 1;
    }
    // The last strip and the directory reach the file only here.
    if (ok) ok = TIFFFlush(tif) == 1;
    // TIFFClose returns nothing, so write errors have to be caught by the flush before it.
    TIFFClose(tif);
    if (!row)
      result = TUtils::makeImgError(TUtils::IMG_ERROR_MEMORY);
    else if (!ok)
      result = TUtils::makeImgError(TUtils::IMG_ERROR_WRITE);
  });
}
