// Mesh and hair map-channel parameters: the answers at each cursor depth, writes through
// the settable interface, the matching of hair channel sets by time, and clones.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/mapchannelparams.h"

using namespace TUtils;

namespace {

// Null when the plugin has no settable interface. Some tests use the result without checking it.
TeskSettableParamInterface* settableOf(PluginBase* p) { return queryInterface<TeskSettableParamInterface>(p); }

template <class P>
std::unique_ptr<P> cloneParam(P& p) {
  // Nothing is reported here when the interface is missing or the clone has another type. Both
  // cases give an empty pointer, so the caller has to assert on it.
  TeskCloneableParamInterface* c = queryInterface<TeskCloneableParamInterface>(&p);
  return std::unique_ptr<P>(c ? dynamic_cast<P*>(c->clone()) : nullptr);
}

// Channel 1 with three vertices and six face indices, channel 3 with one vertex and none.
void fillMesh(DefMapChannelsParam& p) {
  // The positions in the table, 0 and 1, differ from the channel numbers, 1 and 3, so a test can
  // tell which of the two an answer came from. The vertex and face counts differ too, for the same
  // reason.
  Table<DefMapChannelsParam::MapChannel>& ch = p.getChannels();
  ch.setCount(2);
  ch[0].index = 1;
  for (int i = 0; i < 3; i++) ch[0].vertices.append(Vector(float(i), 0.5f, 0));
  for (int f : {0, 1, 2, 2, 1, 0}) ch[0].faces.append(f);
  ch[1].index = 3;
  ch[1].vertices.append(Vector(9, 9, 9));
}

}  // namespace

// The cursor goes from the table at depth 0, to a channel at depth 1, to one of its items at depth
// 2. Item 0 is the channel number, item 1 the vertices and item 2 the faces. Push and pop answer
// the new depth. At depth 1 the count is 3 because a channel has three items, not because this one
// has three vertices.
TEST(MapChannelsMesh, AnswersByDepth) {
  DefMapChannelsParam p("map_channels", 0);
  fillMesh(p);
  EXPECT_EQ(p.getCount(0.0), 2);
  EXPECT_EQ(p.getType(0, 0.0), kParamList);
  EXPECT_EQ(p.getType(-1, 0.0), kParamList);
  EXPECT_EQ(p.getInt(0, 0.0), 0);

  EXPECT_EQ(p.pushListIndex(0), 1);
  EXPECT_EQ(p.getCount(0.0), 3);
  EXPECT_EQ(p.getInt(0, 0.0), 1);
  struct {
    int index;
    TeskParameterType type;
  } depth1[] = {{-1, kParamList}, {0, kParamInt}, {1, kParamVector}, {2, kParamInt}, {3, kParamNone}, {-2, kParamNone}};
  // Index -1 asks for the type of the channel itself, which is a list. The other indices ask for
  // an item, and an item that does not exist has no type.
  for (auto& c : depth1) EXPECT_EQ(p.getType(c.index, 0.0), c.type) << c.index;
  EXPECT_TRUE(p.getVectorList(0.0).isNull());

  EXPECT_EQ(p.pushListIndex(1), 2);  // the vertex item
  EXPECT_EQ(p.getCount(0.0), 3);
  EXPECT_EQ(p.getType(-1, 0.0), kParamVector);
  EXPECT_EQ(p.getType(2, 0.0), kParamInt);  // by index, as inside the channel
  // At depth 2 getInt answers the channel number and ignores the index. The face index at position
  // 5 is 0, so the 1 cannot have come from the faces.
  EXPECT_EQ(p.getInt(5, 0.0), 1);
  PtrArray<Vector> verts = p.getVectorList(0.0);
  EXPECT_EQ(verts.data(), p.getChannels()[0].vertices.data());
  EXPECT_EQ(verts.counter(), nullptr);
  EXPECT_EQ(verts.count(), 3);
  EXPECT_TRUE(p.getIntList(0.0).isNull());

  EXPECT_EQ(p.pushListIndex(0), 3);  // deeper: the channel count
  EXPECT_EQ(p.getCount(0.0), 2);
  EXPECT_EQ(p.getInt(0, 0.0), 0);
  EXPECT_EQ(p.getType(-1, 0.0), kParamVector);
  EXPECT_TRUE(p.getVectorList(0.0).isNull());
  EXPECT_EQ(p.popListIndex(), 2);
  EXPECT_EQ(p.popListIndex(), 1);

  // The number item is a single value, so its count is -1. Items 3 and 7 do not exist and fall
  // back to the channel count of the table, which is 2 here, so a count above zero does not prove
  // that the item is there. The missing type does tell.
  struct {
    int item, count;
    TeskParameterType type;
  } items[] = {{0, -1, kParamInt}, {1, 3, kParamVector}, {2, 6, kParamInt}, {3, 2, kParamNone}, {7, 2, kParamNone}};
  for (auto& c : items) {
    p.pushListIndex(c.item);
    EXPECT_EQ(p.getCount(0.0), c.count) << c.item;
    EXPECT_EQ(p.getType(-1, 0.0), c.type) << c.item;
    p.popListIndex();
  }
  p.pushListIndex(2);
  PtrArray<int> faces = p.getIntList(0.0);
  EXPECT_EQ(faces.data(), p.getChannels()[0].faces.data());
  EXPECT_EQ(faces.count(), 6);
  EXPECT_EQ(faces[3], 2);
  p.popListIndex();
  p.popListIndex();
  EXPECT_EQ(p.popListIndex(), 0);
  EXPECT_EQ(p.popListIndex(), 0);  // unmatched: stays at the top
  EXPECT_EQ(p.getCount(0.0), 2);
}

// The setters act on what the cursor has chosen. Channels are made at depth 0, the channel number
// is set at depth 1, and vertices or faces are sized and then filled at depth 2. A write of the
// wrong kind for the item, or outside its count, is dropped.
TEST(MapChannelsMesh, WritesThroughTheSettableInterface) {
  DefMapChannelsParam p("map_channels", 0);
  TeskSettableParamInterface* s = settableOf(&p);
  ASSERT_NE(s, nullptr);
  s->setCount(2, 0.0);
  EXPECT_EQ(p.getCount(0.0), 2);
  EXPECT_EQ(p.getChannels().capacity(), 2);
  s->setInt(4, 0, 0.0);  // depth 0: nothing to set
  p.pushListIndex(1);
  s->setInt(7, 0, 0.0);
  EXPECT_EQ(p.getInt(0, 0.0), 7);
  p.pushListIndex(1);
  // Reserving leaves the item empty. The elements have to be created with setCount before
  // setVector can write them, as the setters here do not append.
  s->reserve(10, 0.0);
  EXPECT_EQ(p.getCount(0.0), 0);
  s->setCount(10, 0.0);
  EXPECT_EQ(p.getChannels()[1].vertices.capacity(), 10);
  for (int i = 0; i < 10; i++) s->setVector(Vector(float(i), 1, 2), i, 0.0);
  s->setVector(Vector(5, 5, 5), 10, 0.0);  // outside: ignored
  s->setInt(3, 0, 0.0);                    // not the face item: ignored
  ASSERT_EQ(p.getCount(0.0), 10);
  EXPECT_EQ(p.getVectorList(0.0)[9], Vector(9, 1, 2));
  p.popListIndex();
  p.pushListIndex(2);
  s->setCount(3, 0.0);
  for (int i = 0; i < 3; i++) s->setInt(i * 2, i, 0.0);
  s->setInt(99, 3, 0.0);  // index equal to the face count: unchanged
  s->setInt(99, -1, 0.0);
  s->setVector(Vector(1, 1, 1), 0, 0.0);  // not the vertex item
  ASSERT_EQ(p.getCount(0.0), 3);
  EXPECT_EQ(p.getChannels()[1].faces[2], 4);
  EXPECT_EQ(p.getChannels()[1].vertices[0], Vector(0, 1, 2));
  s->setCount(-1, 0.0);
  EXPECT_EQ(p.getCount(0.0), 3);
  p.popListIndex();
  // The items of a channel are fixed, so there is nothing to resize at this depth. The faces keep
  // their count of 3 and the number its 7.
  s->setCount(5, 0.0);  // depth 1: nothing
  EXPECT_EQ(p.getChannels()[1].faces.count(), 3);
  EXPECT_EQ(p.getInt(0, 0.0), 7);
}

// The cursor accepts a channel that is not in the table. The count at depth 1 is still 3, but the
// number reads 0 and the item is empty. Writes go nowhere: the two real channels keep their 3 and
// 1 vertices, so nothing lands in a neighbour.
TEST(MapChannelsMesh, ChannelOutsideTheTableReadsEmpty) {
  DefMapChannelsParam p("m", 0);
  fillMesh(p);
  p.pushListIndex(5);
  EXPECT_EQ(p.getCount(0.0), 3);
  EXPECT_EQ(p.getInt(0, 0.0), 0);
  settableOf(&p)->setInt(4, 0, 0.0);
  p.pushListIndex(1);
  EXPECT_EQ(p.getCount(0.0), 0);
  EXPECT_TRUE(p.getVectorList(0.0).isNull());
  settableOf(&p)->setCount(4, 0.0);
  settableOf(&p)->setVector(Vector(1, 1, 1), 0, 0.0);
  EXPECT_EQ(p.getChannels()[0].vertices.count(), 3);
  EXPECT_EQ(p.getChannels()[1].vertices.count(), 1);
}

// The clone is taken with the cursor inside the vertex item, and it answers from there at once
// without a push of its own. Its list is a different array, so writing (7, 7, 7) to the clone
// leaves the source's first vertex at (0, 0.5, 0).
TEST(MapChannelsMesh, CloneIsDeepAndKeepsTheCursor) {
  char name[] = "map_channels";
  DefMapChannelsParam p(name, 1);
  fillMesh(p);
  p.pushListIndex(0);
  p.pushListIndex(1);
  std::unique_ptr<DefMapChannelsParam> c = cloneParam(p);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->getName(), "map_channels");
  EXPECT_NE(c->getName(), p.getName());
  EXPECT_EQ(c->getCount(0.0), 3);
  EXPECT_NE(c->getVectorList(0.0).data(), p.getVectorList(0.0).data());
  settableOf(c.get())->setVector(Vector(7, 7, 7), 0, 0.0);
  EXPECT_EQ(p.getVectorList(0.0)[0], Vector(0, 0.5f, 0));
  EXPECT_EQ(c->getVectorList(0.0)[0], Vector(7, 7, 7));
  EXPECT_EQ(c->getChannels()[1].index, 3);
  EXPECT_EQ(c->getChannels()[0].faces.count(), 6);
  EXPECT_NE(queryInterface<TextureInterface>(c.get()), nullptr);
}

namespace {

// Sets at the given times, each with one channel numbered after its set.
void addHairSets(DefHairMapChannelsParam& p, const std::vector<double>& times) {
  // Set i gets the channel number i + 1, the int 10 * (i + 1) and a vector with x equal to i. A
  // value read later therefore names its set: 20 can only come from the second one. The set
  // pointer is used up before the next round, because creating another set can grow the table that
  // holds them.
  for (size_t i = 0; i < times.size(); i++) {
    DefHairMapChannelsParam::ChannelSet* set = p.findChannelSet(times[i], true);
    ASSERT_NE(set, nullptr);
    DefHairMapChannelsParam::HairMapChannel ch;
    ch.index = int(i) + 1;
    ch.name = "UVWChannel_1";
    ch.ints.append(10 * (int(i) + 1));
    ch.values.append(Vector(float(i), 0, 0));
    set->channels.append(ch);
  }
}

}  // namespace

// Reading picks the set nearest in time. At 1.2 the distances are 1.2 and 0.8, so the set at 2
// answers. At 1.0 both are 1 away and the earlier entry wins. Times before the first set or after
// the last one get the set at that end. Without any sets there is no answer, and the count is -1.
TEST(MapChannelsHair, SetMatchingByTime) {
  DefHairMapChannelsParam p("map_channels", 0);
  EXPECT_EQ(p.findChannelSet(0.0, false), nullptr);
  EXPECT_EQ(p.getCount(0.0), -1);
  addHairSets(p, {0.0, 2.0});
  ASSERT_EQ(p.getSets().count(), 2);
  DefHairMapChannelsParam::ChannelSet* at0 = &p.getSets()[0];
  DefHairMapChannelsParam::ChannelSet* at2 = &p.getSets()[1];
  struct {
    double time;
    DefHairMapChannelsParam::ChannelSet* set;
  } cases[] = {{1.2, at2}, {1.0, at0}, {2.0000005, at2}, {-5.0, at0}, {1e9, at2}, {0.9999999, at0}};
  for (auto& c : cases) EXPECT_EQ(p.findChannelSet(c.time, false), c.set) << c.time;
  // The getters read the set found for their time.
  p.pushListIndex(0);
  p.pushListIndex(DefHairMapChannelsParam::kItemInts);
  EXPECT_EQ(p.getInt(0, 1.2), 20);
  EXPECT_EQ(p.getInt(0, 0.7), 10);
  // Creating at a matching time returns the set there; elsewhere it appends one.
  EXPECT_EQ(p.findChannelSet(2.0000005, true), &p.getSets()[1]);
  // Creating does not settle for the nearest set: it needs a time that matches within a small
  // tolerance. A difference of 0.0000005 still matched above, but 1.0 is a whole unit from both
  // sets, so a new one is made. It is put at the end of the table, which is therefore not sorted
  // by time.
  DefHairMapChannelsParam::ChannelSet* fresh = p.findChannelSet(1.0, true);
  ASSERT_EQ(p.getSets().count(), 3);
  EXPECT_EQ(fresh, &p.getSets()[2]);
  EXPECT_EQ(fresh->time, 1.0f);
  EXPECT_EQ(fresh->channels.count(), 0);
  EXPECT_EQ(p.getCount(1.0), 0);  // the new set has no channel 0: an empty item
}

// A hair channel has four items: number, ints, values and name. The second int and vector are
// added so that index 1 gives an answer of its own for the list items.
TEST(MapChannelsHair, AnswersByDepth) {
  DefHairMapChannelsParam p("map_channels", 0);
  addHairSets(p, {0.0});
  DefHairMapChannelsParam::HairMapChannel& ch = p.getSets()[0].channels[0];
  ch.ints.append(11);
  ch.values.append(Vector(1, 2, 3));
  // One set answers for every time.
  EXPECT_EQ(p.getCount(0.0), 1);
  EXPECT_EQ(p.getCount(50.0), 1);
  EXPECT_EQ(p.getType(3, 0.0), kParamList);
  EXPECT_EQ(p.getString(0, 0.0), nullptr);
  EXPECT_EQ(p.getInt(0, 0.0), 0);

  EXPECT_EQ(p.pushListIndex(0), 1);
  EXPECT_EQ(p.getCount(0.0), 4);
  EXPECT_EQ(p.getInt(0, 0.0), 1);
  EXPECT_STREQ(p.getString(0, 0.0), "UVWChannel_1");
  struct {
    int index;
    TeskParameterType depth1, depth2;
  } types[] = {{-1, kParamList, kParamNone},    {0, kParamInt, kParamInt},       {1, kParamInt, kParamInt},
               {2, kParamVector, kParamVector}, {3, kParamString, kParamString}, {4, kParamNone, kParamNone}};
  for (auto& t : types) EXPECT_EQ(p.getType(t.index, 0.0), t.depth1) << t.index;

  // Only the chosen item answers with its elements. The number item gives 1 for index 0 and index
  // 1 alike, the ints give 10 and 11, and the other two give 0. The number and the name are single
  // values, so their count is -1. The name can be read whichever item is chosen.
  struct {
    int item, count, int0, int1;
    Vector vector1;
  } items[] = {
      {0, -1, 1, 1, Vector()}, {1, 2, 10, 11, Vector()}, {2, 2, 0, 0, Vector(1, 2, 3)}, {3, -1, 0, 0, Vector()}};
  for (auto& c : items) {
    EXPECT_EQ(p.pushListIndex(c.item), 2);
    EXPECT_EQ(p.getCount(0.0), c.count) << c.item;
    EXPECT_EQ(p.getInt(0, 0.0), c.int0) << c.item;
    EXPECT_EQ(p.getInt(1, 0.0), c.int1) << c.item;
    EXPECT_EQ(p.getVector(1, 0.0), c.vector1) << c.item;
    EXPECT_STREQ(p.getString(0, 0.0), "UVWChannel_1");
    // At depth 2 only index -1 changes its answer, from a list to no type. A mesh parameter would
    // give the type of the chosen item there.
    for (auto& t : types) EXPECT_EQ(p.getType(t.index, 0.0), t.depth2) << t.index;
    p.popListIndex();
  }
  p.pushListIndex(1);
  EXPECT_EQ(p.getInt(2, 0.0), 0);  // outside the ints
  PtrArray<int> ints = p.getIntList(0.0);
  EXPECT_EQ(ints.data(), ch.ints.data());
  EXPECT_EQ(ints.counter(), nullptr);
  EXPECT_TRUE(p.getVectorList(0.0).isNull());
  p.popListIndex();
  p.pushListIndex(2);
  PtrArray<Vector> values = p.getVectorList(0.0);
  EXPECT_EQ(values.data(), ch.values.data());
  EXPECT_EQ(values.count(), 2);
  EXPECT_EQ(p.getVector(-1, 0.0), Vector());
  EXPECT_EQ(p.getVector(2, 0.0), Vector());
  EXPECT_TRUE(p.getIntList(0.0).isNull());
}

TEST(MapChannelsHair, WritesOnTheSetForTheTime) {
  DefHairMapChannelsParam p("h", 0);
  TeskSettableParamInterface* s = settableOf(&p);
  ASSERT_NE(s, nullptr);
  s->setCount(3, 0.0);  // no set: nothing, and none is made
  EXPECT_EQ(p.getSets().count(), 0);
  addHairSets(p, {0.0, 4.0});
  s->setCount(150, 3.9);  // the channels of the set at 4, grown exactly
  EXPECT_EQ(p.getSets()[1].channels.capacity(), 150);
  // Shrinking from 150 to 3 keeps the channels in front. Channel 0 still has its int 20, and
  // channels 1 and 2 are blank ones made by the growth, which is why the test goes on to fill
  // channel 2.
  s->setCount(3, 3.9);
  EXPECT_EQ(p.getSets()[1].channels.count(), 3);
  EXPECT_EQ(p.getSets()[1].channels[0].ints[0], 20);  // kept
  EXPECT_EQ(p.getSets()[0].channels.count(), 1);
  p.pushListIndex(2);
  s->setInt(42, 0, 4.0);
  s->setString("UVWChannel_7", 0, 4.0);
  EXPECT_EQ(p.getSets()[1].channels[2].index, 42);
  EXPECT_STREQ(p.getString(0, 4.0), "UVWChannel_7");
  p.pushListIndex(1);
  // As with the mesh, reserve empties the chosen item and setCount then creates the elements that
  // setInt can write.
  s->reserve(4, 4.0);
  EXPECT_EQ(p.getCount(4.0), 0);
  s->setCount(4, 4.0);
  for (int i = 0; i < 4; i++) s->setInt(i + 100, i, 4.0);
  s->setInt(1, 4, 4.0);                   // outside: ignored
  s->setVector(Vector(1, 1, 1), 0, 4.0);  // not the value item
  EXPECT_EQ(p.getInt(3, 4.0), 103);
  EXPECT_EQ(p.getCount(4.0), 4);
  s->setString(nullptr, 0, 4.0);  // depth 2: still the channel's name
  EXPECT_EQ(p.getString(0, 4.0), nullptr);
  p.popListIndex();
  p.pushListIndex(2);
  s->setCount(2, 4.0);
  s->setVector(Vector(3, 2, 1), 1, 4.0);
  s->setVector(Vector(3, 2, 1), 2, 4.0);
  EXPECT_EQ(p.getVector(1, 4.0), Vector(3, 2, 1));
  EXPECT_EQ(p.getCount(4.0), 2);
  p.popListIndex();
  s->setCount(8, 4.0);  // depth 1: nothing
  EXPECT_EQ(p.getSets()[1].channels[2].ints.count(), 4);
  EXPECT_EQ(p.getSets()[1].channels[2].values.count(), 2);
  // Leaving depth 2 reset the item, so setInt at depth 1 sets the number again.
  s->setInt(5, 0, 4.0);
  EXPECT_EQ(p.getInt(0, 4.0), 5);
  // The set at 0 was never touched.
  EXPECT_EQ(p.getSets()[0].channels[0].ints.count(), 1);
  EXPECT_EQ(p.getSets()[0].channels[0].index, 1);
}

// The sets, channels and number lists are copied into new storage, with the outer table sized to
// the 2 sets it holds. The names are shared by buffer until one side is changed, so setting the
// clone's name must give it another buffer and leave the source's text as it was.
TEST(MapChannelsHair, CloneCopiesListsAndSharesNames) {
  DefHairMapChannelsParam p("map_channels", 0);
  addHairSets(p, {0.0, 1.0});
  p.pushListIndex(0);
  std::unique_ptr<DefHairMapChannelsParam> c = cloneParam(p);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->getName(), p.getName());
  ASSERT_EQ(c->getSets().count(), 2);
  EXPECT_EQ(c->getSets().capacity(), 2);
  EXPECT_EQ(c->getCount(1.0), 4);  // the cursor is copied
  const CharString& a = p.getSets()[1].channels[0].name;
  const CharString& b = c->getSets()[1].channels[0].name;
  EXPECT_EQ(a.buffer(), b.buffer());
  EXPECT_EQ(c->getSets()[1].channels[0].ints[0], 20);
  EXPECT_NE(c->getSets()[1].channels[0].ints.data(), p.getSets()[1].channels[0].ints.data());
  settableOf(c.get())->setString("other", 0, 1.0);
  EXPECT_STREQ(p.getString(0, 1.0), "UVWChannel_1");
  EXPECT_STREQ(c->getString(0, 1.0), "other");
}
