// Fragments of the region data: the two pools, the default-state cache, the built-in values
// and the channels' fragment data, merging and scaling, colour mapping, fragment lists, the
// choice of a pixel's main and total fragments, and the comparison of two pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "output/regiondata.h"
#include "output/tests/output_testutil.h"

namespace TUtils {
namespace {

using testing::TestChannel;
using testing::TestRegion;

// A float channel with fragment data: stores, merges and scales its value, and records what
// storePixel hands it.
class ValueChannel : public RegionChannelCallback {
 public:
  // The name is kept as a bare pointer, not copied, so it must outlive the channel; the string
  // literals passed here do.
  ValueChannel(int alias, const char* name, int flags = 0) : alias_(alias), name_(name), flags_(flags) {}
  void initPixels(void* elements, int count) override {
    std::memset(elements, 0, static_cast<size_t>(count) * sizeof(float));
  }
  // The default encodes the state it was made for: state 0 gives 100, state 2 gives 102. A test
  // can then read from the slot alone which state's default was last put there.
  void initFragmentData(void* data, int state) override {
    initCalls.push_back(state);
    *static_cast<float*>(data) = 100.0f + static_cast<float>(state);
  }
  void setFragmentData(void* data, const void* value) override { std::memcpy(data, value, sizeof(float)); }
  // Only the first of the three weights is used, so merging 4 into a default of 100 with w[0] =
  // 0.5 gives 102. The flag and mode are recorded before the sum so that a test can check what the
  // fragment passed on.
  void mergeFragmentData(void* data, const void* other, const float* w, int firstFlag, int mode) override {
    mergeCalls.push_back({firstFlag, mode});
    *static_cast<float*>(data) += w[0] * *static_cast<const float*>(other);
  }
  void scaleFragmentData(void* data, const float* w, int) override { *static_cast<float*>(data) *= w[0]; }
  // Taking green alone makes the result recognisable: the colour (0.1, 0.2, 0.3) must leave 0.2 in
  // the slot.
  void setFragmentColor(void* data, const Color* c) override { *static_cast<float*>(data) = c->g; }
  // Writes a marker that none of the defaults can equal, whatever mapper is passed, so it also
  // shows that a null mapper still reaches the channels.
  void colorMapFragmentData(void* data, TkFragment*, ColorMapper*, int, double, void*) override {
    *static_cast<float*>(data) = -1.0f;
  }
  // The components are spread so that the largest one depends on the sign of v: 0.25 gives (0.25,
  // 0.5, -0.25) with a maximum of 0.5, while -1 gives (-1, -2, 1) with a maximum of 1.
  void getAlphaContribution(Color* out, const void* data) override {
    const float v = *static_cast<const float*>(data);
    *out = Color(v, 2 * v, -v);
  }
  void storeValue(int x, int y, void* element, TkFragment* main, TkFragment* total, float weight,
                  int channelIndex) override {
    // Recorded before the null check below, so that calls without a destination element are
    // counted as well.
    stores.push_back({x, y, element, main, total, weight, channelIndex});
    if (element && total) *static_cast<float*>(element) = total->depth;
  }
  int getType() override { return kChannelFloat; }
  int getAlias() override { return alias_; }
  const char* getName() override { return name_; }
  int getFlags() override { return flags_; }

  // The arguments of one storeValue call, in parameter order, because push_back fills it by
  // position. The fragment pointers stay meaningful only while those fragments have not been given
  // back or rewound.
  struct Store {
    int x, y;
    void* element;
    TkFragment* main;
    TkFragment* total;
    float weight;
    int channel;
  };
  struct Merge {
    int firstFlag, mode;
  };
  std::vector<int> initCalls;
  std::vector<Merge> mergeCalls;
  std::vector<Store> stores;

 private:
  int alias_;
  const char* name_;
  int flags_;
};

// A 4 x 3 region with the session's colour and alpha channels (no fragment data) and two
// float channels with fragment data (aliases 40 and 200).
struct FragmentFixture {
  // Channels are added in the order colour, alpha, near, far, and initBuffers comes last because
  // the slot layout depends on the full channel set. The two float channels share the slot, near
  // at offset 0 and far at offset 4.
  FragmentFixture()
      : colorCb(kChannelColor, kAliasColor, "RGB color", 0x01),
        alphaCb(kChannelColor, kAliasAlpha, "Alpha", 0x05),
        near(40, "near"),
        far(200, "far") {
    // The corner is away from the origin so that image and region coordinates cannot be confused:
    // image pixel (12, 21) is region pixel (2, 1).
    region.setRect(10, 20, 14, 23);
    color = region.addChannel(&colorCb);
    alpha = region.addChannel(&alphaCb);
    nearIndex = region.addChannel(&near);
    farIndex = region.addChannel(&far);
    EXPECT_TRUE(region.initBuffers());
  }
  // Reads the slot directly instead of through getChannelData, because that call marks the slot as
  // possibly changed and would disturb the state checks. The fragment must have a data slot, that
  // is, be made after initBuffers.
  float nearValue(TkFragment* f) {
    return *reinterpret_cast<float*>(f->data + region.getChannel(nearIndex)->dataOffset);
  }

  TestChannel colorCb, alphaCb;
  ValueChannel near, far;
  // Declared after the four channels, so it is destroyed before them and its callbacks are still
  // alive at that point.
  TestRegion region;
  int color, alpha, nearIndex, farIndex;
};

// ---- Pools ----

TEST(FragmentPools, SlotsBeforeAndAfterInitBuffers) {
  TestChannel flagged(kChannelColor, kAliasColor, "RGB color", 0x01);
  TestRegion r;
  r.addChannel(&flagged);
  r.setRect(0, 0, 2, 2);
  TkFragment* before = r.newFragment();
  EXPECT_EQ(before->data, nullptr);  // no slots before the layout is known
  EXPECT_EQ(before->owner, &r);
  ASSERT_TRUE(r.initBuffers());
  TkFragment* after = r.newFragment();
  ASSERT_NE(after->data, nullptr);
  EXPECT_EQ(r.fragmentDataPool_.slotSize(), 8);  // channels without data still get the link's room
  std::memset(after->data, 0xab, 8);             // all 8 bytes are the fragment's (ASan)
  EXPECT_EQ(after->id, 0);
  // The flags hold state * 2 + 2, so 2 stands for state 0 with its defaults already in the slot.
  EXPECT_EQ(after->flags, 2);  // state 0, defaults in place
}

TEST(FragmentPools, ReuseAndRewind) {
  FragmentFixture fx;
  TkRegionData& r = fx.region;
  TkFragment* first = r.newFragment();
  unsigned char* firstSlot = first->data;
  TkFragment* second = r.newFragment();
  unsigned char* secondSlot = second->data;
  // A third fragment is taken so that second is not the latest one handed out; getting it back
  // below must then come from the free list, not from stepping the pool back by one.
  r.newFragment();
  // A fragment given back is the next one handed out, with its data slot.
  r.deleteFragment(second);
  TkFragment* again = r.newFragment();
  EXPECT_EQ(again, second);
  EXPECT_EQ(again->data, secondSlot);
  // After a rewind both pools start again at their first block.
  r.resetFragments();
  // Nothing was deleted one by one here: the rewind alone drops the three fragments still out, and
  // pointers to them must be treated as dead until they are handed out again.
  EXPECT_EQ(fx.region.fragmentPool_.liveCount(), 0);
  TkFragment* rewound = r.newFragment();
  EXPECT_EQ(rewound, first);
  EXPECT_EQ(rewound->data, firstSlot);
  // Following first in block order shows that the rewind also forgot the free list and went back
  // to sequential hand-out.
  EXPECT_EQ(r.newFragment(), second);
  EXPECT_EQ(fx.region.fragmentPool_.liveCount(), 2);
}

TEST(FragmentPools, BlocksOf1000AndLiveCount) {
  FragmentFixture fx;
  TestRegion& r = fx.region;
  std::vector<TkFragment*> all;
  // With 1000 per block, 2500 fragments fill two blocks and half of a third, in both pools.
  for (int i = 0; i < 2500; i++) all.push_back(r.newFragment());
  EXPECT_EQ(r.fragmentPool_.blockCount(), 3);
  EXPECT_EQ(r.fragmentDataPool_.blockCount(), 3);
  EXPECT_EQ(r.fragmentPool_.liveCount(), 2500);
  std::set<TkFragment*> distinct(all.begin(), all.end());
  std::set<unsigned char*> slots;
  for (TkFragment* f : all) slots.insert(f->data);
  EXPECT_EQ(distinct.size(), all.size());
  EXPECT_EQ(slots.size(), all.size());
  // Different addresses alone do not prove that the slots are large enough, so each one is written
  // over its full size.
  for (TkFragment* f : all) std::memset(f->data, 0x5a, static_cast<size_t>(r.fragmentSlotSize()));

  // Deleted front to back, so all.back() ends up at the head of the free list and is the first to
  // be reused.
  for (TkFragment* f : all) r.deleteFragment(f);
  EXPECT_EQ(r.fragmentPool_.liveCount(), 0);
  // Given back last, taken first; no new blocks.
  EXPECT_EQ(r.newFragment(), all.back());
  EXPECT_EQ(r.fragmentPool_.blockCount(), 3);
  // A rewind keeps the blocks; the next 2500 come from them again.
  r.resetFragments();
  // At this point one fragment is live and 2499 are on the free list. The rewind discards both
  // facts, and the same three blocks serve all 2500 again.
  for (int i = 0; i < 2500; i++) r.newFragment();
  EXPECT_EQ(r.fragmentPool_.blockCount(), 3);
  EXPECT_EQ(r.fragmentDataPool_.blockCount(), 3);
}

TEST(FragmentPools, ForeignAndRepeatedDeletesAreIgnored) {
  FragmentFixture a, b;
  TkFragment* f = a.region.newFragment();
  TkFragment* g = a.region.newFragment();
  // The return value is 0 for a refused delete and for a successful one alike, so the live counts
  // are what tell them apart.
  EXPECT_EQ(b.region.deleteFragment(f), 0);  // not b's
  // Had b accepted the foreign fragment, its count would no longer be 0 and its free list would
  // hold memory belonging to a's pool.
  EXPECT_EQ(b.region.fragmentPool_.liveCount(), 0);
  EXPECT_EQ(a.region.deleteFragment(f), 0);
  EXPECT_EQ(a.region.deleteFragment(f), 0);  // already back
  EXPECT_EQ(a.region.deleteFragment(nullptr), 0);
  // Two were made and one was really given back, which leaves g. The repeated delete and the null
  // one must not lower the count further.
  EXPECT_EQ(a.region.fragmentPool_.liveCount(), 1);
  // The free list holds f once: two new fragments are f and a fresh one, never f twice.
  TkFragment* n1 = a.region.newFragment();
  TkFragment* n2 = a.region.newFragment();
  EXPECT_EQ(n1, f);
  EXPECT_NE(n2, f);
  EXPECT_NE(n2, g);
}

TEST(FragmentPools, InitBuffersStartsThePoolsAgain) {
  FragmentFixture fx;
  TkFragment* first = fx.region.newFragment();
  fx.region.newFragment();
  // A new slot layout frees the data blocks; fragments of the old layout are forgotten.
  ValueChannel extra(41, "extra");
  // near and far fill 8 bytes, so a third float no longer fits and the slot has to grow. That
  // makes the old slots unusable, which is why initBuffers must also restart the fragment pool.
  fx.region.addChannel(&extra);
  ASSERT_TRUE(fx.region.initBuffers());
  EXPECT_EQ(fx.region.fragmentPool_.liveCount(), 0);
  TkFragment* again = fx.region.newFragment();
  // Only the data blocks are replaced; the fragment blocks are kept, so the first fragment comes
  // back at its old address with a new slot.
  EXPECT_EQ(again, first);
  std::memset(again->data, 0, static_cast<size_t>(fx.region.fragmentSlotSize()));  // the new size (ASan)
}

// ---- States and values ----

TEST(FragmentState, DefaultsAreCopiedOnlyWhenTheSlotMayHaveChanged) {
  FragmentFixture fx;
  TkFragment* f = fx.region.newFragment();
  EXPECT_EQ(fx.nearValue(f), 100.0f);  // state 0's default
  // Moving from state 0 to state 1 replaces the default, 100 by 101, although nothing was written
  // to the slot in between.
  f->reset(1);
  EXPECT_EQ(fx.nearValue(f), 101.0f);
  // Written behind the flags' back: a second reset (1) believes the slot and copies nothing.
  *reinterpret_cast<float*>(f->data + fx.region.getChannel(fx.nearIndex)->dataOffset) = 7.0f;
  f->reset(1);
  EXPECT_EQ(fx.nearValue(f), 7.0f);

  // Each way of changing the slot makes the next reset copy again.
  struct Change {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing;
    // whatever they need comes in through the fixture and the fragment.
    void (*apply)(FragmentFixture&, TkFragment*);
  };
  // The getChannelData and getValueAddress rows write nothing themselves. Handing out a writable
  // address has to count as a change, since the fragment cannot see what the caller later does
  // through it.
  const Change changes[] = {
      {"setChannelValue",
       [](FragmentFixture& x, TkFragment* g) {
         const float v = 3.0f;
         g->setChannelValue(x.nearIndex, &v);
       }},
      {"getChannelData", [](FragmentFixture& x, TkFragment* g) { g->getChannelData(x.nearIndex); }},
      {"setValue",
       [](FragmentFixture&, TkFragment* g) {
         const float v = 3.0f;
         g->setValue(40, &v);
       }},
      {"getValueAddress", [](FragmentFixture&, TkFragment* g) { g->getValueAddress(40); }},
      {"merge",
       [](FragmentFixture& x, TkFragment* g) {
         const float w[3] = {1, 1, 1};
         g->merge(x.region.newFragment(), w, 0);
       }},
      {"scale",
       [](FragmentFixture&, TkFragment* g) {
         const float w[3] = {2, 2, 2};
         g->scale(w, 0);
       }},
      {"setColor",
       [](FragmentFixture&, TkFragment* g) {
         const Color c(1, 2, 3);
         g->setColor(&c);
       }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    // Each round first puts state 2 in place, then plants 7 unnoticed, then applies the change. If
    // the change failed to mark the slot, the final reset would trust it and 102 would not return.
    f->reset(2);
    EXPECT_FALSE(f->isNotInState(2));
    *reinterpret_cast<float*>(f->data + fx.region.getChannel(fx.nearIndex)->dataOffset) = 7.0f;
    c.apply(fx, f);
    EXPECT_TRUE(f->isNotInState(2));
    f->reset(2);
    EXPECT_EQ(fx.nearValue(f), 102.0f);
  }
}

TEST(FragmentState, OtherStatesAskTheChannelsEveryTime) {
  FragmentFixture fx;
  TkFragment* f = fx.region.newFragment();
  // Drops whatever was recorded while the fixture and the fragment were set up, so that only the
  // two resets below are counted.
  fx.near.initCalls.clear();
  fx.far.initCalls.clear();
  f->reset(5);
  f->reset(5);
  // The second reset asks again although the state is the same. Unlike states 0 to 2, state 5 has
  // no cached default the fragment could rely on.
  EXPECT_EQ(fx.near.initCalls, (std::vector<int>{5, 5}));
  EXPECT_EQ(fx.far.initCalls, (std::vector<int>{5, 5}));
  EXPECT_EQ(fx.nearValue(f), 105.0f);
}

TEST(FragmentState, BuiltInValuesOfAReset) {
  FragmentFixture fx;
  TkFragment* f = fx.region.newFragment();
  struct Case {
    int state;
    Color transparency;
    float depth, weight;
  };
  // State 0 is the empty sum, with no transparency, depth or weight. States 1 and 2 start fully
  // transparent with weight 1 and a depth far below ordinary values.
  const Case cases[] = {{0, Color(), 0.0f, 0.0f}, {1, Color(1.0f), -1e18f, 1.0f}, {2, Color(1.0f), -1e18f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    // Fills the fields with 9 first, so that one the reset forgets shows up instead of passing on
    // a leftover zero.
    f->color = f->alpha = f->secondColor = f->thirdColor = Color(9.0f);
    f->normal = Vector(9.0f);
    f->renderID = 9;
    f->flags |= kFragmentMerged;
    f->reset(c.state);
    // The states give 2, 4 and 6. An exact match also fails if the merge mark set above survives
    // the reset, and then the next merge would not be taken for a first one.
    EXPECT_EQ(f->flags, c.state * 2 + 2);
    EXPECT_EQ(f->color, Color());
    EXPECT_EQ(f->secondColor, Color());
    EXPECT_EQ(f->thirdColor, Color());
    EXPECT_EQ(f->normal, Vector());
    EXPECT_EQ(f->renderID, -1);
    EXPECT_EQ(f->transparency, c.transparency);
    EXPECT_EQ(f->alphaTransparency, c.transparency);
    EXPECT_EQ(f->depth, c.depth);
    EXPECT_EQ(f->weight, c.weight);
  }
}

TEST(FragmentValues, ByNumber) {
  FragmentFixture fx;
  TkFragment* f = fx.region.newFragment();
  const Color c(0.25f, 0.5f, 0.75f);
  const float depth = 4.5f;
  const int id = 77;
  // Values travel by untyped pointer, so the number alone decides the type read: a Color, a float
  // and an int in these three calls.
  f->setValue(kValueColor, &c);
  f->setValue(kValueDepth, &depth);
  f->setValue(kValueRenderID, &id);
  f->setValue(kValueNone, &c);  // nothing to set
  EXPECT_EQ(f->color, c);
  EXPECT_EQ(f->depth, depth);
  EXPECT_EQ(f->renderID, id);
  EXPECT_EQ(f->getValueAddress(kValueNormal), &f->normal);
  EXPECT_EQ(f->getValueAddress(kValueNone), nullptr);

  // Numbers without a built-in value leave out alone.
  for (int number : {int(kValueNone), 12, 0, -5, 300}) {
    SCOPED_TRACE(number);
    // Three floats leave room for a colour, and -7 is a value the fragment does not hold, so a
    // write to the first component is noticed.
    float out[3] = {-7, -7, -7};
    f->getValue(number, out);
    EXPECT_EQ(out[0], -7.0f);
  }
  Color got;
  f->getValue(kValueColor, &got);
  EXPECT_EQ(got, c);

  // Channels by alias: 40 through its own list, 200 through list 0, 126 (no fragment data) not at all.
  const float v = 12.5f;
  f->setValue(40, &v);
  EXPECT_EQ(fx.nearValue(f), 12.5f);
  const float w = 3.25f;
  f->setValue(200, &w);
  EXPECT_EQ(*static_cast<float*>(f->getValueAddress(200)), 3.25f);
  EXPECT_EQ(f->getValueAddress(40), f->data + fx.region.getChannel(fx.nearIndex)->dataOffset);
  // Puts the flags back to an unchanged state 0. The writes to aliases 40 and 200 had marked the
  // slot, and the check after the next setValue would otherwise prove nothing.
  f->reset(0);
  const Color white(1.0f);
  f->setValue(kAliasColor, &white);
  EXPECT_FALSE(f->isNotInState(0));  // nothing was listed under 126
  EXPECT_EQ(f->getValueAddress(kAliasColor), nullptr);
  EXPECT_EQ(f->getValueAddress(201), nullptr);
}

TEST(FragmentValues, ByChannelIndex) {
  FragmentFixture fx;
  TkFragment* f = fx.region.newFragment();
  const float v = 6.0f;
  f->setChannelValue(fx.nearIndex, &v);
  float out = 0;
  f->getChannelValue(fx.nearIndex, &out);
  EXPECT_EQ(out, 6.0f);
  // far lies right behind near's single 4-byte float, hence offset 4.
  EXPECT_EQ(f->getChannelData(fx.farIndex), f->data + 4);
  // Out of range or without fragment data: nothing.
  out = -1;
  f->getChannelValue(99, &out);
  // The colour channel exists but takes no fragment data, so it must be treated like the invalid
  // index 99 and leave out untouched.
  f->getChannelValue(fx.color, &out);
  EXPECT_EQ(out, -1.0f);
  EXPECT_EQ(f->getChannelData(-1), nullptr);
  f->setChannelValue(99, &v);

  // Aliases 6 and 5 store into the render ID and the depth.
  TestChannel idChannel(kChannelInt, kValueRenderID, "id", 0x01);
  TestChannel zChannel(kChannelFloat, kValueDepth, "z", 0x01);
  // Adding channels without a new initBuffers is enough here: these two aliases lead to fields of
  // the fragment itself, so no room in the data slot is needed.
  const int idIndex = fx.region.addChannel(&idChannel);
  const int zIndex = fx.region.addChannel(&zChannel);
  const int id = 31;
  const float z = 2.5f;
  f->setChannelValue(idIndex, &id);
  f->setChannelValue(zIndex, &z);
  EXPECT_EQ(f->renderID, 31);
  EXPECT_EQ(f->depth, 2.5f);
}

TEST(FragmentValues, ChannelsAddedAfterTheLayoutAreNotReached) {
  FragmentFixture fx;
  TkFragment* f = fx.region.newFragment();
  ValueChannel late(41, "late");
  const int lateIndex = fx.region.addChannel(&late);  // its part lies past the slots made
  const float v = 1.0f;
  // The write must be dropped, because the slot was sized before this channel existed and its
  // offset points past the end.
  f->setChannelValue(lateIndex, &v);
  EXPECT_EQ(f->getChannelData(lateIndex), nullptr);
  // State 7 is not a cached one, so the channels known to the layout are asked directly. An empty
  // record therefore means the late channel was skipped, not that a cached default was used.
  f->reset(7);
  EXPECT_TRUE(late.initCalls.empty());
}

// ---- Merging and scaling ----

TEST(FragmentMerge, Arithmetic) {
  // Mode 0 adds weight times value: green is 1 + 0.25 * 4 = 2, and depth uses the mean weight 0.5,
  // so 2 + 0.5 * 10 = 7. Modes 1 and 2 put the other fragment behind this one: blue is 1 + 1 * 8 =
  // 9 through this fragment's transparency, and the transparencies multiply, 0.25 * 0.5 = 0.125.
  // The render ID moves over only on a first merge in modes 0 and 1; a first merge in mode 1 also
  // takes the depth and weight.
  FragmentFixture fx;
  struct Case {
    const char* what;
    int mode;
    float w[3];
    bool alreadyMerged;
    Color color, alpha, transparency;
    int renderID;
    float depth, weight;
  };
  // this: colour (1, 1, 1), alpha (0.5), transparency (0.5, 0.25, 1), id 1, depth 2, weight 1
  // other: colour (2, 4, 8), alpha (1), transparency (0.5), id 9, depth 10, weight 3
  using C = Color;
  // clang-format off
  const Case cases[] = {
      {"weighted sum", 0, {0.5f, 0.25f, 0.75f}, false, C(2, 2, 7), C(1, 0.75f, 1.25f), C(0.75f, 0.375f, 1.375f),
       9, 7.0f, 2.5f},
      {"weighted sum after a merge", 0, {1, 1, 1}, true, C(3, 5, 9), C(1.5f), C(1, 0.75f, 1.5f), 1, 12.0f, 4.0f},
      {"composite, first merge", 1, {1, 1, 1}, false, C(2, 2, 9), C(1, 0.75f, 1.5f), C(0.25f, 0.125f, 0.5f),
       9, 10.0f, 3.0f},
      {"composite, later merge", 1, {1, 1, 1}, true, C(2, 2, 9), C(1, 0.75f, 1.5f), C(0.25f, 0.125f, 0.5f),
       1, 2.0f, 1.0f},
      {"composite, mode 2", 2, {1, 1, 1}, false, C(2, 2, 9), C(1, 0.75f, 1.5f), C(0.25f, 0.125f, 0.5f), 1, 2.0f, 1.0f},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TkFragment* a = fx.region.newFragment();
    TkFragment* b = fx.region.newFragment();
    a->color = Color(1.0f);
    a->alpha = Color(0.5f);
    a->transparency = a->alphaTransparency = Color(0.5f, 0.25f, 1.0f);
    a->renderID = 1;
    a->depth = 2.0f;
    a->weight = 1.0f;
    // Set by hand, so the merge under test counts as a later one without an earlier merge having
    // altered the values.
    if (c.alreadyMerged) a->flags |= kFragmentMerged;
    b->color = Color(2, 4, 8);
    b->alpha = Color(1.0f);
    b->transparency = b->alphaTransparency = Color(0.5f);
    b->renderID = 9;
    b->depth = 10.0f;
    b->weight = 3.0f;
    const float near = 4.0f;
    b->setChannelValue(fx.nearIndex, &near);
    // Leaves only the coming merge in the record, because the channel is shared by all rows of the
    // table.
    fx.near.mergeCalls.clear();

    a->merge(b, c.w, c.mode);
    EXPECT_EQ(a->color, c.color);
    EXPECT_EQ(a->alpha, c.alpha);
    EXPECT_EQ(a->transparency, c.transparency);
    EXPECT_EQ(a->renderID, c.renderID);
    EXPECT_FLOAT_EQ(a->depth, c.depth);
    EXPECT_FLOAT_EQ(a->weight, c.weight);
    // Sums and the first composite in mode 1 mark the fragment merged; mode 2 leaves the mark.
    EXPECT_EQ((a->flags & kFragmentMerged) != 0, c.alreadyMerged || c.mode <= 1);
    // The channel merged its data, told whether this was the first merge.
    ASSERT_EQ(fx.near.mergeCalls.size(), 1u);
    // Despite its name, firstFlag is 0 on the first merge and 1 on later ones.
    EXPECT_EQ(fx.near.mergeCalls[0].firstFlag, c.alreadyMerged ? 1 : 0);
    EXPECT_EQ(fx.near.mergeCalls[0].mode, c.mode);
    // Starts from the default 100 of a new fragment: the first row gives 100 + 0.5 * 4 = 102, the
    // others 104.
    EXPECT_FLOAT_EQ(fx.nearValue(a), 100.0f + c.w[0] * 4.0f);
  }
}

TEST(FragmentMerge, ScaleAndSetColor) {
  FragmentFixture fx;
  TkFragment* f = fx.region.newFragment();
  f->color = Color(1, 2, 3);
  f->normal = Vector(0, 0, 3);
  f->depth = 6.0f;
  f->weight = 3.0f;
  const float w[3] = {2.0f, 1.0f, 0.0f};
  f->scale(w, 0);
  // Colours scale by component, so the zero weight removes blue alone.
  EXPECT_EQ(f->color, Color(2, 2, 0));
  EXPECT_EQ(f->normal, Vector(0, 0, 3));  // by the mean weight, 1
  EXPECT_EQ(f->depth, 6.0f);
  // The channel multiplied its default by the first weight: 100 * 2.
  EXPECT_EQ(fx.nearValue(f), 200.0f);

  const Color c(0.1f, 0.2f, 0.3f);
  f->setColor(&c);
  EXPECT_EQ(f->color, c);
  // Setting a colour does more than replace it: the weight of 3 becomes 1 and the third colour
  // turns white.
  EXPECT_EQ(f->weight, 1.0f);
  EXPECT_EQ(f->thirdColor, Color(1.0f));
  EXPECT_EQ(fx.nearValue(f), 0.2f);
}

// ---- Colour mapping ----

// Maps a colour to twice itself and records what it saw.
class DoublingMapper : public ColorMapper {
 public:
  // The value is what mapsSecondColor reports, and it decides whether the fragment hands over its
  // second colour too.
  explicit DoublingMapper(int second) : second_(second) {}
  void map(Color* out, const Color* in, double, void*, int) override {
    // The input is recorded before the output is written, so the record stays right even if both
    // pointers name the same colour.
    seen.push_back(*in);
    *out = *in * 2.0f;
  }
  int mapsSecondColor() override { return second_; }
  std::vector<Color> seen;

 private:
  int second_;
};

// The opacity is 1 - transparency held to 0..1, so a transparency of 2 gives 0. Red is divided by
// it, mapped and multiplied back: 0.2 / 0.5 = 0.4, doubled to 0.8, times 0.5 = 0.4. Blue has zero
// opacity and is mapped as it stands, 0.6 to 1.2, which avoids a division by zero. The summed form
// in the second row skips the opacity and leaves the second colour black.
TEST(FragmentColorMap, ModesAndTransparency) {
  FragmentFixture fx;
  struct Case {
    const char* what;
    int second, mode;
    Color color, secondColor;
    std::vector<Color> seen;
  };
  // colour (0.2, 0.4, 0.6), second colour (0.1), transparency (0.5, 0, 2): o = (0.5, 1, 0)
  const Case cases[] = {
      {"colour through the opacity", 0, 0, Color(0.4f, 0.8f, 1.2f), Color(0.1f), {Color(0.4f, 0.4f, 0.6f)}},
      {"colour and second colour summed", 1, 0, Color(0.6f, 1.0f, 1.4f), Color(), {Color(0.3f, 0.5f, 0.7f)}},
      {"mode 1 maps both apart",
       1,
       1,
       Color(0.4f, 0.8f, 1.2f),
       Color(0.2f),
       {Color(0.4f, 0.4f, 0.6f), Color(0.2f, 0.1f, 0.1f)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TkFragment* f = fx.region.newFragment();
    f->color = Color(0.2f, 0.4f, 0.6f);
    f->secondColor = Color(0.1f);
    f->transparency = Color(0.5f, 0.0f, 2.0f);
    DoublingMapper mapper(c.second);
    f->colorMap(&mapper, c.mode, 0.0, nullptr);
    // Must stop the test on a mismatch, since the loop below indexes seen by the expected count.
    ASSERT_EQ(mapper.seen.size(), c.seen.size());
    for (size_t i = 0; i < c.seen.size(); i++) {
      EXPECT_FLOAT_EQ(mapper.seen[i].r, c.seen[i].r);
      EXPECT_FLOAT_EQ(mapper.seen[i].g, c.seen[i].g);
      EXPECT_FLOAT_EQ(mapper.seen[i].b, c.seen[i].b);
    }
    EXPECT_FLOAT_EQ(f->color.r, c.color.r);
    EXPECT_FLOAT_EQ(f->color.g, c.color.g);
    EXPECT_FLOAT_EQ(f->color.b, c.color.b);
    EXPECT_FLOAT_EQ(f->secondColor.r, c.secondColor.r);
    EXPECT_EQ(fx.nearValue(f), -1.0f);  // the channels mapped their data first
  }
  // Without a mapper only the channels are asked.
  TkFragment* f = fx.region.newFragment();
  f->color = Color(0.5f);
  f->colorMap(nullptr, 0, 0.0, nullptr);
  EXPECT_EQ(f->color, Color(0.5f));
  EXPECT_EQ(fx.nearValue(f), -1.0f);
}

// The colour part is colour plus second colour, 0.1 + 0.1 = 0.2 in red. Alpha is 0.6 from the
// fragment's own alpha plus the largest component of each channel's contribution, 0.5 and 1,
// together 2.1, so it is not limited to 1.
TEST(FragmentColorMap, ColorAlphaAddsTheChannelsContributions) {
  FragmentFixture fx;
  TkFragment* f = fx.region.newFragment();
  f->color = Color(0.1f, 0.2f, 0.3f);
  f->secondColor = Color(0.1f);
  f->alpha = Color(0.3f, 0.6f, 0.9f);
  const float v = 0.25f, w = -1.0f;
  f->setChannelValue(fx.nearIndex, &v);  // contributes max (0.25, 0.5, -0.25)
  f->setChannelValue(fx.farIndex, &w);   // contributes max (-1, -2, 1)
  AColor out;
  f->getColorAlpha(&out);
  EXPECT_FLOAT_EQ(out.r, 0.2f);
  EXPECT_FLOAT_EQ(out.b, 0.4f);
  EXPECT_FLOAT_EQ(out.a, 0.6f + 0.5f + 1.0f);
}

// ---- Fragment lists ----

TEST(FragmentLists, FindAddAccumulateRelease) {
  FragmentFixture fx;
  FragmentList list(&fx.region);
  int found = -1;
  // The first request for an ID creates the fragment and reports 0; a repeat returns the same
  // fragment and reports 1.
  TkFragment* a = list.findOrAdd(5, &found);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(a->id, 5);
  EXPECT_EQ(list.findOrAdd(5, &found), a);
  EXPECT_EQ(found, 1);
  TkFragment* b = list.findOrAdd(kFragmentTotal);
  // Unlike findOrAdd, pushNew puts its fragment at the front, so the order is now 1, 5, total.
  TkFragment* front = list.pushNew(1);
  EXPECT_EQ(list.getFirst(), front);
  EXPECT_EQ(front->next, a);
  EXPECT_EQ(a->next, b);  // appended at the end

  a->color = Color(1.0f);
  b->color = Color(2.0f);
  FragmentList sum(&fx.region);
  // The target starts empty, so the first call also creates a fragment for each ID. Two halves
  // then restore the source values: 0.5 * 1 + 0.5 * 1 = 1 for ID 5.
  sum.accumulate(&list, 0.5f);
  sum.accumulate(&list, 0.5f);
  EXPECT_EQ(sum.findOrAdd(5)->color, Color(1.0f));
  EXPECT_EQ(sum.findOrAdd(kFragmentTotal)->color, Color(2.0f));
  sum.scaleAll(2.0f);
  EXPECT_EQ(sum.findOrAdd(5)->color, Color(2.0f));
  const Color c(0.5f);
  sum.setColorAll(&c);
  EXPECT_EQ(sum.findOrAdd(1)->color, c);
  // This mapper takes the second colour as well, so mode 0 maps the sum 0.5 + 0 directly and gives
  // 1, without opacity playing a part.
  DoublingMapper m(1);
  sum.colorMapAll(&m, 0, 0.0, nullptr);
  EXPECT_EQ(sum.findOrAdd(1)->color, Color(1.0f));

  // Three fragments in each list. The findOrAdd calls inside the checks only found existing ones,
  // or the count would be higher.
  EXPECT_EQ(fx.region.fragmentPool_.liveCount(), 6);
  // releaseFragments gives the fragments back but keeps the manager, so the list can be filled
  // again; release also drops the manager.
  sum.releaseFragments();
  EXPECT_EQ(sum.getManager(), &fx.region);
  list.release();
  EXPECT_EQ(list.getManager(), nullptr);
  EXPECT_EQ(list.getFirst(), nullptr);
  EXPECT_EQ(fx.region.fragmentPool_.liveCount(), 0);

  // Without a manager there is no pool to take fragments from, so both ways of adding return null.
  FragmentList none;
  EXPECT_EQ(none.findOrAdd(1), nullptr);
  EXPECT_EQ(none.pushNew(1), nullptr);
}

// ---- storePixel ----

// A channel that resolves its pixel from the whole fragment list.
class ListChannel : public ValueChannel {
 public:
  // A separate object that offers the whole-list interface and passes its calls to the owning
  // channel, which keeps the record.
  class Face : public RegionChannelFragmentsInterface {
   public:
    explicit Face(ListChannel* owner) : owner_(owner) {}
    PluginBase* getPlugin() override { return owner_; }
    void storeFragments(int, int, void* element, const FragmentList* list, int count, RegionChannel* channels,
                        int channelCount, int pixelIndex) override {
      owner_->calls.push_back({element, list, count, channels, channelCount, pixelIndex});
      *static_cast<float*>(element) = static_cast<float>(count);
    }

   private:
    ListChannel* owner_;
  };
  ListChannel() : ValueChannel(50, "list", 0x01), face_(this) {}
  // Hands out a member instead of a new object, so the returned interface lives exactly as long as
  // the channel. Other IDs get null, which tells the caller that the interface is not offered.
  PluginInterface* newInterface(uint64_t id) override {
    return id == RegionChannelFragmentsInterface::kInterfaceID ? &face_ : nullptr;
  }
  struct Call {
    void* element;
    const FragmentList* list;
    int count;
    RegionChannel* channels;
    int channelCount, pixelIndex;
  };
  std::vector<Call> calls;

 private:
  // Holds a pointer back to its channel, so copying a ListChannel would leave the copy's face
  // reporting to the original.
  Face face_;
};

TEST(FragmentStorePixel, MainAndTotalSelection) {
  struct Frag {
    int id;
    float weight, depth;
  };
  struct Case {
    const char* what;
    bool weightedDepth;
    std::vector<Frag> frags;
    int total, main;  // indexes into frags; main -1 for none
  };
  // The main fragment has the largest key, and the total takes no part: in the first row its
  // weight of 9 loses to 0.7. In depth mode the key is depth over weight, so 10 / 2 = 5 beats 4 /
  // 1 = 4. ID -4 can win by weight but not by depth. Without a total, the first fragment serves as
  // one.
  const Case cases[] = {
      {"heaviest fragment", false, {{kFragmentTotal, 9, 0}, {0, 0.2f, 0}, {1, 0.7f, 0}, {2, 0.1f, 0}}, 0, 2},
      {"ties keep the first", false, {{0, 0.5f, 0}, {1, 0.5f, 0}, {kFragmentTotal, 1, 0}}, 2, 0},
      {"last total counts", false, {{kFragmentTotal, 1, 1}, {0, 1, 0}, {kFragmentTotal, 1, 2}}, 2, 1},
      {"no total: the first", false, {{3, 0.1f, 0}, {4, 0.9f, 0}}, 0, 1},
      {"never-main only", false, {{kFragmentNeverMain, 5, 0}}, 0, -1},
      {"ids below -3 count by weight", false, {{-4, 0.3f, 0}, {kFragmentNeverMain, 0.9f, 0}}, 0, 0},
      {"by depth over weight", true, {{0, 1, 4}, {1, 2, 10}, {kFragmentTotal, 1, 100}}, 2, 1},
      {"depth mode skips ids below -1", true, {{-4, 1, 50}, {-1, 1, 3}, {kFragmentNeverMain, 1, 80}}, 0, 1},
      {"keys at -1e28 or below never win", true, {{0, 1, -2e28f}}, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for each row keeps the record of stores and the selection switch from carrying
    // over.
    FragmentFixture fx;
    fx.region.weightedDepthSelection_ = c.weightedDepth ? 1 : 0;
    FragmentList list(&fx.region);
    std::vector<TkFragment*> made;
    for (const Frag& f : c.frags) {
      // Taken from the pool and linked by hand, because findOrAdd would return the existing
      // fragment for a repeated ID and the row with two totals could not be built.
      TkFragment* t = fx.region.newFragment();
      t->id = f.id;
      t->weight = f.weight;
      t->depth = f.depth;
      made.push_back(t);
    }
    // Pushing at the front reverses the order, so the loop runs from the last row entry to the
    // first. The test before the decrement ends it at 0 without wrapping the unsigned index.
    for (size_t i = made.size(); i-- > 0;) {  // keep the table's order
      made[i]->next = list.first;
      list.first = made[i];
    }
    fx.region.storePixel(12, 21, &list);
    ASSERT_EQ(fx.near.stores.size(), 1u);
    const ValueChannel::Store& s = fx.near.stores[0];
    EXPECT_EQ(s.total, made[static_cast<size_t>(c.total)]);
    EXPECT_EQ(s.main, c.main < 0 ? nullptr : made[static_cast<size_t>(c.main)]);
    // With no main fragment the channel is told weight 0, not the weight of the total.
    EXPECT_EQ(s.weight, c.main < 0 ? 0.0f : c.frags[static_cast<size_t>(c.main)].weight);
    EXPECT_EQ(s.channel, fx.nearIndex);
    // Element of image pixel (12, 21): (2, 1) in the region.
    EXPECT_EQ(s.element, fx.region.getChannel(fx.nearIndex)->buffer->getElement(2 + 1 * 4));
    EXPECT_EQ(fx.region.at<float>(fx.nearIndex, 2, 1), c.frags[static_cast<size_t>(c.total)].depth);
  }
}

TEST(FragmentStorePixel, ChannelsLastFirstAndTheirForms) {
  FragmentFixture fx;
  ListChannel listCb;
  ValueChannel bufferless(60, "no buffer", 0x02);
  const int listIndex = fx.region.addChannel(&listCb);
  const int bufferlessIndex = fx.region.addChannel(&bufferless);
  // Needed again after adding channels, since the two new ones have no buffers or layout until
  // then.
  ASSERT_TRUE(fx.region.initBuffers());
  FragmentList list(&fx.region);
  list.findOrAdd(0)->weight = 1;
  list.findOrAdd(kFragmentTotal);
  // Image pixel (13, 22) is (3, 2) in the region, so its index is 3 + 2 * 4 = 11, the last of the
  // 12.
  fx.region.storePixel(13, 22, &list);  // the last pixel

  // The list channel gets the whole list, not storeValue.
  ASSERT_EQ(listCb.calls.size(), 1u);
  EXPECT_TRUE(listCb.stores.empty());
  EXPECT_EQ(listCb.calls[0].list, &list);
  EXPECT_EQ(listCb.calls[0].count, 2);
  EXPECT_EQ(listCb.calls[0].channelCount, fx.region.channelCount());
  EXPECT_EQ(listCb.calls[0].channels, fx.region.getChannel(0));
  EXPECT_EQ(listCb.calls[0].pixelIndex, 11);
  EXPECT_EQ(fx.region.at<float>(listIndex, 3, 2), 2.0f);
  // A channel without a buffer is still told, with no destination.
  ASSERT_EQ(bufferless.stores.size(), 1u);
  EXPECT_EQ(bufferless.stores[0].element, nullptr);
  EXPECT_EQ(bufferless.stores[0].channel, bufferlessIndex);
  EXPECT_EQ(bufferless.stores[0].weight, 1.0f);

  // Pixels outside the region, empty lists and storePixelFromFragment without a total: nothing.
  const int outside[][2] = {{9, 21}, {14, 21}, {12, 23}, {12, 19}};
  for (const auto& xy : outside) fx.region.storePixel(xy[0], xy[1], &list);
  FragmentList empty(&fx.region);
  fx.region.storePixel(12, 21, &empty);
  fx.region.storePixelFromFragment(12, 21, list.first, nullptr, &list, 2);
  EXPECT_EQ(bufferless.stores.size(), 1u);
  // A missing main fragment is allowed where a missing total is not: the channels are called, with
  // main null.
  fx.region.storePixelFromFragment(10, 20, nullptr, list.first, &list, 2);
  // One store came from storePixel at the start and one from the call just made; the rejected
  // calls added none.
  ASSERT_EQ(fx.near.stores.size(), 2u);
  EXPECT_EQ(fx.near.stores[1].total, list.first);
  EXPECT_EQ(fx.near.stores[1].main, nullptr);
}

// ---- fragmentsDiffer ----

TEST(FragmentsDiffer, SwitchesAndThresholds) {
  struct Side {
    int id;
    Vector normal;
    float depth;
  };
  struct Case {
    const char* what;
    int ids, normals, depths;
    Side a, b;
    float weight;
    int expect;
  };
  const Vector z(0, 0, 1), y(0, 1, 0);
  // The near-threshold rows come in pairs that enclose the limit. Against z, a normal with z
  // component 0.91 still counts as equal and one with 0.89 does not; a depth gap of 9.9 passes and
  // one of 10.1 differs. A change to either limit should move these pairs with it.
  const Case cases[] = {
      {"all switches off", 0, 0, 0, {1, z, 5}, {2, y, 500}, 1, 0},
      {"render IDs differ", 1, 0, 0, {1, z, 5}, {2, z, 5}, 1, 1},
      {"render IDs equal", 1, 0, 0, {3, z, 5}, {3, z, 5}, 1, 0},
      {"normals at a right angle", 0, 1, 0, {1, z, 5}, {1, y, 5}, 1, 1},
      {"right angle, tiny weight", 0, 1, 0, {1, z, 5}, {1, y, 5}, 0.005f, 0},
      {"opposite normals", 0, 1, 0, {1, z, 5}, {1, -z, 5}, 1, 1},
      {"same normal", 0, 1, 0, {1, z, 5}, {1, z, 5}, 1, 0},
      {"a zero normal is not compared", 0, 1, 0, {1, Vector(), 5}, {1, y, 5}, 1, 0},
      {"normals within the threshold", 0, 1, 0, {1, z, 5}, {1, Vector(0, 0.4f, 0.91f), 5}, 1, 0},
      {"normals past the threshold", 0, 1, 0, {1, z, 5}, {1, Vector(0, 0.45f, 0.89f), 5}, 1, 1},
      {"depths 5 and 14.9", 0, 0, 1, {1, z, 5}, {1, z, 14.9f}, 1, 0},
      {"depths 5 and 15.1", 0, 0, 1, {1, z, 5}, {1, z, 15.1f}, 1, 1},
      {"depth decides after normals", 0, 1, 1, {1, z, 5}, {1, z, 5.5f}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FragmentFixture fx;
    // The three switches are independent, and a difference whose switch is off must not count: the
    // first row differs in ID, normal and depth and still expects 0.
    fx.region.compareRenderIDs_ = c.ids;
    fx.region.compareNormals_ = c.normals;
    fx.region.compareDepths_ = c.depths;
    FragmentList a(&fx.region), b(&fx.region);
    for (auto [list, side] : {std::pair{&a, &c.a}, std::pair{&b, &c.b}}) {
      // The comparison looks at the total fragments, so the values under test are put there.
      TkFragment* t = list->findOrAdd(kFragmentTotal);
      t->renderID = side->id;
      t->normal = side->normal;
      t->depth = side->depth;
    }
    EXPECT_EQ(fx.region.fragmentsDiffer(&a, nullptr, &b, nullptr, c.weight), c.expect);
  }
}

TEST(FragmentsDiffer, AddsTheMissingTotals) {
  FragmentFixture fx;
  FragmentList a(&fx.region), b(&fx.region);
  a.findOrAdd(4);
  // Neither list has a total, so the call adds one to each. Both hold the same reset values, and
  // the result is therefore no difference.
  EXPECT_EQ(fx.region.fragmentsDiffer(&a, nullptr, &b, nullptr, 1.0f), 0);
  ASSERT_NE(a.first->next, nullptr);
  // The added total goes to the end, behind fragment 4, so the call changes the lists it compares.
  EXPECT_EQ(a.first->next->id, kFragmentTotal);
  ASSERT_NE(b.first, nullptr);
  EXPECT_EQ(b.first->id, kFragmentTotal);
  // A list without a manager cannot be given a total, so there is nothing to compare and the
  // answer is 0.
  FragmentList unmanaged;
  EXPECT_EQ(fx.region.fragmentsDiffer(&unmanaged, nullptr, &b, nullptr, 1.0f), 0);
}

}  // namespace
}  // namespace TUtils
