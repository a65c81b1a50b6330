// The region data: the image buffer in which the renderer core delivers a rendered image
// or image region. A rectangle of pixels with any number of typed channels, each in its own
// chunked buffer; the core writes through the OutputRegion face, the rest of the program
// reads through the pixel-buffer face.
#pragma once

#include <cstdint>

#include "foundation/memory.h"
#include "foundation/table.h"
#include "output/chunkedarray.h"
#include "output/fragmentdatapool.h"
#include "output/pixelformats.h"
#include "output/regionchannel.h"
#include "plugins/contract/pluginbase.h"

namespace TUtils {

struct FragmentList;

// The fragment factory the renderer core draws on while it samples a pixel.
class FragmentManager : public PluginBase {
 public:
  virtual TkFragment* newFragment() = 0;
  virtual int deleteFragment(TkFragment* fragment) = 0;
};

// What the renderer core writes a rendered region into. The declaration order of the
// virtual operations is part of the interface (the core calls through it).
class OutputRegion : public FragmentManager {
 public:
  // x0, y0, x1, y1, width, height.
  virtual void getRegion(int out[6]) = 0;
  // x0, y0, x1, y1; the buffers are not touched.
  virtual void setRegion(const int in[4]) = 0;
  virtual void storePixel(int x, int y, const FragmentList* list) = 0;
  virtual void clearChannels() = 0;
  virtual void resetFragments() = 0;
  // 1 when the two pixels' total fragments differ; the second and fourth arguments are the
  // core's and not read.
  virtual int fragmentsDiffer(FragmentList* a, const void* extraA, FragmentList* b, const void* extraB, float weight) {
    (void)a, (void)extraA, (void)b, (void)extraB, (void)weight;
    return 0;
  }
  // The flat form of the region for another machine.
  virtual int getBuffer(void* dst, int dstSize) {
    (void)dst, (void)dstSize;
    return 0;
  }
  virtual void setBuffer(const void* src) { (void)src; }
};

// Channels added with addChannel get their buffers from initBuffers. Indexes out of range
// are answered with 0 or -1 and change nothing. No operation takes a lock.
//
// The fragment side of the OutputRegion face (newFragment, deleteFragment, storePixel,
// resetFragments) is left to the class that adds the fragment pools.
class TkRegionData : public OutputRegion, public PixelBufferInterface3, public CacheLineAligned {
 public:
  // 128-byte aligned; out of memory throws ExceptionMsg.
  static void* operator new(size_t size);
  static void operator delete(void* p) noexcept;

  TkRegionData();
  TkRegionData(const TkRegionData&) = delete;
  TkRegionData& operator=(const TkRegionData&) = delete;
  ~TkRegionData() override;

  // The pixel-buffer face for ids 2005120901 and 2010111001; it also offers the third
  // pixel-buffer interface (2016060856), whose id it reports.
  PluginInterface* newInterface(uint64_t id) override;

  // Region.
  void getRegion(int out[6]) override;
  void setRegion(const int in[4]) override;
  // Gives every pixel of every buffer its initial value, then resets the fragments.
  void clearChannels() override;

  // Pixel-buffer face.
  PluginBase* getPlugin() override { return this; }
  int getWidth() override { return width_; }
  int getHeight() override { return height_; }
  int getPixels(int colorChannel, int alphaChannel, const ImageRegion* region, int format, int bufferSize, void* buffer,
                int order, int numFilters, PixelRowFilter** filters) override;
  int getPixels(int colorChannel, int alphaChannel, const ImageRegion* region, int format, int bufferSize, void* buffer,
                int order, int numFilters, PixelRowFilter** filters, int mode) override;
  int getNumChannels() override { return channels_.count(); }
  int getChannelInfo(int index, ChannelInfo* out) override;
  int findChannelByAlias(int alias) override;
  int getChannelFlags(int index) override;
  int findChannelByName(const char* name) override;

  // Channels.
  using CallbackList = Table<RegionChannelCallback*>;
  // Appends a record described by cb (no buffer yet); its index, or -1 for a null cb.
  int addChannel(RegionChannelCallback* cb);
  // Makes every buffer, the fragment data slots and the alias index fit the region. false
  // (and no buffers) for a region that no buffer can hold: negative or more than INT_MAX
  // pixels.
  bool initBuffers();
  void setChannels(const CallbackList& list);
  void setNumChannels(int count);
  void setChannel(int index, int type, int alias, const char* name);
  void setChannelCallbacks(const CallbackList& list);
  void clearChannelCallbacks();
  void removeChannel(int index);
  void updateChannelNames(const CallbackList& list);
  int sameChannels(const CallbackList& list);
  // Searches from start down to 0; -1 for a null name, a negative start or no match.
  int findChannelByNameFrom(const char* name, int start);
  // 1 when the counts differ; otherwise moves the records into the list's order and 0.
  int reorderChannels(const CallbackList& list);
  void addMissingChannels(const CallbackList& list);
  void removeUnlistedChannels(const CallbackList& list);
  // Brings the channel table in line with the list; 0 when it then matches, else 1.
  int syncChannels(const CallbackList& list);
  // Copies the part of the w x h source rectangle at image position (x, y) that lies in
  // the region into the channel's buffer.
  void copyChannelRect(int index, const ChunkedArray& src, int x, int y, int w, int h);
  void freeChannelBuffers();
  void buildAliasIndex();
  void allocChannelBuffer(int index);

  // The record of channel index, or null out of range.
  RegionChannel* getChannel(int index);
  const RegionChannel* getChannel(int index) const;
  int channelCount() const { return channels_.count(); }
  // The first channel with fragment data in the list of alias (list 0 for aliases outside
  // 1..157), -1 when none or before the index is built.
  int firstChannelOfAlias(int alias) const;
  const ChannelAliasEntry* aliasList(int alias) const;
  unsigned int pixelCapacity() const { return pixelCapacity_; }
  int fragmentDataSize() const { return fragmentDataSize_; }
  int fragmentSlotSize() const { return fragmentSlotSize_; }
  // The default fragment data of state 0, 1 or 2 (fragmentSlotSize() bytes), or null.
  const unsigned char* defaultFragmentData(int state) const;
  const char* hostName() const { return hostName_; }

 protected:
  static constexpr int kChannelGrowStep = 100;

  void deleteOwnedBuffer(RegionChannel& ch);
  void deleteOwnedBuffers();
  void freeAliasIndex();
  // Data offsets one after another in channel order, and the fragment data size.
  void layoutFragmentData();
  // Rebuilds the alias index when one has been built (records moved or changed).
  void refreshAliasIndex();

  unsigned int pixelCapacity_;
  Table<RegionChannel> channels_;
  int fragmentDataSize_;
  char hostName_[32];
  Table<ChannelAliasEntry*> aliasHeads_;
  Table<ChannelAliasEntry> aliasEntries_;
  FragmentDataPool fragmentDataPool_;
  unsigned char* defaultFragmentData_[3];
  int fragmentSlotSize_;
  int x0_, x1_, y0_, y1_;
  int width_, height_;
  void* blendMask_;  // not owned; consulted when another region is merged into this one
  int compareRenderIDs_, compareNormals_, compareDepths_;
  float normalThreshold_;
  float depthThreshold_;
  float thirdThreshold_;
  int weightedDepthSelection_;
};

}  // namespace TUtils
