// The 8-bit TIFF writer of the save dispatch: uncompressed contiguous RGBA, 8 bits a sample.
#pragma once

#include <cstdint>

#include "foundation/exceptions.h"
#include "imageio/imagetypes.h"

// Four unsigned 8-bit samples a pixel (red, green, blue, alpha; no extra-samples tag), eight
// rows a strip, rows from the top.
void SaveTIFFile(TUtils::ErrorCode& result, const char* fileName, const IMGINFO* info, const uint32_t* pixels);
