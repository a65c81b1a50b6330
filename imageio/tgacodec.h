// Truevision TGA: reading uncompressed and run-length encoded true-colour, grey and
// colour-mapped images, and writing 24- or 32-bit files from 8-bit pixels or a render's
// pixel buffer.
#pragma once

#include <cstdint>
#include <cstdio>

#include "foundation/exceptions.h"
#include "imageio/imagetypes.h"

namespace TUtils {
class PixelBufferInterface;
}

// Image types of the header.
enum TGAImageType : int {
  kTgaColourMapped = 1,
  kTgaTrueColour = 2,
  kTgaGrey = 3,
  kTgaColourMappedRLE = 9,
  kTgaTrueColourRLE = 10,
  kTgaGreyRLE = 11,
};

// The packed colour of n stored bytes (1 to 4). With a colour map (of mapLength entries) the
// bytes are a little-endian index into it; an index past the map is opaque black. Without:
// 1 byte grey, 3 bytes blue-green-red, 4 bytes with alpha; 2 bytes (15- and 16-bit colours)
// give 0.
uint32_t tgaPixelToColour(const uint8_t* bytes, int n, const uint32_t* colourMap, int mapLength);

void LoadTGAHeader(TUtils::ErrorCode& result, const char* fileName, IMGINFO* info);
void LoadTGAFile(TUtils::ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info);

// Type 2, the depth and bytes per pixel of info (24 or 32 bits: the low bytes of each packed
// pixel), rows from the top.
void SaveTGAFile(TUtils::ErrorCode& result, const char* fileName, const IMGINFO* info, const uint32_t* pixels);
// The image type of tgaImageType: 2 uncompressed or 10 run-length encoded.
void SaveTGAFile_pb(TUtils::ErrorCode& result, const char* fileName, TUtils::PixelBufferInterface* pb,
                    int colourChannel, int alphaChannel, int flags);
// One row as run-length packets: runs of three or more equal pixels, literal packets between.
void writeTGARLERow(TUtils::ErrorCode& result, FILE* file, const uint8_t* row, int bytesPerPixel, int width);

// The readers over an open stream, under the reporting function's name.
void readTGAHeader(TUtils::ErrorCode& result, FILE* file, IMGINFO* info, const char* name);
void readTGAImage(TUtils::ErrorCode& result, FILE* file, ImageSink* dest, IMGINFO* info, const char* name);
