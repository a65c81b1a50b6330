// RIFileCallback: what a walk over a render-image file offers each tag to. acceptTag decides
// per tag whether it is read (any value but the two below), skipped (kSkipTag) or ends the
// walk (0); every read tag reaches one operation by its kind. The on* operations answer
// whether the walk goes on; false ends it with that tag's code. The declaration order is part
// of the interface.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "imagefiles/tkimgformat.h"

class PStream;
class TeskInfoMap;
struct CameraInfo;

namespace TUtils {
class ChunkedArray;
}

class RIFileCallback {
 public:
  virtual ~RIFileCallback() = default;

  virtual uint32_t acceptTag(const TagHeader& tag) {
    (void)tag;
    return 1;
  }
  virtual bool onResolution(int width, int height, float pixelAspect) = 0;
  virtual bool onChannelCount(int count) = 0;
  // name is terminated within its 64 bytes.
  virtual bool onChannelInfo(int index, int type, int alias, const char* name) = 0;
  // One tile of a channel: count elements in rows of width; index is the channel's index in
  // the channel list. The buffer lives for the call. With the multi-threaded reader this is
  // called from worker threads at once for different tiles.
  virtual bool onChannelData(TUtils::ChunkedArray* buffer, int count, int index, int x0, int y0, int width, int height,
                             int p6, int p7) = 0;
  virtual bool onCameraInfo(const CameraInfo* info) {
    (void)info;
    return true;
  }
  // The map lives for the call.
  virtual bool onTeskInfo(TeskInfoMap* map) {
    (void)map;
    return true;
  }
  virtual bool onRenderRegion(const int region[kRenderRegionValues]) {
    (void)region;
    return true;
  }
  // width x height pixels of 3 bytes (blue, green, red).
  virtual bool onPreview(TUtils::ChunkedArray* pixels, int count, int width, int height) {
    (void)pixels, (void)count, (void)width, (void)height;
    return true;
  }
  // The callback takes over info.text (malloc'ed, terminated, may be empty) and frees it.
  virtual bool onSceneInfo(SceneInfoRecord info) {
    std::free(info.text);
    return true;
  }
  // Not used by the walk.
  virtual void* getOutputBuffer() { return nullptr; }
  // The payload streams below are positioned at their start and live for the call.
  virtual bool onStamp(PStream* payload) {
    (void)payload;
    return true;
  }
  // Called first with null: true asks for the note (then called again with its terminated
  // text), false asks for it to be replaced by getReplacementNote.
  virtual bool onNote(const char* text) {
    (void)text;
    return true;
  }
  virtual const char* getReplacementNote() { return nullptr; }
  virtual bool onOverlayTexts(PStream* payload) {
    (void)payload;
    return true;
  }
  virtual bool onTeskSettings(PStream* payload) {
    (void)payload;
    return true;
  }
  virtual bool onColorCorrections(PStream* payload) {
    (void)payload;
    return true;
  }
  virtual bool onTeskJxSettings(PStream* payload) {
    (void)payload;
    return true;
  }
  virtual bool onLightCache(PStream* payload) {
    (void)payload;
    return true;
  }
  virtual bool onExtraValue(int value) {
    (void)value;
    return true;
  }
};
