// Saving images in the format of the file name: float RGBA and 8-bit pixels, and a render's
// pixel buffer by file-filter index.
#pragma once

#include <cstdint>

#include "foundation/exceptions.h"
#include "imageio/imagetypes.h"

namespace TUtils {
class PixelBufferInterface;
}

// Four floats a pixel, red, green, blue and alpha, rows from the top: OpenEXR for ".exr",
// Radiance for ".hdr" (alpha not written), any other format through 8-bit pixels.
void SaveImageFile(TUtils::ErrorCode& result, const char* fileName, const IMGINFO* info, const float* rgba);
// 8-bit pixels packed as ImageSink::setPixel takes them.
void SaveBGRA8ImageFile(TUtils::ErrorCode& result, const char* fileName, const IMGINFO* info, const uint32_t* pixels);
// A new buffer of the pixels as 8-bit values (each float x 255, clamped, truncated), or null
// when it cannot be had; outInfo is info with 32 bits, 4 channels and 4 bytes a pixel. The
// caller frees it with delete[].
uint32_t* convertRGBAFloatToBGRA8(IMGINFO info, const float* rgba, IMGINFO* outInfo);

// filterIndex: a row of imageFilterTable, or -1 for the row of the file name's extension.
// flags go to the writer (bit 0x200: raw conversion); exrValue to the OpenEXR writer.
void SaveImageFile_pb(TUtils::ErrorCode& result, const char* fileName, TUtils::PixelBufferInterface* pb,
                      int colourChannel, int alphaChannel, int filterIndex);
void SaveImageFile_pb(TUtils::ErrorCode& result, const char* fileName, TUtils::PixelBufferInterface* pb,
                      int colourChannel, int alphaChannel, int filterIndex, int flags, float exrValue);
