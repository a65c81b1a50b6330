// The tiling type of an image file, read from its header: whether a TIFF or OpenEXR file
// stores its pixels in tiles and whether it also holds reduced-resolution levels. The HDRI
// map sends tiled files to the core's tiled loader.
#pragma once

#include <cstddef>

// Bits of the tiling type.
constexpr int kBmpTiled = 1;        // the pixels are stored in tiles
constexpr int kBmpTiledLevels = 2;  // tiled, and the file holds mip or rip levels too

// The tiling type of the file: 0 for a file that is not a tiled TIFF or OpenEXR image, or
// that cannot be read (a null name included).
int getBmpTiledType(const char* fileName);
// The same for a file's contents held in memory.
int getBmpTiledTypeOfData(const void* data, size_t size);
