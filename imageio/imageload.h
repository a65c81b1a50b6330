// Reading any image the library knows: the reader of the file-name extension first, then the
// reader of the content when the first one fails.
#pragma once

#include "foundation/exceptions.h"
#include "imageio/imagetypes.h"

// info may be null for the image readers. The PSD options are the layer texts the PSD loader
// takes (UTF-8 or null).
void LoadImageHeader(TUtils::ErrorCode& result, const char* fileName, IMGINFO* info);
void LoadImageFile(TUtils::ErrorCode& result, const char* fileName, const char* psdOption1, const char* psdOption2,
                   ImageSink* dest, IMGINFO* info);
void LoadImageFile(TUtils::ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info);
