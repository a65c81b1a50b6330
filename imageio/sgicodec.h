// SGI images: reading verbatim and run-length encoded files of 1 or 2 bytes per channel and
// 1, 3 or 4 channels, and writing verbatim files from 8-bit pixels or a render's pixel buffer.
#pragma once

#include <cstdint>
#include <cstdio>

#include "foundation/exceptions.h"
#include "imageio/imagetypes.h"

namespace TUtils {
class PixelBufferInterface;
}

constexpr uint16_t kSgiMagic = 474;

// The 512-byte header, every number big-endian.
struct SGIHeader {
  uint16_t magic = 0;
  uint8_t storage = 0;          // 0 verbatim, 1 run-length encoded
  uint8_t bytesPerChannel = 0;  // 1 or 2
  uint16_t dimension = 0;
  uint16_t xSize = 0, ySize = 0, zSize = 0;  // z: channels
  uint32_t minValue = 0, maxValue = 0;
  uint32_t reserved = 0;
  char imageName[80] = {};
  uint32_t colourMap = 0;
};

// False when the file is missing or ends first.
bool readSGIHeader(FILE* file, SGIHeader& header);
bool writeSGIHeader(FILE* file, const SGIHeader& header);
// Verbatim, one byte per channel, four channels of 0 to 255, the image name cut to 80 bytes.
void initSGIHeader(SGIHeader& header, int width, int height, const char* imageName);

void LoadSGIHeader(TUtils::ErrorCode& result, const char* fileName, IMGINFO* info);
void LoadSGIFile(TUtils::ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info);
void SaveSGIFile(TUtils::ErrorCode& result, const char* fileName, const IMGINFO* info, const uint32_t* pixels);
// 8 or 16 bits per channel as sgiBitsPerChannel says; three channels, four with alpha.
void SaveSGIFile_pb(TUtils::ErrorCode& result, const char* fileName, TUtils::PixelBufferInterface* pb,
                    int colourChannel, int alphaChannel, int flags);

// The readers over an open stream, under the reporting function's name.
void readSGIImageHeader(TUtils::ErrorCode& result, FILE* file, IMGINFO* info, const char* name);
void readSGIImage(TUtils::ErrorCode& result, FILE* file, ImageSink* dest, IMGINFO* info, const char* name);
