// ExrTiledFileData: the tiled OpenEXR render-image writer. Each writeRegion takes one render
// bucket and writes it as exactly one tile of a single-part, single-level tiled file whose
// data window is the render region; bucket and tile size are the same.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "imagefiles/exrfiledatabase.h"

class EXRTiledOutputFile;

class ExrTiledFileData : public ExrFileDataBase {
 public:
  ExrTiledFileData();
  ~ExrTiledFileData() override;

  void create(TUtils::ErrorCode& result) override;
  void close(TUtils::ErrorCode& result) override;
  void setChannels(TUtils::ErrorCode& result, const RIChannelList* list) override;
  void writeRegion(TUtils::ErrorCode& result, TUtils::TkRegionData* region) override;

  const Imf::Header* header() const { return headers_.empty() ? nullptr : &headers_[0]; }

 private:
  // One channel of the list as setChannels described it.
  struct Channel {
    bool written = false;
    int kind = 0;
    int typeId = 0;
    int flags = 0;
    std::string components[4];
    int componentCount = 0;
  };
  void fillTileSlices(Imf::FrameBuffer& fb, TUtils::TkRegionData* region);

  std::vector<Channel> channels_;  // one per list entry, in list order
  std::unique_ptr<EXRTiledOutputFile> output_;
};
