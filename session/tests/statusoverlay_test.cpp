// The statistics and memory lines, the message log's rules, the overlays drawn from both and
// the interactive override material.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "export/materials/settingsframe.h"
#include "platform/core/framebuffer.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/win32/clock.h"
#include "platform/win32/messages.h"
#include "platform/win32/window.h"
#include "session/imagedelivery.h"
#include "session/overridemtl.h"
#include "session/rendererparams.h"
#include "session/sessionsettings.h"
#include "session/statusoverlay.h"
#include "session/tests/teskjxtest.h"

namespace {

// A 0xRRGGBB colour as GDI writes it into a 32-bit DIB: red in the lowest byte.
uint32_t dibPixel(uint32_t c) { return (c >> 16 & 0xff) | (c & 0xff00) | (c & 0xff) << 16; }

TEST(StatusLines, SpeedLineFormsByElapsedTime) {
  struct Case {
    uint32_t ms;
    double pathsPerSecond;
    const char* line;
  } cases[] = {
      {3725400, 1234567.0, "1234.567 KPaths/s, 1h 2m 5.4s elapsed"},
      {65000, 1000.0, "1.000 KPaths/s, 1m 5.0s elapsed"},
      {5000, 0.0, "0.000 KPaths/s, 5.0s elapsed"},
      {0, 500.0, "0.500 KPaths/s, 0.0s elapsed"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatSpeedLine(c.ms, c.pathsPerSecond), c.line) << c.ms;
}

TEST(StatusLines, MemoryLineNamesEveryCategoryAboveZero) {
  TUtils::JxEngineMemoryStats m{};
  EXPECT_EQ(formatMemoryUsage(m), "");
  m.geometry = 1048576;
  m.total = 1048576;
  EXPECT_EQ(formatMemoryUsage(m), "Geo 1.00MB, ");
  // Both material counts add up; what no category holds is "Other", which ends the line.
  m.materials = 524288;
  m.secondMaterials = 524288;
  m.hair = 2097152;
  m.total = 5 * 1048576;
  EXPECT_EQ(formatMemoryUsage(m), "Mtls 1.00MB, Geo 1.00MB, Hair 2.00MB, Other 1.00MB");
  // A total below the categories leaves no "Other" rather than a huge one.
  m.total = 1;
  EXPECT_EQ(formatMemoryUsage(m), "Mtls 1.00MB, Geo 1.00MB, Hair 2.00MB, ");
}

TEST(StatusLines, GammaCorrection) {
  EXPECT_EQ(gammaCorrectColour(0xE5CC19, 1.0f), 0xE5CC19u);
  // (128 / 256)^2.2 * 256 = 55.7 per component; full components stay at 255.
  EXPECT_EQ(gammaCorrectColour(0x808080, 2.2f), 0x373737u);
  EXPECT_EQ(gammaCorrectColour(0xFF0000, 0.5f), 0xFF0000u);
  EXPECT_EQ(gammaCorrectColour(0x404040, NAN), 0u);
}

class MessageLogTest : public TeskJxHostTest {
 protected:
  void SetUp() override {
    TeskJxHostTest::SetUp();
    r_ = createRenderer();
    ASSERT_NE(r_, nullptr);
    gammaMgr.Enable(FALSE);
  }
  void TearDown() override {
    activeTFB = nullptr;
    activeRenderer = nullptr;
    if (tfb_) TUtils::deleteDefaultTeskTFB(tfb_);
    if (r_) {
      r_->bitmap = nullptr;
      r_->DeleteMe();
    }
    if (bitmap_) bitmap_->DeleteThis();
    if (window_) DestroyWindow(window_);
    imageDataArrived = 0;
    TeskJxHostTest::TearDown();
  }
  std::vector<std::u16string> texts() {
    std::vector<std::u16string> t;
    for (const TeskJxLogEntry& e : r_->log) t.push_back(e.text);
    return t;
  }
  void useFrameBuffer() {
    tfb_ = TUtils::newDefaultTeskTFB(nullptr, 0);
    activeTFB = tfb_;
  }
  TeskJxMax* r_ = nullptr;
  TUtils::TeskTFB* tfb_ = nullptr;
  Bitmap* bitmap_ = nullptr;
  HWND window_ = nullptr;
};

TEST_F(MessageLogTest, OverflowReplaceAndPurgeRules) {
  // Sixteen entries that stay (keep 1) let the log grow past its limit.
  for (int i = 0; i < 17; i++) r_->logMessage(u"kept", 0, 1);
  EXPECT_EQ(r_->log.size(), 17u);
  r_->log.clear();
  // Otherwise a seventeenth entry removes the oldest one that may go (keep 0 or 2).
  r_->logMessage(u"kept", 0, 1);
  r_->logMessage(u"first", 0, 0);
  for (int i = 0; i < 14; i++) r_->logMessage(u"more", 0, 2);
  r_->logMessage(u"seventeenth", 0, 0);
  ASSERT_EQ(r_->log.size(), 16u);
  EXPECT_EQ(r_->log.front().text, u"kept");
  EXPECT_EQ(r_->log[1].text, u"more");
  EXPECT_EQ(r_->log.back().text, u"seventeenth");

  // A replaceable entry is overwritten by the next message; replaceLastMessage without one adds.
  r_->log.clear();
  r_->logMessage(u"Translating 10%", 0, 0, 1);
  r_->logMessage(u"Translating 50%", 0, 0, 1);
  r_->replaceLastMessage(u"Translated");
  r_->replaceLastMessage(u"Rendering");
  EXPECT_EQ(texts(), (std::vector<std::u16string>{u"Translated", u"Rendering"}));
  EXPECT_EQ(r_->log.front().colour, 0xFFFFFFu);
  EXPECT_EQ(r_->log.front().replaceable, 0u);
  // Long texts are cut at 256 characters; the default colour of kept entries is grey.
  r_->logMessage(std::u16string(300, u'x').c_str(), 0, 1);
  EXPECT_EQ(r_->log.back().text.size(), 256u);
  EXPECT_EQ(r_->log.back().colour, 0xC0C0C0u);

  // Purge: entries older than the delay go unless kept (kept warnings only while their switch
  // is on); the first young entry ends the walk, whatever follows it.
  r_->log.clear();
  const DWORD now = GetTickCount();
  auto add = [&](const char16_t* text, DWORD age, DWORD keep, DWORD kind) {
    TeskJxLogEntry e;
    e.text = text;
    e.time = now - age;
    e.keep = keep;
    e.kind = kind;
    r_->log.push_back(e);
  };
  r_->messageDelay = 2.0f;
  r_->warnUnsupportedOn = 0;
  r_->warnNonPhysicalOn = 1;
  add(u"old info", 5000, 0, 0);
  add(u"old kept info", 5000, 1, 0);
  add(u"old unsupported", 5000, 2, 1);
  add(u"old non-physical", 5000, 2, 2);
  add(u"young", 100, 0, 0);
  add(u"old after young", 5000, 0, 0);
  r_->purgeMessages();
  EXPECT_EQ(texts(),
            (std::vector<std::u16string>{u"old kept info", u"old non-physical", u"young", u"old after young"}));
}

TEST_F(MessageLogTest, WarningsFollowTheirSwitches) {
  installSessionSettings();
  activeRenderer = r_;
  r_->warnUnsupportedOn = 0;
  r_->warnNonPhysicalOn = 1;
  warnUnsupported("map %s", "Checker");
  EXPECT_TRUE(r_->log.empty());
  warnNonPhysical("IOR %d", 0);
  ASSERT_EQ(r_->log.size(), 1u);
  const TeskJxLogEntry& e = r_->log.back();
  EXPECT_EQ(e.text, u"Non-physical: IOR 0");
  EXPECT_EQ(e.keep, 2u);
  EXPECT_EQ(e.colour, kNonPhysicalColour);
  EXPECT_EQ(e.kind, 2u);
  r_->warnUnsupportedOn = 1;
  warnUnsupported("map %s", "Checker");
  EXPECT_EQ(r_->log.back().text, u"Unsupported: map Checker");
  EXPECT_EQ(r_->log.back().colour, kUnsupportedColour);
  // Once its switch is off, a kept warning goes after the message delay.
  r_->messageDelay = 0.0f;
  for (TeskJxLogEntry& w : r_->log) w.time -= 10;
  r_->purgeMessages();
  EXPECT_EQ(r_->log.size(), 2u);
  r_->warnNonPhysicalOn = 0;
  r_->purgeMessages();
  ASSERT_EQ(r_->log.size(), 1u);
  EXPECT_EQ(r_->log.back().kind, 1u);
  activeRenderer = nullptr;
}

// Before the first rows arrive a new message paints the whole overlay rectangle into the
// ActiveShade bitmap (black where there is no text) and asks for a repaint.
TEST_F(MessageLogTest, LogOverlayGoesIntoTheBitmapBeforeImageData) {
  BitmapInfo bi;
  bi.SetWidth(200);
  bi.SetHeight(60);
  bi.SetType(BMM_TRUE_64);
  bitmap_ = TheManager->Create(&bi);
  bitmap_->Fill(BMM_Color_fl(0.5f, 0.5f, 0.5f, 1.0f));
  r_->bitmap = bitmap_;
  r_->offsetX = 3;
  r_->offsetY = 2;
  window_ = createTestWindow(u"TkMessageLogTestWindow", DefWindowProcW);
  ASSERT_NE(window_, nullptr);
  r_->ownerWnd = window_;
  imageDataArrived = 0;

  r_->logMessage(u"Translating scene", 1, 0, 0, 0xFF0000, 0);
  const TeskJxOverlay& o = r_->logOverlay;
  ASSERT_NE(o.handle, nullptr);
  std::vector<OverlayLine> lines{{u"Translating scene", 0xFF0000}};
  int w = 0, h = 0;
  measureOverlayLines(lines, w, h);
  EXPECT_EQ(o.width, w + 1);
  EXPECT_EQ(o.height, h + 1);
  int text = 0, outline = 0, black = 0;
  for (int y = 0; y < o.height; y++)
    for (int x = 0; x < o.width; x++) {
      const uint32_t p = o.pixels[y * o.width + x];
      BMM_Color_64 c{};
      bitmap_->GetPixels(x + 3, y + 2, 1, &c);
      EXPECT_EQ(c.r, (p & 0xff) * 256);
      EXPECT_EQ(c.g, ((p >> 8) & 0xff) * 256);
      EXPECT_EQ(c.b, ((p >> 16) & 0xff) * 256);
      text += p == dibPixel(0xFF0000);
      outline += p == 0x404040;
      black += p == 0;
    }
  EXPECT_GT(text, 20);
  EXPECT_GT(outline, 20);
  EXPECT_GT(black, 20);
  // Outside the rectangle the bitmap keeps its grey.
  BMM_Color_64 outside{};
  bitmap_->GetPixels(2, 2, 1, &outside);
  EXPECT_EQ(outside.r, 0x8000);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, window_, kImageUpdatedMessage, kImageUpdatedMessage, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 0u);
  EXPECT_EQ(msg.lParam, 0);

  // A shorter log keeps the larger size once, so that the longer text is covered.
  r_->log.clear();
  r_->logMessage(u"ok", 1);
  EXPECT_EQ(o.width, w + 1);
  r_->logMessage(u"ok", 1);
  EXPECT_LT(o.width, w + 1);

  // Once image data arrived the overlay is left to the image delivery.
  imageDataArrived = 1;
  bitmap_->Fill(BMM_Color_fl(0.5f, 0.5f, 0.5f, 1.0f));
  r_->logMessage(u"Rendering", 1);
  BMM_Color_64 c{};
  bitmap_->GetPixels(3, 2, 1, &c);
  EXPECT_EQ(c.r, 0x8000);
}

TEST_F(MessageLogTest, FrameBufferTextOverlayTakesTheLines) {
  useFrameBuffer();
  r_->logMessage(u"Scene translated", 1, 0, 0, 0x123456, 0);
  EXPECT_EQ(r_->logOverlay.handle, nullptr);
  std::vector<TUtils::TFBTextLine> lines = tfb_->overlayLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "Scene translated");
  EXPECT_EQ(lines[0].color, 0x123456u);
  EXPECT_EQ(lines[0].style, 1);

  r_->showStatisticsOn = 1;
  r_->stats.numDevices = 0;
  r_->redrawStatistics();
  EXPECT_EQ(r_->statsOverlay.handle, nullptr);
  lines = tfb_->overlayLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1].text, "Tesk Jx CPU 3.60.03");
  EXPECT_EQ(lines[1].color, kStatisticsColour);
  EXPECT_EQ(lines[1].style, 2);
  // Statistics off: their lines go; an empty log clears everything.
  r_->showStatisticsOn = 0;
  r_->redrawStatistics();
  EXPECT_EQ(tfb_->overlayLines().size(), 1u);
  r_->log.clear();
  r_->redrawLogOverlay();
  EXPECT_TRUE(tfb_->overlayLines().empty());
}

TEST_F(MessageLogTest, StatisticsLinesAndTheirOverlay) {
  RendererParams(r_->pblock).setInt(jxparams::engine_type, jxparams::engineCUDA);
  TUtils::JxEngineStats& st = r_->stats;
  st = TUtils::JxEngineStats{};
  st.pathsPerSecond = 2500000.0;
  st.elapsedMs = 65000;
  st.pathsPerPixel = 12;
  st.passes = 3;
  st.noiseThreshold = 0.25f;
  st.numDevices = 1;
  std::strcpy(st.devices[0].name, "GPU 0");
  st.devices[0].usePercent = 97.4f;
  st.devices[0].freeMB = 2048;
  st.memory.geometry = 1048576;
  st.memory.total = 1048576;
  const std::vector<std::string> expected{
      "Tesk Jx CUDA 3.60.03",     "2500.000 KPaths/s, 1m 5.0s elapsed", "12 paths/pixel reached, 3 passes",
      "0.250000 noise threshold", "GPU 0: 97% use, 2.00 GB free",       "Geo 1.00MB, "};
  EXPECT_EQ(buildStatusLines(*r_), expected);
  // A device count past the record reads only the record.
  st.numDevices = 1000;
  EXPECT_EQ(buildStatusLines(*r_).size(), 9u);
  st.numDevices = 1;

  // The complete image drops the device lines (the memory line stays).
  r_->imageCompleted = true;
  std::vector<std::string> complete = expected;
  complete.erase(complete.begin() + 4);
  EXPECT_EQ(buildStatusLines(*r_), complete);

  // Drawn right-aligned with a margin of one pixel.
  r_->showStatisticsOn = 1;
  r_->redrawStatistics();
  const TeskJxOverlay& o = r_->statsOverlay;
  ASSERT_NE(o.handle, nullptr);
  std::vector<OverlayLine> lines;
  for (const std::string& s : complete) lines.push_back({std::u16string(s.begin(), s.end()), 0});
  int w = 0, h = 0;
  measureOverlayLines(lines, w, h);
  EXPECT_EQ(o.width, w + 2);
  EXPECT_EQ(o.height, h + 2);
  // The last line ("Geo 1.00MB, ", the shortest) ends at the right margin: its rows have text
  // only in the right part.
  std::vector<OverlayLine> above(lines.begin(), lines.end() - 1);
  int aboveW = 0, aboveH = 0;
  measureOverlayLines(above, aboveW, aboveH);
  int leftmost = o.width, rightmost = -1;
  for (int y = 1 + aboveH; y < o.height; y++)
    for (int x = 0; x < o.width; x++)
      if (o.pixels[y * o.width + x] == dibPixel(kStatisticsColour)) {
        leftmost = std::min(leftmost, x);
        rightmost = std::max(rightmost, x);
      }
  EXPECT_GT(leftmost, o.width / 3);
  EXPECT_GT(rightmost, o.width * 3 / 4);  // the trailing ", " leaves a few pixels blank
  r_->showStatisticsOn = 0;
  r_->redrawStatistics();
  EXPECT_EQ(r_->statsOverlay.handle, nullptr);
}

TEST_F(MessageLogTest, OverrideMaterialFollowsTheSessionRenderer) {
  auto* mtl = new HostMtl(Class_ID(2, 0), u"Standard");
  RendererParams p(r_->pblock);
  p.setInt(jxparams::overrideMtl_on, 1);
  r_->pblock->SetValue(jxparams::overrideMtl_mtl, 0, mtl);
  // No session: off and no material.
  EXPECT_EQ(isOverrideMtlOn(), 0);
  EXPECT_EQ(getOverrideMtl(), nullptr);
  activeRenderer = r_;
  EXPECT_EQ(isOverrideMtlOn(), 1);
  EXPECT_EQ(getOverrideMtl(), mtl);

  // The helper is bound to the renderer's block, and bound again once the block is replaced.
  NodeExcludeHelper* helper = r_->getOverrideMtlExcludeHelper();
  EXPECT_EQ(helper->getParamBlock(), r_->pblock);
  EXPECT_EQ(helper->numItems(), 3);
  INode* kept = new INode();
  INode* other = new INode();
  GetCOREInterface()->GetRootNode()->AttachChild(kept);
  GetCOREInterface()->GetRootNode()->AttachChild(other);
  getOverrideExcludeList()->AddNode(kept);
  EXPECT_EQ(isExcludedFromOverrideMtl(kept), 1);
  EXPECT_EQ(isExcludedFromOverrideMtl(other), 0);
  IParamBlock2* old = r_->pblock;
  RemapDir* remap = NewRemapDir();
  r_->ReplaceReference(0, old->Clone(*remap));
  remap->DeleteThis();
  EXPECT_EQ(r_->getOverrideMtlExcludeHelper()->getParamBlock(), r_->pblock);
  activeRenderer = nullptr;
  EXPECT_EQ(isExcludedFromOverrideMtl(kept), 0);
  getOverrideExcludeList()->SetSize(0);
  kept->DeleteMe();
  other->DeleteMe();
}

}  // namespace
