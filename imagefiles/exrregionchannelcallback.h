// ExrRegionChannelCallback: a channel description built from region data for the OpenEXR
// writers' channel list: a kind, a render-channel type id and a name, no flags.
#pragma once

#include <string>

#include "output/regionchannel.h"

class ExrRegionChannelCallback : public TUtils::RegionChannelCallback {
 public:
  ExrRegionChannelCallback() = default;
  ExrRegionChannelCallback(int kind, int typeId, const char* name)
      : kind_(kind), typeId_(typeId), name_(name ? name : "") {}

  void initPixels(void*, int) override {}
  void storeValue(int, int, void*, TUtils::TkFragment*, TUtils::TkFragment*, float, int) override {}
  int getType() override { return kind_; }
  int getAlias() override { return typeId_; }
  const char* getName() override { return name_.c_str(); }
  int getFlags() override { return 0; }

 private:
  int kind_ = 1;
  int typeId_ = -1;
  std::string name_;
};
