// A bitmap's render channels.
#include "platform/maxsdk/bitmaprenderchannels.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

// Holds named float channels per bitmap, in a global table keyed by the bitmap's address. A writer
// gets the set with RenderChannelsOf, asks Find for an index, then sends rows to PutRow. Each set
// has its own lock, while the table's lock covers only lookup and removal.
int BitmapRenderChannels::ComponentsOf(int kind) {
  static constexpr int kComponents[] = {0, 1, 3, 2, 1, 3, 4};
  return kind >= 1 && kind <= 6 ? kComponents[kind] : 0;
}

int BitmapRenderChannels::Find(const char* name, int kind, int channelId, int width, int height) {
  const int components = ComponentsOf(kind);
  if (!name || !*name || components == 0 || width <= 0 || height <= 0) return -1;
  std::lock_guard<std::mutex> g(mutex_);
  BitmapRenderChannel* found = nullptr;
  for (BitmapRenderChannel& c : channels_)
    if (c.name == name) found = &c;
  if (!found) {
    channels_.emplace_back();
    found = &channels_.back();
    found->name = name;
  }
  // A change of kind or size discards the old values and starts from zeros, while a matching
  // channel keeps its contents and takes only the new id.
  if (found->kind != kind || found->width != width || found->height != height) {
    found->kind = kind;
    found->components = components;
    found->width = width;
    found->height = height;
    found->values.assign(size_t(width) * size_t(height) * size_t(components), 0.0f);
  }
  found->channelId = channelId;
  // Channels are only appended, so an index holds until Clear, whereas a pointer could be broken
  // by the vector growing.
  return int(found - channels_.data());
}

bool BitmapRenderChannels::PutRow(int index, int x, int y, int n, const float* values) {
  std::lock_guard<std::mutex> g(mutex_);
  if (index < 0 || index >= int(channels_.size()) || !values) return false;
  BitmapRenderChannel& c = channels_[size_t(index)];
  if (y < 0 || y >= c.height) return true;
  // With x = -2, n = 5 and width 10, columns 0 to 2 are written, starting from the third pixel of
  // values.
  const int first = std::max(x, 0), last = std::min(x + n, c.width);
  for (int px = first; px < last; px++)
    std::copy_n(values + size_t(px - x) * size_t(c.components), c.components,
                c.values.begin() + (ptrdiff_t(y) * c.width + px) * c.components);
  return true;
}

int BitmapRenderChannels::Count() const {
  std::lock_guard<std::mutex> g(mutex_);
  return int(channels_.size());
}

bool BitmapRenderChannels::Get(int index, BitmapRenderChannel* out) const {
  std::lock_guard<std::mutex> g(mutex_);
  if (index < 0 || index >= int(channels_.size()) || !out) return false;
  *out = channels_[size_t(index)];
  return true;
}

void BitmapRenderChannels::Clear() {
  std::lock_guard<std::mutex> g(mutex_);
  channels_.clear();
}

namespace {

// Kept apart from the bitmaps, by bitmap, under one lock.
struct ChannelsByBitmap {
  std::mutex mutex;
  // The unique_ptr keeps each set at a fixed address when the map rehashes, so references already
  // handed out survive other bitmaps being added.
  std::unordered_map<const Bitmap*, std::unique_ptr<BitmapRenderChannels>> map;
};

ChannelsByBitmap& channelsByBitmap() {
  static ChannelsByBitmap all;
  return all;
}

}  // namespace

// The address is only a key and is never dereferenced. The reference outlives the lock, so it must
// not be used after ForgetRenderChannels for the same bitmap.
BitmapRenderChannels& RenderChannelsOf(const Bitmap* bitmap) {
  ChannelsByBitmap& all = channelsByBitmap();
  std::lock_guard<std::mutex> g(all.mutex);
  std::unique_ptr<BitmapRenderChannels>& channels = all.map[bitmap];
  if (!channels) channels = std::make_unique<BitmapRenderChannels>();
  return *channels;
}

void ForgetRenderChannels(const Bitmap* bitmap) {
  ChannelsByBitmap& all = channelsByBitmap();
  std::lock_guard<std::mutex> g(all.mutex);
  all.map.erase(bitmap);
}
