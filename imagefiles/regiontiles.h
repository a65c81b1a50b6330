// A whole-image region data cut into tile-sized region data, one per render bucket, for the
// tiled OpenEXR writer, which takes each bucket as one tile.
#pragma once

#include <functional>

#include "foundation/exceptions.h"

namespace TUtils {
class TkRegionData;
}

// Calls write with one region data per tile of tileWidth x tileHeight over the rectangle
// (rx, ry, rw, rh) of the image (tiles counted from its corner, edge tiles clipped to it), in
// rows from the top; each holds whole's channels (the same callbacks, in their order) with
// the elements of its rectangle. Tiles outside whole's rectangle are not made. Stops at the
// first error write answers, which it returns; no error when all were written.
TUtils::ErrorCode forEachRegionTile(TUtils::TkRegionData& whole, int tileWidth, int tileHeight, int rx, int ry, int rw,
                                    int rh, const std::function<TUtils::ErrorCode(TUtils::TkRegionData&)>& write);
