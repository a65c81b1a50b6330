// The DirectDraw Surface reader: the top-level image of block-compressed (DXT1 to DXT5),
// bit-mask described and three floating-point / 16-bit layouts, as float RGBA. DDS files are
// found by extension only, and the library writes none.
#pragma once

#include <cstdio>

#include "foundation/exceptions.h"
#include "imageio/imagetypes.h"

// The reader's status: what went wrong, before it becomes an image error.
enum DDSStatus : int {
  kDDSOk = 0,
  kDDSStreamError = 1,  // the C stream reports a read error
  kDDSBadData = 2,      // bad header, or the data ends early
  kDDSUnsupported = 3,  // a layout the reader does not decode
  kDDSNoStorage = 4,    // the destination holds no storage after allocate
};

void LoadDDSFile(TUtils::ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info);
void LoadDDSHeader(TUtils::ErrorCode& result, const char* fileName, IMGINFO* info);

// Reads the header (into info when given) and, with a destination, the first image.
int readDDS(FILE* file, ImageSink* dest, IMGINFO* info);
// The image error of a reader status.
int ddsStatusToImageError(int status);
