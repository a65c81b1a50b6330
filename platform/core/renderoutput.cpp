// Region data element access and the standard channel callbacks.
#include "platform/core/renderoutput.h"

#include <cstdint>
#include <cstring>

#include "output/chunkedarray.h"

namespace TUtils {

// Finds the buffer element of a pixel, stores shaded colour or alpha in such elements, and unpacks
// them into plain floats. The two standard callbacks are shared objects that differ in alias,
// which decides what storeValue writes.
void* PlainRegionData::element(int index, int x, int y) {
  RegionChannel* ch = getChannel(index);
  int r[6];
  getRegion(r);
  if (!ch || !ch->buffer || x < r[0] || x >= r[2] || y < r[1] || y >= r[3]) return nullptr;
  // Rows are r[4] elements apart: with the region starting at (16, 32) and r[4] = 16, pixel (18,
  // 33) gives 1 * 16 + 2 = 18.
  const int i = (y - r[1]) * r[4] + (x - r[0]);
  return i < ch->buffer->elementCount() ? ch->buffer->getElement(i) : nullptr;
}

void FixedChannelCallback::initPixels(void* elements, int count) {
  const int size = getChannelElementSize(type_);
  if (elements && count > 0 && size > 0) memset(elements, 0, static_cast<size_t>(count) * static_cast<size_t>(size));
}

void FixedChannelCallback::storeValue(int, int, void* element, TkFragment*, TkFragment* total, float, int) {
  if (!element || !total || type_ != kChannelColor) return;
  // Both cases write a whole Color, alpha included, so elements must have room for one.
  if (alias_ == kAliasColor)
    *static_cast<Color*>(element) = total->color + total->secondColor;
  else if (alias_ == kAliasAlpha)
    *static_cast<Color*>(element) = total->alpha;
}

int channelComponents(int type) {
  static constexpr int kComponents[] = {0, 1, 3, 2, 1, 3, 4};
  return type >= kChannelFloat && type <= kChannelAColor ? kComponents[type] : 0;
}

bool readChannelFloats(const RegionChannel* channel, int first, int n, float* out) {
  const int components = channel ? channelComponents(channel->type) : 0;
  // Three components need elements of 12 bytes or more. A range ending exactly at the element
  // count passes, and n = 0 succeeds without writing.
  if (!components || !channel->buffer || first < 0 || n < 0 || first + n > channel->buffer->elementCount() ||
      channel->buffer->elementSize() < components * 4)
    return false;
  for (int k = 0; k < n; k++) {
    const unsigned char* e = static_cast<const unsigned char*>(channel->buffer->getElement(first + k));
    float* to = out + static_cast<size_t>(k) * static_cast<size_t>(components);
    if (channel->type == kChannelInt) {
      int32_t id;
      memcpy(&id, e, sizeof id);
      // Converted by value, so ids above 2^24 may round: 16777217 becomes 16777216.
      to[0] = static_cast<float>(id);
    } else {
      memcpy(to, e, static_cast<size_t>(components) * sizeof(float));
    }
  }
  return true;
}

FixedChannelCallback* rgbChannelCallback() {
  // Built on the first call and kept until the process ends, so renderers can hold the pointer
  // without owning it.
  static FixedChannelCallback cb(kAliasColor, "RGB color", kChannelColor, 1);
  return &cb;
}

FixedChannelCallback* alphaChannelCallback() {
  static FixedChannelCallback cb(kAliasAlpha, "Alpha", kChannelColor, 5);
  return &cb;
}

}  // namespace TUtils
