// Marks drawn into the region's channels: lines and filled rectangles in colour channels,
// and the marking of a rectangle of the colour channel.
#include <algorithm>
#include <cstring>

#include "output/regiondata.h"

namespace TUtils {

// The buffer of a colour or vector channel holding the region, or null.
ChunkedArray* TkRegionData::tripleBuffer(int channel) const {
  const RegionChannel* ch = getChannel(channel);
  if (!ch || (ch->type != kChannelColor && ch->type != kChannelVector) || width_ <= 0 || height_ <= 0) return nullptr;
  // The product is taken in 64 bits so that a large region cannot overflow int. bufferHolding also
  // checks the element size against the channel's type, so callers may write a Color at x + y *
  // width_ for any pixel inside the region without further checks.
  return bufferHolding(channel, int64_t(width_) * height_);
}

void TkRegionData::drawVerticalLine(int x, int y0, int y1, const float color[3], int channel) {
  ChunkedArray* buffer = tripleBuffer(channel);
  if (!buffer || !color) return;
  // Coordinates are clamped, not clipped, so a line outside the region lands on its nearest edge:
  // with a width of 640, x = 700 draws in column 639. tripleBuffer has already ruled out an empty
  // region, which keeps the clamp bounds in order.
  x = std::clamp(x, 0, width_ - 1);
  y0 = std::clamp(y0, 0, height_ - 1);
  y1 = std::clamp(y1, 0, height_ - 1);
  for (int y = y0; y <= y1; y++) std::memcpy(buffer->getElement(x + y * width_), color, sizeof(Color));
}

void TkRegionData::drawHorizontalLine(int x0, int y, int x1, const float color[3], int channel) {
  ChunkedArray* buffer = tripleBuffer(channel);
  if (!buffer || !color) return;
  x0 = std::clamp(x0, 0, width_ - 1);
  x1 = std::clamp(x1, 0, width_ - 1);
  y = std::clamp(y, 0, height_ - 1);
  // Both ends are drawn, unlike the half-open rectangles below; x0 greater than x1 draws nothing.
  for (int x = x0; x <= x1; x++) std::memcpy(buffer->getElement(x + y * width_), color, sizeof(Color));
}

void TkRegionData::fillRects(int x0, int y0, int x1, int y1, const float colorA[3], const float colorB[3], int channelA,
                             int channelB) {
  // Here the rectangle is clipped, so one wholly outside leaves the loops empty. With a width of
  // 100, x from 90 to 120 fills columns 90 to 99.
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, width_);
  y1 = std::min(y1, height_);
  const int channels[2] = {channelA, channelB};
  const float* colors[2] = {colorA, colorB};
  for (int k = 0; k < 2; k++) {
    ChunkedArray* buffer = tripleBuffer(channels[k]);
    // The two channels are independent: a missing buffer or colour for one does not stop the other
    // from being filled.
    if (!buffer || !colors[k]) continue;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) std::memcpy(buffer->getElement(x + y * width_), colors[k], sizeof(Color));
  }
}

void TkRegionData::markRect(int x0, int y0, int x1, int y1, int mode) {
  const int64_t pixels = int64_t(width_) * height_;
  const RegionChannel* colorChannel = getChannel(findChannelByAlias(kAliasColor));
  // A colour channel with a buffer is required for every mode, even for kMarkClear, which then
  // touches the other channels too.
  if (!colorChannel || !colorChannel->buffer || width_ <= 0 || height_ <= 0) return;
  if (x0 < 1) x0 = 0;
  if (y0 < 1) y0 = 0;
  x1 = std::min(x1, width_);
  y1 = std::min(y1, height_);
  if (x0 >= x1 || y0 >= y1 || mode == kMarkNone) return;

  if (mode == kMarkClear) {
    for (const RegionChannel& ch : channels_) {
      // A buffer too short for the region is skipped, since the indexes below could run past its
      // end.
      if (!ch.buffer || ch.buffer->elementCount() < pixels) continue;
      const size_t size = static_cast<size_t>(ch.buffer->elementSize());
      for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
          void* e = ch.buffer->getElement(x + y * width_);
          if (ch.callback)
            ch.callback->initPixels(e, 1);
          else
            std::memset(e, 0, size);
        }
    }
    return;
  }

  // The other marks change the first three floats of the colour's elements.
  ChunkedArray* buffer = colorChannel->buffer;
  // Elements larger than a Color are accepted.
  if (buffer->elementCount() < pixels || buffer->elementSize() < static_cast<int>(sizeof(Color))) return;
  auto at = [&](int x, int y) -> Color& { return *static_cast<Color*>(buffer->getElement(x + y * width_)); };
  switch (mode) {
    case kMarkChecker:
      // The parity comes from region coordinates, not from the rectangle's corner, so the patterns
      // of adjoining rectangles line up.
      for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
          if ((x + y) % 2 == 0) at(x, y) = Color();
      break;
    case kMarkStripes:
      // Rounds the first row up to an even one: y0 = 3 starts at row 4, y0 = 4 stays.
      for (int y = y0 + (y0 & 1); y < y1; y += 2)
        for (int x = x0; x < x1; x++) at(x, y) = Color();
      break;
    case kMarkHalve:
      for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) at(x, y) *= 0.5f;
      break;
    case kMarkBlue:
      for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
          Color& c = at(x, y);
          c.r *= 0.5f;
          c.g *= 0.5f;
          // Moves blue halfway towards 1 while red and green are halved: (0.2, 0.2, 0.2) becomes
          // (0.1, 0.1, 0.6).
          c.b = 1.0f - (1.0f - c.b) * 0.5f;
        }
      break;
    default: break;
  }
}

}  // namespace TUtils
