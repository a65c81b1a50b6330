// The reading callbacks of the tkimg file utilities.
#include "imagefiles/tkimgcallbacks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/filestream.h"
#include "output/chunkedarray.h"

namespace {

// The two aliases that onChannelInfo accepts as colour. The one met last is also passed on to
// createCCPreview.
constexpr int kColorAlias = 1;
constexpr int kColorAlias2 = 126;

// Uses malloc because the receiver releases the copy with std::free. Gives null for a null text
// and when the allocation fails.
char* copyText(const char* text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

}  // namespace

// A subclass must list a tag in its constructor for that tag to be read; its handler alone is not
// enough.
uint32_t TagSubsetCallback::acceptTag(const TagHeader& tag) {
  return std::find(tags_.begin(), tags_.end(), tag.id) != tags_.end() ? 1 : kSkipTag;
}

// ---- Information --------------------------------------------------------------------------

InfoKeepingCallback::~InfoKeepingCallback() { std::free(sceneText); }

bool InfoKeepingCallback::onResolution(int w, int h, float) {
  width = w;
  height = h;
  return true;
}

bool InfoKeepingCallback::onSceneInfo(SceneInfoRecord info) {
  // The callback takes over info.text without copying it, and the destructor frees it. Freeing the
  // previous text first keeps a second scene information tag from leaking the first.
  std::free(sceneText);
  sceneValue = info.value;
  sceneText = info.text;
  return true;
}

bool InfoKeepingCallback::onExtraValue(int value) {
  extraValue = value;
  hasExtraValue = true;
  return true;
}

// Leaves hasRendererSettings to the caller. The text is copied so that the record can outlive the
// callback; a sceneText pointer already in the record is overwritten without being freed.
void InfoKeepingCallback::fillInfo(TkimgInfoRecord* info) const {
  info->width = width;
  info->height = height;
  info->sceneValue = sceneValue;
  info->sceneText = copyText(sceneText);
  info->extraValue = extraValue;
  info->hasExtraValue = hasExtraValue ? 1 : 0;
}

// ---- Note ---------------------------------------------------------------------------------

bool ReadNoteCallback::onNote(const char* text) {
  if (!text) return true;
  // Set even without a buffer, and readNote relies on it to know whether it must empty the buffer
  // itself.
  found = true;
  if (buffer_ && size_ > 0) {
    // Leaves room for the NUL: a size of 1 copies nothing and stores empty text.
    const size_t n = std::min(std::strlen(text), size_t(size_ - 1));
    std::memcpy(buffer_, text, n);
    buffer_[n] = 0;
  }
  return true;
}

// Only a call with null text marks the note as found. replaceNote then takes the job as done and
// appends no second note.
bool ReplaceNoteCallback::onNote(const char* text) {
  if (text) return true;
  found = true;
  return false;
}

// ---- Blobs --------------------------------------------------------------------------------

bool ReadBlobCallback::copy(PStream* payload) {
  // Clearing first means that when the tag occurs twice, the later payload replaces the earlier
  // one.
  data.clear(false);
  if (data.openCount() == 0) data.open();
  int64_t got = 0, written = 0;
  if (TUtils::copyStream(&data, payload, payload->size(), &got, &written, 32768) != 0) return false;
  data.seek(0);
  // Reached only after the copy succeeded, so a failed copy never counts as found.
  found = true;
  return true;
}

// ---- Stored preview -----------------------------------------------------------------------

bool ReadPreviewCallback::onPreview(TUtils::ChunkedArray* pixels, int count, int w, int h) {
  // A preview that doesn't fit its stated size is passed over, not treated as an error:
  // foundPreview stays false, and readPreview goes on to build one from the channels.
  if (w <= 0 || h <= 0 || count != w * h || !output_ || outWidth_ <= 0 || outHeight_ <= 0) return true;
  foundPreview = true;
  // The smaller factor keeps the whole picture inside: 4 x 2 into 16 x 16 has factors 4 and 8, and
  // 4 gives 16 x 8.
  const double scale = std::min(double(outWidth_) / w, double(outHeight_) / h);
  const int scaledWidth = std::clamp(int(w * scale), 1, outWidth_);
  // The lower limit matters for very flat pictures: 1000 x 1 into 100 x 100 has scale 0.1, and the
  // height would otherwise become 0.
  const int scaledHeight = std::clamp(int(h * scale), 1, outHeight_);

  std::vector<uint32_t> stored(static_cast<size_t>(count));
  for (int i = 0; i < count; i++) {
    const auto* p = static_cast<const unsigned char*>(pixels->getElement(i));
    // Packs the first stored byte, blue, lowest. The loop below unpacks in the same order, so the
    // scaling leaves the byte order as it was.
    stored[size_t(i)] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | 0xFF000000u;
  }
  std::vector<uint32_t> scaled(size_t(scaledWidth) * size_t(scaledHeight));
  scaleRGBA(w, h, scaledWidth, scaledHeight, stored.data(), scaled.data());

  std::memset(output_, 0, size_t(outWidth_) * size_t(outHeight_) * 3);
  // An odd remainder goes to the right or bottom bar: a width of 2 in 5 starts at column 1 and
  // leaves two columns after it.
  const int offsetX = (outWidth_ - scaledWidth) / 2;
  const int offsetY = (outHeight_ - scaledHeight) / 2;
  for (int y = 0; y < scaledHeight; y++) {
    for (int x = 0; x < scaledWidth; x++) {
      const uint32_t v = scaled[size_t(y) * size_t(scaledWidth) + size_t(x)];
      unsigned char bgr[3] = {(unsigned char)(v & 0xFF), (unsigned char)(v >> 8), (unsigned char)(v >> 16)};
      const int ox = x + offsetX, oy = y + offsetY;
      if (correction_) {
        TUtils::Color c(bgr[2] / 256.0f, bgr[1] / 256.0f, bgr[0] / 256.0f);
        // The correction gets the position in the output, bars included, not the position in the
        // scaled picture.
        correction_->process(&c, nullptr, 1, ox, oy, false);
        // Undoes the division by 256: 0.5 gives 128. A value of 1.0 would give 256, which no byte
        // holds, hence the cap at 255.
        auto toByte = [](float f) {
          const float v = f * 256.0f;
          return (unsigned char)(v > 0.0f ? std::min(v, 255.0f) : 0.0f);  // NaN gives 0
        };
        bgr[0] = toByte(c.b), bgr[1] = toByte(c.g), bgr[2] = toByte(c.r);
      }
      std::memcpy(output_ + (size_t(oy) * size_t(outWidth_) + size_t(ox)) * 3, bgr, 3);
    }
  }
  return true;
}

// ---- Preview from channels ----------------------------------------------------------------

MakePreviewCallback::MakePreviewCallback(int width, int height, unsigned char* output, bool fitAspect,
                                         const unsigned char background[3], bool skipChannels,
                                         ColorCorrection* correction)
    : InfoKeepingCallback({}),
      outWidth_(width),
      outHeight_(height),
      output_(output),
      fitAspect_(fitAspect),
      skipChannels_(skipChannels),
      correction_(correction) {
  // The background is laid down before any tile is read, so it remains wherever no tile is drawn.
  if (!output_ || width <= 0 || height <= 0) return;
  for (size_t i = 0, n = size_t(width) * size_t(height); i < n; i++) std::memcpy(output_ + i * 3, background, 3);
}

// Replaces the tag list's test, which is why the constructor passes an empty list: everything is
// read unless skipChannels_ is set.
uint32_t MakePreviewCallback::acceptTag(const TagHeader& tag) {
  if (skipChannels_ && (isChannelDataTag(tag.id) || tag.id == kTagExtraValue)) return kSkipTag;
  return 1;
}

bool MakePreviewCallback::onResolution(int w, int h, float pixelAspect) {
  InfoKeepingCallback::onResolution(w, h, pixelAspect);
  virtualWidth_ = w;
  virtualHeight_ = h;
  offsetX_ = offsetY_ = 0;
  if (!fitAspect_ || outWidth_ <= 0 || outHeight_ <= 0) return true;
  // Finds the size the image would need to have the output's aspect, in 64 bits because the
  // products can exceed an int. The image is then centred in that larger virtual one. For 32 x 24
  // into 16 x 16 the fitted height is 32, so offsetY_ is 4. For 32 x 24 into 32 x 16 the fitted
  // width is 48, so offsetX_ is 8.
  const int64_t fittedWidth = int64_t(h) * outWidth_ / outHeight_;
  const int64_t fittedHeight = int64_t(w) * outHeight_ / outWidth_;
  if (fittedHeight <= h) {
    if (fittedWidth > w) {
      virtualWidth_ = int(std::min<int64_t>(fittedWidth, 0x7FFFFFFF));
      offsetX_ = int((fittedWidth - w) / 2);
    }
  } else {
    virtualHeight_ = int(std::min<int64_t>(fittedHeight, 0x7FFFFFFF));
    offsetY_ = int((fittedHeight - h) / 2);
  }
  return true;
}

bool MakePreviewCallback::onChannelInfo(int index, int, int alias, const char*) {
  if (alias == kColorAlias || alias == kColorAlias2) {
    // Tiles arrive with their channel's index and not its alias, so both are kept here for
    // onChannelData.
    colorIndex_ = index;
    colorAlias_ = alias;
  }
  return true;
}

bool MakePreviewCallback::onChannelData(TUtils::ChunkedArray* buffer, int, int index, int x0, int y0, int width,
                                        int height, int, int) {
  if (index != colorIndex_ || colorIndex_ < 0 || !output_) return true;
  static const unsigned char kAllComponents[3] = {0xFF, 0xFF, 0xFF};
  ColorCorrection* list[1] = {correction_};
  // The tile is placed in the virtual image, shifted by the offsets, so the margins around the
  // real image keep the background.
  createCCPreview(1, 2, colorAlias_, buffer, nullptr, virtualWidth_, virtualHeight_, x0 + offsetX_, y0 + offsetY_,
                  width, height, output_, outWidth_, outHeight_, kAllComponents, kPreviewClamp,
                  correction_ ? list : nullptr, correction_ ? 1 : 0, 0, nullptr);
  return true;
}
