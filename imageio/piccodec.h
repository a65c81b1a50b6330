// Softimage PIC: reading 8-bit images stored as uncompressed, pure run-length or mixed
// run-length channel packets, and writing mixed run-length files from 8-bit pixels or a
// render's pixel buffer.
#pragma once

#include <cstdint>
#include <cstdio>

#include "foundation/exceptions.h"
#include "foundation/table.h"
#include "imageio/imagetypes.h"

namespace TUtils {
class PixelBufferInterface;
}

constexpr uint32_t kPicMagic = 0x5380F634u;

// Packet types and channel bits of a channel-packet descriptor.
enum PicPacketType : int { kPicUncompressed = 0, kPicPureRunLength = 1, kPicMixedRunLength = 2 };
enum : int { kPicRed = 0x80, kPicGreen = 0x40, kPicBlue = 0x20, kPicAlpha = 0x10 };

// One channel-packet descriptor as the reader keeps it.
struct PicChannel {
  int size;      // bits per channel
  int type;      // PicPacketType
  int channels;  // mask of the channels the packet holds
};
static_assert(sizeof(PicChannel) == 12, "a channel record is 12 bytes");

// The descriptors read, growing by the library's table rule.
using PicChannelTable = TUtils::Table<PicChannel, 100>;

void LoadPICHeader(TUtils::ErrorCode& result, const char* fileName, IMGINFO* info);
void LoadPICFile(TUtils::ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info);
void SavePICFile(TUtils::ErrorCode& result, const char* fileName, const IMGINFO* info, const uint32_t* pixels);
void SavePICFile_pb(TUtils::ErrorCode& result, const char* fileName, TUtils::PixelBufferInterface* pb,
                    int colourChannel, int alphaChannel, int flags);

// The header and the channel descriptors; info (may be null) gets the size and channels.
void readPICHeader(TUtils::ErrorCode& result, FILE* file, IMGINFO* info, PicChannelTable* channels);
// One descriptor's packet data of one row, each channel byte ORed into the row's pixels at
// its shift. Throws TUtils::ImgErrorCode.
void readPICPacket(const PicChannel& descriptor, uint32_t* row, int width, FILE* file, const int* shifts,
                   int shiftCount);
// One row of the channels at the shifts as mixed run-length packets. Throws
// TUtils::ImgErrorCode.
void writePICRunLengthRow(FILE* file, const uint32_t* row, int width, const int* shifts, int shiftCount);

// The image reader over an open stream.
void readPICImage(TUtils::ErrorCode& result, FILE* file, ImageSink* dest, IMGINFO* info, const char* name);
