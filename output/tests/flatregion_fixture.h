// Regions for the transfer tests and the flat-buffer fuzz target: one channel of every type
// (plus one without a buffer and the host-name stamp channel), filled the way the renderer
// core fills them, through each pixel's fragments and storePixel.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "output/regiondata.h"

namespace TUtils::testing {

// Computes its pixel from the total fragment's built-in values, by channel type.
class FragmentValueChannel : public RegionChannelCallback {
 public:
  FragmentValueChannel(int type, int alias, const char* name, int flags)
      : type_(type), alias_(alias), name_(name), flags_(flags) {}
  void initPixels(void* elements, int count) override {
    std::memset(elements, 0, static_cast<size_t>(count) * getChannelElementSize(type_));
  }
  void storeValue(int, int, void* element, TkFragment*, TkFragment* t, float, int) override {
    if (!element || !t) return;
    float* f = static_cast<float*>(element);
    switch (type_) {
      case kChannelFloat: f[0] = t->depth; break;
      case kChannelColor:
        *static_cast<Color*>(element) = alias_ == kAliasAlpha ? t->alpha : t->color + t->secondColor;
        break;
      case kChannelVector2: f[0] = t->color.r, f[1] = t->color.g; break;
      case kChannelInt: *static_cast<int32_t*>(element) = t->renderID; break;
      case kChannelVector: *static_cast<Vector*>(element) = t->normal; break;
      case kChannelAColor: *static_cast<AColor*>(element) = AColor(t->color, t->alpha.r); break;
      default: break;
    }
  }
  int getType() override { return type_; }
  int getAlias() override { return alias_; }
  const char* getName() override { return name_; }
  int getFlags() override { return flags_; }

 private:
  int type_, alias_;
  const char* name_;
  int flags_;
};

// The stamp channel's callback with the stamp layout interface.
class StampChannel : public FragmentValueChannel {
 public:
  class Face : public RegionChannelStampInterface {
   public:
    explicit Face(StampChannel* owner) : owner_(owner) {}
    PluginBase* getPlugin() override { return owner_; }
    int getStampMode() override { return owner_->mode; }

   private:
    StampChannel* owner_;
  };
  // mode 0: the callback offers no stamp interface.
  explicit StampChannel(int stampMode)
      : FragmentValueChannel(kChannelColor, kAliasHostStamp, "Host", 0), mode(stampMode), face_(this) {}
  PluginInterface* newInterface(uint64_t id) override {
    return id == RegionChannelStampInterface::kInterfaceID && mode != 0 ? &face_ : nullptr;
  }
  int mode;

 private:
  Face face_;
};

// The channel set, in channel order.
struct TransferChannels {
  explicit TransferChannels(int stampMode = 0)
      : color(kChannelColor, kAliasColor, "RGB color", 0x01),
        alpha(kChannelColor, kAliasAlpha, "Alpha", 0x05),
        z(kChannelFloat, 5, "Z-depth", 0),
        uv(kChannelVector2, 30, "UV", 0),
        id(kChannelInt, 6, "Render ID", 0),
        normal(kChannelVector, 7, "Normals", 0),
        rgba(kChannelAColor, 31, "Diffuse", 0),
        unbuffered(kChannelFloat, 32, "Coverage", 0x02),
        stamp(stampMode) {}
  std::vector<RegionChannelCallback*> list(bool withStamp) {
    std::vector<RegionChannelCallback*> l = {&color, &alpha, &z, &uv, &id, &normal, &rgba, &unbuffered};
    if (withStamp) l.push_back(&stamp);
    return l;
  }
  FragmentValueChannel color, alpha, z, uv, id, normal, rgba, unbuffered;
  StampChannel stamp;
};

// A region of the channel set over [x0, x1) x [y0, y1), buffers made.
inline std::unique_ptr<TkRegionData> makeTransferRegion(TransferChannels& ch, bool withStamp, int x0, int y0, int x1,
                                                        int y1) {
  auto r = std::make_unique<TkRegionData>();
  const int rect[4] = {x0, y0, x1, y1};
  r->setRegion(rect);
  for (RegionChannelCallback* cb : ch.list(withStamp)) r->addChannel(cb);
  r->initBuffers();
  return r;
}

// Renders every pixel of r through one total fragment of known values.
inline void fillThroughFragments(TkRegionData& r, int seed) {
  int rect[6];
  r.getRegion(rect);
  FragmentList list(&r);
  for (int y = rect[1]; y < rect[3]; y++)
    for (int x = rect[0]; x < rect[2]; x++) {
      TkFragment* t = list.findOrAdd(kFragmentTotal);
      const float u = 0.125f * static_cast<float>(x + seed), v = 0.0625f * static_cast<float>(y);
      t->color = Color(u, v, 0.5f);
      t->secondColor = Color(0.25f, 0.0f, 0.0f);
      t->alpha = Color(0.75f, 0.5f, 1.0f);
      t->depth = u * v + 1.0f;
      t->renderID = x * 1000 + y + seed;
      t->normal = Vector(0.0f, v, -u);
      r.storePixel(x, y, &list);
      list.releaseFragments();
    }
}

// Everything setBuffer may change: the rectangle and every buffered channel's elements.
inline std::string regionSnapshot(TkRegionData& r) {
  int rect[6];
  r.getRegion(rect);
  std::string s(reinterpret_cast<const char*>(rect), sizeof(rect));
  for (int i = 0; i < r.channelCount(); i++) {
    const RegionChannel* ch = r.getChannel(i);
    if (!ch->buffer) continue;
    std::string e(static_cast<size_t>(ch->buffer->elementCount()) * ch->buffer->elementSize(), '\0');
    ch->buffer->copyElements(e.data(), 0, ch->buffer->elementCount());
    s += e;
  }
  return s;
}

}  // namespace TUtils::testing
