// The cursor walk, getters and setters of the mesh and hair map-channel parameters.
#include "plugins/mapchannelparams.h"

#include <cmath>

namespace TUtils {

namespace {

// Sets within this many frames of the time asked for match it exactly.
constexpr double kSetTimeTolerance = 1e-6;
// Farther than this no set is taken as the nearest.
constexpr double kNoSetDistance = 1e18;

// Types of the three items of a mesh channel.
TeskParameterType meshItemType(int item) {
  // An item number outside 0 to 2, -1 included, gives kParamNone, so getType has to deal with its
  // index -1 before it calls this.
  switch (item) {
    case DefMapChannelsParam::kItemIndex: return kParamInt;
    case DefMapChannelsParam::kItemVertices: return kParamVector;
    case DefMapChannelsParam::kItemFaces: return kParamInt;
    default: return kParamNone;
  }
}

// Types of the four items of a hair channel.
TeskParameterType hairItemType(int item) {
  switch (item) {
    case DefHairMapChannelsParam::kItemIndex: return kParamInt;
    case DefHairMapChannelsParam::kItemInts: return kParamInt;
    case DefHairMapChannelsParam::kItemValues: return kParamVector;
    case DefHairMapChannelsParam::kItemName: return kParamString;
    default: return kParamNone;
  }
}

// Writes value at index when the element exists.
template <class T>
void setExisting(Table<T>& table, const T& value, int index) {
  // Unlike detail::setOrAppend, a write outside the table is dropped, so setCount must have made
  // the elements before they are set one by one.
  if (index >= 0 && index < table.count()) table.data()[index] = value;
}

// The result points into the table's storage and is good only until that table is resized. Null
// stands for an index outside it, which is how the cursor functions, which check no range, get
// checked here.
template <class T>
T* recordAt(Table<T>& table, int index) {
  return index >= 0 && index < table.count() ? table.data() + index : nullptr;
}

const auto kResize = [](auto& table, int n) { detail::resizeExact(table, n); };
// The count is zero afterwards, so a reserve on a filled table drops its elements; reserve first,
// fill later.
const auto kReserve = [](auto& table, int n) { detail::reserveExact(table, n); };

}  // namespace

// ---- Cursor ----

PluginInterface* MapChannelsParamBase::newInterface(uint64_t id) {
  // The cast picks which interface base the caller receives and adjusts the pointer to that part
  // of the object.
  if (id == TeskSettableParamInterface::kInterfaceID) return static_cast<TeskSettableParamInterface*>(this);
  if (id == TeskCloneableParamInterface::kInterfaceID) return static_cast<TeskCloneableParamInterface*>(this);
  return DefParamBase::newInterface(id);
}

int MapChannelsParamBase::pushListIndex(int index) {
  // Depth rises before the tests, so they see the new level. From the top, push(2) then push(1)
  // leaves channelCursor 2, itemCursor 1 and depth 2: item 1 of the third channel. A third push
  // only counts, and its pop returns to the same item.
  depth++;
  if (depth == 1) channelCursor = index;
  if (depth == 2) itemCursor = index;
  return depth;
}

// Never below 0: an unmatched pop leaves the cursor at the top level.
int MapChannelsParamBase::popListIndex() {
  if (depth > 0) depth--;
  return depth;
}

// ---- Mesh map channels ----

DefMapChannelsParam::DefMapChannelsParam(const char* name, int copyName)
    : MapChannelsParamBase(name, copyName), channels(kListGrowStep) {}

DefMapChannelsParam::DefMapChannelsParam(const DefMapChannelsParam& other)
    : MapChannelsParamBase(other), channels(other.channels.growStep()) {
  detail::copyTableExact(channels, other.channels);
}

// Resolved from the cursor on every call instead of being kept, because setCount at depth 0 can
// move or remove the records between calls.
DefMapChannelsParam::MapChannel* DefMapChannelsParam::channel() {
  return depth >= 1 ? recordAt(channels, channelCursor) : nullptr;
}

// Depth 1 answers 3 without looking the channel up, even when the cursor is outside the table. At
// depth 2, -1 marks the channel number as a single value, while a missing channel gives 0 for the
// two list items.
int DefMapChannelsParam::getCount(double) {
  if (depth == 1) return 3;
  if (depth != 2) return channels.count();
  const MapChannel* c = channel();
  switch (itemCursor) {
    case kItemIndex: return -1;
    case kItemVertices: return c ? c->vertices.count() : 0;
    case kItemFaces: return c ? c->faces.count() : 0;
    default: return channels.count();
  }
}

TeskParameterType DefMapChannelsParam::getType(int index, double) {
  if (depth == 0) return kParamList;
  // Index -1 asks about whatever the cursor stands on: after push(0) a list, after a further
  // push(1) the vector type. Other indices are taken as item numbers, so 2 at depth 1 gives int
  // for the faces.
  if (index == -1) return depth == 1 ? kParamList : meshItemType(itemCursor);
  return meshItemType(index);
}

// The element index plays no part: on the faces item too the answer is the channel number, and
// face indices are read through getIntList.
int DefMapChannelsParam::getInt(int, double) {
  const MapChannel* c = depth <= 2 ? channel() : nullptr;
  return c ? c->index : 0;
}

PtrArray<int> DefMapChannelsParam::getIntList(double) {
  MapChannel* c = depth == 2 && itemCursor == kItemFaces ? channel() : nullptr;
  return c ? detail::viewOf(c->faces) : PtrArray<int>();
}

PtrArray<Vector> DefMapChannelsParam::getVectorList(double) {
  MapChannel* c = depth == 2 && itemCursor == kItemVertices ? channel() : nullptr;
  return c ? detail::viewOf(c->vertices) : PtrArray<Vector>();
}

// At depth 0 channel() is null and nothing is written. At depth 1 the index is ignored.
void DefMapChannelsParam::setInt(int value, int index, double) {
  MapChannel* c = channel();
  if (!c) return;
  if (depth == 1) c->index = value;
  if (depth == 2 && itemCursor == kItemFaces) setExisting(c->faces, value, index);
}

void DefMapChannelsParam::setVector(const Vector& value, int index, double) {
  MapChannel* c = depth == 2 && itemCursor == kItemVertices ? channel() : nullptr;
  if (c) setExisting(c->vertices, value, index);
}

// One walk serves setCount and reserve, which differ only in the functor passed. Depth 1 changes
// nothing because a channel has a fixed set of items, and the channel-number item has no table to
// resize.
template <class F>
void DefMapChannelsParam::resizeItem(int count, F resize) {
  if (depth == 0) {
    resize(channels, count);
    return;
  }
  MapChannel* c = depth == 2 ? channel() : nullptr;
  if (!c) return;
  if (itemCursor == kItemVertices) resize(c->vertices, count);
  if (itemCursor == kItemFaces) resize(c->faces, count);
}

void DefMapChannelsParam::setCount(int count, double) { resizeItem(count, kResize); }

void DefMapChannelsParam::reserve(int count, double) { resizeItem(count, kReserve); }

// ---- Hair map channels ----

DefHairMapChannelsParam::DefHairMapChannelsParam(const char* name, int copyName)
    : MapChannelsParamBase(name, copyName), sets(1) {}

DefHairMapChannelsParam::DefHairMapChannelsParam(const DefHairMapChannelsParam& other)
    : MapChannelsParamBase(other), sets(other.sets.growStep()) {
  detail::copyTableExact(sets, other.sets);
}

// With sets at 0, 10 and 20, time 14 gives distances 14, 4 and 6 and so the set at 10; time 15
// ties at 5, and the strict comparison keeps 10. With create, 14 is appended at the end, so the
// sets stand in order of creation, not of time.
DefHairMapChannelsParam::ChannelSet* DefHairMapChannelsParam::findChannelSet(double time, bool create) {
  ChannelSet* nearest = nullptr;
  double nearestDistance = kNoSetDistance;
  for (ChannelSet& set : sets) {
    double d = std::fabs(time - static_cast<double>(set.time));
    if (d <= kSetTimeTolerance) return &set;
    if (d < nearestDistance) {
      nearest = &set;
      nearestDistance = d;
    }
  }
  if (!create) return nearest;
  ChannelSet fresh;
  fresh.time = static_cast<float>(time);
  int at = sets.append(fresh);  // may move the storage
  // Built from the position after the append, since a pointer taken earlier could refer to the old
  // storage.
  return sets.data() + at;
}

int DefHairMapChannelsParam::popListIndex() {
  // setInt at depth 1 writes the channel number only while itemCursor is 0, so without this reset
  // a visit to another item would block it. The test must precede the base call, which lowers
  // depth.
  if (depth == 2) itemCursor = 0;
  return MapChannelsParamBase::popListIndex();
}

// Takes a set already found, so that getCount and resizeAt search the sets only once.
DefHairMapChannelsParam::HairMapChannel* DefHairMapChannelsParam::channel(ChannelSet* set) {
  return set && depth >= 1 ? recordAt(set->channels, channelCursor) : nullptr;
}

DefHairMapChannelsParam::HairMapChannel* DefHairMapChannelsParam::channelAt(double time) {
  return depth >= 1 ? channel(findChannelSet(time, false)) : nullptr;
}

int DefHairMapChannelsParam::getCount(double time) {
  ChannelSet* set = findChannelSet(time, false);
  // Tested before the depth, so without any set even the top level answers -1 and not 0.
  if (!set) return -1;
  if (depth == 0) return set->channels.count();
  if (depth == 1) return 4;
  const HairMapChannel* c = channel(set);
  if (itemCursor == kItemInts) return c ? c->ints.count() : 0;
  if (itemCursor == kItemValues) return c ? c->values.count() : 0;
  return -1;
}

TeskParameterType DefHairMapChannelsParam::getType(int index, double) {
  if (depth == 0) return kParamList;
  // Here -1 below depth 1 gives kParamNone, where a mesh channel gives the type of the chosen
  // item.
  if (index == -1) return depth == 1 ? kParamList : kParamNone;
  return hairItemType(index);
}

int DefHairMapChannelsParam::getInt(int index, double time) {
  const HairMapChannel* c = channelAt(time);
  if (!c) return 0;
  // The element index matters only on the ints item, where one outside the list reads as 0.
  if (depth == 1 || itemCursor == kItemIndex) return c->index;
  return itemCursor == kItemInts ? detail::elementOr(c->ints, index) : 0;
}

Vector DefHairMapChannelsParam::getVector(int index, double time) {
  const HairMapChannel* c = depth >= 2 && itemCursor == kItemValues ? channelAt(time) : nullptr;
  return c ? detail::elementOr(c->values, index) : Vector();
}

const char* DefHairMapChannelsParam::getString(int, double time) {
  const HairMapChannel* c = channelAt(time);
  return c ? c->name.ptr() : nullptr;
}

PtrArray<int> DefHairMapChannelsParam::getIntList(double time) {
  HairMapChannel* c = depth >= 2 && itemCursor == kItemInts ? channelAt(time) : nullptr;
  return c ? detail::viewOf(c->ints) : PtrArray<int>();
}

PtrArray<Vector> DefHairMapChannelsParam::getVectorList(double time) {
  HairMapChannel* c = depth >= 2 && itemCursor == kItemValues ? channelAt(time) : nullptr;
  return c ? detail::viewOf(c->values) : PtrArray<Vector>();
}

void DefHairMapChannelsParam::setInt(int value, int index, double time) {
  // The nearest set is written when none matches: with a set at 10 only, a write for time 14
  // changes that set. To keep times apart, call findChannelSet with create first.
  HairMapChannel* c = channelAt(time);
  if (!c) return;
  if (depth == 1 && itemCursor == kItemIndex) c->index = value;
  if (depth >= 2 && itemCursor == kItemInts) setExisting(c->ints, value, index);
}

void DefHairMapChannelsParam::setString(const char* text, int, double time) {
  // The item is not checked, so the name can be set at depth 1 without a push to the name item.
  if (HairMapChannel* c = channelAt(time)) c->name = text;
}

void DefHairMapChannelsParam::setVector(const Vector& value, int index, double time) {
  HairMapChannel* c = depth >= 2 && itemCursor == kItemValues ? channelAt(time) : nullptr;
  if (c) setExisting(c->values, value, index);
}

// Because no set is created here, setCount on a parameter without sets does nothing; the first set
// has to come from findChannelSet with create or from getSets. Resizing touches only tables inside
// the set, so the set pointer stays valid throughout.
template <class F>
void DefHairMapChannelsParam::resizeAt(int count, double time, F resize) {
  ChannelSet* set = findChannelSet(time, false);
  if (!set) return;
  if (depth == 0) {
    resize(set->channels, count);
    return;
  }
  HairMapChannel* c = depth == 2 ? channel(set) : nullptr;
  if (!c) return;
  if (itemCursor == kItemInts) resize(c->ints, count);
  if (itemCursor == kItemValues) resize(c->values, count);
}

void DefHairMapChannelsParam::setCount(int count, double time) { resizeAt(count, time, kResize); }

void DefHairMapChannelsParam::reserve(int count, double time) { resizeAt(count, time, kReserve); }

}  // namespace TUtils
