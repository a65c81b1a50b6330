// The status overlays as the user sees them, dumped to PNG and compared with golden images by
// ImageMagick: the message log painted into the ActiveShade bitmap before image data arrive
// (whole, and clipped by a bitmap smaller than the log), and the statistics lines' own image.
// TK_UPDATE_GOLDENS=1 writes the goldens instead (look at them before committing them).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imageio/pngcodec.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/win32/window.h"
#include "session/statusoverlay.h"
#include "session/tests/teskjxtest.h"
#include "testsupport/shell.h"

namespace {

// RGBA pixels (0xAABBGGRR) into a PNG file; false when the writer failed.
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
  }
  void TearDown() override {
    if (r_) {
      r_->bitmap = nullptr;
      r_->DeleteMe();
    }
    if (bitmap_) bitmap_->DeleteThis();
    if (window_) DestroyWindow(window_);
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
    const std::string out = ::testing::TempDir() + "tk_overlay_" + name;
    ASSERT_TRUE(writePng(out, width, height, pixels)) << out;
    std::string output;
    EXPECT_EQ(differingPixels(golden, out, output), 0) << name << ": " << output;
    std::remove(out.c_str());
  }
  // The ActiveShade bitmap as 8-bit RGBA.
  std::vector<uint32_t> bitmapPixels() {
    std::vector<uint32_t> out;
    std::vector<BMM_Color_64> row(static_cast<size_t>(bitmap_->Width()));
    for (int y = 0; y < bitmap_->Height(); y++) {
      bitmap_->GetPixels(0, y, bitmap_->Width(), row.data());
      for (const BMM_Color_64& c : row)
        out.push_back(uint32_t(c.r >> 8) | uint32_t(c.g >> 8) << 8 | uint32_t(c.b >> 8) << 16 | 0xFF000000u);
    }
    return out;
  }
  TeskJxMax* r_ = nullptr;
  Bitmap* bitmap_ = nullptr;
  HWND window_ = nullptr;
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
  TUtils::JxEngineStats& st = r_->stats;
  st = TUtils::JxEngineStats{};
  st.pathsPerSecond = 2500000.0;
  st.elapsedMs = 65000;
  st.pathsPerPixel = 12;
  st.passes = 3;
  st.memory.geometry = 1048576;
  st.memory.total = 1048576;
  r_->imageCompleted = true;
  r_->showStatisticsOn = 1;
  r_->redrawStatistics();
  const TeskJxOverlay& o = r_->statsOverlay;
  ASSERT_NE(o.handle, nullptr);
  // The overlay's pixels are the DIB's (blue in the low byte); black stays transparent.
  std::vector<uint32_t> rgba;
  for (int i = 0; i < o.width * o.height; i++) {
    const uint32_t p = o.pixels[i];
    rgba.push_back((p >> 16 & 0xff) | (p & 0xff00) | (p & 0xff) << 16 | (p ? 0xFF000000u : 0));
  }
  expectGolden("overlay_statistics.png", o.width, o.height, rgba);
  r_->showStatisticsOn = 0;
  r_->redrawStatistics();
}

}  // namespace
