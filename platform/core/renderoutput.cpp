// Region data element access and the standard channel callbacks.
#include "platform/core/renderoutput.h"

#include <cstring>

#include "output/chunkedarray.h"

namespace TUtils {

void* PlainRegionData::element(int index, int x, int y) {
  RegionChannel* ch = getChannel(index);
  int r[6];
  getRegion(r);
  if (!ch || !ch->buffer || x < r[0] || x >= r[2] || y < r[1] || y >= r[3]) return nullptr;
  const int i = (y - r[1]) * r[4] + (x - r[0]);
  return i < ch->buffer->elementCount() ? ch->buffer->getElement(i) : nullptr;
}

void FixedChannelCallback::initPixels(void* elements, int count) {
  const int size = getChannelElementSize(type_);
  if (elements && count > 0 && size > 0) memset(elements, 0, static_cast<size_t>(count) * static_cast<size_t>(size));
}

void FixedChannelCallback::storeValue(int, int, void* element, TkFragment*, TkFragment* total, float, int) {
  if (!element || !total || type_ != kChannelColor) return;
  if (alias_ == kAliasColor)
    *static_cast<Color*>(element) = total->color + total->secondColor;
  else if (alias_ == kAliasAlpha)
    *static_cast<Color*>(element) = total->alpha;
}

FixedChannelCallback* rgbChannelCallback() {
  static FixedChannelCallback cb(kAliasColor, "RGB color", kChannelColor, 1);
  return &cb;
}

FixedChannelCallback* alphaChannelCallback() {
  static FixedChannelCallback cb(kAliasAlpha, "Alpha", kChannelColor, 5);
  return &cb;
}

}  // namespace TUtils
