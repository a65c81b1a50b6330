// JPEG through libjpeg-turbo (its version-62 interface): reading images of one, three or four
// components from a file or from memory, and writing baseline RGB files from 8-bit pixels or
// a render's pixel buffer. Every library error comes back through a recovery point, so a
// damaged file or a failed write never ends the process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/exceptions.h"
#include "imageio/imagetypes.h"

namespace TUtils {
class PixelBufferInterface;
}

// The header readers report 128 bits, 4 channels and 16 bytes a pixel whatever the file holds.
void LoadJPGHeader(TUtils::ErrorCode& result, const char* fileName, IMGINFO* info);
void LoadJPGFile(TUtils::ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info);
void LoadJPGArrayHeader(TUtils::ErrorCode& result, const void* data, size_t size, IMGINFO* info);
// A buffer that ends before the image does fails: nothing can refill it.
void LoadJPGArray(TUtils::ErrorCode& result, const void* data, size_t size, ImageSink* dest, IMGINFO* info);

// Quality 85; the pixels' alpha is not written.
void SaveJPGFile(TUtils::ErrorCode& result, const char* fileName, const IMGINFO* info, const uint32_t* pixels);
// Quality jpegQuality.
void SaveJPGFile_pb(TUtils::ErrorCode& result, const char* fileName, TUtils::PixelBufferInterface* pb,
                    int colourChannel, int alphaChannel, int flags);
