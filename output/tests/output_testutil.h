// Test doubles of the output tests: a channel callback that records what the region data
// asks of it, and a region data with its protected state open.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "output/regiondata.h"

namespace TUtils::testing {

// A channel described by plain values. initPixels fills every element byte with fillByte;
// initFragmentData writes the state number into every byte of the channel's part.
class TestChannel : public RegionChannelCallback {
 public:
  TestChannel(int type, int alias, const char* name, int flags = 0, unsigned char fillByte = 0)
      : type_(type),
        alias_(alias),
        name_(name ? name : ""),
        hasName_(name != nullptr),
        flags_(flags),
        fillByte_(fillByte) {}

  void initPixels(void* elements, int count) override {
    initPixelsCalls.push_back(count);
    std::memset(elements, fillByte_, static_cast<size_t>(count) * getChannelElementSize(type_));
  }
  void initFragmentData(void* data, int state) override {
    initFragmentDataCalls++;
    std::memset(data, state + 1, static_cast<size_t>(getChannelElementSize(type_)));
  }
  void storeValue(int, int, void*, TkFragment*, TkFragment*, float, int) override {}
  int getType() override { return type_; }
  int getAlias() override { return alias_; }
  const char* getName() override { return hasName_ ? name_.c_str() : nullptr; }
  int getFlags() override { return flags_; }

  std::vector<int> initPixelsCalls;  // count of each call
  int initFragmentDataCalls = 0;

 private:
  int type_;
  int alias_;
  std::string name_;
  bool hasName_;
  int flags_;
  unsigned char fillByte_;
};

// The region data with its protected state open to the tests; it counts fragment resets.
class TestRegion : public TkRegionData {
 public:
  void resetFragments() override {
    resetCalls++;
    TkRegionData::resetFragments();
  }

  void setRect(int x0, int y0, int x1, int y1) {
    const int r[4] = {x0, y0, x1, y1};
    setRegion(r);
  }
  // Element (x, y) of channel index, region-relative.
  template <class T>
  T& at(int index, int x, int y) {
    return *static_cast<T*>(getChannel(index)->buffer->getElement(y * getWidth() + x));
  }

  int resetCalls = 0;
  using TkRegionData::aliasHeads_;
  using TkRegionData::compareDepths_;
  using TkRegionData::compareNormals_;
  using TkRegionData::compareRenderIDs_;
  using TkRegionData::depthThreshold_;
  using TkRegionData::fragmentDataPool_;
  using TkRegionData::fragmentPool_;
  using TkRegionData::normalThreshold_;
  using TkRegionData::weightedDepthSelection_;
};

inline TkRegionData::CallbackList callbackList(std::initializer_list<RegionChannelCallback*> cbs) {
  TkRegionData::CallbackList list;
  for (RegionChannelCallback* cb : cbs) list.append(cb);
  return list;
}

}  // namespace TUtils::testing
