// A region data of the benchmarks: channels described by plain values, no fragment side.
#pragma once

#include <cstring>

#include "output/regiondata.h"

namespace benchregion {

// Stands in for a render region where a benchmark needs one. A channel answers the callback's
// queries from the values it was built with and zeroes its pixels on request, while the region
// sets its rectangle from the origin and holds no fragments, so stored pixels and values go
// nowhere.
class Channel : public TUtils::RegionChannelCallback {
 public:
  Channel(int type, int alias, const char* name) : type_(type), alias_(alias), name_(name) {}
  void initPixels(void* elements, int count) override {
    std::memset(elements, 0, size_t(count) * size_t(TUtils::getChannelElementSize(type_)));
  }
  void storeValue(int, int, void*, TUtils::TkFragment*, TUtils::TkFragment*, float, int) override {}
  int getType() override { return type_; }
  int getAlias() override { return alias_; }
  const char* getName() override { return name_; }
  int getFlags() override { return 0; }

 private:
  int type_, alias_;
  // Held as a bare pointer, so the string must outlive the channel.
  const char* name_;
};

class Region : public TUtils::TkRegionData {
 public:
  Region(int width, int height) {
    const int rect[4] = {0, 0, width, height};
    setRegion(rect);
  }
  TUtils::TkFragment* newFragment() override { return nullptr; }
  int deleteFragment(TUtils::TkFragment*) override { return 0; }
  void storePixel(int, int, const TUtils::FragmentList*) override {}
  void resetFragments() override {}
};

}  // namespace benchregion
