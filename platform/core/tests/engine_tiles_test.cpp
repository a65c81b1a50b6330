// The engine's tiles reach the region data as fragments: every pixel of every pass is one
// storePixel with the pixel's total fragment, and the image is the one the engine writes
// straight into a region that makes no fragments.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/core/renderoutput.h"
#include "testsupport/engine/enginescene.h"

namespace {

using testsupport::AColor;
using testsupport::EngineScene;
using TUtils::TkRegionData;

constexpr int kW = 40, kH = 24;

// Counts the pixels resolved from fragments and checks that each list is one total fragment.
class FragmentRegion : public TkRegionData {
 public:
  explicit FragmentRegion(std::atomic<int>* stores, std::atomic<int>* odd) : stores_(stores), odd_(odd) {}
  void storePixel(int x, int y, const TUtils::FragmentList* list) override {
    stores_->fetch_add(1);
    if (!list->first || list->first->next || list->first->id != TUtils::kFragmentTotal) odd_->fetch_add(1);
    TkRegionData::storePixel(x, y, list);
  }

 private:
  std::atomic<int>* stores_;
  std::atomic<int>* odd_;
};

// A region data whose fragment factory gives none.
class DirectRegion : public TkRegionData {
 public:
  TUtils::TkFragment* newFragment() override { return nullptr; }
};

// Assembles the image from the regions the engine hands back.
class TileImage : public TUtils::RegionDoneCallback {
 public:
  explicit TileImage(bool fragments) : image(static_cast<size_t>(kW * kH)), fragments_(fragments) {}
  TkRegionData* newRegionData() override {
    if (fragments_) return new FragmentRegion(&stores, &odd);
    return new DirectRegion();
  }
  void deleteRegionData(TkRegionData* r) override { delete r; }
  void resetRegionData(TkRegionData* r) override { r->initBuffers(); }
  void rowsUpdated(TkRegionData* r, int) override {
    int rect[6];
    r->getRegion(rect);
    const TUtils::RegionChannel* color = r->getChannel(r->findChannelByAlias(TUtils::kAliasColor));
    const TUtils::RegionChannel* alpha = r->getChannel(r->findChannelByAlias(TUtils::kAliasAlpha));
    std::lock_guard<std::mutex> g(mutex_);
    bandRows.push_back(rect[3] - rect[1]);
    for (int y = rect[1]; y < rect[3]; y++)
      for (int x = rect[0]; x < rect[2]; x++) {
        const int e = (y - rect[1]) * rect[4] + (x - rect[0]);
        const auto& c = *static_cast<const TUtils::Color*>(color->buffer->getElement(e));
        const auto& a = *static_cast<const TUtils::Color*>(alpha->buffer->getElement(e));
        image[static_cast<size_t>(y * kW + x)] = AColor(c, a.r);
      }
  }
  void imageUpdated(int, int, int, int) override {}

  std::atomic<int> stores{0}, odd{0};
  std::vector<AColor> image;
  std::vector<int> bandRows;  // the rows of each region delivered, in arrival order

 private:
  bool fragments_;
  std::mutex mutex_;
};

std::vector<AColor> render(TileImage& out, int passes) {
  EngineScene s;
  s.buildTwoBoxes();
  s.engine->setProgressiveRaysPerPixel(1);
  TUtils::TeskRenderSequence seq;
  seq.regionDone = &out;
  seq.width = kW;
  seq.height = kH;
  seq.numThreads = 2;
  EXPECT_EQ(s.renderer.beginSequence(&seq), 1);
  s.renderer.setDefaultRenderChannels(nullptr);
  s.renderer.renderBegin();
  s.engine->setProductionMode(1);
  s.engine->setMaxPathsPerPixel(passes);
  EXPECT_EQ(s.renderer.renderImage(), 0);
  return out.image;
}

TEST(ThreadsEngineTiles, PixelsArriveAsTotalFragments) {
  TileImage viaFragments(true), direct(false);
  const std::vector<AColor> a = render(viaFragments, 3);
  const std::vector<AColor> b = render(direct, 3);
  EXPECT_EQ(viaFragments.stores.load(), kW * kH * 3);
  EXPECT_EQ(viaFragments.odd.load(), 0);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(AColor)), 0);
  // Something was rendered: the boxes are lit, the background is not.
  int lit = 0;
  for (const AColor& c : a) lit += c.a > 0.5f && c.r > 0.01f;
  EXPECT_GT(lit, kW * kH / 10);
}

// The first pass comes in bands of two rows (the first update after a change is there
// sooner), the later ones in bands of 16 (the last one shorter); each pass covers its rows.
TEST(ThreadsEngineTiles, FirstPassComesInNarrowBands) {
  TileImage out(false);
  render(out, 3);
  std::vector<int> rows = out.bandRows;
  ASSERT_EQ(rows.size(), static_cast<size_t>(kH / 2 + 2 + 2));
  std::sort(rows.begin(), rows.end());
  std::vector<int> expected(kH / 2, 2);
  expected.insert(expected.end(), {8, 8, 16, 16});
  EXPECT_EQ(rows, expected);
}

}  // namespace
