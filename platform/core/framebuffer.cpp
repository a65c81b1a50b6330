// The headless frame buffer.
#include "platform/core/framebuffer.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "output/chunkedarray.h"
#include "platform/core/imagewriter.h"

namespace TUtils {

// Holds a headless RGBA float image that the engine fills and other code reads or saves. The
// engine hands each finished region to rowsUpdated, which copies colour and alpha into pixels_ and
// further channels into channels_; imageUpdated then counts the update and passes it to the notify
// callback. The pixels, channels, overlay lines and lens settings are guarded by one non-recursive
// mutex, so notify is called after it is released, and helpers that run under it don't lock again.
// setSize resets pixels and channels together, because both are laid out by the current size.
TeskTFB::TeskTFB(TeskTFBNotifyCallback* notify) : notify_(notify) {
  if (notify_) notify_->getTFBOptions(options_);
  setSize(640, 480);
}

void TeskTFB::setSize(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  {
    // Size and buffers change under one lock, so that code holding it can't index pixels_ with a
    // width from another size.
    std::lock_guard<std::mutex> g(mutex_);
    width_ = width;
    height_ = height;
    pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), AColor(0, 0, 0, 0));
    // A kept channel's values are reallocated only when its type changes, so a buffer of the old
    // size left here would be indexed with the new width.
    channels_.clear();
  }
  // Called after the lock is released: a callback that asks for pixels or the render region takes
  // the same mutex and would deadlock.
  if (notify_) notify_->resized(width, height);
}

bool TeskTFB::getRenderRegion(int* x0, int* y0, int* x1, int* y1, int* width, int* height) {
  std::lock_guard<std::mutex> g(mutex_);
  const int r[4] = {0, 0, width_, height_};
  const int* use = hasRegion_ ? region_ : r;
  if (x0) *x0 = use[0];
  if (y0) *y0 = use[1];
  if (x1) *x1 = use[2];
  if (y1) *y1 = use[3];
  if (width) *width = width_;
  if (height) *height = height_;
  return hasRegion_;
}

void TeskTFB::setRenderRegion(int x0, int y0, int x1, int y1) {
  std::lock_guard<std::mutex> g(mutex_);
  // Corners may come in either order and lie outside the image: at 640 x 480, (700, 50, 100, -10)
  // becomes (100, 0, 640, 50).
  region_[0] = std::clamp(std::min(x0, x1), 0, width_);
  region_[1] = std::clamp(std::min(y0, y1), 0, height_);
  region_[2] = std::clamp(std::max(x0, x1), 0, width_);
  region_[3] = std::clamp(std::max(y0, y1), 0, height_);
  hasRegion_ = true;
}

AColor TeskTFB::getPixel(int x, int y) {
  std::lock_guard<std::mutex> g(mutex_);
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return AColor(0, 0, 0, 0);
  return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

void TeskTFB::setPixel(int x, int y, const AColor& c) {
  std::lock_guard<std::mutex> g(mutex_);
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)] = c;
}

std::vector<AColor> TeskTFB::copyImage() {
  std::lock_guard<std::mutex> g(mutex_);
  return pixels_;
}

int TeskTFB::storeFrame(int time, const void* target, int coreFrame, float scale, int frame) {
  StoredFrame f;
  f.time = time;
  f.frame = frame;
  f.coreFrame = coreFrame;
  f.scale = scale;
  f.target = target;
  {
    // Size and pixels are taken in one locked step, so the stored width and height fit the stored
    // pixels even if another thread resizes the image.
    std::lock_guard<std::mutex> g(mutex_);
    f.width = width_;
    f.height = height_;
    f.pixels = pixels_;
  }
  store_.store(std::move(f));
  return 0;
}

std::vector<TeskTFB::RenderChannel> TeskTFB::copyRenderChannels() {
  std::lock_guard<std::mutex> g(mutex_);
  return channels_;
}

PluginInterface* TeskTFB::getInterface(uint64_t id) {
  if (id == TFBLensEffectsInterface::kInterfaceID && lensOffered_) return &lensFace_;
  if (id == TFBOptionQuery::kInterfaceID) return &optionsFace_;
  return nullptr;
}

void TeskTFB::setLensEffects(const SettingsTFBParams& params) {
  std::lock_guard<std::mutex> g(mutex_);
  lens_ = params;
}

int TeskTFB::LensEffects::fillLensEffects(SettingsTFBParams* params) {
  if (!params || owner_->lensFails_) return 0;
  std::lock_guard<std::mutex> g(owner_->mutex_);
  *params = owner_->lens_;
  return 1;
}

void TeskTFB::getClientSize(int* width, int* height) {
  std::lock_guard<std::mutex> g(mutex_);
  if (width) *width = width_;
  if (height) *height = height_;
}

int TeskTFB::writeChannels(TFBImageWriter* writer, const char* fileName, int flags, int frame) {
  if (!writer) return -1;
  std::string name = fileName ? fileName : outputName_;
  // Only a null fileName falls back to the output name; an empty one fails here.
  if (name.empty()) return -1;
  if (flags & kWriteNumbered) {
    const size_t slash = name.find_last_of("/\\");
    size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a folder, so "my.dir/out" with frame 3 becomes
    // "my.dir/out0003".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = name.size();
    char number[16];
    snprintf(number, sizeof number, "%04d", frame);
    name.insert(dot, number);
  }
  return writer->write(this, name.c_str());
}

std::vector<TFBTextLine> TeskTFB::overlayLines() {
  std::lock_guard<std::mutex> g(mutex_);
  return lines_;
}

namespace {
// Doesn't lock: both callers already hold the owner's mutex. The remaining lines keep their order.
void removeStyle(std::vector<TFBTextLine>& all, int style) {
  all.erase(std::remove_if(all.begin(), all.end(), [&](const TFBTextLine& l) { return l.style == style; }), all.end());
}
}  // namespace

void TeskTFB::Overlay::setLines(const TFBTextLine* lines, int count, int style) {
  std::lock_guard<std::mutex> g(owner_->mutex_);
  auto& all = owner_->lines_;
  // The new lines of a style take the place of its old ones.
  removeStyle(all, style);
  // With null lines or a count of 0 the style is just left empty.
  for (int i = 0; lines && i < count; i++) {
    TFBTextLine l = lines[i];
    // The argument overrides the line's own style, so that a later call for this style finds and
    // removes the line.
    l.style = style;
    all.push_back(l);
  }
}

void TeskTFB::Overlay::clearLines(int style) {
  std::lock_guard<std::mutex> g(owner_->mutex_);
  auto& all = owner_->lines_;
  if (style == 0) {
    all.clear();
    return;
  }
  removeStyle(all, style);
}

void TFBRegionDone::beginImage(PluginBase*) {
  std::lock_guard<std::mutex> g(owner_->mutex_);
  owner_->begun_++;
}

void TFBRegionDone::endImage(PluginBase*) {}

void TFBRegionDone::resetRegionData(TkRegionData* region) {
  if (region) region->initBuffers();
}

void TFBRegionDone::rowsUpdated(TkRegionData* region, int) {
  if (!region) return;
  int r[6];
  // r[0] to r[3] are the region's corners, the end ones exclusive, and r[4] is the length of a
  // buffer row.
  region->getRegion(r);
  const RegionChannel* color = region->getChannel(region->findChannelByAlias(kAliasColor));
  const RegionChannel* alpha = region->getChannel(region->findChannelByAlias(kAliasAlpha));
  std::lock_guard<std::mutex> g(owner_->mutex_);
  // Only the part of the region inside the image is copied.
  const int x0 = std::max(r[0], 0), y0 = std::max(r[1], 0);
  const int x1 = std::min(r[2], owner_->width_), y1 = std::min(r[3], owner_->height_);
  for (int y = y0; y < y1; y++) {
    for (int x = x0; x < x1; x++) {
      // Elements count from the region's own corner, not the clipped one: in a region starting at
      // (-2, 0) with rows of 10, image pixel (0, 1) is element 12.
      const int e = (y - r[1]) * r[4] + (x - r[0]);
      AColor& px =
          owner_->pixels_[static_cast<size_t>(y) * static_cast<size_t>(owner_->width_) + static_cast<size_t>(x)];
      // A missing channel, a short buffer or another type leaves the old colour in place; alpha is
      // tested separately below.
      if (color && color->buffer && e < color->buffer->elementCount() && color->type == kChannelColor) {
        const Color c = *static_cast<const Color*>(color->buffer->getElement(e));
        px.r = c.r, px.g = c.g, px.b = c.b;
      }
      if (alpha && alpha->buffer && e < alpha->buffer->elementCount() && alpha->type == kChannelColor) {
        const Color a = *static_cast<const Color*>(alpha->buffer->getElement(e));
        // Alpha arrives as a colour, and the mean of its three components becomes the single
        // value.
        px.a = (a.r + a.g + a.b) * 0.33333334f;
      }
    }
  }
  // Must stay inside the lock taken above, since copyRenderChannels changes the owner's channels
  // without locking.
  copyRenderChannels(region, x0, y0, x1, y1);
}

// Keeps one buffer per channel name, sized for the whole image, and writes the region's clipped
// rows into it, so that successive regions fill the same buffer.
void TFBRegionDone::copyRenderChannels(TkRegionData* region, int x0, int y0, int x1, int y1) {
  constexpr int kNotForFiles = 0x2 | 0x200;
  int r[6];
  region->getRegion(r);
  std::vector<TeskTFB::RenderChannel>& kept = owner_->channels_;
  const size_t pixels = static_cast<size_t>(owner_->width_) * static_cast<size_t>(owner_->height_);
  // A region wholly beside the image has x1 <= x0; stopping here avoids a negative count for
  // readChannelFloats and adds no channel for it.
  for (int i = 0; i < region->channelCount() && x1 > x0; i++) {
    const RegionChannel* ch = region->getChannel(i);
    if (!ch || (ch->flags & kNotForFiles) || ch->alias == kAliasColor || ch->alias == kAliasAlpha) continue;
    const int components = channelComponents(ch->type);
    if (!components) continue;
    auto it =
        std::find_if(kept.begin(), kept.end(), [&](const TeskTFB::RenderChannel& c) { return c.name == ch->name; });
    if (it == kept.end()) it = kept.insert(kept.end(), TeskTFB::RenderChannel{ch->name, 0, 0, 0, {}});
    // A name that comes back with another type starts again from zeros, as its number of floats
    // per pixel may differ.
    if (it->type != ch->type) {
      it->type = ch->type;
      it->components = components;
      it->values.assign(pixels * static_cast<size_t>(components), 0.0f);
    }
    it->alias = ch->alias;
    for (int y = y0; y < y1; y++) {
      // For a width of 640, 3 components, x0 = 10 and y = 2 the row starts at float (2 * 640 + 10)
      // * 3 = 3870.
      float* row =
          it->values.data() + (static_cast<size_t>(y) * static_cast<size_t>(owner_->width_) + static_cast<size_t>(x0)) *
                                  static_cast<size_t>(components);
      readChannelFloats(ch, (y - r[1]) * r[4] + (x0 - r[0]), x1 - x0, row);
    }
  }
}

void TFBRegionDone::setPixel(const AColor& color, int x, int y) { owner_->setPixel(x, y, color); }

void TFBRegionDone::imageUpdated(int x0, int y0, int x1, int y1) {
  {
    std::lock_guard<std::mutex> g(owner_->mutex_);
    // The engine signals a completed image with an empty rectangle, (0, 0, 0, 0), which is counted
    // apart and not passed to notify.
    if (x1 <= x0 || y1 <= y0) {
      owner_->completions_++;
    } else {
      owner_->updates_++;
    }
  }
  if (owner_->notify_ && x1 > x0 && y1 > y0) owner_->notify_->regionChanged(x0, y0, x1, y1);
}

TeskTFB* newDefaultTeskTFB(TeskTFBNotifyCallback* notify, int flags) {
  (void)flags;
  return new TeskTFB(notify);
}

void deleteDefaultTeskTFB(TeskTFB* tfb) { delete tfb; }

}  // namespace TUtils
