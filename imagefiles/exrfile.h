// ExrFile: the OpenEXR form of the render-image file. It takes the save procedure's operations
// as a tkimg file does and hands them to a data object of its kind (single-part scanline,
// tiled, multi-part scanline), and reads a multichannel OpenEXR file back into the render-image
// reader callbacks.
#pragma once

#include <memory>

#include "imagefiles/exrfiledatabase.h"
#include "imagefiles/rifilebase.h"

// The kinds of ExrFile.
enum ExrFileKind : int {
  kExrSinglePart = 0,
  kExrTiled = 1,
  kExrMultiPart = 2,
};

// ReadFile's results besides 0.
enum ExrReadCode : int {
  kExrReadNoFile = -1,    // no file open
  kExrReadTooLarge = -2,  // a display window beyond the image library's limits, or no memory for it
  kExrReadFailed = -3,    // OpenEXR could not read the pixels
  kExrReadRefused = -4,   // the callback ended the walk
};

class ExrFile : public RIFileBase {
 public:
  explicit ExrFile(int kind);
  ~ExrFile() override;

  TUtils::ErrorCode Create(const char* fileName, PStream* stream) override;
  TUtils::ErrorCode Open(const char* fileName, PStream* stream) override;
  TUtils::ErrorCode Close() override;
  int ReadFile(RIFileCallback* callback) override;
  TUtils::ErrorCode WriteHeader(int flags) override;
  TUtils::ErrorCode WTResolution(int width, int height, float pixelAspect) override;
  TUtils::ErrorCode WTTileInfo(int a, int b, int c) override;
  TUtils::ErrorCode WTRegion(TUtils::TkRegionData* region, int unused, int p6, int p7) override;
  TUtils::ErrorCode WTChannelInfo(const RIChannelList* list) override;
  TUtils::ErrorCode WTChannelInfo(TUtils::TkRegionData* region) override;
  TUtils::ErrorCode WTCameraInfo(const CameraInfo* info) override;
  TUtils::ErrorCode WTTeskInfo(const TeskInfoMap* map) override;
  TUtils::ErrorCode WTRenderRegion(const int region[kRenderRegionValues]) override;
  TUtils::ErrorCode WTExtraAttributes(const char* text) override;
  TUtils::ErrorCode WTSceneInfo(const SceneInfoRecord* info) override;
  TUtils::ErrorCode WTStampText(const char* text) override;
  TUtils::ErrorCode WTExtraValue(int value) override;

  int kind() const { return kind_; }
  ExrFileDataBase* data() const { return data_.get(); }

 private:
  int kind_;
  std::unique_ptr<ExrFileDataBase> data_;
};
