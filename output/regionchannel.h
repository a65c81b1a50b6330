// Channels of the region data: the channel callback that says what a channel is and
// computes its values, the channel record, the alias index entry, the channel types with
// their element sizes, the channel flags and the aliases this library knows by number.
#pragma once

#include "plugins/contract/pluginbase.h"
#include "plugins/contract/valuetypes.h"

namespace TUtils {

class ChunkedArray;
class TkFragment;
class ColorMapper;

// Channel types: what one element of a channel holds.
enum RegionChannelType {
  kChannelNone = 0,
  kChannelFloat = 1,    // float
  kChannelColor = 2,    // Color, three floats
  kChannelVector2 = 3,  // two floats
  kChannelInt = 4,      // signed 32-bit integer
  kChannelVector = 5,   // Vector, three floats
  kChannelAColor = 6,   // AColor, four floats
};

// Bytes per element of a channel type; 0 for type 0 and for unknown types.
int getChannelElementSize(int type);

// Channel flag bits. Other bits are carried and reported unchanged.
enum RegionChannelFlags {
  kChannelNoFragmentData = 0x01,  // value computed from the fragment's built-in values
  kChannelNoBuffer = 0x02,        // storePixel calls the callback with no destination
  kChannelReadBack = 0x10,        // read back without pixel-row filters
  kChannelExternalBuffer = 0x80,  // buffer owned outside: never allocated, replaced or freed
};

// Aliases this library acts on; the others are the renderer core's.
enum RegionChannelAlias {
  kAliasAlpha = 125,
  kAliasColor = 126,
  kAliasHostStamp = 134,
  kAliasListCount = 158,  // alias lists 0 to 157; aliases outside 1..157 share list 0
};

// What the region data calls for one channel. The declaration order of the virtual
// operations is part of the interface (the renderer core calls through it).
class RegionChannelCallback : public PluginBase {
 public:
  // Gives count consecutive pixel elements their initial value.
  virtual void initPixels(void* elements, int count) = 0;
  // Writes this channel's default fragment data for fragment state 0, 1 or 2.
  virtual void initFragmentData(void* data, int state) { (void)data, (void)state; }
  // Stores value into this channel's fragment data.
  virtual void setFragmentData(void* data, const void* value) { (void)data, (void)value; }
  virtual void mergeFragmentData(void* data, const void* otherData, const float* weights, int firstFlag, int mode) {
    (void)data, (void)otherData, (void)weights, (void)firstFlag, (void)mode;
  }
  virtual void scaleFragmentData(void* data, const float* weights, int mode) { (void)data, (void)weights, (void)mode; }
  virtual void setFragmentColor(void* data, const Color* color) { (void)data, (void)color; }
  virtual void colorMapFragmentData(void* data, TkFragment* fragment, ColorMapper* mapper, int mode, double time,
                                    void* extra) {
    (void)data, (void)fragment, (void)mapper, (void)mode, (void)time, (void)extra;
  }
  // Computes the pixel value from the pixel's fragments into element (null for a channel
  // without a buffer).
  virtual void storeValue(int x, int y, void* element, TkFragment* main, TkFragment* total, float weight,
                          int channelIndex) = 0;
  virtual int getType() = 0;
  virtual int getAlias() = 0;
  // May be null.
  virtual const char* getName() = 0;
  virtual int getFlags() = 0;
  // What this channel's fragment data adds to the fragment's alpha.
  virtual void getAlphaContribution(Color* out, const void* data) {
    (void)data;
    *out = Color();
  }
};

// One channel of the region data. A plain record: the region data copies records whole.
struct RegionChannel {
  static constexpr int kMaxNameLength = 63;

  int type;
  char name[kMaxNameLength + 1];    // always terminated
  int alias;                        // -1 in a record emptied by setNumChannels
  ChunkedArray* buffer;             // one element per pixel in row order; owned unless flag 0x80
  RegionChannelCallback* callback;  // not owned
  int dataOffset;                   // byte offset of this channel's part of a fragment's data
  int dataSize;                     // bytes of that part: the element size, 0 with flag 0x01
  int flags;
};

// One channel with fragment data in the list of its alias.
struct ChannelAliasEntry {
  int channelIndex;  // -1 when unset
  ChannelAliasEntry* next;
};

// What getChannelInfo reports of a channel; name points into the channel record.
struct ChannelInfo {
  int type;
  const char* name;
  int alias;
};

}  // namespace TUtils
