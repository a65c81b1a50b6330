// Saving a finished render as files: the whole multichannel image into one tkimg or OpenEXR
// file through the render-image file operations, or every render channel into an image file of
// its own through the image library.
#pragma once

#include "foundation/exceptions.h"
#include "imagefiles/exrfile.h"

namespace TUtils {
class PixelBufferInterface;
class RawImageSettingsInterface;
class TeskInfoInterface;
struct ChannelInfo;
}  // namespace TUtils

// Bytes of every file name the savers build.
inline constexpr int kSaveFileNameBytes = 512;

// One tkimg file of the raw image; info may be null (no render information is written).
void SaveTKIMGFile(TUtils::ErrorCode& result, const char* fileName, TUtils::RawImageSettingsInterface* image,
                   TUtils::TeskInfoInterface* info);
// One OpenEXR file of the raw image, of the given ExrFile kind (single-part by default).
void SaveEXRFile(TUtils::ErrorCode& result, const char* fileName, TUtils::RawImageSettingsInterface* image,
                 TUtils::TeskInfoInterface* info, int exrKind = kExrSinglePart);
// tkimg or OpenEXR by the file name's extension (error 5 for any other); frame-numbered names
// get the frame in digits.
void SaveMultichannelImage(TUtils::ErrorCode& result, const char* fileName, TUtils::RawImageSettingsInterface* image,
                           void* unused, bool frameNumbered, int frame, int digits, TUtils::TeskInfoInterface* info,
                           int exrKind = kExrSinglePart);

// Each render channel of pb as an image file whose format follows from the name (filterIndex
// -1) or the filter row. flags: 0x2 leaves alpha channels out, 0x4 numbers the files by
// frame, 0x8 saves without alpha, 0x20 leaves the render colour out. The result holds one
// code-7 record per channel that could not be saved.
void saveChannelFiles(TUtils::ErrorCode& result, const char* fileName, TUtils::PixelBufferInterface* pb,
                      int filterIndex, int frame, char separator, int digits, bool subFolders, int flags,
                      bool colorInSubFolder, float pixelAspect);
// The file name of one channel; true when it lies in a folder of the channel's own. The folder
// is the channel's name with path separators, drive colons and an all-dots name made harmless,
// so that no channel name leads the file out of the base name's folder.
bool makeChannelFileName(const char* baseName, const TUtils::ChannelInfo& channel, char separator, bool frameNumbered,
                         int frame, int digits, char* out, int outSize, bool subFolders, bool colorInSubFolder);
