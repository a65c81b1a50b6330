// The flat form of a region data that travels between machines, the host-name stamp painted
// when one is unpacked, and the merging of one region data into another.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "foundation/debugprint.h"
#include "output/regiondata.h"
#include "output/stamptext.h"

namespace TUtils {

static_assert(std::endian::native == std::endian::little, "the flat region buffer is little-endian");

namespace {

// Offsets of the header fields.
constexpr int kMagicOffset = 0;
constexpr int kHostNameOffset = 4;
constexpr int kRectOffset = 36;
constexpr int kCountOffset = 52;
// The size asked for counts four bytes more than the header and the type words written.
constexpr int kSizeSlack = 4;
constexpr int kTypeBytes = 4;

// Alpha averages and mask weights at or below this leave a pixel alone when merging.
constexpr float kMergeThreshold = 1e-6f;

int32_t loadI32(const unsigned char* p) {
  int32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

void storeI32(unsigned char* p, int32_t v) { std::memcpy(p, &v, sizeof(v)); }

int64_t pixelsOf(int width, int height) {
  if (width < 0 || height < 0) return -1;
  const int64_t n = static_cast<int64_t>(width) * height;
  return n > INT_MAX ? -1 : n;
}

// The host name of a flat buffer: at most 31 bytes, up to the first zero.
void readHostName(const unsigned char* field, char out[kFlatRegionHostNameSize]) {
  size_t n = 0;
  while (n < kFlatRegionHostNameSize - 1 && field[n]) n++;
  std::memcpy(out, field, n);
  out[n] = 0;
}

// Paints the host name white on its tint over every pixel of a width x height channel of
// three floats: right-aligned one pixel from the right edge, or (wrapped mode) two pixels
// from the left edge, two pixels from the top.
void stampHostName(const RegionChannel& ch, int width, int height, const char* name) {
  // An empty region has no pixel to paint, however tall or wide its other side claims to be.
  if (width <= 0 || height <= 0) return;
  int mode = RegionChannelStampInterface::kStampRightAligned;
  if (ch.callback)
    if (PluginInterface* face = ch.callback->newInterface(RegionChannelStampInterface::kInterfaceID))
      mode = static_cast<RegionChannelStampInterface*>(face)->getStampMode();
  const int wrap = mode == RegionChannelStampInterface::kStampWrapped ? width - 4 : kStampNoWrap;
  int tw = 0, th = 0;
  unsigned char* mask = rasterizeStampText(name, &tw, &th, wrap);
  if (!mask) return;
  const Color tint = stampTint(stampNameHash(name));
  const Color white(1.0f);
  const int64_t shift = mode == RegionChannelStampInterface::kStampRightAligned ? 1 + int64_t(tw) - width : -2;
  for (int y = 0; y < height; y++) {
    const int64_t my = int64_t(y) - 2;
    for (int x = 0; x < width; x++) {
      const int64_t mx = x + shift;
      const bool set = my >= 0 && my < th && mx >= 0 && mx < tw && mask[my * tw + mx];
      *static_cast<Color*>(ch.buffer->getElement(y * width + x)) = set ? white : tint;
    }
  }
  delete[] mask;
}

// The buffer of record ch when it holds count elements of size bytes, else null.
ChunkedArray* holding(const RegionChannel* ch, int64_t count, int size) {
  if (!ch || !ch->buffer || ch->buffer->elementSize() != size || ch->buffer->elementCount() < count) return nullptr;
  return ch->buffer;
}

}  // namespace

bool TkRegionData::receivesData(int index) const {
  const RegionChannel& ch = channels_.data()[index];
  if (ch.flags & kChannelExternalBuffer) return ch.buffer != nullptr;
  if (ch.flags & kChannelNoBuffer) return false;
  return getChannelElementSize(ch.type) > 0;
}

ChunkedArray* TkRegionData::bufferHolding(int index, int64_t count) const {
  const RegionChannel* ch = getChannel(index);
  return ch ? holding(ch, count, getChannelElementSize(ch->type)) : nullptr;
}

// ---- Packing ----

int64_t TkRegionData::flatBufferSize() const {
  const int64_t pixels = pixelsOf(width_, height_);
  if (pixels < 0) return -1;
  int64_t size = kFlatRegionHeaderSize + kSizeSlack + int64_t(kTypeBytes) * channels_.count();
  for (const RegionChannel& ch : channels_) size += getChannelElementSize(ch.type) * pixels;
  return size;
}

int TkRegionData::getBuffer(void* dst, int dstSize) {
  const int64_t need = flatBufferSize();
  if (!dst) return need >= 0 && need <= INT_MAX ? static_cast<int>(need) : 0;
  if (need < 0 || dstSize < need) {
    debugPrintf("[TkRegionData::getBuffer] buffer not large enough\n");
    return 0;
  }
  // Every buffer must hold the whole region in its type's elements, or the receiver would
  // read the following channels out of place.
  const int64_t pixels = pixelsOf(width_, height_);
  for (int i = 0; i < channels_.count(); i++)
    if (channels_.data()[i].buffer && !bufferHolding(i, pixels)) return 0;

  auto* out = static_cast<unsigned char*>(dst);
  storeI32(out + kMagicOffset, static_cast<int32_t>(kFlatRegionMagic));
  std::memset(out + kHostNameOffset, 0, kFlatRegionHostNameSize);
  std::memcpy(out + kHostNameOffset, hostName_, strnlen(hostName_, kFlatRegionHostNameSize - 1));
  const int32_t rect[4] = {x0_, y0_, x1_, y1_};
  for (int k = 0; k < 4; k++) storeI32(out + kRectOffset + 4 * k, rect[k]);
  storeI32(out + kCountOffset, channels_.count());
  out += kFlatRegionHeaderSize;
  for (const RegionChannel& ch : channels_) {
    storeI32(out, ch.type);
    out += kTypeBytes;
    if (!ch.buffer) continue;
    ch.buffer->copyElements(out, 0, static_cast<int>(pixels));
    out += static_cast<size_t>(pixels) * ch.buffer->elementSize();
  }
  return 1;
}

// ---- Unpacking ----

int TkRegionData::setBuffer(const void* src, size_t srcSize) {
  if (!src || srcSize < static_cast<size_t>(kFlatRegionHeaderSize)) return 0;
  const auto* in = static_cast<const unsigned char*>(src);
  if (static_cast<uint32_t>(loadI32(in + kMagicOffset)) != kFlatRegionMagic) return 0;
  int32_t rect[4];
  for (int k = 0; k < 4; k++) rect[k] = loadI32(in + kRectOffset + 4 * k);
  const int32_t count = loadI32(in + kCountOffset);
  const int64_t w = int64_t(rect[2]) - rect[0], h = int64_t(rect[3]) - rect[1];
  if (w < 0 || h < 0 || w > INT_MAX || h > INT_MAX || count < 0) return 0;
  const int64_t pixels = pixelsOf(static_cast<int>(w), static_cast<int>(h));
  if (pixels < 0) return 0;

  // Check the whole buffer before anything changes: a block of the same type for every
  // channel read, element data inside srcSize for every channel that holds a buffer here,
  // and no such channel left without data (its buffer would be made for nothing the
  // sender vouched for).
  const int n = std::min<int>(count, channels_.count());
  const int64_t size = static_cast<int64_t>(std::min<size_t>(srcSize, INT64_MAX));
  int64_t pos = kFlatRegionHeaderSize;
  for (int i = 0; i < channels_.count(); i++) {
    const RegionChannel& ch = channels_.data()[i];
    const int elementSize = getChannelElementSize(ch.type);
    const bool data = pixels > 0 && receivesData(i);
    if (data && ch.buffer && ch.buffer->elementSize() != elementSize) return 0;
    if (i >= n) {
      if (data) return 0;
      continue;
    }
    if (pos + kTypeBytes > size || loadI32(in + pos) != ch.type) return 0;
    pos += kTypeBytes;
    if (!data) continue;
    if ((ch.flags & kChannelExternalBuffer) && !bufferHolding(i, pixels)) return 0;
    pos += elementSize * pixels;
    if (pos > size) return 0;
  }

  char host[kFlatRegionHostNameSize];
  readHostName(in + kHostNameOffset, host);
  setRegion(rect);
  if (!initBuffers()) return 0;

  int stamp = -1;
  pos = kFlatRegionHeaderSize;
  for (int i = 0; i < n; i++) {
    const RegionChannel& ch = channels_.data()[i];
    pos += kTypeBytes;
    if (ch.alias == kAliasHostStamp) stamp = i;
    if (pixels == 0 || !receivesData(i)) continue;
    if (ChunkedArray* buffer = bufferHolding(i, pixels))
      buffer->copyElementsFrom(in + pos, 0, static_cast<int>(pixels));
    pos += getChannelElementSize(ch.type) * pixels;
  }
  if (stamp >= 0)
    if (holding(getChannel(stamp), pixels, sizeof(Color)))
      stampHostName(channels_.data()[stamp], width_, height_, host);
  return 1;
}

// ---- Merging ----

void TkRegionData::mergeRegion(const TkRegionData* src) {
  if (!src || src == this) return;
  const int64_t cx0 = std::max(x0_, src->x0_), cx1 = std::min(x1_, src->x1_);
  const int64_t cy0 = std::max(y0_, src->y0_), cy1 = std::min(y1_, src->y1_);
  if (cx0 >= cx1 || cy0 >= cy1) return;
  const int64_t mine = pixelsOf(width_, height_), theirs = pixelsOf(src->width_, src->height_);
  if (mine < 0 || theirs < 0) return;

  // Element indexes of image pixel (x, y) in each region.
  auto here = [&](int64_t x, int64_t y) { return static_cast<int>((x - x0_) + (y - y0_) * width_); };
  auto there = [&](int64_t x, int64_t y) { return static_cast<int>((x - src->x0_) + (y - src->y0_) * src->width_); };

  // The source's alpha is read as colour triples, so only a buffer of those serves.
  const RegionChannel* alphaRecord = nullptr;
  for (int i = src->channels_.count() - 1; i >= 0 && !alphaRecord; i--)
    if (src->channels_.data()[i].alias == kAliasAlpha) alphaRecord = &src->channels_.data()[i];
  const ChunkedArray* srcAlpha = holding(alphaRecord, theirs, sizeof(Color));
  RegionBlendMask* mask = src->blendMask();

  for (int i = std::min(channels_.count(), src->channels_.count()) - 1; i >= 0; i--) {
    const RegionChannel& d = channels_.data()[i];
    const RegionChannel& s = src->channels_.data()[i];
    if (!d.buffer || !s.buffer || d.buffer->elementSize() != s.buffer->elementSize()) continue;
    if (d.buffer->elementCount() < mine || s.buffer->elementCount() < theirs) continue;
    const int size = d.buffer->elementSize();
    auto copyPixel = [&](int64_t x, int64_t y) {
      std::memcpy(d.buffer->getElement(here(x, y)), s.buffer->getElement(there(x, y)), static_cast<size_t>(size));
    };

    if (!mask) {
      for (int64_t y = cy0; y < cy1; y++)
        ChunkedArray::copyRun(*d.buffer, here(cx0, y), *s.buffer, there(cx0, y), static_cast<int>(cx1 - cx0));
      continue;
    }
    const int mode = mask->getBlendMode();
    if (mode == RegionBlendMask::kBlendAlphaOver) {
      if (!srcAlpha) continue;
      const bool triples = size == static_cast<int>(sizeof(Color));
      for (int64_t y = cy0; y < cy1; y++)
        for (int64_t x = cx0; x < cx1; x++) {
          const Color a = *static_cast<const Color*>(srcAlpha->getElement(there(x, y)));
          if ((a.r + a.g + a.b) / 3.0f <= kMergeThreshold) continue;
          if (!triples || (d.alias != kAliasColor && d.alias != kAliasAlpha)) {
            copyPixel(x, y);
            continue;
          }
          Color& dst = *static_cast<Color*>(d.buffer->getElement(here(x, y)));
          const Color add = d.alias == kAliasColor ? *static_cast<const Color*>(s.buffer->getElement(there(x, y))) : a;
          const Color keep(std::max(0.0f, 1.0f - a.r), std::max(0.0f, 1.0f - a.g), std::max(0.0f, 1.0f - a.b));
          dst = dst * keep + add;
        }
    } else if (mode == RegionBlendMask::kBlendWeighted) {
      for (int64_t y = cy0; y < cy1; y++)
        for (int64_t x = cx0; x < cx1; x++)
          if (mask->getWeight(static_cast<int>(x), static_cast<int>(y)) > kMergeThreshold) copyPixel(x, y);
    }
  }
}

}  // namespace TUtils
