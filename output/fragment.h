// Fragments: what the renderer core sees in a pixel while it samples it, with the built-in
// values every fragment carries and one data slot holding each channel's fragment data; the
// fragment list of one pixel; and the colour mapper that fragments can be mapped through.
#pragma once

#include <cstdint>

#include "foundation/vector.h"
#include "plugins/contract/pluginbase.h"

namespace TUtils {

class TkRegionData;
class FragmentManager;
struct RegionChannel;
struct FragmentList;

// Fragment ids with a meaning of their own; the core chooses the others.
enum FragmentId {
  kFragmentTotal = -2,      // the pixel as a whole
  kFragmentNeverMain = -3,  // never chosen as the pixel's main fragment
};

// The built-in values of a fragment by number (the channel alias space); 9 names none.
enum FragmentValue {
  kValueColor = 1,
  kValueAlpha = 2,
  kValueTransparency = 3,
  kValueSecondColor = 4,
  kValueDepth = 5,
  kValueRenderID = 6,
  kValueNormal = 7,
  kValueAlphaTransparency = 8,
  kValueNone = 9,
  kValueWeight = 10,
  kValueThirdColor = 11,
  kValueLast = 11,
};

// Bits of TkFragment::flags.
enum FragmentFlags {
  kFragmentMerged = 0x01,     // another fragment was merged in (the first merge took its id values)
  kFragmentStateMask = 0x06,  // state * 2 + 2 while the data slot still holds that state's defaults
};

// What a fragment's colours are mapped through (tone or colour mapping of the core). The
// declaration order of the virtual operations is part of the interface.
class ColorMapper {
 public:
  virtual void map(Color* out, const Color* in, double time, void* extra, int reserved) = 0;
  virtual void reserved1() {}
  virtual void reserved2() {}
  virtual void reserved3() {}
  // Whether the second colour is mapped too (with the colour when the mode is not 1).
  virtual int mapsSecondColor() = 0;

 protected:
  ~ColorMapper() = default;
};

// out = map (in / scale) * scale, per component; components of scale with a magnitude of
// 1e-6 or less neither divide nor multiply.
void mapScaled(Color* out, const Color* in, const Color* scale, ColorMapper* mapper, double time, void* extra);

class Fragment {
 protected:
  Fragment() = default;
  ~Fragment() = default;
};

// One fragment of a pixel. Fragments live only in the pools of their region data and are
// never destroyed one by one, so there is no virtual destructor. The member order and the
// order of the virtual operations are part of the interface (the core uses both).
class TkFragment : public Fragment {
 public:
  TkFragment();

  virtual int getID();
  virtual void setID(int id);
  // Combines other into this fragment: mode 0 a weighted sum, any other mode composites
  // other behind this one (mode 1 also takes other's id values on the first merge).
  virtual void merge(const TkFragment* other, const float weights[3], int mode);
  virtual void scale(const float weights[3], int mode);
  virtual void setColor(const Color* color);
  // Channel values by channel index; nothing (null) for an index out of range.
  virtual void getChannelValue(int channelIndex, void* out);
  virtual void setChannelValue(int channelIndex, const void* value);
  virtual void* getChannelData(int channelIndex);
  // Built-in values by number (FragmentValue), and channels by alias beyond them.
  virtual void getValue(int number, void* out);
  virtual void setValue(int number, const void* value);
  virtual void* getValueAddress(int number);
  // Default values of state 0 (empty) or of another state (1, 2: fully transparent, far).
  virtual void reset(int state);
  virtual void colorMap(ColorMapper* mapper, int mode, double time, void* extra);
  // Colour plus second colour, and the mean alpha plus what the channels add to it.
  virtual void getColorAlpha(AColor* out);

  bool isNotInState(int state) const { return (flags & kFragmentStateMask) != stateFlags(state); }
  void markChanged() { flags &= ~kFragmentStateMask; }

  TkFragment* next;     // next fragment of the pixel's list
  int id;               // kFragmentTotal, kFragmentNeverMain or the core's own
  int flags;            // FragmentFlags
  TkRegionData* owner;  // the region data that made it
  Color color;
  Color alpha;
  Color secondColor;  // the colour channel shows colour + second colour
  Color transparency;
  Color alphaTransparency;
  int renderID;
  Vector normal;
  float depth;
  float weight;
  unsigned char* data;  // the channels' fragment data at their offsets, or null
  Color thirdColor;

 protected:
  ~TkFragment() = default;

 private:
  // state * 2 + 2, wrapping for states no caller uses rather than overflowing.
  static int stateFlags(int state) { return static_cast<int>(static_cast<unsigned>(state) * 2u + 2u); }
  // The channel record of index whose fragment data lies inside this fragment's slot.
  RegionChannel* slotChannel(int index) const;
  // Calls fn (channel, its part of the data) for every channel with a callback whose part
  // lies in the slot, in index order; the number of channels called.
  template <class Fn>
  int forDataChannels(Fn fn);
};

// A pooled object and the link of the pool's free list.
template <class T>
class PoolElement final : public T {
 public:
  PoolElement* freeLink = nullptr;
};

// The fragments of one pixel and the manager that makes and takes them. A plain record
// handed between the core and the region data.
struct FragmentList {
  FragmentList() : manager(nullptr), first(nullptr) {}
  explicit FragmentList(FragmentManager* m) : manager(m), first(nullptr) {}

  void init(FragmentManager* m) {
    manager = m;
    first = nullptr;
  }
  // Gives every fragment back to the manager, then forgets the manager.
  void release();
  // Gives every fragment back; the manager stays.
  void releaseFragments();
  // The fragment of that id, or a new one appended at the end; null without a manager or
  // when the manager gives none. found (when not null) says whether it existed.
  TkFragment* findOrAdd(int id, int* found = nullptr);
  // A new fragment of that id at the front; null as findOrAdd.
  TkFragment* pushNew(int id);
  TkFragment* getFirst() const { return first; }
  FragmentManager* getManager() const { return manager; }
  // Adds every fragment of other, weighted by w, into the fragment of the same id here.
  void accumulate(const FragmentList* other, float w);
  void scaleAll(float w);
  void setColorAll(const Color* c);
  void colorMapAll(ColorMapper* mapper, int mode, double time, void* extra);

  FragmentManager* manager;
  TkFragment* first;
};

// What a channel callback may offer to compute its pixel from the whole fragment list
// instead of from the main and total fragments.
class RegionChannelFragmentsInterface : public PluginInterface {
 public:
  static constexpr uint64_t kInterfaceID = 0x2017053056ull;
  uint64_t getInterfaceID() override { return kInterfaceID; }

  // element is the channel's element of pixel index pixelIndex (image position x, y).
  virtual void storeFragments(int x, int y, void* element, const FragmentList* list, int fragmentCount,
                              RegionChannel* channels, int channelCount, int pixelIndex) = 0;
};

}  // namespace TUtils
