// Image delivery pieces: the bitmap-path region buffer, rows into the ActiveShade, alpha and
// element bitmaps (clipping, channel types), overlays, the region frame and the throttles.
#include <cstring>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/debugutils.h"
#include "foundation/valuehelpers.h"
#include "foundation/vector.h"
#include "platform/core/jxengine.h"
#include "platform/core/renderoutput.h"
#include "platform/win32/clock.h"
#include "platform/maxsdk/renderelements.h"
#include "export/scene/rendersettings.h"
#include "platform/prodrender/prodrenderer.h"
#include "session/imagedelivery.h"
#include "session/tests/sessionfixture.h"
#include "vrdisplay/stereoconvert.h"
#include "vrdisplay/stereodisplay.h"

namespace {

using TUtils::Color;
using TUtils::FixedChannelCallback;

// The colour the test pattern gives image pixel (x, y), and its alpha.
Color pattern(int x, int y) { return Color(0.05f * static_cast<float>(x), 0.1f * static_cast<float>(y), 0.25f); }
float patternAlpha(int x, int y) { return (x + y) % 2 ? 1.0f : 0.5f; }

FixedChannelCallback idChannel(200, "ObjectID", TUtils::kChannelInt, 0);
FixedChannelCallback uvChannel(201, "UV", TUtils::kChannelVector2, 0);
FixedChannelCallback normalChannel(202, "Normals", TUtils::kChannelVector, 0);

// A bitmap-path region [x0, x1) x [y0, y1) with colour, alpha, an id channel, a UV channel
// and a normal channel, filled from the pattern.
JxRenderOutput* patternRegion(int x0, int y0, int x1, int y1) {
  TUtils::Table<TUtils::RegionChannelCallback*> list(100);
  for (auto* cb : std::vector<TUtils::RegionChannelCallback*>{
           TUtils::rgbChannelCallback(), TUtils::alphaChannelCallback(), &idChannel, &uvChannel, &normalChannel})
    list.append(cb);
  JxRenderOutput* r = newJxRenderOutput(reinterpret_cast<void*>(0x1234), list);
  const int rect[4] = {x0, y0, x1, y1};
  r->setRegion(rect);
  EXPECT_TRUE(r->initBuffers());
  const int w = x1 - x0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) {
      const int e = (y - y0) * w + (x - x0);
      *static_cast<Color*>(r->getChannel(0)->buffer->getElement(e)) = pattern(x, y);
      const float a = patternAlpha(x, y);
      *static_cast<Color*>(r->getChannel(1)->buffer->getElement(e)) = Color(a, a, a);
      *static_cast<int*>(r->getChannel(2)->buffer->getElement(e)) = x * 7 + y;
      float* uv = static_cast<float*>(r->getChannel(3)->buffer->getElement(e));
      uv[0] = uv[1] = 0.5f;
      float* n = static_cast<float*>(r->getChannel(4)->buffer->getElement(e));
      n[0] = -1.0f, n[1] = 0.0f, n[2] = 1.0f;
    }
  return r;
}

Bitmap* floatBitmap(int w, int h) {
  BitmapInfo bi;
  bi.SetWidth(static_cast<WORD>(w));
  bi.SetHeight(static_cast<WORD>(h));
  bi.SetType(BMM_FLOAT_RGBA_32);
  Bitmap* bm = TheManager->Create(&bi);
  bm->Fill(BMM_Color_fl(-1, -1, -1, -1));
  return bm;
}

BMM_Color_fl pixel(Bitmap* bm, int x, int y) {
  BMM_Color_fl c;
  EXPECT_TRUE(bm->GetPixels(x, y, 1, &c));
  return c;
}

void expectPixel(Bitmap* bm, int x, int y, float r, float g, float b, float a) {
  const BMM_Color_fl c = pixel(bm, x, y);
  EXPECT_NEAR(c.r, r, 1e-6) << x << "," << y;
  EXPECT_NEAR(c.g, g, 1e-6) << x << "," << y;
  EXPECT_NEAR(c.b, b, 1e-6) << x << "," << y;
  EXPECT_NEAR(c.a, a, 1e-6) << x << "," << y;
}

class MapElements : public ElementBitmapSource {
 public:
  Bitmap* elementBitmap(int channelIndex, int* type) override {
    auto it = bitmaps.find(channelIndex);
    if (it == bitmaps.end()) return nullptr;
    if (overrideType) *type = overrideType;
    return it->second;
  }
  std::map<int, Bitmap*> bitmaps;
  int overrideType = 0;
};

class StereoRecorder : public StereoRowSink {
 public:
  void putPixels(int x, int y, int n, const BMM_Color_fl*) override { rows.push_back({x, y, n}); }
  struct Row {
    int x, y, n;
  };
  std::vector<Row> rows;
};

TEST(ImageDeliveryRegion, OutputAnswersItsFacesAndKeepsTheSequenceSettings) {
  JxRenderOutput* r = patternRegion(0, 0, 4, 2);
  auto* conv = static_cast<TUtils::ConvertOutputRegionToTkRegionData*>(r->newInterface(2014060401u));
  ASSERT_NE(conv, nullptr);
  EXPECT_EQ(conv->convert(), r);
  EXPECT_EQ(conv->getPlugin(), static_cast<PluginBase*>(static_cast<TUtils::TkRegionData*>(r)));
  for (uint64_t id : {2005120901ull, 2010111001ull}) {
    auto* pb = static_cast<TUtils::PixelBufferInterface3*>(r->newInterface(id));
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(pb->getInterfaceID(), 2016060856u);
    EXPECT_STREQ(pb->getInterfaceName(), "EXT_PIXEL_BUFFER_INTERFACE3");
    EXPECT_EQ(pb->getWidth(), 4);
    EXPECT_EQ(pb->getHeight(), 2);
    EXPECT_EQ(pb->getNumChannels(), 5);
  }
  EXPECT_EQ(r->newInterface(2016060856u), nullptr);
  EXPECT_EQ(r->renderMask(), reinterpret_cast<void*>(0x1234));
  // Defaults as the region data's, then the sequence's values.
  FragmentCompareSettings d = r->compareSettings();
  EXPECT_EQ(d.compareRenderIDs, 0);
  EXPECT_FLOAT_EQ(d.normalThreshold, 0.1f);
  EXPECT_FLOAT_EQ(d.depthThreshold, 10.0f);
  EXPECT_FLOAT_EQ(d.thirdThreshold, 0.15f);
  FragmentCompareSettings s{1, 1, 0.3f, 1, 4.0f, 0.5f, 1};
  r->setCompareSettings(s);
  d = r->compareSettings();
  EXPECT_EQ(d.compareNormals, 1);
  EXPECT_FLOAT_EQ(d.normalThreshold, 0.3f);
  EXPECT_FLOAT_EQ(d.depthThreshold, 4.0f);
  EXPECT_EQ(d.weightedDepthSelection, 1);
  delete static_cast<TUtils::TkRegionData*>(r);
}

TEST(ImageDeliveryRows, RegionsReachTheBitmapsClippedAndConverted) {
  constexpr int W = 8, H = 4;
  Bitmap* bm = floatBitmap(W, H);
  Bitmap* alpha = floatBitmap(W, H);
  Bitmap* ids = floatBitmap(W, H);
  Bitmap* uvs = floatBitmap(W, H);
  Bitmap* normals = floatBitmap(W - 3, H);  // narrower: rows are cut at its width
  MapElements elements;
  elements.bitmaps = {{2, ids}, {3, uvs}, {4, normals}};
  StereoRecorder stereo;
  RowTargets t;
  t.bitmap = bm;
  t.alphaBitmap = alpha;
  t.elements = &elements;
  t.stereo = &stereo;
  // Left of the image, right of it, and a row at the bitmap height: all clipped.
  struct Rect {
    int x0, y0, x1, y1;
  };
  for (const Rect& rc : {Rect{-2, 0, 5, 2}, Rect{5, 0, 11, 3}, Rect{0, 2, 5, 5}, Rect{5, 3, 8, 4}}) {
    JxRenderOutput* r = patternRegion(rc.x0, rc.y0, rc.x1, rc.y1);
    for (int y = rc.y0; y < rc.y1; y++) copyRowToBitmaps(r, y, t);
    delete static_cast<TUtils::TkRegionData*>(r);
  }
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const Color c = pattern(x, y);
      const float a = patternAlpha(x, y);
      expectPixel(bm, x, y, c.r, c.g, c.b, a);
      expectPixel(alpha, x, y, a, a, a, a);
      float id[3];
      idToColor(id, x * 7 + y);
      expectPixel(ids, x, y, id[0], id[1], id[2], 1.0f);
      expectPixel(uvs, x, y, 0, 0, 0, 0);  // two-float channels show transparent black
      if (x < W - 3) expectPixel(normals, x, y, 0.0f, 0.5f, 1.0f, 1.0f);
    }
  // The stereo display got every row of the regions at the region's width, also where the
  // bitmap clips it: a stereo image is wider or taller than the bitmap.
  ASSERT_EQ(stereo.rows.size(), 2u + 3u + 3u + 1u);
  EXPECT_EQ(stereo.rows[0].x, -2);
  EXPECT_EQ(stereo.rows[0].n, 7);
  EXPECT_EQ(stereo.rows[2].x, 5);
  EXPECT_EQ(stereo.rows[2].n, 6);
  EXPECT_EQ(stereo.rows[7].y, 4);  // past the bitmap's height
  for (Bitmap* b : {bm, alpha, ids, uvs, normals}) b->DeleteThis();
}

TEST(ImageDeliveryRows, ImageOffsetAndMissingChannels) {
  Bitmap* bm = floatBitmap(10, 4);
  RowTargets t;
  t.bitmap = bm;
  t.offsetX = 2;
  t.offsetY = 1;
  JxRenderOutput* r = patternRegion(0, 0, 10, 3);
  for (int y = 0; y < 3; y++) copyRowToBitmaps(r, y, t);
  // Shifted by the offset; the columns that would fall past the bitmap are cut.
  const Color c = pattern(3, 1);
  expectPixel(bm, 5, 2, c.r, c.g, c.b, patternAlpha(3, 1));
  expectPixel(bm, 1, 1, -1, -1, -1, -1);
  expectPixel(bm, 9, 3, pattern(7, 2).r, pattern(7, 2).g, pattern(7, 2).b, patternAlpha(7, 2));
  // Without an alpha channel the row is zeros.
  TUtils::Table<TUtils::RegionChannelCallback*> list(100);
  list.append(TUtils::rgbChannelCallback());
  JxRenderOutput* colourOnly = newJxRenderOutput(nullptr, list);
  const int rect[4] = {0, 0, 3, 1};
  colourOnly->setRegion(rect);
  ASSERT_TRUE(colourOnly->initBuffers());
  std::vector<BMM_Color_fl> row(3, BMM_Color_fl(9, 9, 9, 9));
  readColorAlphaRow(colourOnly, row.data(), 0, 3, 0, kColorChannelAlias);
  for (const BMM_Color_fl& p : row) EXPECT_EQ(p.r + p.g + p.b + p.a, 0.0f);
  delete static_cast<TUtils::TkRegionData*>(colourOnly);
  delete static_cast<TUtils::TkRegionData*>(r);
  bm->DeleteThis();
}

TEST(ImageDeliveryRows, ChannelTypeTable) {
  struct Case {
    int type;
    float in[4];
    BMM_Color_fl out;
  };
  const Case cases[] = {
      {TUtils::kChannelFloat, {0.25f}, {0.25f, 0.25f, 0.25f, 1}},
      {TUtils::kChannelColor, {0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f, 1}},
      {TUtils::kChannelVector2, {0.4f, 0.5f}, {0, 0, 0, 0}},
      {TUtils::kChannelVector, {-1, 0, 1}, {0, 0.5f, 1, 1}},
      {TUtils::kChannelAColor, {0.1f, 0.2f, 0.3f, 0.4f}, {0.1f, 0.2f, 0.3f, 0.4f}},
      {7, {1, 1, 1, 1}, {9, 9, 9, 9}},  // unknown: unchanged
  };
  for (const Case& c : cases) {
    BMM_Color_fl px(9, 9, 9, 9);
    convertChannelElement(c.type, c.in, &px);
    EXPECT_FLOAT_EQ(px.r, c.out.r) << c.type;
    EXPECT_FLOAT_EQ(px.g, c.out.g) << c.type;
    EXPECT_FLOAT_EQ(px.b, c.out.b) << c.type;
    EXPECT_FLOAT_EQ(px.a, c.out.a) << c.type;
  }
  const int id = 0x123456;
  BMM_Color_fl px;
  convertChannelElement(TUtils::kChannelInt, &id, &px);
  float rgb[3];
  idToColor(rgb, id);
  EXPECT_EQ(px.r, rgb[0]);
  EXPECT_EQ(px.b, rgb[2]);
  EXPECT_EQ(px.a, 1.0f);
}

Color regionColor(JxRenderOutput* r, int x, int y) {
  int rc[6];
  r->getRegion(rc);
  return *static_cast<Color*>(r->getChannel(0)->buffer->getElement((y - rc[1]) * rc[4] + (x - rc[0])));
}

TEST(ImageDeliveryOverlay, LogAndStatisticsOverlaysAndTheFrame) {
  // A 3 x 2 overlay with one empty pixel.
  const uint32_t px[6] = {0x0000ff, 0x00ff00, 0, 0xff0000, 0x808080, 0x010203};
  OverlayImage o{3, 2, px};
  EXPECT_TRUE(overlayFitsBox(o, RegionBox{0, 0, 2, 1}));
  EXPECT_FALSE(overlayFitsBox(o, RegionBox{0, 0, 1, 1}));
  EXPECT_FALSE(overlayFitsBox(o, RegionBox{0, 0, 2, 0}));

  // Log: image rows 0 and 1, from the box's first column (here the region's).
  JxRenderOutput* r = patternRegion(4, 1, 9, 4);
  blendLogOverlay(r, o, RegionBox{4, 0, 20, 20});
  // Row 1 of the image is overlay row 1: 0xff0000 is blue.
  EXPECT_EQ(regionColor(r, 4, 1), Color(0.0f, 0.0f, 255 * 0.003921569f));
  EXPECT_EQ(regionColor(r, 5, 1), Color(128 * 0.003921569f, 128 * 0.003921569f, 128 * 0.003921569f));
  EXPECT_EQ(regionColor(r, 6, 1), Color(3 * 0.003921569f, 2 * 0.003921569f, 1 * 0.003921569f));
  EXPECT_EQ(regionColor(r, 7, 1), pattern(7, 1));  // past the overlay's width
  EXPECT_EQ(regionColor(r, 4, 2), pattern(4, 2));  // past its height
  delete static_cast<TUtils::TkRegionData*>(r);

  // Statistics: rows from the box top, right-aligned in the box (its right edge the region's).
  r = patternRegion(4, 1, 9, 4);
  blendStatsOverlay(r, o, RegionBox{0, 2, 8, 20});
  EXPECT_EQ(regionColor(r, 6, 2), Color(255 * 0.003921569f, 0, 0));  // overlay (0, 0)
  EXPECT_EQ(regionColor(r, 7, 2), Color(0, 255 * 0.003921569f, 0));
  EXPECT_EQ(regionColor(r, 8, 2), pattern(8, 2));                    // empty overlay pixel
  EXPECT_EQ(regionColor(r, 6, 3), Color(0, 0, 255 * 0.003921569f));  // overlay (0, 1)
  EXPECT_EQ(regionColor(r, 5, 2), pattern(5, 2));
  delete static_cast<TUtils::TkRegionData*>(r);

  // Tiles of one image row: each overlay lands once, where it lies in the image (the log at
  // columns 1 to 3 from the box's left, the statistics ending at the box's right edge, 9),
  // however the engine cuts the image.
  const RegionBox box{1, 0, 9, 20};
  std::map<int, Color> log, stats;
  for (const int x0 : {0, 2, 4, 6, 8}) {
    r = patternRegion(x0, 0, x0 + 2, 1);
    blendLogOverlay(r, o, box);
    for (int x = x0; x < x0 + 2; x++)
      if (regionColor(r, x, 0) != pattern(x, 0)) log[x] = regionColor(r, x, 0);
    delete static_cast<TUtils::TkRegionData*>(r);
    r = patternRegion(x0, 0, x0 + 2, 1);
    blendStatsOverlay(r, o, box);
    for (int x = x0; x < x0 + 2; x++)
      if (regionColor(r, x, 0) != pattern(x, 0)) stats[x] = regionColor(r, x, 0);
    delete static_cast<TUtils::TkRegionData*>(r);
  }
  const Color red(255 * 0.003921569f, 0, 0), green(0, 255 * 0.003921569f, 0);
  EXPECT_EQ(log, (std::map<int, Color>{{1, red}, {2, green}}));
  EXPECT_EQ(stats, (std::map<int, Color>{{7, red}, {8, green}}));

  // Frame on the sides that touch the image border of a 9 x 4 image.
  r = patternRegion(4, 1, 9, 4);
  drawRegionFrame(r, 9, 4);
  const Color frame(0.7529412f, 0.7529412f, 0.0f);
  EXPECT_EQ(regionColor(r, 5, 3), frame);          // last row
  EXPECT_EQ(regionColor(r, 8, 2), frame);          // last column
  EXPECT_EQ(regionColor(r, 5, 1), pattern(5, 1));  // first row is not the image's
  EXPECT_EQ(regionColor(r, 4, 2), pattern(4, 2));  // nor the first column
  delete static_cast<TUtils::TkRegionData*>(r);
}

TEST(ImageDeliveryThrottle, FetchAndRepaintLimits) {
  EXPECT_TRUE(statsFetchDue(true, 100, 100));
  EXPECT_FALSE(statsFetchDue(false, 300, 100));
  EXPECT_TRUE(statsFetchDue(false, 301, 100));
  // Across the tick count's wrap.
  EXPECT_FALSE(statsFetchDue(false, 100, 0xfffffff0u));
  EXPECT_TRUE(statsFetchDue(false, 250, 0xfffffff0u));

  TUtils::JxEngineStats a{};
  a.pathsPerSecond = 100.0;
  a.elapsedMs = 5000;
  a.pathsPerPixel = 4;
  a.passes = 2;
  a.noiseThreshold = 0.01f;
  TUtils::JxEngineStats b = a;
  b.pathsPerSecond += 0.4;
  b.elapsedMs += 900;
  EXPECT_FALSE(statisticsChanged(a, b));
  b.elapsedMs = a.elapsedMs + 1001;
  EXPECT_TRUE(statisticsChanged(a, b));
  b = a;
  b.passes++;
  EXPECT_TRUE(statisticsChanged(a, b));
  b = a;
  b.noiseThreshold += 1e-5f;
  EXPECT_TRUE(statisticsChanged(a, b));

  win32::FrozenClock clock;
  TUtils::PerfTimer timer;
  timer.restart(1);
  clock.advanceMilliseconds(10);
  EXPECT_FALSE(repaintDue(timer));
  clock.advanceMilliseconds(1);
  EXPECT_TRUE(repaintDue(timer));
}

TEST(ImageDeliveryThrottle, UpdateRectanglePacking) {
  WPARAM w;
  LPARAM l;
  packUpdateRect(10, 20, 640, 480, &w, &l);
  EXPECT_EQ(w, (WPARAM(640) << 32) + 480);
  EXPECT_EQ(l, static_cast<LPARAM>((uint64_t(10) << 32) + 20));
  int x0, y0, x1, y1;
  unpackUpdateRect(w, l, &x0, &y0, &x1, &y1);
  EXPECT_EQ(x0, 10);
  EXPECT_EQ(y0, 20);
  EXPECT_EQ(x1, 640);
  EXPECT_EQ(y1, 480);
}

}  // namespace

// ---- Through the renderer's region-done face ----

namespace {

// An engine whose statistics the test sets and whose fetches it counts.
class CountingEngine : public TUtils::JxEngine {
 public:
  void getStatistics(TUtils::JxEngineStats* out) override {
    fetches++;
    *out = next;
  }
  int fetches = 0;
  TUtils::JxEngineStats next{};
};

// A frame buffer's callback that records what reaches it.
class RecordingRegionDone : public TUtils::RegionDoneCallback {
 public:
  void beginImage(PluginBase*) override { calls.push_back("begin"); }
  void endImage(PluginBase*) override { calls.push_back("end"); }
  void resetImage() override { calls.push_back("reset"); }
  void resetImage(int) override { calls.push_back("reset1"); }
  TUtils::TkRegionData* newRegionData() override { return new TUtils::PlainRegionData(); }
  void deleteRegionData(TUtils::TkRegionData* r) override { delete r; }
  void resetRegionData(TUtils::TkRegionData* r) override { r->initBuffers(); }
  void rowsUpdated(TUtils::TkRegionData*, int) override { calls.push_back("rows"); }
  void imageUpdated(int, int, int, int) override { calls.push_back("updated"); }
  std::vector<std::string> calls;
};

// A render channel made for an element: it reports its kind and has no bitmap of its own.
class ElementChannel : public FixedChannelCallback, public RenderChannelInterface {
 public:
  ElementChannel(int alias, const char* name, int type) : FixedChannelCallback(alias, name, type, 0), type_(type) {}
  PluginInterface* newInterface(uint64_t id) override {
    return id == RenderChannelInterface::kInterfaceID ? static_cast<RenderChannelInterface*>(this) : nullptr;
  }
  PluginBase* getPlugin() override { return static_cast<FixedChannelCallback*>(this); }
  int getChannelKind() override { return type_; }
  Bitmap* getBitmap() override { return nullptr; }

 private:
  int type_;
};

// A host render element showing one render channel.
class ChannelElement : public HostRenderElement, public IRenderElementChannel {
 public:
  ChannelElement(Class_ID cid, int channel) : HostRenderElement(cid), channel_(channel) {}
  using HostRenderElement::GetInterface;
  void* GetInterface(ULONG id) override {
    return id == IRENDERELEMENT_CHANNEL_INTERFACE_ID && channel_ ? static_cast<IRenderElementChannel*>(this)
                                                                 : HostRenderElement::GetInterface(id);
  }
  int GetRenderChannelID() override { return channel_; }

 private:
  int channel_;
};

using ImageDeliveryRendererTest = sessiontest::SessionTest;

int takeMessages(HWND hwnd, UINT message) {
  int n = 0;
  MSG msg;
  while (PeekMessageW(&msg, hwnd, message, message, PM_REMOVE)) n++;
  return n;
}

TEST_F(ImageDeliveryRendererTest, UpdatesAreThrottled) {
  CountingEngine engine;
  renderer->engineControl = &engine;
  renderer->ownerWnd = window;
  renderer->showStatisticsOn = 1;
  engine.next.pathsPerSecond = 10.0;
  win32::FrozenClock clock;
  takeMessages(window, kImageUpdatedMessage);
  // The repaint interval counts from the frozen clock, not from the renderer's making: how
  // long the set-up took decided where the posts fell, and now and then one fell on the last
  // update. Whole milliseconds past 10: posts at updates 110, 220, ..., 9900.
  renderer->postTimer.restart(1);
  // 10,000 updates in one second: a repaint at most every 10 ms, statistics every 200 ms.
  for (int i = 0; i < 10000; i++) {
    renderer->imageUpdated(0, 0, 8, 8);
    clock.advanceNanoseconds(100000);
  }
  const int posts = takeMessages(window, kImageUpdatedMessage);
  EXPECT_GE(posts, 90);
  EXPECT_LE(posts, 100);
  EXPECT_GE(engine.fetches, 4);
  EXPECT_LE(engine.fetches, 6);
  // The updates after the last post wait for the window's timer.
  int x0, y0, x1, y1;
  EXPECT_TRUE(takeHeldBackRepaint(&x0, &y0, &x1, &y1));
  EXPECT_EQ(x1, 8);
  EXPECT_FALSE(takeHeldBackRepaint(&x0, &y0, &x1, &y1));
  // An empty rectangle always fetches and never repaints.
  const int fetches = engine.fetches;
  const int rebuilds = statisticsOverlayRebuilds();
  for (int i = 0; i < 3; i++) renderer->imageUpdated(5, 5, 5, 5);
  EXPECT_EQ(engine.fetches, fetches + 3);
  EXPECT_EQ(takeMessages(window, kImageUpdatedMessage), 0);
  // Statistics that moved by 0.4 paths/s and 900 ms rebuild nothing; a new pass does.
  EXPECT_EQ(statisticsOverlayRebuilds(), rebuilds);
  engine.next.pathsPerSecond += 0.4;
  engine.next.elapsedMs += 900;
  renderer->imageUpdated(5, 5, 5, 5);
  EXPECT_EQ(statisticsOverlayRebuilds(), rebuilds);
  engine.next.passes++;
  renderer->imageUpdated(5, 5, 5, 5);
  EXPECT_EQ(statisticsOverlayRebuilds(), rebuilds + 1);
  // A busy popup menu (a navigation drag) stops the handler at once.
  renderer->popupMenu->busy = true;
  renderer->imageUpdated(5, 5, 5, 5);
  renderer->popupMenu->busy = false;
  EXPECT_EQ(engine.fetches, fetches + 5);
  renderer->engineControl = nullptr;
  renderer->ownerWnd = nullptr;
}

TEST_F(ImageDeliveryRendererTest, AViewChangeKeepsTheNextResetFromTheFrameBuffer) {
  RecordingRegionDone tfb;
  activeTFBCallback = &tfb;
  renderer->productionMode = 1;  // no popup menu on the frame buffer
  renderer->suppressImageReset = true;
  renderer->beginImage(nullptr);
  renderer->endImage(nullptr);
  renderer->resetImage(1);
  EXPECT_TRUE(tfb.calls.empty());
  renderer->resetImage();  // clears the flag without reaching the frame buffer
  EXPECT_TRUE(tfb.calls.empty());
  EXPECT_FALSE(renderer->suppressImageReset);
  renderer->beginImage(nullptr);
  renderer->resetImage(1);
  renderer->endImage(nullptr);
  EXPECT_EQ(tfb.calls, (std::vector<std::string>{"begin", "reset1", "end"}));
  activeTFBCallback = nullptr;
  renderer->productionMode = 0;
}

TEST_F(ImageDeliveryRendererTest, ElementChannelsGoToTheirHostElements) {
  // The production settings' elements: an Alpha element and one showing the id channel.
  IRenderElementMgr* mgr = GetCOREInterface()->GetRenderElementMgr(RS_Production);
  ASSERT_NE(mgr, nullptr);
  Bitmap* alphaBm = floatBitmap(4, 2);
  Bitmap* idBm = floatBitmap(4, 2);
  ChannelElement alphaElement(ALPHA_ELEMENT_CLASS_ID, 0);
  ChannelElement idElement(Class_ID(0x1111, 0x2222), 300);
  idElement.SetElementName(u"ObjectID");
  ChannelElement otherName(Class_ID(0x1111, 0x2223), 300);
  otherName.SetElementName(u"Other");
  PBBitmap alphaPB, idPB;
  alphaPB.bm = alphaBm;
  idPB.bm = idBm;
  alphaElement.SetPBitmap(&alphaPB);
  idElement.SetPBitmap(&idPB);
  mgr->AppendMergedRenderElement(&otherName);
  mgr->AppendMergedRenderElement(&alphaElement);
  mgr->AppendMergedRenderElement(&idElement);

  Bitmap* bm = floatBitmap(4, 2);
  // Float pixels: the renderer keeps its bitmap in the type its 32-bit buffer switch asks for.
  RendererParams(renderer->pblock).setInt(jxparams::use_32bit_buffer, 1);
  renderer->SetBitmap(bm);
  // The core renderer first: the distributed renderer refers to it until it is destroyed.
  MyJxRenderer& jx = theJxRenderer();
  theDistRend().init(&jx, nullptr);
  const int params[6] = {5, 1, 0, 0, 0, 0};
  SequenceData* seq = theDistRend().beginSequence(params, 24);
  ASSERT_NE(seq, nullptr);
  ElementChannel ids(300, "ObjectID", TUtils::kChannelInt);
  seq->outputChannels.channels.append(&ids);

  renderer->beginImage(seq);
  EXPECT_EQ(renderer->channelToElement, (std::vector<int>{-1, -1, 2}));
  EXPECT_EQ(renderer->alphaBitmap, alphaBm);
  TUtils::TkRegionData* r = renderer->newRegionData();
  ASSERT_EQ(r->channelCount(), 3);
  const int rect[4] = {0, 0, 4, 2};
  r->setRegion(rect);
  renderer->resetRegionData(r);
  for (int e = 0; e < 8; e++) {
    *static_cast<Color*>(r->getChannel(0)->buffer->getElement(e)) = Color(0.5f, 0.25f, 0.125f);
    *static_cast<Color*>(r->getChannel(1)->buffer->getElement(e)) = Color(1, 1, 1);
    *static_cast<int*>(r->getChannel(2)->buffer->getElement(e)) = e;
  }
  renderer->rowsUpdated(r, 0);
  renderer->deleteRegionData(r);
  renderer->endImage(seq);
  EXPECT_TRUE(renderer->channelToElement.empty());
  EXPECT_EQ(renderer->alphaBitmap, nullptr);
  EXPECT_EQ(imageDataArrived, 1);

  expectPixel(bm, 3, 1, 0.5f, 0.25f, 0.125f, 1.0f);
  expectPixel(alphaBm, 3, 1, 1, 1, 1, 1);
  float rgb[3];
  idToColor(rgb, 6);  // pixel (2, 1) is element 1 x 4 + 2
  expectPixel(idBm, 2, 1, rgb[0], rgb[1], rgb[2], 1.0f);

  theDistRend().freeSequence();
  renderer->SetBitmap(nullptr);
  mgr->RemoveAllRenderElements();
  alphaPB.bm = idPB.bm = nullptr;
  for (Bitmap* b : {bm, alphaBm, idBm}) b->DeleteThis();
}

TEST_F(ImageDeliveryRendererTest, WithAFrameBufferTheImageGoesToItAlone) {
  setenv("TESK_JX_TFB", "1", 1);
  // The host's production renderer holds the frame buffer and its switch.
  auto* prod =
      static_cast<TkProductionRenderer*>(static_cast<Renderer*>(CreateInstance(RENDERER_CLASS_ID, TKRENDER_CLASS_ID)));
  ASSERT_NE(prod, nullptr);
  GetCOREInterface()->AssignRenderer(RS_Production, prod);
  ASSERT_EQ(getProductionRenderer(), prod);
  TUtils::TeskTFB* tfb = TUtils::newDefaultTeskTFB(nullptr, 0);
  tfb->setSize(TeskJxMax::getImageWidth(), TeskJxMax::getImageHeight());
  prod->setFrameBuffer(tfb);
  prod->GetParamBlockByID(prodparams::outputBlock)->SetValue(prodparams::tfbOn, 0, 1);

  ASSERT_TRUE(host.Start(renderer));
  EXPECT_EQ(host.renderManager().hides(), 1);
  ASSERT_TRUE(waitFor([&] { return renderer->imageCompleted.load(); }));
  Bitmap* bm = host.ReleaseBitmap();
  host.Stop();
  const int w = tfb->getWidth(), h = tfb->getHeight();
  for (int y = 0; y < h; y += 9)
    for (int x = 0; x < w; x += 11) {
      if (x < w / 2 - 2) {
        EXPECT_NEAR(tfb->getPixel(x, y).a, 1.0f, 1e-3) << x << "," << y;
      } else if (x > w / 2 + 2) {
        EXPECT_NEAR(tfb->getPixel(x, y).a, 0.0f, 1e-3) << x << "," << y;
      }
    }
  // The ActiveShade bitmap was left alone.
  BMM_Color_fl c;
  bm->GetPixels(w / 4, h / 2, 1, &c);
  EXPECT_EQ(c.a, 0.0f);
  bm->DeleteThis();
  GetCOREInterface()->AssignRenderer(RS_Production, nullptr);
  prod->DeleteThis();
  TUtils::deleteDefaultTeskTFB(tfb);
}

}  // namespace

namespace {

TEST_F(ImageDeliveryRendererTest, WhileStereoRunsFullRowsAlsoGoToTheStereoDisplay) {
  constexpr int W = 6, H = 3;
  Bitmap* bm = floatBitmap(W, H);
  renderer->SetBitmap(bm);
  StereoDisplay* stereo = sessionStereoDisplay();
  ASSERT_TRUE(stereo->start(renderer, 1, 1, 0, W, H));
  renderer->stereoActive = true;
  // A region of the full width reaches the stereo display row by row; a narrower one does
  // not (the stereo display takes whole rows only).
  for (const int x1 : {W, W - 2}) {
    JxRenderOutput* r = patternRegion(0, 0, x1, H);
    renderer->rowsUpdated(r, 0);
    delete static_cast<TUtils::TkRegionData*>(r);
  }
  {
    win32::FrozenClock clock;
    clock.advanceMilliseconds(11);  // past the repaint limit
    renderer->ownerWnd = window;
    renderer->imageUpdated(0, 0, W, H);
    EXPECT_EQ(takeMessages(window, kImageUpdatedMessage), 1);
    renderer->ownerWnd = nullptr;
  }
  // Mode 1 side by side: the right half of each row is the right eye, in blue-green-red bytes.
  const int eye = stereo->eyeWidth();
  for (int y = 0; y < H; y++) {
    const uint32_t p = stereo->rightBuffer()[y * eye + eye - 1];
    EXPECT_EQ(p >> 16 & 0xFF, stereo::quantize(pattern(W - 1, y).r)) << y;
    EXPECT_EQ(p >> 8 & 0xFF, stereo::quantize(pattern(W - 1, y).g)) << y;
    EXPECT_EQ(p & 0xFF, stereo::quantize(pattern(W - 1, y).b)) << y;
  }
  // The update reached both eye windows.
  for (int w : {StereoDisplay::kLeftWindow, StereoDisplay::kRightWindow})
    EXPECT_GE(win32::windowCounters(stereo->window(w).hwnd).invalidations, 1u);
  renderer->stereoActive = false;
  stereo->stop();
  renderer->SetBitmap(nullptr);
  bm->DeleteThis();

  // A session start that failed still starts the stereo display; the end stops it.
  RendererParams(renderer->pblock).setInt(jxparams::stereo_type, 1);
  injectStartFailure(9);
  ASSERT_TRUE(host.Start(renderer));
  EXPECT_TRUE(renderer->stereoActive);
  EXPECT_EQ(stereo->mode(), 1);
  host.Stop();
  EXPECT_FALSE(renderer->stereoActive);
  EXPECT_EQ(stereo->mode(), 0);
}

}  // namespace
