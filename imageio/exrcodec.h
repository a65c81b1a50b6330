// OpenEXR images: the readers of the ".EXR" row of the type table, a mip level of a tiled
// file, the header of a mip-mapped texture, and the writers of RGBA images and render pixel
// buffers with the writer settings. Files are opened only through exrfiles.h; OpenEXR's
// exceptions become image errors ("OpenEXR error: <text>") and never leave these functions.
#pragma once

#include <ImfForward.h>

#include <cstdint>

#include "foundation/charstring.h"
#include "foundation/exceptions.h"
#include "imageio/camerainfo.h"
#include "imageio/imagetypes.h"

namespace TUtils {
class PixelBufferInterface;
}
class MipMapTileLoaderParams;

// ---- Reading ----------------------------------------------------------------------------

// Describes the header's channels as an image: "R", "G", "B" make a colour image (a lone one
// of them is read as grey), else "Y" a grey one, else a colour image of nothing; "A" adds an
// alpha channel. HALF channels give 16 bits a channel, others 32. width and height are the
// data window's; the first window is the data window and the second the display window, each
// (min x, min y, width, height). greyName receives the grey channel's name. info may be null.
void readEXRHeaderInfo(const Imf::Header& header, IMGINFO* info, TUtils::CharString& greyName);

void LoadEXRHeader(TUtils::ErrorCode& result, const char* fileName, IMGINFO* info);
// The data window's pixels as float RGBA (grey as (Y, Y, Y, A); a missing alpha is 1), read
// in bands of at most 200 MiB. info may be null.
void LoadEXRFile(TUtils::ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info);
// Packed 8-bit pixels (as ImageSink::setPixel takes them) into pixels, which holds the data
// window's width x height values; info may be null.
void LoadEXRFile(TUtils::ErrorCode& result, const char* fileName, uint32_t* pixels, IMGINFO* info);
// One level of a tiled file as float RGBA; info gets the level's size, 32 bits and 4
// channels.
void LoadEXRLevel(TUtils::ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info, int level);
// The header of a texture for the tile loaders: the image record, the grey channel, the
// tiling and level table of a MIPMAP_LEVELS file, and the value range the file states.
void LoadEXRHeaderEx(TUtils::ErrorCode& result, const char* fileName, MipMapTileLoaderParams* params);

// The largest float band of the whole-file reader.
constexpr int64_t kEXRBandBytes = 0xC800000;
// Lines a band holds: bandBytes over the bytes a line takes, at least 1 and at most height.
int exrLinesPerBand(int64_t bytesPerLine, int height, int64_t bandBytes = kEXRBandBytes);
// LoadEXRFile with bands of at most bandBytes.
void loadEXRFileInBands(TUtils::ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info,
                        int64_t bandBytes);

// ---- Writing ----------------------------------------------------------------------------

// Settings of the pixel-buffer writer, set by the image-writer plugin (exrBitsPerChannel is
// in imagetypes.h).
// OpenEXR's compression + 1 (1 none, 2 RLE, 3 ZIPS, 4 ZIP, 5 PIZ, 6 PXR24, 7 B44, 8 B44A,
// 9 DWAA, 10 DWAB); any other value means ZIP.
extern int exrCompression;
// Camera attributes are written while exrCameraInfoPresent is set.
extern bool exrCameraInfoPresent;
extern CameraInfo exrCameraInfo;
// Extra attributes in the grammar of exrextraattributes.h; empty for none.
extern TUtils::CharString exrExtraAttributes;

// Writer flags bit: an integer colour channel is written as one UINT channel of its name.
constexpr int kExrIntegerChannel = 0x40;

// width x height pixels of four floats (R, G, B, A), as HALF RGBA with ZIP compression.
void writeRgbaEXR(TUtils::ErrorCode& result, const char* fileName, const int size[2], const float* pixels);
// The same from four bytes a pixel in the order blue, green, red, alpha.
void writeRgba8EXR(TUtils::ErrorCode& result, const char* fileName, const int size[2], const uint8_t* pixels);
// A render's pixel buffer, one line at a time, with the writer settings, the camera and the
// render-information attributes. alphaChannel below 0 writes no "A".
void SaveEXRFile_pb(TUtils::ErrorCode& result, const char* fileName, TUtils::PixelBufferInterface* pb,
                    int colourChannel, int alphaChannel, int flags, float pixelAspect);
// Parses text (written into) into header under a NumericLocaleGuard; result is the parser's.
void writeEXRExtraAttributes(TUtils::ErrorCode& result, Imf::Header& header, char* text);
// Inserts the eleven camera attributes of info.
void writeEXRCameraAttributes(Imf::Header& header, const CameraInfo& info);
