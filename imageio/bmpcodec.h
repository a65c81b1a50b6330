// Windows bitmaps: reading uncompressed 1-, 4-, 8-, 24- and 32-bit files (from a file or from
// memory) and writing 24-bit bottom-up files from 8-bit pixels or a render's pixel buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "foundation/exceptions.h"
#include "imageio/imagetypes.h"

namespace TUtils {
class PixelBufferInterface;
}

// The reader's input: an open file or a memory buffer.
struct BMPSource {
  FILE* file = nullptr;
  const uint8_t* data = nullptr;
  size_t size = 0;    // bytes at data
  size_t offset = 0;  // read position in data

  BMPSource() = default;
  explicit BMPSource(FILE* f) : file(f) {}
  BMPSource(const void* bytes, size_t n) : data(static_cast<const uint8_t*>(bytes)), size(n) {}
};

// n bytes from the source; false when they are not all there (or there is no source).
bool readBMPSource(BMPSource& source, void* buffer, size_t n);
// To a position from the start; false when the source cannot go there.
bool seekBMPSource(BMPSource& source, uint64_t position);

// The header readers accept 24 and 32 bits per pixel only; the image readers all five depths.
void LoadBMPHeader(TUtils::ErrorCode& result, const char* fileName, IMGINFO* info);
void LoadBMPFile(TUtils::ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info);
// Into the caller's array of width x height packed pixels, rows from the top.
void LoadBMPFile(TUtils::ErrorCode& result, const char* fileName, uint32_t* pixels, IMGINFO* info);
void LoadBMPArrayHeader(TUtils::ErrorCode& result, const void* data, size_t size, IMGINFO* info = nullptr);
void LoadBMPArray(TUtils::ErrorCode& result, const void* data, size_t size, ImageSink* dest, IMGINFO* info);

// 8-bit pixels packed as ImageSink::setPixel takes them, rows from the top.
void SaveBMPFile(TUtils::ErrorCode& result, const char* fileName, const IMGINFO* info, const uint32_t* pixels);
void SaveBMPFile_pb(TUtils::ErrorCode& result, const char* fileName, TUtils::PixelBufferInterface* pb,
                    int colourChannel, int alphaChannel, int flags);

// The readers over an open source, under the reporting function's name.
void readBMPHeader(TUtils::ErrorCode& result, BMPSource& source, IMGINFO* info, const char* name);
void readBMPImage(TUtils::ErrorCode& result, BMPSource& source, ImageSink* dest, IMGINFO* info, const char* name);
// The buffer form over an open source; pixels holds capacity packed pixels (the file form
// trusts the caller's array to hold the image), and a larger image is refused with
// IMG_ERROR_MEMORY.
void readBMPPixels(TUtils::ErrorCode& result, BMPSource& source, uint32_t* pixels, int64_t capacity, IMGINFO* info,
                   const char* name);
