// The flat form of a region: its sizes, its layout as an independent reader sees it, round
// trips into a second region, buffers that are cut short, garbled or hostile, and the seeds
// of the flat-buffer fuzz target.
//
// TK_UPDATE_GOLDEN=1 rewrites the seed files instead of comparing with them.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "output/regiondata.h"
#include "output/tests/flatregion_fixture.h"
#include "output/tests/output_testutil.h"
#include "output/tests/pngtestutil.h"
#include "platform/win32/debugapi.h"
#include "testsupport/shell.h"

namespace TUtils {
namespace {

using testing::fillThroughFragments;
using testing::makeTransferRegion;
using testing::regionSnapshot;
using testing::scratchFolder;
using testing::TestChannel;
using testing::TestRegion;
using testing::TransferChannels;

using Bytes = std::vector<unsigned char>;

Bytes flatOf(TkRegionData& r) {
  const int size = r.getBuffer(nullptr, 0);
  Bytes b(static_cast<size_t>(size));
  EXPECT_EQ(r.getBuffer(b.data(), size), 1);
  return b;
}

// The bytes written: up to the end of the last channel's data (the size asked for is larger).
size_t writtenSize(TkRegionData& r) {
  int rect[6];
  r.getRegion(rect);
  size_t n = kFlatRegionHeaderSize;
  for (int i = 0; i < r.channelCount(); i++) {
    n += 4;
    if (r.getChannel(i)->buffer)
      n += static_cast<size_t>(getChannelElementSize(r.getChannel(i)->type)) * rect[4] * rect[5];
  }
  return n;
}

void putI32(Bytes& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }

// ---- Sizes ----

TEST(RegionTransferSizes, FourByTwoRegion) {
  TestChannel colour(kChannelColor, 40, "colour");
  TestChannel coverage(kChannelFloat, 41, "coverage", kChannelNoBuffer);
  TestRegion r;
  r.setRect(0, 0, 4, 2);
  r.addChannel(&colour);
  r.addChannel(&coverage);
  ASSERT_TRUE(r.initBuffers());
  ASSERT_EQ(r.getChannel(1)->buffer, nullptr);

  // Asked: 60 + 4 x 2 + 4 x 2 x (12 + 4); written: header, two types, 8 colours.
  EXPECT_EQ(r.getBuffer(nullptr, 0), 196);
  EXPECT_EQ(r.flatBufferSize(), 196);
  Bytes dst(196, 0xee);
  EXPECT_EQ(r.getBuffer(dst.data(), 196), 1);
  EXPECT_EQ(writtenSize(r), 160u);
  for (size_t i = 160; i < dst.size(); i++) ASSERT_EQ(dst[i], 0xee) << i;
  EXPECT_NE(dst[159], 0xee);

  // One byte short: nothing written, the debug message.
  win32::DebugOutputCapture capture;
  Bytes small(195, 0xee);
  EXPECT_EQ(r.getBuffer(small.data(), 195), 0);
  EXPECT_EQ(capture.joined(), "[TkRegionData::getBuffer] buffer not large enough\n");
  for (unsigned char c : small) ASSERT_EQ(c, 0xee);
}

TEST(RegionTransferSizes, RegionsWithoutAFlatForm) {
  TestChannel colour(kChannelColor, 40, "colour");
  struct Case {
    const char* what;
    int rect[4];
    bool grow;  // the rectangle grows after initBuffers without another initBuffers
    int64_t size;
    int written;
  };
  const Case cases[] = {
      {"empty region", {5, 5, 5, 9}, false, 64, 1},
      {"inside out", {5, 5, 4, 9}, false, -1, 0},
      {"more pixels than buffers hold", {0, 0, 65536, 65536}, false, -1, 0},
      {"buffers smaller than the region", {0, 0, 4, 4}, true, 60 + 4 + 12 * 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestRegion r;
    r.addChannel(&colour);
    r.setRect(c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
    r.initBuffers();
    if (c.grow) r.setRect(0, 0, 4, 5);
    EXPECT_EQ(r.flatBufferSize(), c.size);
    EXPECT_EQ(r.getBuffer(nullptr, 0), c.size > 0 ? c.size : 0);
    Bytes dst(512);
    EXPECT_EQ(r.getBuffer(dst.data(), static_cast<int>(dst.size())), c.written);
  }
}

// ---- Layout ----

std::string fmt(float v) {
  char b[32];
  std::snprintf(b, sizeof(b), "%.9g", v);
  return b;
}

TEST(RegionTransferLayout, IndependentReaderSeesEveryField) {
  if (!testsupport::haveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  TransferChannels ch;
  auto r = makeTransferRegion(ch, false, -2, 3, 1, 5);
  fillThroughFragments(*r, 0);
  const Bytes flat = flatOf(*r);
  const std::string path = scratchFolder("regiontransfer") + "/layout.bin";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(flat.data()), flat.size());

  std::string buffered;
  for (int i = 0; i < r->channelCount(); i++)
    buffered += std::string(i ? "," : "") + (r->getChannel(i)->buffer ? "1" : "0");
  const testsupport::CommandResult read = testsupport::runCommand(
      "python3 " + testsupport::shellQuote(std::string(TK_SOURCE_ROOT) + "/output/tests/flatregion_read.py") + " " +
      testsupport::shellQuote(path) + " " + buffered);
  ASSERT_EQ(read.exitCode, 0) << read.output;
  const std::string& out = read.output;

  // What the reader must see, built from the region's own records and elements.
  std::ostringstream want;
  want << "magic 0x0f000002\nhost " << r->hostName() << "\nrect -2 3 1 5\ncount " << r->channelCount() << "\n";
  for (int i = 0; i < r->channelCount(); i++) {
    const RegionChannel* c = r->getChannel(i);
    want << "channel " << i << " type " << c->type << " ";
    std::vector<std::string> values;
    if (c->buffer) {
      for (int e = 0; e < 6; e++) {
        const auto* p = static_cast<const unsigned char*>(c->buffer->getElement(e));
        for (int k = 0; k < c->buffer->elementSize() / 4; k++) {
          if (c->type == kChannelInt) {
            values.push_back(std::to_string(*reinterpret_cast<const int32_t*>(p + 4 * k)));
          } else {
            values.push_back(fmt(*reinterpret_cast<const float*>(p + 4 * k)));
          }
        }
      }
    }
    for (size_t k = 0; k < values.size(); k++) want << (k ? " " : "") << values[k];
    want << "\n";
  }
  // The buffer asked for holds four bytes more than the header, the types and the data,
  // plus the element room of the channel without a buffer.
  want << "left " << flat.size() - writtenSize(*r) << "\n";
  EXPECT_EQ(out, want.str());
  EXPECT_EQ(flat.size() - writtenSize(*r), 4u + 4u * 6u);
  // Spot checks against the fragments' values: pixel (0, 3) is element 2 of row 0.
  EXPECT_NE(out.find("channel 4 type 4 -1997 -997 3 "), std::string::npos) << out;
}

// ---- Round trips ----

TEST(RegionTransferRoundTrip, EveryBufferedChannelByteForByte) {
  TransferChannels sender, receiver;
  auto from = makeTransferRegion(sender, false, 7, -3, 23, 9);
  fillThroughFragments(*from, 5);
  const Bytes flat = flatOf(*from);

  // The receiver starts elsewhere, smaller, with other contents.
  auto to = makeTransferRegion(receiver, false, 0, 0, 3, 3);
  fillThroughFragments(*to, 99);
  ASSERT_EQ(to->setBuffer(flat.data(), flat.size()), 1);
  int rect[6];
  to->getRegion(rect);
  EXPECT_EQ(std::vector<int>(rect, rect + 6), (std::vector<int>{7, -3, 23, 9, 16, 12}));
  for (int i = 0; i < from->channelCount(); i++) {
    SCOPED_TRACE(from->getChannel(i)->name);
    const ChunkedArray* a = from->getChannel(i)->buffer;
    const ChunkedArray* b = to->getChannel(i)->buffer;
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (!a) continue;
    const size_t bytes = static_cast<size_t>(16 * 12) * a->elementSize();
    std::string ea(bytes, '\0'), eb(bytes, '\0');
    a->copyElements(ea.data(), 0, 16 * 12);
    b->copyElements(eb.data(), 0, 16 * 12);
    EXPECT_TRUE(ea == eb);
  }
  // The receiver's own flat form is the sender's, byte for byte (both have one host name).
  EXPECT_TRUE(flatOf(*to) == flat);
}

TEST(RegionTransferRoundTrip, BuffersSuppliedFromOutside) {
  TransferChannels sender, receiver;
  auto from = makeTransferRegion(sender, false, 0, 0, 4, 2);
  fillThroughFragments(*from, 1);
  const Bytes flat = flatOf(*from);

  auto to = makeTransferRegion(receiver, false, 0, 0, 4, 2);
  // The Z channel's buffer belongs to the caller: filled in place when large enough.
  ChunkedArray own(4, ChunkedArray::kDefaultChunkBytes);
  ASSERT_TRUE(own.resize(8, 4, ChunkedArray::kDefaultChunkBytes, 4));
  RegionChannel* z = to->getChannel(2);
  const ChunkedArray* made = z->buffer;
  z->flags |= kChannelExternalBuffer;
  delete made;
  z->buffer = &own;
  ASSERT_EQ(to->setBuffer(flat.data(), flat.size()), 1);
  EXPECT_EQ(z->buffer, &own);
  EXPECT_EQ(*static_cast<float*>(own.getElement(5)), *static_cast<float*>(from->getChannel(2)->buffer->getElement(5)));

  // A region larger than the caller's buffer is refused whole.
  auto big = makeTransferRegion(sender, false, 0, 0, 4, 3);
  const Bytes bigFlat = flatOf(*big);
  const std::string before = regionSnapshot(*to);
  EXPECT_EQ(to->setBuffer(bigFlat.data(), bigFlat.size()), 0);
  EXPECT_EQ(regionSnapshot(*to), before);
  z->buffer = nullptr;  // own stays the caller's
}

// ---- Hostile buffers ----

TEST(RegionTransferHostile, EveryTruncationIsRefusedAndChangesNothing) {
  TransferChannels sender, receiver;
  auto from = makeTransferRegion(sender, true, 0, 0, 3, 2);
  fillThroughFragments(*from, 2);
  const Bytes flat = flatOf(*from);
  const size_t needed = writtenSize(*from);
  auto to = makeTransferRegion(receiver, true, 10, 10, 12, 12);
  fillThroughFragments(*to, 3);
  const std::string before = regionSnapshot(*to);
  for (size_t n = 0; n < needed; n++) {
    Bytes cut(flat.begin(), flat.begin() + static_cast<long>(n));  // an exact heap block: ASan sees overreads
    ASSERT_EQ(to->setBuffer(cut.empty() ? nullptr : cut.data(), n), 0) << n;
    ASSERT_EQ(regionSnapshot(*to), before) << n;
  }
  Bytes exact(flat.begin(), flat.begin() + static_cast<long>(needed));
  EXPECT_EQ(to->setBuffer(exact.data(), exact.size()), 1);
}

TEST(RegionTransferHostile, GarbledHeadersAndBlocks) {
  TransferChannels sender;
  auto from = makeTransferRegion(sender, true, 0, 0, 3, 2);
  fillThroughFragments(*from, 2);
  const Bytes flat = flatOf(*from);
  const size_t block2 = kFlatRegionHeaderSize + 4 + 4 + 2 * 6 * 12;  // the type word of channel 2
  auto empty = makeTransferRegion(sender, true, 0, 0, 0, 3);
  const Bytes emptyFlat = flatOf(*empty);

  struct Case {
    const char* what;
    std::function<void(Bytes&)> garble;
    int expect;
  };
  const Case cases[] = {
      {"as sent", [](Bytes&) {}, 1},
      {"another magic", [](Bytes& b) { b[0] ^= 1; }, 0},
      {"x1 below x0", [](Bytes& b) { putI32(b, 44, -1); }, 0},
      {"y1 below y0", [](Bytes& b) { putI32(b, 48, -5); }, 0},
      {"width past int", [](Bytes& b) { putI32(b, 36, INT_MIN), putI32(b, 44, INT_MAX); }, 0},
      {"more pixels than buffers hold", [](Bytes& b) { putI32(b, 44, 65536), putI32(b, 48, 65536); }, 0},
      {"a larger rectangle than the data", [](Bytes& b) { putI32(b, 44, 4); }, 0},
      {"a smaller rectangle", [](Bytes& b) { putI32(b, 44, 2); }, 0},
      {"negative channel count", [](Bytes& b) { putI32(b, 52, -1); }, 0},
      {"fewer channels than here", [](Bytes& b) { putI32(b, 52, 5); }, 0},
      {"channel count past the data", [](Bytes& b) { putI32(b, 52, 1 << 30); }, 1},
      {"a block of another type", [&](Bytes& b) { putI32(b, block2, kChannelInt); }, 0},
      {"a block of an unknown type", [&](Bytes& b) { putI32(b, block2, 77); }, 0},
      {"host name without a terminator", [](Bytes& b) { std::memset(b.data() + 4, 'x', 32); }, 1},
      // No pixels, so no data: taken at once, the stamp painting nothing.
      {"no columns, the tallest height", [&](Bytes& b) { b = emptyFlat, putI32(b, 48, INT_MAX); }, 1},
      {"no rows, the widest width", [&](Bytes& b) { b = emptyFlat, putI32(b, 44, INT_MAX), putI32(b, 48, 0); }, 1},
  };
  TransferChannels receiver;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto to = makeTransferRegion(receiver, true, 10, 10, 12, 12);
    const std::string before = regionSnapshot(*to);
    Bytes b = flat;
    c.garble(b);
    EXPECT_EQ(to->setBuffer(b.data(), b.size()), c.expect);
    if (c.expect == 0) {
      EXPECT_EQ(regionSnapshot(*to), before);
    }
  }
}

TEST(RegionTransferHostile, ChannelSetsThatDiffer) {
  TransferChannels sender, receiver;
  auto from = makeTransferRegion(sender, false, 0, 0, 3, 2);
  fillThroughFragments(*from, 4);
  const Bytes flat = flatOf(*from);

  // Channels beyond the receiver's are ignored.
  TkRegionData fewer;
  for (RegionChannelCallback* cb : receiver.list(false)) {
    fewer.addChannel(cb);
    if (fewer.channelCount() == 4) break;
  }
  ASSERT_EQ(fewer.setBuffer(flat.data(), flat.size()), 1);
  EXPECT_EQ(*static_cast<float*>(fewer.getChannel(2)->buffer->getElement(4)),
            *static_cast<float*>(from->getChannel(2)->buffer->getElement(4)));

  // A receiver with a channel more: refused when that channel would hold a buffer, taken
  // when it holds none.
  TestChannel buffered(kChannelFloat, 60, "extra");
  TestChannel bufferless(kChannelFloat, 61, "extra", kChannelNoBuffer);
  for (TestChannel* extra : {&buffered, &bufferless}) {
    auto more = makeTransferRegion(receiver, false, 0, 0, 1, 1);
    more->addChannel(extra);
    EXPECT_EQ(more->setBuffer(flat.data(), flat.size()), extra == &bufferless ? 1 : 0);
  }
}

// ---- Fuzz seeds ----

// The seeds of fuzz/regionbuffer_fuzz.cpp are real flat buffers of the fixture's regions.
TEST(RegionTransferSeeds, SeedsAreWhatRegionsWrite) {
  struct Seed {
    const char* file;
    bool stamp;
    int rect[4];
  };
  const Seed seeds[] = {
      {"region_3x2", true, {0, 0, 3, 2}},
      {"region_1x1_far", true, {-70, 300, -69, 301}},
      {"region_empty", false, {4, 4, 4, 4}},
      {"region_12x4", true, {16, 32, 28, 36}},
  };
  const std::string dir = std::string(TK_SOURCE_ROOT) + "/fuzz/corpus/regionbuffer";
  const bool update = std::getenv("TK_UPDATE_GOLDEN") && *std::getenv("TK_UPDATE_GOLDEN") == '1';
  for (const Seed& s : seeds) {
    SCOPED_TRACE(s.file);
    TransferChannels ch;
    auto r = makeTransferRegion(ch, s.stamp, s.rect[0], s.rect[1], s.rect[2], s.rect[3]);
    fillThroughFragments(*r, 7);
    Bytes flat = flatOf(*r);
    std::memset(flat.data() + 4, 0, 32);  // a fixed sender name, not this machine's
    std::memcpy(flat.data() + 4, "seed-host", 9);
    const std::string path = dir + "/" + s.file;
    if (update) {
      std::filesystem::create_directories(dir);
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(flat.data()), flat.size());
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    const Bytes stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(stored == flat) << path;
  }
  if (update) GTEST_SKIP() << "wrote the seeds in " << dir;
}

}  // namespace
}  // namespace TUtils
