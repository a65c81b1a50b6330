// Cutting region data into tiles.
#include "imagefiles/regiontiles.h"

#include <algorithm>
#include <vector>

#include "output/chunkedarray.h"
#include "output/regiondata.h"

// Cuts the rectangle at (rx, ry) into tiles, left to right and then down, copying each channel row
// by row through a scratch row. One tile object is refilled for every step, so write must finish
// with its contents before returning; its first error ends the walk.
TUtils::ErrorCode forEachRegionTile(TUtils::TkRegionData& whole, int tileWidth, int tileHeight, int rx, int ry, int rw,
                                    int rh, const std::function<TUtils::ErrorCode(TUtils::TkRegionData&)>& write) {
  if (tileWidth <= 0 || tileHeight <= 0 || rw <= 0 || rh <= 0) return TUtils::ErrorCode();
  int r[6];
  whole.getRegion(r);
  TUtils::TkRegionData tile;
  for (int i = 0; i < whole.channelCount(); i++) tile.addChannel(whole.getChannel(i)->callback);
  std::vector<unsigned char> row;
  for (int y0 = ry; y0 < ry + rh; y0 += tileHeight) {
    for (int x0 = rx; x0 < rx + rw; x0 += tileWidth) {
      // Tiles at the right and bottom edges shrink to fit: with rx 0, rw 100 and tileWidth 64, the
      // second spans 64 to 100.
      const int x1 = std::min(x0 + tileWidth, rx + rw), y1 = std::min(y0 + tileHeight, ry + rh);
      // A tile reaching even partly outside the region held by whole is skipped without an error.
      if (x0 < r[0] || y0 < r[1] || x1 > r[2] || y1 > r[3]) continue;
      const int rect[4] = {x0, y0, x1, y1};
      tile.setRegion(rect);
      if (!tile.initBuffers()) return TUtils::ErrorCode("forEachRegionTile", -1, "Out of memory for a tile");
      const int w = x1 - x0;
      for (int c = 0; c < whole.channelCount(); c++) {
        const TUtils::RegionChannel* from = whole.getChannel(c);
        TUtils::RegionChannel* to = tile.getChannel(c);
        if (!from || !from->buffer || !to || !to->buffer) continue;
        const int size = from->buffer->elementSize();
        if (size != to->buffer->elementSize()) continue;
        row.resize(size_t(w) * size_t(size));
        for (int y = y0; y < y1; y++) {
          // Positions count elements from the region's corner, r[4] to a row: with corner (10, 20)
          // and r[4] 100, pixel (15, 22) is element 205.
          from->buffer->copyElements(row.data(), (y - r[1]) * r[4] + (x0 - r[0]), w);
          to->buffer->copyElementsFrom(row.data(), (y - y0) * w, w);
        }
      }
      const TUtils::ErrorCode e = write(tile);
      if (e.error()) return e;
    }
  }
  return TUtils::ErrorCode();
}
