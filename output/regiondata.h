// The region data: the image buffer in which the renderer core delivers a rendered image
// or image region. A rectangle of pixels with any number of typed channels, each in its own
// chunked buffer; the core writes through the OutputRegion face, the rest of the program
// reads through the pixel-buffer face.
#pragma once

#include <cstdint>

#include "foundation/memory.h"
#include "foundation/table.h"
#include "output/chunkedarray.h"
#include "output/fragment.h"
#include "output/fragmentdatapool.h"
#include "output/fragmentpool.h"
#include "output/pixelformats.h"
#include "output/regionchannel.h"
#include "plugins/contract/pluginbase.h"

namespace TUtils {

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
  // Takes a flat region of srcSize bytes; 1 when it was taken, 0 when it was refused.
  virtual int setBuffer(const void* src, size_t srcSize) {
    (void)src, (void)srcSize;
    return 0;
  }
};

// What a region merged into another consults for its pixels (the sequence's render mask).
// The declaration order of the virtual operations is part of the interface.
class RegionBlendMask {
 public:
  // How mergeRegion takes the pixels: kBlendAlphaOver, kBlendWeighted, or any other value
  // to leave the channels alone.
  virtual int getBlendMode() = 0;
  virtual void reserved1() {}
  virtual void reserved2() {}
  virtual void reserved3() {}
  // The weight of image pixel (x, y); pixels above 1e-6 are taken in kBlendWeighted.
  virtual float getWeight(int x, int y) = 0;

  static constexpr int kBlendWeighted = 1;
  static constexpr int kBlendAlphaOver = 2;

 protected:
  ~RegionBlendMask() = default;
};

// The layout modes of the host-name stamp that a stamp channel's callback may ask for.
class RegionChannelStampInterface : public PluginInterface {
 public:
  static constexpr uint64_t kInterfaceID = 2010110401u;
  uint64_t getInterfaceID() override { return kInterfaceID; }

  static constexpr int kStampRightAligned = 1;  // also the mode without this interface
  static constexpr int kStampWrapped = 3;       // left-aligned, wrapped to the region's width
  virtual int getStampMode() = 0;
};

// The magic number that starts a flat region buffer.
inline constexpr uint32_t kFlatRegionMagic = 0x0F000002u;
// Bytes of the flat buffer's header: magic, host name, x0, y0, x1, y1, channel count.
inline constexpr int kFlatRegionHeaderSize = 56;
inline constexpr int kFlatRegionHostNameSize = 32;

// Channels added with addChannel get their buffers from initBuffers. Indexes out of range
// are answered with 0 or -1 and change nothing. No operation takes a lock.
//
// Fragments come from two pools (fragment objects, data slots) that grow by blocks of 1000
// and are rewound as a whole by resetFragments, clearChannels and initBuffers; a fragment
// is valid until then or until deleteFragment.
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

  // Fragments.
  // A fragment in state 0 with its own data slot (none before initBuffers).
  TkFragment* newFragment() override;
  // Gives the fragment and its slot back to the free lists; fragments of another region
  // data (or given back already) are ignored. Returns 0.
  int deleteFragment(TkFragment* fragment) override;
  // Forgets every fragment at once; the pools keep their blocks.
  void resetFragments() override;
  // Resolves the pixel's fragments into the channel buffers: the total fragment is the last
  // one of id -2 (else the first), the main one is chosen by weight or by depth / weight
  // (weighted-depth selection). Pixels outside the region are ignored.
  void storePixel(int x, int y, const FragmentList* list) override;
  // The same with the main and total fragments chosen by the caller; nothing without total.
  void storePixelFromFragment(int x, int y, TkFragment* main, TkFragment* total, const FragmentList* list,
                              int fragmentCount);
  // Compares the total fragments (added where missing) by render ID, normal and depth, as
  // the compare switches say.
  int fragmentsDiffer(FragmentList* a, const void* extraA, FragmentList* b, const void* extraB, float weight) override;

  // Transfer and merging.
  // The bytes of the flat form: header, then per channel its type and, for a channel with
  // a buffer, width x height elements. Counts element data for every channel. -1 for a
  // region with a negative size.
  int64_t flatBufferSize() const;
  // dst null: flatBufferSize (0 when it does not fit in int). Otherwise writes the flat form
  // and returns 1, or 0 when dstSize is too small or a buffer does not hold the region.
  int getBuffer(void* dst, int dstSize) override;
  // Takes the flat form of a region with the same channels: its rectangle, its channel
  // data and, into a channel of alias 134, the sender's host name as a stamp. A buffer of
  // another magic, a rectangle no buffer can hold, blocks of other types than the channels
  // here or data past srcSize refuse the whole buffer (0, nothing changed).
  int setBuffer(const void* src, size_t srcSize) override;
  // Takes the pixels of src inside this region, channel by channel, through src's blend
  // mask when it has one.
  void mergeRegion(const TkRegionData* src);
  void setBlendMask(RegionBlendMask* mask) { blendMask_ = mask; }
  RegionBlendMask* blendMask() const { return static_cast<RegionBlendMask*>(blendMask_); }

  // Drawing into channels of three floats (types 2 and 5); region-relative coordinates.
  void drawVerticalLine(int x, int y0, int y1, const float color[3], int channel);
  void drawHorizontalLine(int x0, int y, int x1, const float color[3], int channel);
  void fillRects(int x0, int y0, int x1, int y1, const float colorA[3], const float colorB[3], int channelA,
                 int channelB);
  // Marks [x0, x1) x [y0, y1) of the colour channel: kMarkChecker, kMarkStripes, kMarkHalve,
  // kMarkBlue, or kMarkClear (every channel back to its initial value).
  void markRect(int x0, int y0, int x1, int y1, int mode);
  enum MarkMode { kMarkNone = 0, kMarkChecker = 1, kMarkStripes = 2, kMarkHalve = 3, kMarkBlue = 4, kMarkClear = 5 };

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
  // Writes the channel values of pixel (x, y) from its fragments, last channel first.
  void storeChannels(int x, int y, TkFragment* main, TkFragment* total, const FragmentList* list, int count);
  // Whether channel index would hold a buffer after initBuffers for a region of pixels > 0.
  bool receivesData(int index) const;
  // The element buffer of channel index when it holds count elements of its type's size.
  ChunkedArray* bufferHolding(int index, int64_t count) const;
  ChunkedArray* tripleBuffer(int channel) const;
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
  FragmentPool fragmentPool_;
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
