// Texture coordinates of meshes and hair as nested lists that the core walks with the
// list-index cursor. A mesh channel is a list of three items (channel number, texture
// vertices, face indices); a hair channel a list of four (number, ints, values, name), the
// hair channels grouped in sets by time. The exporters fill the tables directly; the core
// reads them through the getters and may fill them through the settable interface.
#pragma once

#include <cstdint>

#include "foundation/charstring.h"
#include "foundation/table.h"
#include "plugins/listparams.h"

namespace TUtils {

// What both classes share: the settable and cloneable parts and the list-index cursor, in
// which depth 1 chooses a channel and depth 2 one of its items.
class MapChannelsParamBase : public DefParamBase,
                             public TeskSettableParamInterface,
                             public TeskCloneableParamInterface {
 public:
  MapChannelsParamBase(const char* name, int copyName)
      : DefParamBase(name, copyName), channelCursor(0), itemCursor(0), depth(0) {}
  MapChannelsParamBase(const MapChannelsParamBase&) = default;

  PluginInterface* newInterface(uint64_t id) override;
  PluginBase* getPlugin() override { return this; }
  // Both return the new depth.
  int pushListIndex(int index) override;
  int popListIndex() override;

 protected:
  int channelCursor;
  int itemCursor;
  int depth;
};

class DefMapChannelsParam : public MapChannelsParamBase {
 public:
  struct MapChannel {
    int index = 0;           // the host map channel number
    Table<Vector> vertices;  // texture vertices
    Table<int> faces;        // texture-vertex indices of the faces
  };

  // Items of a channel at cursor depth 2.
  enum Item { kItemIndex = 0, kItemVertices = 1, kItemFaces = 2 };

  DefMapChannelsParam(const char* name, int copyName);
  // Deep copies of the channels and the same cursor.
  DefMapChannelsParam(const DefMapChannelsParam& other);
  DefMapChannelsParam& operator=(const DefMapChannelsParam&) = delete;

  TeskPluginParameter* clone() override { return new DefMapChannelsParam(*this); }

  int getCount(double time) override;
  TeskParameterType getType(int index, double time) override;
  // The channel number inside a channel (depths 1 and 2).
  int getInt(int index, double time) override;
  // Views of the chosen channel's storage: vertices on item 1, face indices on item 2.
  PtrArray<int> getIntList(double time) override;
  PtrArray<Vector> getVectorList(double time) override;

  // The channel number at depth 1, a face index on item 2.
  void setInt(int value, int index, double time) override;
  // A texture vertex on item 1.
  void setVector(const Vector& value, int index, double time) override;
  // The channels at depth 0, the vertices or faces at depth 2; growth is exact.
  void setCount(int count, double time) override;
  void reserve(int count, double time) override;

  Table<MapChannel>& getChannels() { return channels; }

 private:
  // The channel at the cursor; null at depth 0 and outside the table.
  MapChannel* channel();
  // The table of the chosen item at depth 2 that setCount and reserve act on.
  template <class F>
  void resizeItem(int count, F resize);

  Table<MapChannel> channels;
};

class DefHairMapChannelsParam : public MapChannelsParamBase {
 public:
  struct HairMapChannel {
    int index = 0;
    Table<int> ints;
    Table<Vector> values;
    CharString name;  // shared by reference count when records are copied
  };
  struct ChannelSet {
    float time = 0.0f;  // frames
    Table<HairMapChannel> channels;
  };

  // Items of a channel at cursor depth 2.
  enum Item { kItemIndex = 0, kItemInts = 1, kItemValues = 2, kItemName = 3 };

  DefHairMapChannelsParam(const char* name, int copyName);
  DefHairMapChannelsParam(const DefHairMapChannelsParam& other);
  DefHairMapChannelsParam& operator=(const DefHairMapChannelsParam&) = delete;

  TeskPluginParameter* clone() override { return new DefHairMapChannelsParam(*this); }

  // The set whose time is within 1e-6 of time (the first such), else the nearest (ties keep
  // the earlier set); with create, a new empty set of that time instead of the nearest.
  // Null without sets. Creating a set moves the others: earlier results are then invalid.
  ChannelSet* findChannelSet(double time, bool create);

  // Leaving depth 2 resets the item to 0.
  int popListIndex() override;

  // Every getter and setter acts on the set found for its time, without creating one;
  // without any set the getters answer their defaults and the setters do nothing.
  int getCount(double time) override;
  TeskParameterType getType(int index, double time) override;
  int getInt(int index, double time) override;
  // A value on item 2; the zero vector elsewhere.
  Vector getVector(int index, double time) override;
  // The chosen channel's name, at depth 1 and below.
  const char* getString(int index, double time) override;
  PtrArray<int> getIntList(double time) override;
  PtrArray<Vector> getVectorList(double time) override;

  void setInt(int value, int index, double time) override;
  void setString(const char* text, int index, double time) override;
  void setVector(const Vector& value, int index, double time) override;
  void setCount(int count, double time) override;
  void reserve(int count, double time) override;

  Table<ChannelSet>& getSets() { return sets; }

 private:
  HairMapChannel* channel(ChannelSet* set);
  // The channel of the set for time once the cursor is inside one (depth >= 1).
  HairMapChannel* channelAt(double time);
  template <class F>
  void resizeAt(int count, double time, F resize);

  Table<ChannelSet> sets;
};

}  // namespace TUtils
