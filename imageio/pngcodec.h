// PNG through libpng: reading grey, grey with alpha, RGB, RGBA and palette images of any
// depth (expanded to 8 or 16 bits a channel) from a file or from memory, and writing RGBA
// files from 8-bit pixels and RGB or RGBA files of 8 or 16 bits a channel from a render's
// pixel buffer. Every reader and writer sets a recovery point, so a damaged file or a failed
// write never ends the process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/exceptions.h"
#include "imageio/imagetypes.h"

namespace TUtils {
class PixelBufferInterface;
}

// Channels of a PNG colour type: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA; 0 for others
// (palette).
int pngChannelCount(int colourType);

// The header readers refuse palette images (IMG_ERROR_UNSUPPORTED); the image readers expand
// them.
void LoadPNGHeader(TUtils::ErrorCode& result, const char* fileName, IMGINFO* info);
void LoadPNGFile(TUtils::ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info);
void LoadPNGArrayHeader(TUtils::ErrorCode& result, const void* data, size_t size, IMGINFO* info);
void LoadPNGArray(TUtils::ErrorCode& result, const void* data, size_t size, ImageSink* dest, IMGINFO* info);

// RGBA, 8 bits a channel (info's bitsPerPixel / numChannels must give 8).
void SavePNGFile(TUtils::ErrorCode& result, const char* fileName, const IMGINFO* info, const uint32_t* pixels);
// pngBitsPerChannel bits a channel at pngCompressionLevel; RGBA with an alpha channel, else RGB.
void SavePNGFile_pb(TUtils::ErrorCode& result, const char* fileName, TUtils::PixelBufferInterface* pb,
                    int colourChannel, int alphaChannel, int flags);
