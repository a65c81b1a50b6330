// The region data's channel table, buffers, alias index, fragment data layout and its
// interface face.
#include "output/regiondata.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "output/tests/output_testutil.h"

namespace TUtils {
namespace {

using testing::callbackList;
using testing::TestChannel;
using testing::TestRegion;

// Channel indexes in the order the alias list holds them.
std::vector<int> aliasListOf(const TkRegionData& r, int alias) {
  // Walks the linked list from its head to the null that ends it. A null head, as aliasList
  // returns before initBuffers or for an alias without channels, gives an empty vector.
  std::vector<int> out;
  for (const ChannelAliasEntry* e = r.aliasList(alias); e; e = e->next) out.push_back(e->channelIndex);
  return out;
}

// Follows one table from addChannel to initBuffers. Offsets and sizes of the fragment data are
// settled while channels are being added; buffers, slot size and the alias index exist only after
// initBuffers.
TEST(RegionDataChannels, RecordLayout) {
  TestChannel color(kChannelColor, kAliasColor, "RGB color", 0x01);
  TestChannel alpha(kChannelColor, kAliasAlpha, "Alpha", 0x05);
  TestChannel rgba(kChannelAColor, 40, "Diffuse");
  TestChannel col(kChannelColor, 41, "Reflection");
  TestChannel depth(kChannelFloat, 5, "Z-depth");

  auto r = std::make_unique<TestRegion>();
  r->setRect(0, 0, 4, 3);
  EXPECT_EQ(r->addChannel(&color), 0);
  EXPECT_EQ(r->addChannel(&alpha), 1);
  EXPECT_EQ(r->addChannel(&rgba), 2);
  EXPECT_EQ(r->addChannel(&col), 3);
  EXPECT_EQ(r->addChannel(&depth), 4);
  // A null callback is refused with -1 and leaves no record behind, so the count below stays at 5.
  EXPECT_EQ(r->addChannel(nullptr), -1);
  EXPECT_EQ(r->getNumChannels(), 5);

  struct Expect {
    int dataOffset, dataSize;
  };
  // Offsets are the running sum of the sizes before them. The two channels flagged with bit 0x01
  // take no bytes, so rgba starts at 0 with 16 bytes, col follows at 16 with 12, and depth at 28
  // with 4, which makes 32 in total.
  const Expect expect[] = {{0, 0}, {0, 0}, {0, 16}, {16, 12}, {28, 4}};
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r->getChannel(i)->dataOffset, expect[i].dataOffset);
    EXPECT_EQ(r->getChannel(i)->dataSize, expect[i].dataSize);
    EXPECT_EQ(r->getChannel(i)->buffer, nullptr);  // no buffer before initBuffers
  }
  EXPECT_EQ(r->fragmentDataSize(), 32);
  EXPECT_EQ(r->getChannel(1)->flags, 0x05);
  EXPECT_STREQ(r->getChannel(3)->name, "Reflection");

  ASSERT_TRUE(r->initBuffers());
  EXPECT_EQ(r->fragmentSlotSize(), 32);
  // One element for each pixel of the 4 x 3 rectangle, and the same count in each channel's buffer
  // whatever its element size.
  EXPECT_EQ(r->pixelCapacity(), 12u);
  for (int i = 0; i < 5; i++) {
    ASSERT_NE(r->getChannel(i)->buffer, nullptr);
    EXPECT_EQ(r->getChannel(i)->buffer->elementSize(), getChannelElementSize(r->getChannel(i)->type));
    EXPECT_EQ(r->getChannel(i)->buffer->elementCount(), 12);
  }
  // Colour and alpha carry no fragment data and stay out of the alias index.
  EXPECT_TRUE(aliasListOf(*r, kAliasColor).empty());
  EXPECT_TRUE(aliasListOf(*r, kAliasAlpha).empty());
  EXPECT_EQ(aliasListOf(*r, 40), std::vector<int>{2});
  EXPECT_EQ(r->firstChannelOfAlias(5), 4);
}

// The slot size is the sum of the channels' fragment data, but at least 8 bytes. It is not rounded
// up: 16 + 12 stays 28.
TEST(RegionDataChannels, FragmentSlotSizes) {
  TestChannel rgba(kChannelAColor, 40, "a");
  TestChannel col(kChannelColor, 41, "b");
  TestChannel empty1(kChannelColor, kAliasColor, "c", 0x01);
  TestChannel empty2(kChannelFloat, 9, "d", 0x01);
  TestChannel none(kChannelNone, 10, "e");

  TestRegion twoTypes;
  twoTypes.setRect(0, 0, 2, 2);
  twoTypes.addChannel(&rgba);
  twoTypes.addChannel(&col);
  ASSERT_TRUE(twoTypes.initBuffers());
  EXPECT_EQ(twoTypes.getChannel(1)->dataOffset, 16);
  EXPECT_EQ(twoTypes.fragmentDataSize(), 28);
  EXPECT_EQ(twoTypes.fragmentSlotSize(), 28);
  EXPECT_EQ(twoTypes.fragmentDataPool_.slotSize(), 28);
  EXPECT_EQ(twoTypes.fragmentDataPool_.slotsPerBlock(), 1000);

  // Channels without fragment data still need the 8 bytes of the free-list link.
  TestRegion zeroOnly;
  // The three channels reach zero bytes in two ways: two carry the 0x01 flag and the third has a
  // type without elements.
  zeroOnly.setRect(0, 0, 2, 2);
  zeroOnly.addChannel(&empty1);
  zeroOnly.addChannel(&empty2);
  zeroOnly.addChannel(&none);
  ASSERT_TRUE(zeroOnly.initBuffers());
  EXPECT_EQ(zeroOnly.fragmentDataSize(), 0);
  EXPECT_EQ(zeroOnly.fragmentSlotSize(), 8);
  EXPECT_EQ(zeroOnly.getChannel(2)->buffer, nullptr);  // type 0 has no elements
}

// initBuffers prepares a block of default fragment data for each of three states by asking the
// channels' callbacks. The test callback fills its bytes with state + 1, so a byte left unwritten
// or written for another state shows up.
TEST(RegionDataChannels, DefaultFragmentDataPerState) {
  TestChannel a(kChannelFloat, 20, "a");
  TestChannel skip(kChannelColor, 21, "skip", 0x01);
  TestChannel b(kChannelVector2, 22, "b");
  TestRegion r;
  r.setRect(0, 0, 1, 1);
  r.addChannel(&a);
  r.addChannel(&skip);
  r.addChannel(&b);
  ASSERT_TRUE(r.initBuffers());
  // 4 bytes of float and 8 of the two-component vector. The skipped channel between them leaves no
  // gap, so the loop below can expect the same value in all 12 bytes.
  ASSERT_EQ(r.fragmentSlotSize(), 12);
  for (int state = 0; state < 3; state++) {
    const unsigned char* d = r.defaultFragmentData(state);
    ASSERT_NE(d, nullptr);
    for (int k = 0; k < 12; k++) EXPECT_EQ(d[k], state + 1) << state << " " << k;
  }
  EXPECT_EQ(r.defaultFragmentData(3), nullptr);
  // initBuffers ran once, so there is one call for each state. A channel without fragment data is
  // not asked at all.
  EXPECT_EQ(a.initFragmentDataCalls, 3);
  EXPECT_EQ(skip.initFragmentDataCalls, 0);
}

// The record keeps 63 characters of a name, and a null name becomes an empty string. Lookups do
// not shorten what they are given, so a caller holding the full 70-character name does not find
// the channel by it.
TEST(RegionDataChannels, NamesAreCutTo63Characters) {
  const std::string longName(70, 'n');
  TestChannel c(kChannelFloat, 3, longName.c_str());
  TestChannel unnamed(kChannelFloat, 3, nullptr);
  TestRegion r;
  r.addChannel(&c);
  r.addChannel(&unnamed);
  EXPECT_EQ(std::string(r.getChannel(0)->name), longName.substr(0, 63));
  EXPECT_STREQ(r.getChannel(1)->name, "");
  EXPECT_EQ(r.findChannelByName(longName.substr(0, 63).c_str()), 0);
  EXPECT_EQ(r.findChannelByName(longName.c_str()), -1);  // exact comparison
}

// These lookups read the channel table directly, so they work here without a rectangle or a call
// to initBuffers. Two channels share both name and alias to show which one wins.
TEST(RegionDataChannels, Queries) {
  TestChannel a(kChannelColor, 7, "same", 0x14);
  TestChannel b(kChannelFloat, 7, "same", 0x200);
  TestChannel c(kChannelInt, 8, "other");
  TestRegion r;
  r.addChannel(&a);
  r.addChannel(&b);
  r.addChannel(&c);

  EXPECT_EQ(r.findChannelByAlias(7), 1);  // the highest index
  EXPECT_EQ(r.findChannelByAlias(9), -1);
  EXPECT_EQ(r.findChannelByName("same"), 1);
  EXPECT_EQ(r.findChannelByName("Same"), -1);
  EXPECT_EQ(r.findChannelByName(nullptr), -1);
  EXPECT_EQ(r.findChannelByNameFrom("same", 0), 0);
  // The search starts at the given index and goes down. A start past the end begins at the last
  // record, so 100 finds index 1, while "other" at index 2 is not reached from 1, and -1 leaves
  // nothing to search.
  EXPECT_EQ(r.findChannelByNameFrom("same", 100), 1);
  EXPECT_EQ(r.findChannelByNameFrom("other", 1), -1);
  EXPECT_EQ(r.findChannelByNameFrom("same", -1), -1);

  // Filled with -5 so that a write by one of the failing calls would be noticed.
  ChannelInfo info{-5, nullptr, -5};
  EXPECT_EQ(r.getChannelInfo(-1, &info), 0);
  EXPECT_EQ(r.getChannelInfo(3, &info), 0);
  EXPECT_EQ(info.type, -5);  // untouched
  EXPECT_EQ(r.getChannelInfo(2, &info), 1);
  EXPECT_EQ(info.type, kChannelInt);
  EXPECT_STREQ(info.name, "other");
  EXPECT_EQ(info.name, r.getChannel(2)->name);  // points into the record
  EXPECT_EQ(info.alias, 8);
  EXPECT_EQ(r.getChannelInfo(0, nullptr), 0);

  EXPECT_EQ(r.getChannelFlags(0), 0x14);
  EXPECT_EQ(r.getChannelFlags(1), 0x200);  // unknown bits are carried
  EXPECT_EQ(r.getChannelFlags(3), 0);
  EXPECT_EQ(r.getChannelFlags(-1), 0);
  EXPECT_EQ(r.getChannel(3), nullptr);
  EXPECT_EQ(r.getChannel(-1), nullptr);
}

// The index has list heads for aliases 1 to 157, and list 0 takes the channels whose alias lies
// outside that range. Within a list the highest channel index comes first, which matches the
// choice findChannelByAlias makes.
TEST(RegionDataAliasIndex, ListsHoldDescendingIndexes) {
  TestChannel c0(kChannelFloat, 0, "alias 0");
  TestChannel c1(kChannelFloat, -1, "alias -1");
  TestChannel c2(kChannelFloat, 158, "alias 158");
  TestChannel c3(kChannelFloat, 1000, "alias 1000");
  TestChannel c4(kChannelFloat, 157, "alias 157");
  TestChannel c5(kChannelColor, 157, "alias 157 again");
  TestChannel c6(kChannelFloat, 1, "alias 1");
  TestRegion r;
  r.setRect(0, 0, 1, 1);
  for (TestChannel* c : {&c0, &c1, &c2, &c3, &c4, &c5, &c6}) r.addChannel(c);
  EXPECT_EQ(r.aliasList(0), nullptr);  // not built before initBuffers
  EXPECT_EQ(r.firstChannelOfAlias(1), -1);
  ASSERT_TRUE(r.initBuffers());
  // Heads 0 to 157. Alias 158 is therefore the first one too large for a list of its own, and 157
  // the last that has one.
  ASSERT_EQ(r.aliasHeads_.count(), 158);

  // Aliases 0, -1, 158 and 1000 belong to channels 0 to 3, and they meet here although their
  // values differ.
  EXPECT_EQ(aliasListOf(r, 0), (std::vector<int>{3, 2, 1, 0}));
  EXPECT_EQ(aliasListOf(r, 1000), (std::vector<int>{3, 2, 1, 0}));  // the same list 0
  EXPECT_EQ(aliasListOf(r, 157), (std::vector<int>{5, 4}));
  EXPECT_EQ(aliasListOf(r, 1), std::vector<int>{6});
  EXPECT_TRUE(aliasListOf(r, 2).empty());
  EXPECT_EQ(r.firstChannelOfAlias(157), 5);
}

// Buffers are replaced only when the pixel count exceeds the capacity. initPixels runs when a
// buffer is allocated, so a call to initBuffers that reuses the buffers does not reset their
// contents.
TEST(RegionDataBuffers, GrowingReallocatesShrinkingKeeps) {
  TestChannel color(kChannelColor, kAliasColor, "RGB color", 0x01, 0x11);
  TestChannel depth(kChannelFloat, 5, "depth");
  TestRegion r;
  r.addChannel(&color);
  r.addChannel(&depth);
  r.setRect(0, 0, 100, 100);
  ASSERT_TRUE(r.initBuffers());
  EXPECT_EQ(r.pixelCapacity(), 10000u);
  EXPECT_EQ(color.initPixelsCalls, std::vector<int>{10000});
  EXPECT_EQ(r.at<unsigned char>(0, 99, 99), 0x11);  // initPixels filled the buffer

  r.setRect(0, 0, 200, 100);
  ASSERT_TRUE(r.initBuffers());
  EXPECT_EQ(r.pixelCapacity(), 20000u);
  ChunkedArray* grown[2] = {r.getChannel(0)->buffer, r.getChannel(1)->buffer};
  for (ChunkedArray* b : grown) {
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->elementCount(), 20000);
  }
  EXPECT_EQ(color.initPixelsCalls, (std::vector<int>{10000, 20000}));

  // 10000 pixels fit into the 20000 already allocated. The same pointers and the unchanged number
  // of initPixels calls show that nothing was reallocated, while getWidth still reports the new
  // rectangle.
  r.setRect(0, 0, 100, 100);
  ASSERT_TRUE(r.initBuffers());
  EXPECT_EQ(r.pixelCapacity(), 20000u);
  EXPECT_EQ(r.getChannel(0)->buffer, grown[0]);
  EXPECT_EQ(r.getChannel(1)->buffer, grown[1]);
  EXPECT_EQ(color.initPixelsCalls.size(), 2u);
  EXPECT_EQ(r.getWidth(), 100);
}

// Flag 0x80 marks a channel whose buffer belongs to someone else: the region uses it but neither
// allocates, replaces nor deletes it. Flag 0x02 marks a channel that gets no buffer.
TEST(RegionDataBuffers, ExternalAndBufferlessChannels) {
  TestChannel external(kChannelFloat, 30, "external", 0x80, 0x22);
  TestChannel bufferless(kChannelColor, 31, "no buffer", 0x02);
  TestChannel plain(kChannelFloat, 32, "plain");
  // Declared outside the inner scope so that it outlives the region. The region's destructor runs
  // while this array still exists, and the checks after the scope find out whether it was wrongly
  // freed.
  ChunkedArray owned(4, ChunkedArray::kDefaultChunkBytes);
  ASSERT_TRUE(owned.resize(16, 4, ChunkedArray::kDefaultChunkBytes, 4));
  owned.fill(0x7f);
  {
    TestRegion r;
    r.addChannel(&external);
    r.addChannel(&bufferless);
    r.addChannel(&plain);
    // The owner attaches the buffer by hand after the record exists and before initBuffers.
    r.getChannel(0)->buffer = &owned;
    r.setRect(0, 0, 4, 4);
    ASSERT_TRUE(r.initBuffers());
    EXPECT_EQ(r.getChannel(0)->buffer, &owned);  // never replaced
    EXPECT_EQ(r.getChannel(1)->buffer, nullptr);
    EXPECT_TRUE(external.initPixelsCalls.empty());  // not initialised on allocation

    r.setRect(0, 0, 8, 8);  // growth deletes owned buffers only
    ASSERT_TRUE(r.initBuffers());
    EXPECT_EQ(r.getChannel(0)->buffer, &owned);

    // clearChannels clears it all the same, up to the pixels it holds.
    r.clearChannels();
    // The region now has 64 pixels but the external buffer only 16 elements, so the callback must
    // be given 16. Passing the region's count would write past the end of the buffer.
    EXPECT_EQ(external.initPixelsCalls, std::vector<int>{16});
    EXPECT_EQ(owned.getChunk(0)[0], 0x22);
    EXPECT_EQ(r.resetCalls, 1);

    // Takes out the bufferless channel, which moves "plain" down to index 1. The checks on index 1
    // below are therefore about a buffer the region owned and has freed.
    r.removeChannel(1);
    EXPECT_EQ(r.getChannel(0)->buffer, &owned);
    r.freeChannelBuffers();
    EXPECT_EQ(r.getChannel(0)->buffer, &owned);
    EXPECT_EQ(r.getChannel(1)->buffer, nullptr);
    EXPECT_EQ(r.pixelCapacity(), 0u);
  }
  // The region is gone; the buffer is still whole (ASan reports a use after free otherwise).
  EXPECT_EQ(owned.elementCount(), 16);
  owned.fill(0);
}

// clearChannels has two ways to reset a buffer, through the channel's callback or by zero-filling
// when there is none. It also calls the region's reset hook once per call.
TEST(RegionDataBuffers, ClearChannelsInitialisesEveryPixel) {
  TestChannel viaCallback(kChannelColor, 3, "cb", 0, 0x33);
  TestRegion r;
  r.addChannel(&viaCallback);
  r.setRect(0, 0, 10, 10);
  ASSERT_TRUE(r.initBuffers());
  // A channel without a callback is zero-filled.
  r.getChannel(0)->callback = nullptr;
  // A value other than zero, and other than the 0x33 pattern, so that the zero-fill can be told
  // from a clear that did nothing.
  r.at<float>(0, 5, 5) = 2.0f;
  r.clearChannels();
  EXPECT_EQ(r.at<float>(0, 5, 5), 0.0f);
  r.getChannel(0)->callback = &viaCallback;
  r.clearChannels();
  EXPECT_EQ(r.at<unsigned char>(0, 9, 9), 0x33);
  EXPECT_EQ(r.resetCalls, 2);
}

// A rectangle whose size is negative or overflows makes initBuffers fail, and it also drops the
// buffers of the earlier good rectangle. Keeping them would leave a capacity that does not belong
// to the current rectangle.
TEST(RegionDataBuffers, RegionsNoBufferCanHoldAreRefused) {
  TestChannel c(kChannelFloat, 3, "c");
  TestRegion r;
  r.addChannel(&c);
  r.setRect(0, 0, 10, 10);
  ASSERT_TRUE(r.initBuffers());
  const int cases[][4] = {
      {10, 0, 0, 10},            // x1 < x0
      {0, 0, 70000, 70000},      // more than INT_MAX pixels
      {INT_MIN, 0, INT_MAX, 1},  // a width that does not fit
  };
  // The first case starts with live buffers from the 10 x 10 region, the later ones with none.
  // 70000 x 70000 is 4.9 billion pixels against an INT_MAX of about 2.1 billion.
  for (const auto& rect : cases) {
    r.setRect(rect[0], rect[1], rect[2], rect[3]);
    EXPECT_FALSE(r.initBuffers());
    EXPECT_EQ(r.getChannel(0)->buffer, nullptr);
    EXPECT_EQ(r.pixelCapacity(), 0u);
    r.clearChannels();  // nothing to clear, nothing to overrun
  }
  int out[6];
  // A refused rectangle is still stored as given. The width of the last case is too large for an
  // int and is reported as negative, so it cannot pass for a usable size.
  r.getRegion(out);
  EXPECT_EQ(out[0], INT_MIN);
  EXPECT_LT(out[4], 0);
}

// setRegion takes the four edges, while getRegion writes six ints: the edges, then width and
// height. A caller's array must have room for all six. Here 110 - 10 gives 100 and 70 - 20 gives
// 50.
TEST(RegionDataBuffers, GetAndSetRegion) {
  TestRegion r;
  const int in[4] = {10, 20, 110, 70};
  r.setRegion(in);
  int out[6];
  r.getRegion(out);
  EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{10, 20, 110, 70, 100, 50}));
  EXPECT_EQ(r.getWidth(), 100);
  EXPECT_EQ(r.getHeight(), 50);
}

// The source rectangle is placed in image coordinates and only its overlap with the region is
// copied. Here the source covers 8 to 12 and the region starts at 10, which leaves a 3 x 3 corner.
TEST(RegionDataBuffers, CopyChannelRectClipsToTheRegion) {
  TestChannel c(kChannelInt, 3, "ids");
  TestRegion r;
  r.addChannel(&c);
  r.setRect(10, 10, 20, 20);
  ASSERT_TRUE(r.initBuffers());

  // With 16 elements per chunk, the row holding elements 15 to 19 begins in one chunk and ends in
  // the next, so copying a row as one contiguous run would go wrong.
  ChunkedArray src(4, 64);  // 16 elements per chunk: rows of 5 straddle chunks
  ASSERT_TRUE(src.resize(25, 4, 64, 1));
  for (int i = 0; i < 25; i++) *static_cast<int*>(src.getElement(i)) = 100 + i;
  r.copyChannelRect(0, src, 8, 8, 5, 5);  // covers image pixels 8..12
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 10; x++) {
      // Back to image coordinates, from which the source element follows. Region pixel (0, 0) is
      // image pixel (10, 10), two columns and two rows into the source: 100 + 2 + 2 * 5 = 112.
      // Pixels outside the overlap must still be 0.
      const int ix = x + 10, iy = y + 10;
      const int expect = ix <= 12 && iy <= 12 ? 100 + (ix - 8) + (iy - 8) * 5 : 0;
      ASSERT_EQ(r.at<int>(0, x, y), expect) << x << " " << y;
    }

  // Element sizes that differ, and a source smaller than its rectangle: nothing.
  ChunkedArray floats(8, 64);
  ASSERT_TRUE(floats.resize(25, 8, 64, 1));
  // Had these bytes been copied, the int at (0, 0) would read -1 instead of 112.
  floats.fill(0xff);
  r.copyChannelRect(0, floats, 10, 10, 5, 5);
  EXPECT_EQ(r.at<int>(0, 0, 0), 100 + 2 + 2 * 5);
  // Placed at the region's own corner, so a copy that went ahead would put source element 0, value
  // 100, at (0, 0).
  r.copyChannelRect(0, src, 10, 10, 10, 10);  // 100 elements asked of 25
  EXPECT_EQ(r.at<int>(0, 0, 0), 100 + 2 + 2 * 5);
  // Nothing to compare here; the call only has to return without touching a record that does not
  // exist.
  r.copyChannelRect(5, src, 10, 10, 5, 5);  // index out of range
}

// Each call that rebuilds the table discards the buffers with it, so initBuffers has to run again
// before pixels can be used.
TEST(RegionDataTable, SetChannelsAndSetNumChannels) {
  TestChannel a(kChannelColor, 1, "a");
  TestChannel b(kChannelFloat, 2, "b", 0x01);
  TestRegion r;
  r.setRect(0, 0, 2, 2);
  r.addChannel(&b);
  ASSERT_TRUE(r.initBuffers());

  // Null entries are skipped rather than given an empty record, so three entries make two
  // channels. The fragment data is 12 bytes, all from a, because b carries the 0x01 flag.
  r.setChannels(callbackList({&a, nullptr, &b}));
  ASSERT_EQ(r.getNumChannels(), 2);
  EXPECT_STREQ(r.getChannel(0)->name, "a");
  EXPECT_STREQ(r.getChannel(1)->name, "b");
  EXPECT_EQ(r.getChannel(0)->buffer, nullptr);
  EXPECT_EQ(r.fragmentDataSize(), 12);

  // Leaves blank records: float type, alias -1, no name, no callback and no fragment data. They
  // are meant to be filled by setChannel, which needs no callback.
  r.setNumChannels(3);
  ASSERT_EQ(r.getNumChannels(), 3);
  for (int i = 0; i < 3; i++) {
    const RegionChannel& ch = *r.getChannel(i);
    EXPECT_EQ(ch.type, kChannelFloat);
    EXPECT_EQ(ch.alias, -1);
    EXPECT_STREQ(ch.name, "");
    EXPECT_EQ(ch.callback, nullptr);
    EXPECT_EQ(ch.dataSize, 0);
  }
  EXPECT_EQ(r.pixelCapacity(), 0u);
  r.setChannel(1, kChannelVector, 44, "velocity");
  // Ignored, as the valid indexes are 0 to 2. The alias lookup below would return 3 had a record
  // been written.
  r.setChannel(3, kChannelVector, 44, "out of range");
  EXPECT_EQ(r.findChannelByAlias(44), 1);
  EXPECT_EQ(r.getChannel(1)->type, kChannelVector);
  ASSERT_TRUE(r.initBuffers());
  ASSERT_NE(r.getChannel(1)->buffer, nullptr);
  EXPECT_EQ(r.getChannel(1)->buffer->elementSize(), 12);
  // The buffer was made for 12-byte vectors and cannot serve another element type, so changing the
  // record drops it until the next initBuffers.
  r.setChannel(1, kChannelInt, 45, "renamed");
  EXPECT_EQ(r.getChannel(1)->buffer, nullptr);  // the old buffer is gone
}

// Removing a channel shifts the later records down, so stored indexes and offsets must be
// recomputed. Before the call b and c lie at offsets 12 and 24; afterwards they lie at 0 and 12,
// with 16 bytes in total.
TEST(RegionDataTable, RemoveChannelKeepsLayoutAndIndexSound) {
  TestChannel a(kChannelColor, 20, "a");
  TestChannel b(kChannelVector, 21, "b");
  TestChannel c(kChannelFloat, 22, "c");
  TestRegion r;
  r.setRect(0, 0, 2, 2);
  for (TestChannel* ch : {&a, &b, &c}) r.addChannel(ch);
  ASSERT_TRUE(r.initBuffers());
  r.removeChannel(0);
  // There is no channel 7; the call changes nothing.
  r.removeChannel(7);
  ASSERT_EQ(r.getNumChannels(), 2);
  EXPECT_STREQ(r.getChannel(0)->name, "b");
  // The fragment data stays packed, and the lists name the moved records.
  EXPECT_EQ(r.getChannel(0)->dataOffset, 0);
  EXPECT_EQ(r.getChannel(1)->dataOffset, 12);
  EXPECT_EQ(r.fragmentDataSize(), 16);
  // The alias index is already right here, before initBuffers is called again. The slot size is
  // checked only after that call.
  EXPECT_TRUE(aliasListOf(r, 20).empty());
  EXPECT_EQ(aliasListOf(r, 21), std::vector<int>{0});
  EXPECT_EQ(aliasListOf(r, 22), std::vector<int>{1});
  ASSERT_TRUE(r.initBuffers());
  EXPECT_EQ(r.fragmentSlotSize(), 16);
}

// These calls pair callbacks with records by position. sameChannels compares count, order, type
// and flags, except that a difference in flag 0x04 does not count.
TEST(RegionDataTable, NamesCallbacksAndComparison) {
  TestChannel a(kChannelColor, 1, "a", 0x10);
  TestChannel b(kChannelFloat, 2, "b");
  TestChannel bOtherFlags(kChannelFloat, 2, "b", 0x02);
  TestChannel bOtherType(kChannelInt, 2, "b");
  TestChannel bIgnoredFlag(kChannelFloat, 2, "b", 0x04);
  TestRegion r;
  r.addChannel(&a);
  r.addChannel(&b);

  EXPECT_EQ(r.sameChannels(callbackList({&a, &b})), 1);
  EXPECT_EQ(r.sameChannels(callbackList({&a, nullptr})), 1);  // null entries are not compared
  EXPECT_EQ(r.sameChannels(callbackList({&a, &bIgnoredFlag})), 1);
  EXPECT_EQ(r.sameChannels(callbackList({&a, &bOtherFlags})), 0);
  EXPECT_EQ(r.sameChannels(callbackList({&a, &bOtherType})), 0);
  EXPECT_EQ(r.sameChannels(callbackList({&b, &a})), 0);
  EXPECT_EQ(r.sameChannels(callbackList({&a})), 0);

  r.clearChannelCallbacks();
  EXPECT_EQ(r.getChannel(0)->callback, nullptr);
  // A list shorter than the table is accepted: record 0 takes the first callback even though its
  // name is "a", and the record without a counterpart keeps null.
  r.setChannelCallbacks(callbackList({&b}));
  EXPECT_EQ(r.getChannel(0)->callback, &b);
  EXPECT_EQ(r.getChannel(1)->callback, nullptr);

  r.updateChannelNames(callbackList({&b}));  // counts differ: nothing
  EXPECT_STREQ(r.getChannel(0)->name, "a");
  // With equal counts a null entry still counts as a position, and its record gets a placeholder
  // name.
  r.updateChannelNames(callbackList({nullptr, &a}));
  EXPECT_STREQ(r.getChannel(0)->name, "Unknown channel");
  EXPECT_STREQ(r.getChannel(1)->name, "a");
}

// One table and callback list for syncChannels. A result of 0 means the table ended up matching
// the list in order; 1 means it did not.
struct SyncCase {
  const char* what;
  std::vector<const char*> table;  // names before
  std::vector<const char*> list;   // names of the callbacks
  int expectResult;
  std::vector<const char*> expectTable;
};

// syncChannels matches records to callbacks by name, removes records no longer listed, adds the
// missing ones and puts the table in list order. The first two records are not removed even when
// unlisted: in the last case x and y stay, the table grows to four against a list of two, and the
// result is 1.
TEST(RegionDataTable, SyncChannels) {
  const SyncCase cases[] = {
      {"identical", {"rgb", "alpha", "z"}, {"rgb", "alpha", "z"}, 0, {"rgb", "alpha", "z"}},
      {"reordered",
       {"rgb", "alpha", "z", "n", "id"},
       {"rgb", "alpha", "id", "z", "n"},
       0,
       {"rgb", "alpha", "id", "z", "n"}},
      {"one removed", {"rgb", "alpha", "z", "n"}, {"rgb", "alpha", "n"}, 0, {"rgb", "alpha", "n"}},
      {"one added", {"rgb", "alpha"}, {"rgb", "alpha", "z"}, 0, {"rgb", "alpha", "z"}},
      {"duplicate names", {"rgb", "alpha", "z"}, {"rgb", "alpha", "z", "z"}, 0, {"rgb", "alpha", "z", "z"}},
      {"first two kept", {"x", "y"}, {"rgb", "alpha"}, 1, {"x", "y", "alpha", "rgb"}},
  };
  for (const SyncCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before the region so that the callbacks are destroyed after it, as the records hold
    // plain pointers to them.
    std::vector<std::unique_ptr<TestChannel>> before, after;
    TestRegion r;
    r.setRect(0, 0, 3, 2);
    for (const char* n : c.table) {
      before.push_back(std::make_unique<TestChannel>(kChannelFloat, 50, n));
      r.addChannel(before.back().get());
    }
    ASSERT_TRUE(r.initBuffers());
    TkRegionData::CallbackList list;
    for (const char* n : c.list) {
      // New objects with the same names but alias 51 instead of 50, so a match cannot come from
      // the pointer or the alias.
      after.push_back(std::make_unique<TestChannel>(kChannelFloat, 51, n));
      list.append(after.back().get());
    }
    EXPECT_EQ(r.syncChannels(list), c.expectResult);
    ASSERT_EQ(r.getNumChannels(), static_cast<int>(c.expectTable.size()));
    for (int i = 0; i < r.getNumChannels(); i++) {
      EXPECT_STREQ(r.getChannel(i)->name, c.expectTable[i]) << i;
      EXPECT_NE(r.getChannel(i)->buffer, nullptr) << i;  // kept, or made for an added channel
      if (c.expectResult == 0) {
        // Kept records must have switched to the new callback objects, not just to the right
        // order.
        EXPECT_EQ(r.getChannel(i)->callback, list.data()[i]) << i;
      }
    }
  }
}

// With unequal counts reorderChannels returns 1, and with equal counts it returns 0 and puts the
// records in list order.
TEST(RegionDataTable, ReorderNeedsEqualCounts) {
  TestChannel a(kChannelFloat, 1, "a");
  TestChannel b(kChannelFloat, 2, "b");
  TestRegion r;
  r.addChannel(&a);
  r.addChannel(&b);
  EXPECT_EQ(r.reorderChannels(callbackList({&b})), 1);
  EXPECT_EQ(r.reorderChannels(callbackList({&b, &a})), 0);
  EXPECT_STREQ(r.getChannel(0)->name, "b");
  EXPECT_EQ(r.getChannel(0)->callback, &b);  // records move whole
}

TEST(RegionDataInterfaces, PixelBufferFace) {
  // On the heap because the test ends by deleting the object through its interface pointer. After
  // that r, second and pb all point to freed memory.
  auto* r = new TestRegion;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(r) % 128, 0u);
  // Both ids lead to the same face, a base of the region itself and not a separate object. The id
  // the face reports for itself, 2016060856, is not one newInterface answers to.
  PluginInterface* first = r->newInterface(2005120901);
  PluginInterface* second = r->newInterface(2010111001);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, static_cast<PixelBufferInterface3*>(r));
  EXPECT_EQ(r->newInterface(2016060856), nullptr);
  EXPECT_EQ(r->newInterface(2014060401), nullptr);
  EXPECT_EQ(first->getInterfaceID(), 2016060856u);
  EXPECT_STREQ(first->getInterfaceName(), "EXT_PIXEL_BUFFER_INTERFACE3");
  EXPECT_EQ(first->getPlugin(), static_cast<PluginBase*>(r));
  // The size is set through the region and read through the face, which shows that both look at
  // the same state.
  auto* pb = static_cast<PixelBufferInterface3*>(first);
  r->setRect(0, 0, 7, 5);
  EXPECT_EQ(pb->getWidth(), 7);
  EXPECT_EQ(pb->getHeight(), 5);
  first->release();  // hands nothing back: the face belongs to the region
  // Deleting the face deletes the whole region (LeakSanitizer reports it otherwise).
  delete first;
}

}  // namespace
}  // namespace TUtils
