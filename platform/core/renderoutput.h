// What the engine hands its image to: the region-done callback (20 operations, the
// receiver makes and takes the region data), the region data with the plain fragment side
// the engine needs, and the colour and alpha channel callbacks.
#pragma once

#include "output/regiondata.h"

namespace TUtils {

// Receives the image region by region. The declaration order of the virtual operations is
// part of the interface (the renderer's own face and the frame buffer's implement it).
class RegionDoneCallback : public PluginBase {
 public:
  virtual void beginImage(PluginBase* info) { (void)info; }
  virtual void endImage(PluginBase* info) { (void)info; }
  virtual void resetImage() {}
  virtual void resetImage(int mode) { (void)mode; }
  virtual void reserved9(int, int, int) {}
  virtual void reserved10(int, int, int) {}
  // A region data the engine fills and hands back through deleteRegionData.
  virtual TkRegionData* newRegionData() = 0;
  virtual void deleteRegionData(TkRegionData* region) = 0;
  // Makes the region's buffers fit its rectangle and channels.
  virtual void resetRegionData(TkRegionData* region) = 0;
  // The rows of region are final for this pass.
  virtual void rowsUpdated(TkRegionData* region, int flags) = 0;
  virtual void setPixel(const AColor& color, int x, int y) { (void)color, (void)x, (void)y; }
  // The rectangle [x0, x1) x [y0, y1) changed; an empty one ends an image (completion).
  virtual void imageUpdated(int x0, int y0, int x1, int y1) = 0;
  virtual void reserved17(int, int, int) {}
  virtual void reserved18(int, int, int) {}
  virtual void reserved19() {}
};

// Region data as the frame buffer hands it to the engine, with element access by image
// position.
class PlainRegionData : public TkRegionData {
 public:
  // The element of channel index at image position (x, y), or null outside the region or
  // without a buffer.
  void* element(int index, int x, int y);
};

// A channel described by its record only. The colour (126) and alpha (125) channels take
// their pixels from the pixel's total fragment; other channels are written by the engine.
class FixedChannelCallback : public RegionChannelCallback {
 public:
  FixedChannelCallback(int alias, const char* name, int type, int flags)
      : alias_(alias), name_(name), type_(type), flags_(flags) {}
  void initPixels(void* elements, int count) override;
  void storeValue(int x, int y, void* element, TkFragment* main, TkFragment* total, float weight,
                  int channelIndex) override;
  int getType() override { return type_; }
  int getAlias() override { return alias_; }
  const char* getName() override { return name_; }
  int getFlags() override { return flags_; }

 private:
  int alias_;
  const char* name_;
  int type_;
  int flags_;
};

// The floats per element of a channel type (integers count one); 0 for an unknown type.
int channelComponents(int type);
// n elements of the channel from element first as floats, components per element (integers
// converted); false, with out untouched, when the channel has no buffer of that many elements.
bool readChannelFloats(const RegionChannel* channel, int first, int n, float* out);

// The two channels every image carries: "RGB color" (126) and "Alpha" (125), both colours.
FixedChannelCallback* rgbChannelCallback();
FixedChannelCallback* alphaChannelCallback();

}  // namespace TUtils
