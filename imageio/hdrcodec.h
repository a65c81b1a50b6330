// Radiance RGBE images (".hdr"): the format functions over byte streams (header, flat and
// run-length scanlines), and the library's reader and writers on top of them. All file
// access goes through a file stream behind a 65536-byte buffered stream.
#pragma once

#include <cstdint>

#include "foundation/exceptions.h"
#include "imageio/imagetypes.h"

class PStream;
namespace TUtils {
class PixelBufferInterface;
}

// Bits of RGBEHeaderInfo::valid.
enum : int { kRGBEProgramType = 1, kRGBEGamma = 2, kRGBEExposure = 4 };

struct RGBEHeaderInfo {
  int valid = 0;
  char programType[16] = {};
  float gamma = 1.0f;
  float exposure = 1.0f;
};

// Mantissa scale of each exponent byte: 0 for 0, else 2^(e - 136).
extern const float* const rgbeExponentTable;

// The format functions answer 0, or -1 after writing what failed to the standard error stream.
// Formats into at most 1024 characters and writes them; -1 when longer or when the write is short.
int rgbePrintf(PStream* stream, const char* format, ...) TK_PRINTF_FORMAT(2, 3);
// Code 0 a read error, 1 a write error (both with the system's message), 2 a bad format.
int reportRGBEError(int code, const char* text);
int writeRGBEHeader(PStream* stream, int width, int height, const RGBEHeaderInfo* info);
int readRGBEHeader(PStream* stream, int* width, int* height, RGBEHeaderInfo* info);
// count pixels of three floats, flat.
int writeRGBEPixels(PStream* stream, const float* rgb, int count);
// Run-length scanlines for widths 8 to 32767, flat otherwise.
int writeRGBEPixelsRLE(PStream* stream, const float* rgb, int width, int height);
// Three floats per pixel, four with withAlpha (alpha 1).
int readRGBEPixels(PStream* stream, float* out, int count, bool withAlpha);
int readRGBEPixelsRLE(PStream* stream, float* out, int width, int height, bool withAlpha);
// The four stored bytes of every pixel.
int readRGBEPixelsRawRLE(PStream* stream, uint8_t* out, int width, int height);
int readRGBEPixelsRLEToSink(PStream* stream, ImageSink* dest, int width, int height);
// The rectangle's pixels in order, flat, with (x, y) its top left corner in the sink.
int readRGBEPixelsToSink(PStream* stream, ImageSink* dest, int x, int y, int width, int height);

void LoadHDRHeader(TUtils::ErrorCode& result, const char* fileName, IMGINFO* info);
void LoadHDRFile(TUtils::ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info);
// Flat scanlines of floatsPerPixel floats a pixel (red, green and blue are written), rows from
// the top.
void SaveHDRFile(TUtils::ErrorCode& result, const char* fileName, const IMGINFO* info, const float* rgb,
                 int floatsPerPixel = 3);
void SaveHDRFile_pb(TUtils::ErrorCode& result, const char* fileName, TUtils::PixelBufferInterface* pb,
                    int colourChannel, int alphaChannel, int flags);
// The header with program type RGBE, gamma 1 and exposure 1; IMG_ERROR_WRITE when it fails.
void writeHDRHeader(TUtils::ErrorCode& result, PStream* stream, int width, int height);

// The reader over an open stream, under the reporting function's name.
void readHDRImage(TUtils::ErrorCode& result, PStream* stream, ImageSink* dest, IMGINFO* info, const char* name);
