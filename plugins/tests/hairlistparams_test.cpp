// Hair list tests: the three lists of one storage read the hair once per host time, copy
// its arrays, report its validity, and the last list deletes the storage.
#include <gtest/gtest.h>

#include "plugins/hairlistparams.h"
#include "plugins/tests/keyframe_harness.h"

using keyframetest::KeyframeHarness;
using keyframetest::ticksOf;
using TUtils::PtrArray;
using TUtils::Vector;

namespace {

// A storage whose hair at time t (in frames) is `strands` strands of 3 vertices, moved by t
// in z, widths 0.1·t; it counts its updates and what the validity was when each began.
class FakeHairStorage : public HairDataCommonStorage {
 public:
  FakeHairStorage(int strands, bool* deleted) : HairDataCommonStorage(nullptr), strands(strands), deleted(deleted) {}
  ~FakeHairStorage() override {
    if (deleted) *deleted = true;
  }
  void update(TimeValue t) override {
    ++updates;
    validityAtUpdate = validity;
    clear();
    if (strands == 0) return;
    const float f = float(t) / float(GetTicksPerFrame());
    data.strands.vertexCounts.init(strands);
    data.vertices.positions.init(3 * strands);
    data.strands.widths.init(3 * strands);
    for (int s = 0; s < strands; s++) {
      data.strands.vertexCounts.data()[s] = 3;
      for (int i = 0; i < 3; i++) {
        data.vertices.positions.data()[3 * s + i] = Vector(float(s), float(i), f);
        data.strands.widths.data()[3 * s + i] = 0.1f * f;
      }
    }
    data.vertices.owner = &data;
  }
  int strands;
  bool* deleted;
  int updates = 0;
  Interval validityAtUpdate;
};

struct HairLists {
  AnimatedNumVertsListParam* counts;
  AnimatedHairVertexListParam* vertices;
  AnimatedWidthsListParam* widths;
  FakeHairStorage* storage;

  HairLists(int strands, bool* deleted = nullptr) {
    HairStoragePtr ptr(new FakeHairStorage(strands, deleted));
    storage = static_cast<FakeHairStorage*>(ptr.get());
    counts = new AnimatedNumVertsListParam("num_hair_vertices", ptr);
    vertices = new AnimatedHairVertexListParam("hair_vertices", ptr);
    widths = new AnimatedWidthsListParam("widths", ptr);
    for (PluginBase* p : all()) keyframetest::animatedOf(p)->setAnimated(true);
  }
  ~HairLists() {
    for (PluginBase* p : all()) delete p;
  }
  std::vector<PluginBase*> all() const { return {counts, vertices, widths}; }
};

}  // namespace

TEST(HairListTest, ThreeListsReadTheHairOncePerHostTime) {
  KeyframeHarness h;
  HairLists lists(4);
  for (PluginBase* p : lists.all()) h.add(p);
  h.sample(0.0);
  EXPECT_EQ(lists.storage->updates, 1);
  EXPECT_EQ(lists.storage->validityAtUpdate, Interval(0, 0));
  EXPECT_EQ(lists.storage->cachedTime, 0);

  // A second read at the same host time copies the cached data.
  ListKeyFrame<int> again;
  Interval validity = FOREVER;
  lists.counts->readHost(again, validity);
  EXPECT_EQ(lists.storage->updates, 1);
  EXPECT_EQ(again.values.count(), 4);
  EXPECT_EQ(validity, Interval(0, 0));

  // The validity is one instant, so every new key-frame time reads the hair again.
  h.frame(1.0, 2.0, 3);
  EXPECT_EQ(lists.storage->updates, 4);
  EXPECT_EQ(lists.storage->validityAtUpdate, Interval(ticksOf(2.0), ticksOf(2.0)));
  EXPECT_EQ(lists.vertices->getKeyFrames().count(), 3);
  EXPECT_EQ(lists.counts->getKeyFrames().count(), 2);  // counts never change: the run collapses

  PtrArray<Vector> v = lists.vertices->getVectorList(1.5);
  ASSERT_EQ(v.count(), 12);
  EXPECT_FLOAT_EQ(v[4].z, 1.5f);
  PtrArray<float> w = lists.widths->getFloatList(1.25);
  ASSERT_EQ(w.count(), 12);
  EXPECT_FLOAT_EQ(w[0], 0.125f);
  EXPECT_EQ(lists.counts->getType(0, 0.0), TUtils::kParamInt);
  EXPECT_EQ(lists.vertices->getType(0, 0.0), TUtils::kParamVector);
  EXPECT_EQ(lists.widths->getType(0, 0.0), TUtils::kParamFloat);
}

TEST(HairListTest, ListsAreCopiesOfTheStorageArrays) {
  KeyframeHarness h;
  HairLists lists(2);
  PtrArray<int> counts = lists.counts->getIntList(0.0);
  ASSERT_EQ(counts.count(), 2);
  EXPECT_EQ(counts[1], 3);
  EXPECT_NE(counts.data(), lists.storage->strandVertexCounts().data());
  // The storage's next update frees its arrays; the lists keep their own.
  MaxTime::SetCurrent(ticksOf(5.0));
  lists.storage->refresh(ticksOf(5.0));
  EXPECT_EQ(lists.counts->getIntList(0.0)[0], 3);
}

TEST(HairListTest, StorageWithoutStrandsGivesThreeEmptyLists) {
  KeyframeHarness h;
  HairLists lists(0);
  for (PluginBase* p : lists.all()) h.add(p);
  h.sample(0.0);
  EXPECT_EQ(lists.storage->updates, 1);
  EXPECT_EQ(lists.counts->getCount(0.0), 0);
  EXPECT_EQ(lists.vertices->getCount(0.0), 0);
  EXPECT_EQ(lists.widths->getCount(0.0), 0);
  EXPECT_EQ(lists.vertices->getVectorList(0.0).count(), 0);
}

TEST(HairListTest, LastListDeletesTheStorage) {
  bool deleted = false;
  {
    HairStoragePtr ptr(new FakeHairStorage(1, &deleted));
    auto* counts = new AnimatedNumVertsListParam("num_hair_vertices", ptr);
    auto* widths = new AnimatedWidthsListParam("widths", ptr);
    EXPECT_EQ(ptr.useCount(), 3);
    ptr.release();
    delete counts;
    EXPECT_FALSE(deleted);
    delete widths;
  }
  EXPECT_TRUE(deleted);
}

TEST(HairListTest, ClearReleasesEveryArray) {
  FakeHairStorage storage(3, nullptr);
  storage.refresh(0);
  storage.data.strandGroups.init(3);
  storage.data.mapChannels.init(2);
  storage.data.mapChannels.data()[1].init(9);
  storage.data.secondStrands.widths.init(4);
  storage.clear();
  EXPECT_TRUE(storage.strandVertexCounts().isNull());
  EXPECT_TRUE(storage.vertices().isNull());
  EXPECT_TRUE(storage.widths().isNull());
  EXPECT_TRUE(storage.data.strandGroups.isNull());
  EXPECT_TRUE(storage.data.mapChannels.isNull());
  EXPECT_TRUE(storage.data.secondStrands.widths.isNull());
  // The settings keep their defaults.
  EXPECT_EQ(storage.data.tesselationMultiplier, 4.0f);
  EXPECT_EQ(storage.data.useGlobalHairTree, 1);
  EXPECT_EQ(storage.data.vertices.reserved2, -1);
}
