// The fragment side of the region data: handing fragments out of the pools and taking them
// back, resolving a pixel's fragments into the channel buffers, and comparing two pixels.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "output/regiondata.h"

namespace TUtils {

namespace {

// Keys at or below this never make a fragment the main one.
constexpr float kNoMainKey = -1e28f;

}  // namespace

TkFragment* TkRegionData::newFragment() {
  FragmentPool::Element* f = fragmentPool_.take();
  // The fragment is already out of its pool when the slot is requested, so a failure has to give
  // it back before the exception goes on.
  try {
    f->data = static_cast<unsigned char*>(fragmentDataPool_.newSlot());
  } catch (...) {
    fragmentPool_.give(f);
    throw;
  }
  // deleteFragment accepts only fragments that carry this owner.
  f->owner = this;
  f->markChanged();
  f->reset(0);
  return f;
}

int TkRegionData::deleteFragment(TkFragment* fragment) {
  if (!fragment || fragment->owner != this) return 0;
  if (fragment->data && fragmentDataPool_.slotSize() >= FragmentDataPool::kMinSlotSize)
    fragmentDataPool_.deleteSlot(fragment->data);
  fragment->data = nullptr;
  // With the owner cleared, a second delete of the returned fragment stops at the check above and
  // cannot put it on the free list twice.
  fragment->owner = nullptr;
  fragmentPool_.give(static_cast<FragmentPool::Element*>(fragment));
  return 0;
}

void TkRegionData::resetFragments() {
  // Both pools are rewound together because fragments point into the data slots; rewinding the
  // slots alone would hand out data that live fragments still use.
  fragmentPool_.rewind();
  fragmentDataPool_.rewind();
}

void TkRegionData::storePixel(int x, int y, const FragmentList* list) {
  if (!list || !list->first) return;
  TkFragment* total = nullptr;
  TkFragment* main = nullptr;
  float best = kNoMainKey;
  int count = 0;
  for (TkFragment* f = list->first; f; f = f->next) {
    count++;
    if (f->id == kFragmentTotal) total = f;
    float key;
    if (weightedDepthSelection_) {
      if (f->id < -1) continue;
      // Depth 10 at weight 0.5 gives key 20 and beats depth 15 at weight 1.
      key = f->depth / f->weight;
    } else {
      if (f->id == kFragmentTotal || f->id == kFragmentNeverMain) continue;
      key = f->weight;
    }
    // The strict comparison keeps the first of equal keys. When no key exceeds kNoMainKey, main
    // stays null and storeChannels passes on a weight of 0.
    if (key > best) {
      best = key;
      main = f;
    }
  }
  storeChannels(x, y, main, total ? total : list->first, list, count);
}

void TkRegionData::storePixelFromFragment(int x, int y, TkFragment* main, TkFragment* total, const FragmentList* list,
                                          int fragmentCount) {
  if (total) storeChannels(x, y, main, total, list, fragmentCount);
}

void TkRegionData::storeChannels(int x, int y, TkFragment* main, TkFragment* total, const FragmentList* list,
                                 int count) {
  // Image coordinates become region-relative in 64 bits, so the subtraction cannot overflow. With
  // x0_ = 100, y0_ = 50 and width 200, pixel (103, 52) is element 3 + 2 * 200 = 403.
  const int64_t px = static_cast<int64_t>(x) - x0_, py = static_cast<int64_t>(y) - y0_;
  if (px < 0 || py < 0 || px >= width_ || py >= height_) return;
  const int64_t p = px + py * width_;
  const float weight = main ? main->weight : 0.0f;
  for (int i = channels_.count() - 1; i >= 0; i--) {
    RegionChannel& ch = channels_.data()[i];
    RegionChannelCallback* cb = ch.callback;
    if (!cb) continue;
    if (ch.buffer) {
      if (p >= ch.buffer->elementCount()) continue;
      void* element = ch.buffer->getElement(static_cast<int>(p));
      // A callback with this interface resolves the whole fragment list itself and also gets the
      // channel table; the others get only the chosen main and total fragments.
      if (PluginInterface* face = cb->newInterface(RegionChannelFragmentsInterface::kInterfaceID))
        static_cast<RegionChannelFragmentsInterface*>(face)->storeFragments(
            x, y, element, list, count, channels_.data(), channels_.count(), static_cast<int>(p));
      else
        cb->storeValue(x, y, element, main, total, weight, i);
    } else if (ch.flags & kChannelNoBuffer) {
      // A channel flagged as bufferless still gets its call, with a null element; one that merely
      // has no buffer yet is skipped.
      cb->storeValue(x, y, nullptr, main, total, weight, i);
    }
  }
}

int TkRegionData::fragmentsDiffer(FragmentList* a, const void*, FragmentList* b, const void*, float weight) {
  TkFragment* fa = a ? a->findOrAdd(kFragmentTotal) : nullptr;
  TkFragment* fb = b ? b->findOrAdd(kFragmentTotal) : nullptr;
  if (!fa || !fb) return 0;
  if (compareRenderIDs_ && fa->renderID != fb->renderID) return 1;
  // A zero-length normal has no direction to compare, so such a pair passes this test.
  if (compareNormals_ && fa->normal.lengthSqr() != 0.0f && fb->normal.lengthSqr() != 0.0f) {
    const double d = dotPrecise(fa->normal, fb->normal);
    // The difference is one minus the dot product, held within 0 to 1, so opposed normals count no
    // more than perpendicular ones. At weight 1 and threshold 0.1, a dot product of 0.95 gives
    // 0.0025 against 0.01 and passes, while 0.8 gives 0.04 and differs.
    const double e = d > 1.0 ? 0.0 : 1.0 - std::max(d, 0.0);
    if (weight * e * e > static_cast<double>(normalThreshold_) * normalThreshold_) return 1;
  }
  // Depth is compared as an absolute distance, without the weight used for normals.
  if (compareDepths_) return std::fabs(fb->depth - fa->depth) > depthThreshold_ ? 1 : 0;
  return 0;
}

}  // namespace TUtils
