// ExrFileData: the scanline OpenEXR render-image writer. A render's channels become OpenEXR
// channels by fixed naming rules, in one part or (multi-part mode) one part per layer, and the
// whole image is written band by band from the render's region data in one writeRegion.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "imagefiles/exrfiledatabase.h"
#include "imageio/camerainfo.h"
#include "imageio/teskinfomap.h"

class EXRMultiPartOutputFile;

class ExrFileData : public ExrFileDataBase {
 public:
  // One channel of the list as the writer places it.
  struct ChannelRecord {
    int index;  // in the channel list and the region data
    int kind;
    int typeId;
    int flags;
    std::string name;
    std::string components[4];  // the OpenEXR channel names, set when the headers are made
    int componentCount = 0;
    int part = -1;
  };

  explicit ExrFileData(bool multiPart);
  ~ExrFileData() override;

  void create(TUtils::ErrorCode& result) override;
  void close(TUtils::ErrorCode& result) override;
  void setCameraInfo(TUtils::ErrorCode& result, const CameraInfo* info) override;
  void setTeskInfo(TUtils::ErrorCode& result, const TeskInfoMap& map) override;
  void setChannels(TUtils::ErrorCode& result, const RIChannelList* list) override;
  void setAutoCrop(int on) override { autoCrop_ = on; }
  void setExtraAttributes(TUtils::ErrorCode& result, const char* text) override;
  void writeRegion(TUtils::ErrorCode& result, TUtils::TkRegionData* region) override;

  // The scan lines of one OpenEXR chunk for a compression.
  static int linesPerChunk(Imf::Compression compression);
  // Lines a band holds for a data window: about 32 MiB of three-float pixels, whole chunks,
  // at most the window's height.
  static int linesPerBand(int windowWidth, int windowHeight, Imf::Compression compression);

  const std::vector<ChannelRecord>& records() const { return records_; }
  int partCount() const { return int(headers_.size()); }
  int mainPart() const { return mainPart_; }
  // x0, y0, x1, y1 (exclusive) of the last region written.
  void dataWindow(int out[4]) const { out[0] = x0_, out[1] = y0_, out[2] = x1_, out[3] = y1_; }

 private:
  void computeDataWindow(TUtils::TkRegionData* region);
  void createHeaders();
  // The part of a channel named name; the name left for its OpenEXR channels in layer.
  int getPart(const std::string& name, bool singleChannel, std::string& layer);
  void createFile(TUtils::ErrorCode& result);
  void writePart(int part, int linesPerBand, TUtils::TkRegionData* region);
  bool recordWritten(const ChannelRecord& r, TUtils::TkRegionData* region) const;

  bool multiPart_;
  int autoCrop_ = 0;
  int x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
  CameraInfo camera_{};
  bool cameraSet_ = false;
  std::string extraAttributes_;
  TeskInfoMap teskInfo_{nullptr};
  std::unique_ptr<EXRMultiPartOutputFile> output_;
  std::vector<ChannelRecord> records_;
  int mainPart_ = -1;
};
