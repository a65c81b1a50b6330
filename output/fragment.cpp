// Fragment values, their merging, scaling and colour mapping, and the fragment list of a
// pixel.
#include "output/fragment.h"

#include <algorithm>
#include <cstring>

#include "output/regiondata.h"

namespace TUtils {

namespace {

// Scale channels no larger than this in magnitude are left out of both the division and the
// multiplication in mapScaled.
constexpr float kMinScale = 1e-6f;

// Where built-in value number lies in fragment f and how many bytes it takes; null for a
// number that names no built-in value.
void* builtinAddress(TkFragment* f, int number, size_t* size) {
  *size = sizeof(Color);
  // The size is preset for the colour and normal triples; the one-word values override it. Callers
  // test the returned pointer before they use the size.
  switch (number) {
    case kValueColor: return &f->color;
    case kValueAlpha: return &f->alpha;
    case kValueTransparency: return &f->transparency;
    case kValueSecondColor: return &f->secondColor;
    case kValueNormal: return &f->normal;
    case kValueAlphaTransparency: return &f->alphaTransparency;
    case kValueThirdColor: return &f->thirdColor;
    case kValueDepth: *size = sizeof(float); return &f->depth;
    case kValueWeight: *size = sizeof(float); return &f->weight;
    case kValueRenderID: *size = sizeof(int); return &f->renderID;
    default: *size = 0; return nullptr;
  }
}

// Copies a built-in value of size bytes (a triple or a single word) with a fixed-size copy.
void copyBuiltin(void* to, const void* from, size_t size) {
  // Everything that is not a triple is copied as one word the size of a float, which also carries
  // the integer renderID bit for bit.
  if (size == sizeof(Color))
    std::memcpy(to, from, sizeof(Color));
  else
    std::memcpy(to, from, sizeof(float));
}

Color weights3(const float w[3]) { return Color(w[0], w[1], w[2]); }
float mean3(const float w[3]) { return (w[0] + w[1] + w[2]) / 3.0f; }

Color clamp01(const Color& c) {
  return Color(std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f));
}

// The channels of the owner's alias list for number, whose part lies in the slot.
template <class Fn>
int forAliasChannels(TkRegionData* owner, int number, int slotSize, Fn fn) {
  // Numbers from 1 to kAliasListCount - 1 are taken to have a list of their own. For other numbers
  // the list may hold channels of different aliases, so each entry is compared with the number.
  // The count returned includes channels whose part does not fit the slot, for which fn is not
  // called. When fn returns false the walk ends.
  int listed = 0;
  const bool ownList = number >= 1 && number < kAliasListCount;
  for (const ChannelAliasEntry* e = owner->aliasList(number); e; e = e->next) {
    RegionChannel* ch = owner->getChannel(e->channelIndex);
    if (!ch || (!ownList && ch->alias != number)) continue;
    listed++;
    if (ch->dataSize > 0 && ch->dataOffset + ch->dataSize <= slotSize && !fn(*ch)) break;
  }
  return listed;
}

}  // namespace

// Maps a colour that has been multiplied by a coverage: divide it out, map, multiply it back. With
// 0.3 and scale 0.5 the mapper sees 0.6 and its answer is halved. A channel with a scale near zero
// goes to the mapper undivided and its result stays unscaled.
void mapScaled(Color* out, const Color* in, const Color* scale, ColorMapper* mapper, double time, void* extra) {
  Color c = *in;
  for (int i = 0; i < 3; i++) {
    const float s = (&scale->r)[i];
    if (std::fabs(s) > kMinScale) (&c.r)[i] /= s;
  }
  Color mapped;
  mapper->map(&mapped, &c, time, extra, 0);
  for (int i = 0; i < 3; i++) {
    const float s = (&scale->r)[i];
    if (std::fabs(s) > kMinScale) (&mapped.r)[i] *= s;
  }
  *out = mapped;
}

// ---- TkFragment ----

TkFragment::TkFragment()
    : next(nullptr), id(0), flags(0), owner(nullptr), renderID(-1), depth(0.0f), weight(0.0f), data(nullptr) {}

// The common gate to the slot: the other methods take a channel's part from here, so they need no
// range checks of their own.
RegionChannel* TkFragment::slotChannel(int index) const {
  if (!owner || !data) return nullptr;
  RegionChannel* ch = owner->getChannel(index);
  // A channel table changed since the slots were laid out may name parts past the slot.
  if (!ch || ch->dataSize <= 0 || ch->dataOffset + ch->dataSize > owner->fragmentSlotSize()) return nullptr;
  return ch;
}

// Calls fn on each channel that has both a usable part and a callback, and returns how many there
// were. Callers use that count to decide whether the slot has to be marked as changed.
template <class Fn>
int TkFragment::forDataChannels(Fn fn) {
  int called = 0;
  if (!owner || !data) return 0;
  for (int i = 0; i < owner->channelCount(); i++) {
    RegionChannel* ch = slotChannel(i);
    if (!ch || !ch->callback) continue;
    fn(*ch, data + ch->dataOffset);
    called++;
  }
  return called;
}

int TkFragment::getID() { return id; }

void TkFragment::setID(int newId) { id = newId; }

void TkFragment::merge(const TkFragment* other, const float w[3], int mode) {
  if (!other || !w) return;
  if (other->data) {
    // The channel data goes first because the callbacks are told whether something was merged
    // before, and the code below sets that flag. The other fragment's part is found at the same
    // offset, so both fragments must share one slot layout.
    const int merged = forDataChannels([&](RegionChannel& ch, unsigned char* part) {
      ch.callback->mergeFragmentData(part, other->data + ch.dataOffset, w, flags & kFragmentMerged, mode);
    });
    if (merged) markChanged();
  }
  if (mode != 0) {
    // Compositing: the other fragment lies behind this one and is dimmed by what this one lets
    // through. The old transparencies are copied first because the sums need them before they are
    // updated. With transparency 0.5, a colour of 0.8 and transparency 0.4 behind it add 0.4 and
    // leave 0.2.
    const Color t = transparency, a = alphaTransparency;
    color += other->color * t;
    secondColor += other->secondColor * t;
    thirdColor += other->thirdColor * t;
    alpha += other->alpha * a;
    transparency = t * other->transparency;
    alphaTransparency = a * other->alphaTransparency;
    // In mode 1 the first fragment merged supplies the ID, normal, depth and weight, and later
    // ones do not replace them. Other nonzero modes leave these four alone.
    if (mode == 1 && !(flags & kFragmentMerged)) {
      renderID = other->renderID;
      normal = other->normal;
      depth = other->depth;
      weight = other->weight;
      flags |= kFragmentMerged;
    }
    return;
  }
  // Mode 0 is a weighted sum. Colours use the weight of their own channel and single numbers the
  // mean: weights 0.2, 0.3 and 0.4 scale depth by 0.3. The sum is not divided by the total weight
  // here.
  const Color wc = weights3(w);
  const float s = mean3(w);
  color += wc * other->color;
  alpha += wc * other->alpha;
  secondColor += wc * other->secondColor;
  transparency += wc * other->transparency;
  alphaTransparency += wc * other->alphaTransparency;
  thirdColor += wc * other->thirdColor;
  // An ID cannot be averaged, so the first merged fragment decides it.
  if (!(flags & kFragmentMerged)) renderID = other->renderID;
  normal += other->normal * s;
  depth += other->depth * s;
  weight += other->weight * s;
  flags |= kFragmentMerged;
}

// The mode matters to the channel callbacks alone; the built-in values are scaled the same way in
// each mode. The renderID and the merged flag stay as they are.
void TkFragment::scale(const float w[3], int mode) {
  if (!w) return;
  if (forDataChannels([&](RegionChannel& ch, unsigned char* part) { ch.callback->scaleFragmentData(part, w, mode); }))
    markChanged();
  const Color wc = weights3(w);
  const float s = mean3(w);
  color = color * wc;
  alpha = alpha * wc;
  secondColor = secondColor * wc;
  transparency = transparency * wc;
  alphaTransparency = alphaTransparency * wc;
  thirdColor = thirdColor * wc;
  normal *= s;
  depth *= s;
  weight *= s;
}

void TkFragment::setColor(const Color* c) {
  if (!c) return;
  if (forDataChannels([&](RegionChannel& ch, unsigned char* part) { ch.callback->setFragmentColor(part, c); }))
    markChanged();
  color = *c;
  weight = 1.0f;
  thirdColor = Color(1.0f);
}

// Copies the part's raw bytes, so out must have room for the channel's dataSize. Without a usable
// part out is left untouched.
void TkFragment::getChannelValue(int channelIndex, void* out) {
  RegionChannel* ch = slotChannel(channelIndex);
  if (ch && out) std::memcpy(out, data + ch->dataOffset, static_cast<size_t>(ch->dataSize));
}

void TkFragment::setChannelValue(int channelIndex, const void* value) {
  RegionChannel* ch = owner ? owner->getChannel(channelIndex) : nullptr;
  if (!ch || !value) return;
  // Render ID and depth channels are stored in the fragment's own members. They are handled before
  // slotChannel is asked, so they can be set even when the fragment has no slot.
  if (ch->alias == kValueRenderID) {
    std::memcpy(&renderID, value, sizeof(renderID));
  } else if (ch->alias == kValueDepth) {
    std::memcpy(&depth, value, sizeof(depth));
  } else {
    ch = slotChannel(channelIndex);
    if (!ch || !ch->callback) return;
    ch->callback->setFragmentData(data + ch->dataOffset, value);
  }
  markChanged();
}

void* TkFragment::getChannelData(int channelIndex) {
  RegionChannel* ch = slotChannel(channelIndex);
  if (!ch) return nullptr;
  // Marked before the pointer is handed out, since later writes through it do not pass through
  // this class.
  markChanged();
  return data + ch->dataOffset;
}

void TkFragment::getValue(int number, void* out) {
  size_t size;
  if (void* p = builtinAddress(this, number, &size); p && out) copyBuiltin(out, p, size);
}

// One number can have two homes: the built-in member and the channels that carry it as their
// alias. Both are written so that they agree. For a number without a built-in member only the
// channels receive the value.
void TkFragment::setValue(int number, const void* value) {
  if (!value) return;
  size_t size;
  if (void* p = builtinAddress(this, number, &size)) copyBuiltin(p, value, size);
  if (!owner || !data) return;
  const int slot = owner->fragmentSlotSize();
  const int listed = forAliasChannels(owner, number, slot, [&](RegionChannel& ch) {
    if (ch.callback) ch.callback->setFragmentData(data + ch.dataOffset, value);
    return true;
  });
  if (listed) markChanged();
}

void* TkFragment::getValueAddress(int number) {
  // Built-in numbers return the member's address and never search the channels. For other numbers
  // the first aliased channel whose part fits the slot is taken, and returning false stops the
  // search there.
  if (number >= 1 && number <= kValueLast) {
    size_t size;
    return builtinAddress(this, number, &size);
  }
  if (!owner || !data) return nullptr;
  void* found = nullptr;
  forAliasChannels(owner, number, owner->fragmentSlotSize(), [&](RegionChannel& ch) {
    found = data + ch.dataOffset;
    return false;
  });
  if (found) markChanged();
  return found;
}

void TkFragment::reset(int state) {
  // The slot is rewritten only when the fragment is not already in the wanted state; the built-in
  // members below are set in either case.
  if (isNotInState(state) && owner && data) {
    // States 0 to 2 are copied in one piece from the owner's default data. Other states run the
    // channels' own initialisation, last channel first.
    if (state >= 0 && state <= 2) {
      if (const unsigned char* defaults = owner->defaultFragmentData(state))
        std::memcpy(data, defaults, static_cast<size_t>(owner->fragmentSlotSize()));
    } else {
      for (int i = owner->channelCount() - 1; i >= 0; i--) {
        RegionChannel* ch = slotChannel(i);
        if (ch && ch->callback) ch->callback->initFragmentData(data + ch->dataOffset, state);
      }
    }
  }
  flags = stateFlags(state);
  color = alpha = secondColor = thirdColor = Color();
  normal = Vector();
  renderID = -1;
  // State 0 is the start for weighted sums: all zeros, so merging in mode 0 adds to nothing. Other
  // states start fully transparent, so the first fragment composited in a nonzero mode arrives
  // undimmed.
  if (state == 0) {
    transparency = alphaTransparency = Color();
    depth = 0.0f;
    weight = 0.0f;
  } else {
    transparency = alphaTransparency = Color(1.0f);
    depth = -1e18f;
    weight = 1.0f;
  }
}

void TkFragment::colorMap(ColorMapper* mapper, int mode, double time, void* extra) {
  // The callbacks run before the built-in colours change, so the fragment they receive still holds
  // the unmapped ones. They also run when the mapper is null.
  if (forDataChannels([&](RegionChannel& ch, unsigned char* part) {
        ch.callback->colorMapFragmentData(part, this, mapper, mode, time, extra);
      }))
    markChanged();
  if (!mapper) return;
  const Color t = clamp01(transparency);
  const bool second = mapper->mapsSecondColor() != 0;
  // Outside mode 1 a mapper that handles the second colour gets the sum of both. The result goes
  // into color and secondColor is cleared, so that a later sum does not count it twice.
  if (second && mode != 1) {
    const Color sum = color + secondColor;
    mapper->map(&color, &sum, time, extra, 0);
    secondColor = Color();
    return;
  }
  // The first colour is scaled by opacity and the second by transparency. At transparency 0.75 the
  // opacity is 0.25, so a colour of 0.2 is mapped as 0.8 and the result multiplied by 0.25.
  const Color o(std::max(0.0f, 1.0f - t.r), std::max(0.0f, 1.0f - t.g), std::max(0.0f, 1.0f - t.b));
  const Color c = color;
  mapScaled(&color, &c, &o, mapper, time, extra);
  if (second) {
    const Color s = secondColor;
    mapScaled(&secondColor, &s, &t, mapper, time, extra);
  }
}

void TkFragment::getColorAlpha(AColor* out) {
  if (!out) return;
  const Color rgb = color + secondColor;
  // The mean of alpha plus the largest component of each channel's contribution: alpha 0.2, 0.3,
  // 0.4 and a contribution of 0.1, 0.5, 0.2 give 0.3 + 0.5 = 0.8. The sum is not clamped and may
  // exceed 1.
  float a = (alpha.r + alpha.g + alpha.b) / 3.0f;
  forDataChannels([&](RegionChannel& ch, unsigned char* part) {
    Color add;
    ch.callback->getAlphaContribution(&add, part);
    a += std::max({add.r, add.g, add.b});
  });
  *out = AColor(rgb, a);
}

// ---- FragmentList ----

void FragmentList::release() {
  // The fragments go back through the manager, so it may be forgotten only afterwards.
  releaseFragments();
  manager = nullptr;
}

void FragmentList::releaseFragments() {
  for (TkFragment* f = first; f;) {
    // The link is read before the fragment is handed back, after which it may no longer be
    // touched.
    TkFragment* n = f->next;
    if (manager) manager->deleteFragment(f);
    f = n;
  }
  first = nullptr;
}

// A linear search by ID. New fragments are appended, so the list keeps the order in which the IDs
// first appeared. The result is null, with found set to 0, when there is no manager or it supplies
// no fragment.
TkFragment* FragmentList::findOrAdd(int id, int* found) {
  TkFragment* last = nullptr;
  for (TkFragment* f = first; f; f = f->next) {
    if (f->id == id) {
      if (found) *found = 1;
      return f;
    }
    last = f;
  }
  if (found) *found = 0;
  TkFragment* f = manager ? manager->newFragment() : nullptr;
  if (!f) return nullptr;
  f->setID(id);
  f->next = nullptr;
  if (last)
    last->next = f;
  else
    first = f;
  return f;
}

// Does not look for the ID, so the same one may occur twice in a list; findOrAdd then meets the
// most recently pushed one first.
TkFragment* FragmentList::pushNew(int id) {
  TkFragment* f = manager ? manager->newFragment() : nullptr;
  if (!f) return nullptr;
  f->setID(id);
  f->next = first;
  first = f;
  return f;
}

void FragmentList::accumulate(const FragmentList* other, float w) {
  if (!other) return;
  const float weights[3] = {w, w, w};
  // Fragments are paired by ID, not by position. IDs this list lacks are added at its end, and one
  // for which no fragment can be had is skipped.
  for (TkFragment* f = other->first; f; f = f->next)
    if (TkFragment* mine = findOrAdd(f->getID())) mine->merge(f, weights, 0);
}

void FragmentList::scaleAll(float w) {
  const float weights[3] = {w, w, w};
  for (TkFragment* f = first; f; f = f->next) f->scale(weights, 0);
}

void FragmentList::setColorAll(const Color* c) {
  for (TkFragment* f = first; f; f = f->next) f->setColor(c);
}

void FragmentList::colorMapAll(ColorMapper* mapper, int mode, double time, void* extra) {
  for (TkFragment* f = first; f; f = f->next) f->colorMap(mapper, mode, time, extra);
}

}  // namespace TUtils
