// The status overlays as the user sees them, dumped to PNG and compared with golden images by
// ImageMagick: the message log painted into the ActiveShade bitmap before image data arrive
// (whole, and clipped by a bitmap smaller than the log), the statistics lines' own image, and
// rendered rows with both overlays blended in: the Alpha element showing the alpha as grey,
// and the frame of a view docked in a viewport.
// TK_UPDATE_GOLDENS=1 writes the goldens instead (look at them before committing them).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imageio/pngcodec.h"
#include "platform/core/renderoutput.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/render.h"
#include "platform/maxsdk/renderelements.h"
#include "session/imagedelivery.h"
#include "platform/win32/window.h"
#include "session/statusoverlay.h"
#include "session/tests/teskjxtest.h"
#include "testsupport/shell.h"
#include "testsupport/tempfolder.h"

namespace {

// Pixels as the image library packs them (blue in the low byte, then green, red and alpha)
// into a PNG file; false when the writer failed.
bool writePng(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels) {
  IMGINFO info;
  info.width = width;
  info.height = height;
  info.numChannels = 4;
  info.bitsPerPixel = 32;
  TUtils::ErrorCode result;
  SavePNGFile(result, path.c_str(), &info, pixels.data());
  return !result.error();
}

// Pixels that differ between the two files by ImageMagick's count; -1 when it did not answer.
long differingPixels(const std::string& a, const std::string& b, std::string& output) {
  const testsupport::CommandResult run = testsupport::runCommand("compare -metric AE " + testsupport::shellQuote(a) +
                                                                 " " + testsupport::shellQuote(b) + " null: 2>&1");
  output = run.output;
  char* end = nullptr;
  const long n = std::strtol(run.output.c_str(), &end, 10);
  return end == run.output.c_str() ? -1 : n;
}

class OverlayGoldenTest : public TeskJxHostTest {
 protected:
  void SetUp() override {
    TeskJxHostTest::SetUp();
    if (testsupport::runCommand("command -v compare >/dev/null 2>&1").exitCode != 0)
      GTEST_SKIP() << "ImageMagick's compare is not installed";
    r_ = createRenderer();
    ASSERT_NE(r_, nullptr);
    gammaMgr.Enable(FALSE);
    window_ = createTestWindow(u"TkOverlayGoldenWindow", DefWindowProcW);
    r_->ownerWnd = window_;
    imageDataArrived = 0;
    imageWidth_ = interactiveImageWidth;
    imageHeight_ = interactiveImageHeight;
  }
  void TearDown() override {
    if (r_) {
      r_->bitmap = nullptr;
      r_->DeleteMe();
    }
    if (bitmap_) bitmap_->DeleteThis();
    if (window_) DestroyWindow(window_);
    interactiveImageWidth = imageWidth_;
    interactiveImageHeight = imageHeight_;
    imageDataArrived = 0;
    TeskJxHostTest::TearDown();
  }
  // The image against its golden: written there with TK_UPDATE_GOLDENS=1.
  void expectGolden(const std::string& name, int width, int height, const std::vector<uint32_t>& pixels) {
    const std::string golden = std::string(TK_TEST_DATA) + "/" + name;
    const char* update = std::getenv("TK_UPDATE_GOLDENS");
    if (update && std::string(update) == "1") {
      ASSERT_TRUE(writePng(golden, width, height, pixels)) << golden;
      return;
    }
    const testsupport::TempFolder dir("tk-overlay");
    const std::string out = dir.file(name);
    ASSERT_TRUE(writePng(out, width, height, pixels)) << out;
    std::string output;
    EXPECT_EQ(differingPixels(golden, out, output), 0) << name << ": " << output;
  }
  // A bitmap's pixels for the writer, 8 bits a channel; withAlpha: its alpha too, else opaque.
  static std::vector<uint32_t> bitmapPixels(Bitmap* bm, bool withAlpha = false) {
    std::vector<uint32_t> out;
    std::vector<BMM_Color_64> row(static_cast<size_t>(bm->Width()));
    for (int y = 0; y < bm->Height(); y++) {
      bm->GetPixels(0, y, bm->Width(), row.data());
      for (const BMM_Color_64& c : row)
        out.push_back(uint32_t(c.b >> 8) | uint32_t(c.g >> 8) << 8 | uint32_t(c.r >> 8) << 16 |
                      (withAlpha ? uint32_t(c.a >> 8) << 24 : 0xFF000000u));
    }
    return out;
  }
  std::vector<uint32_t> bitmapPixels() { return bitmapPixels(bitmap_); }
  static Bitmap* newBitmap(int width, int height) {
    BitmapInfo bi;
    bi.SetWidth(static_cast<WORD>(width));
    bi.SetHeight(static_cast<WORD>(height));
    bi.SetType(BMM_TRUE_64);
    Bitmap* bm = TheManager->Create(&bi);
    bm->Fill(BMM_Color_fl(0.0f, 0.0f, 0.0f, 0.0f));
    return bm;
  }
  // The engine's rows of an image of the bitmap's size, delivered as tiles of tw x th: a
  // colour ramp with a disc of alpha 1 fading to 0 at its rim.
  void deliverRows(int width, int height, int tw, int th) {
    TUtils::Table<TUtils::RegionChannelCallback*> list(100);
    list.append(TUtils::rgbChannelCallback());
    list.append(TUtils::alphaChannelCallback());
    for (int y0 = 0; y0 < height; y0 += th)
      for (int x0 = 0; x0 < width; x0 += tw) {
        JxRenderOutput* region = newJxRenderOutput(nullptr, list);
        const int rect[4] = {x0, y0, std::min(x0 + tw, width), std::min(y0 + th, height)};
        region->setRegion(rect);
        ASSERT_TRUE(region->initBuffers());
        const int w = rect[2] - rect[0];
        for (int y = rect[1]; y < rect[3]; y++)
          for (int x = rect[0]; x < rect[2]; x++) {
            const int e = (y - rect[1]) * w + (x - rect[0]);
            const float fx = static_cast<float>(x) / static_cast<float>(width);
            const float fy = static_cast<float>(y) / static_cast<float>(height);
            *static_cast<TUtils::Color*>(region->getChannel(0)->buffer->getElement(e)) =
                TUtils::Color(fx, fy, 0.5f * (1.0f - fx));
            const float dx = fx - 0.5f, dy = fy - 0.5f;
            const float a = std::clamp(1.0f - 2.5f * std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            *static_cast<TUtils::Color*>(region->getChannel(1)->buffer->getElement(e)) = TUtils::Color(a, a, a);
          }
        r_->rowsUpdated(region, 0);
        delete static_cast<TUtils::TkRegionData*>(region);
      }
  }
  // The engine's statistics of a complete image (no device lines).
  TUtils::JxEngineStats& setStatistics(double pathsPerSecond, uint32_t elapsedMs, uint32_t pathsPerPixel,
                                       uint32_t passes) {
    TUtils::JxEngineStats& st = r_->stats;
    st = TUtils::JxEngineStats{};
    st.pathsPerSecond = pathsPerSecond;
    st.elapsedMs = elapsedMs;
    st.pathsPerPixel = pathsPerPixel;
    st.passes = passes;
    r_->imageCompleted = true;
    return st;
  }
  // The interactive image, the render region box and the log overlay for an image of
  // width x height whose rows arrive next (the log is blended into them).
  void prepareImage(int width, int height) {
    interactiveImageWidth = width;
    interactiveImageHeight = height;
    r_->region = Box2();
    r_->region.left = 0, r_->region.top = 0, r_->region.right = width - 1, r_->region.bottom = height - 1;
    r_->offsetX = r_->offsetY = 0;
    imageDataArrived = 1;
    r_->log.clear();
    r_->logMessage(u"Waiting for image data...", 1, 0, 0, 0xFFFFFF, 0);
  }
  TeskJxMax* r_ = nullptr;
  Bitmap* bitmap_ = nullptr;
  HWND window_ = nullptr;
  int imageWidth_ = 0, imageHeight_ = 0;
};

TEST_F(OverlayGoldenTest, TheMessageLogInTheActiveShadeBitmap) {
  struct Case {
    const char* golden;
    int width, height, offsetX, offsetY;
  } cases[] = {
      {"overlay_log.png", 200, 60, 3, 2},
      // A bitmap narrower and lower than the log: the log is cut at the bitmap's edges.
      {"overlay_log_clipped.png", 60, 20, 3, 2},
  };
  for (const Case& c : cases) {
    BitmapInfo bi;
    bi.SetWidth(static_cast<WORD>(c.width));
    bi.SetHeight(static_cast<WORD>(c.height));
    bi.SetType(BMM_TRUE_64);
    bitmap_ = TheManager->Create(&bi);
    bitmap_->Fill(BMM_Color_fl(0.5f, 0.5f, 0.5f, 1.0f));
    r_->bitmap = bitmap_;
    r_->offsetX = c.offsetX;
    r_->offsetY = c.offsetY;
    r_->log.clear();
    r_->logMessage(u"Translating scene for Tesk...", 1, 0, 0, 0xFF8040, 0);
    r_->logMessage(u"Rendering 2 passes", 1, 0, 0, 0xFFFFFF, 0);
    expectGolden(c.golden, c.width, c.height, bitmapPixels());
    r_->bitmap = nullptr;
    bitmap_->DeleteThis();
    bitmap_ = nullptr;
  }
}

TEST_F(OverlayGoldenTest, TheStatisticsLines) {
  TUtils::JxEngineStats& st = setStatistics(2500000.0, 65000, 12, 3);
  st.memory.geometry = 1048576;
  st.memory.total = 1048576;
  r_->showStatisticsOn = 1;
  r_->redrawStatistics();
  const TeskJxOverlay& o = r_->statsOverlay;
  ASSERT_NE(o.handle, nullptr);
  // The overlay's pixels hold red in the low byte (the colours go to GDI as 0xRRGGBB); black
  // stays transparent.
  std::vector<uint32_t> rgba;
  for (int i = 0; i < o.width * o.height; i++) {
    const uint32_t p = o.pixels[i];
    rgba.push_back((p >> 16 & 0xff) | (p & 0xff00) | (p & 0xff) << 16 | (p ? 0xFF000000u : 0));
  }
  expectGolden("overlay_statistics.png", o.width, o.height, rgba);
  r_->showStatisticsOn = 0;
  r_->redrawStatistics();
}

TEST_F(OverlayGoldenTest, TheAlphaElementShowsTheAlphaAsGrey) {
  constexpr int W = 160, H = 60;
  bitmap_ = newBitmap(W, H);
  r_->bitmap = bitmap_;
  // The production settings' Alpha element with its bitmap.
  IRenderElementMgr* mgr = GetCOREInterface()->GetRenderElementMgr(RS_Production);
  ASSERT_NE(mgr, nullptr);
  HostRenderElement alpha(ALPHA_ELEMENT_CLASS_ID);
  PBBitmap alphaPB;
  alphaPB.bm = newBitmap(W, H);
  alpha.SetPBitmap(&alphaPB);
  mgr->AppendMergedRenderElement(&alpha);
  prepareImage(W, H);

  r_->beginImage(nullptr);
  ASSERT_EQ(r_->alphaBitmap, alphaPB.bm);
  deliverRows(W, H, 64, 24);
  r_->endImage(nullptr);
  // The colour with the log over it; the alpha as grey, its own alpha beside it.
  expectGolden("overlay_rows_colour.png", W, H, bitmapPixels(bitmap_));
  expectGolden("overlay_rows_alpha.png", W, H, bitmapPixels(alphaPB.bm, true));
  mgr->RemoveAllRenderElements();
  alphaPB.bm->DeleteThis();
  alphaPB.bm = nullptr;
  r_->bitmap = nullptr;
}

TEST_F(OverlayGoldenTest, ADockedViewGetsTheRegionFrameUnderTheStatistics) {
  constexpr int W = 320, H = 80;
  bitmap_ = newBitmap(W, H);
  r_->bitmap = bitmap_;
  IIRenderMgr docked;
  docked.SetDisplayStyle(1);
  r_->renderMgr = &docked;
  r_->keepAspect = true;
  prepareImage(W, H);
  setStatistics(125000.0, 5000, 4, 2);
  r_->showStatisticsOn = 1;
  r_->redrawStatistics();
  ASSERT_NE(r_->statsOverlay.handle, nullptr);
  // Tiles that do not divide the image: the frame follows the image's edges, not the tiles'.
  deliverRows(W, H, 100, 30);
  expectGolden("overlay_docked_frame.png", W, H, bitmapPixels(bitmap_));
  // The yellow frame on the image's four edges.
  struct Point {
    int x, y;
  } edges[] = {{0, 30}, {W - 1, 70}, {60, 0}, {60, H - 1}};
  BMM_Color_64 c;
  for (const Point& p : edges) {
    ASSERT_TRUE(bitmap_->GetPixels(p.x, p.y, 1, &c));
    EXPECT_EQ(c.r >> 8, 192) << p.x << "," << p.y;
    EXPECT_EQ(c.b >> 8, 0) << p.x << "," << p.y;
  }
  r_->showStatisticsOn = 0;
  r_->redrawStatistics();
  r_->renderMgr = nullptr;
  r_->keepAspect = false;
  r_->bitmap = nullptr;
}

}  // namespace
