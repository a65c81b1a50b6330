// RIFileBase: the operations by which a render is put into a render-image file, whatever
// the file's format (tkimg, multichannel OpenEXR). All but the destructor and ReadFile return
// an ErrorCode that is empty on success. The declaration order is part of the interface.
#pragma once

#include "foundation/exceptions.h"
#include "imagefiles/tkimgformat.h"

class PStream;
class RIFileCallback;
class TeskInfoMap;
struct CameraInfo;

namespace TUtils {
class RegionChannelCallback;
class TkRegionData;
}  // namespace TUtils

// The channels of an image source in order: count pointers, entries may be null.
struct RIChannelList {
  int count;
  TUtils::RegionChannelCallback* const* channels;
};

class RIFileBase {
 public:
  virtual ~RIFileBase() = default;

  // Starts a new file; with a stream the stream is used as it is (open for writing).
  virtual TUtils::ErrorCode Create(const char* fileName, PStream* stream) = 0;
  // Opens a file for reading; with a stream the stream is used as it is (open for reading).
  virtual TUtils::ErrorCode Open(const char* fileName, PStream* stream) = 0;
  virtual TUtils::ErrorCode Close() = 0;
  // Walks the file's tags through the callback: 0, or a negative code.
  virtual int ReadFile(RIFileCallback* callback) = 0;
  virtual TUtils::ErrorCode WriteHeader(int flags) = 0;
  virtual TUtils::ErrorCode WTResolution(int width, int height, float pixelAspect) = 0;
  virtual TUtils::ErrorCode WTTileInfo(int a, int b, int c) = 0;
  // Every channel buffer of the region; the second argument is not used.
  virtual TUtils::ErrorCode WTRegion(TUtils::TkRegionData* region, int unused, int p6, int p7) = 0;
  virtual TUtils::ErrorCode WTChannelInfo(const RIChannelList* list) = 0;
  virtual TUtils::ErrorCode WTChannelInfo(TUtils::TkRegionData* region) = 0;
  virtual TUtils::ErrorCode WTCameraInfo(const CameraInfo* info) = 0;
  virtual TUtils::ErrorCode WTTeskInfo(const TeskInfoMap* map) = 0;
  virtual TUtils::ErrorCode WTRenderRegion(const int region[kRenderRegionValues]) = 0;
  virtual TUtils::ErrorCode WTExtraAttributes(const char* text) = 0;
  virtual TUtils::ErrorCode WTSceneInfo(const SceneInfoRecord* info) = 0;
  virtual TUtils::ErrorCode WTStampText(const char* text) = 0;
  virtual TUtils::ErrorCode WTExtraValue(int value) = 0;
};
