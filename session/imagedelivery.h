// Image delivery of the interactive session: the region buffer the engine renders into on
// the bitmap path, the row conversion from region channels to host bitmap pixels, the two
// text overlays and the docked-view frame blended into a region, and the throttles of the
// statistics fetch and of the repaint message.
#pragma once

#include <cstdint>

#include "foundation/table.h"
#include "output/regiondata.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/renderelements.h"
#include "platform/win32/win32types.h"

namespace TUtils {
struct JxEngineStats;
class PerfTimer;
}  // namespace TUtils

// ---- The region buffer of the bitmap path ----

namespace TUtils {

// Hands a region buffer that the engine knows only as an output region back as region data.
class ConvertOutputRegionToTkRegionData : public PluginInterface {
 public:
  static constexpr uint64_t kInterfaceID = 2014060401u;
  static constexpr const char* kInterfaceName = "EXT_CONVERT_OUTPUT_REGION";
  uint64_t getInterfaceID() override { return kInterfaceID; }
  const char* getInterfaceName() override { return kInterfaceName; }
  virtual TkRegionData* convert() = 0;
};

}  // namespace TUtils

// What the region buffer takes over from the sequence for fragment comparison.
struct FragmentCompareSettings {
  int compareRenderIDs = 0;
  int compareNormals = 0;
  float normalThreshold = 0.1f;
  int compareDepths = 0;
  float depthThreshold = 10.0f;
  float thirdThreshold = 0.15f;
  int weightedDepthSelection = 0;
};

// Region data with an empty fragment side: the engine writes the channel buffers itself.
class JxRenderOutput : public TUtils::TkRegionData, public TUtils::ConvertOutputRegionToTkRegionData {
 public:
  JxRenderOutput() = default;

  // 2014060401: the conversion face; 2005120901 and 2010111001: the pixel-buffer face;
  // nothing else.
  PluginInterface* newInterface(uint64_t id) override;

  // Conversion face: its plugin is the pixel-buffer face's, the conversion the object itself.
  PluginBase* getPlugin() override { return TUtils::TkRegionData::getPlugin(); }
  TUtils::TkRegionData* convert() override { return this; }

  // Fragment side: none.
  TUtils::TkFragment* newFragment() override { return nullptr; }
  int deleteFragment(TUtils::TkFragment*) override { return 0; }
  void storePixel(int, int, const TUtils::FragmentList*) override {}
  void resetFragments() override {}

  void setCompareSettings(const FragmentCompareSettings& s);
  FragmentCompareSettings compareSettings() const;
  // The head of the sequence's render-mask list (not owned).
  void setRenderMask(void* head) { blendMask_ = head; }
  void* renderMask() const { return blendMask_; }
};

// A bitmap-path region buffer with every channel of the list, in list order.
JxRenderOutput* newJxRenderOutput(void* renderMaskHead, const TUtils::Table<TUtils::RegionChannelCallback*>& channels);

// What a render channel of the sequence's channel list tells about itself (interface
// 2006100601 of its callback): the channel type it is shown as and, when the channel was made
// for a bitmap of its own, that bitmap.
class RenderChannelInterface : public PluginInterface {
 public:
  static constexpr uint64_t kInterfaceID = 2006100601u;
  static constexpr const char* kInterfaceName = "EXT_RENDER_CHANNEL";
  uint64_t getInterfaceID() override { return kInterfaceID; }
  const char* getInterfaceName() override { return kInterfaceName; }
  virtual int getChannelKind() = 0;
  virtual Bitmap* getBitmap() = 0;
};

// The host's Alpha render element.
#define ALPHA_ELEMENT_CLASS_ID Class_ID(0x58a32517, 0x70d06c58)

// ---- Rows ----

// Aliases of the two channels every image carries.
constexpr int kColorChannelAlias = 126;
constexpr int kAlphaChannelAlias = 125;

// xEnd - xStart pixels of image row rowIndex / width (rowIndex = (y - y0) x width): RGB of the
// colour channel found by colourAlias, alpha the mean of the alpha channel's colour. Zeros
// when either channel or its buffer is missing.
void readColorAlphaRow(TUtils::TkRegionData* region, BMM_Color_fl* row, int xStart, int xEnd, int rowIndex,
                       int colourAlias);

// The RGBA pixel shown for one element of a channel of the given type; other types leave
// out unchanged.
void convertChannelElement(int type, const void* element, BMM_Color_fl* out);

// Where copyRowToBitmaps finds the bitmap of a render-element channel.
class ElementBitmapSource {
 public:
  // The bitmap showing channel index of the region, and through type the channel type it
  // is shown as; null when the channel has none.
  virtual Bitmap* elementBitmap(int channelIndex, int* type) = 0;

 protected:
  ~ElementBitmapSource() = default;
};

// Takes the rows while a stereo display runs.
class StereoRowSink {
 public:
  virtual void putPixels(int x, int y, int n, const BMM_Color_fl* row) = 0;

 protected:
  ~StereoRowSink() = default;
};

// The targets of one region's rows on the bitmap path.
struct RowTargets {
  Bitmap* bitmap = nullptr;  // the ActiveShade bitmap
  int offsetX = 0, offsetY = 0;
  Bitmap* alphaBitmap = nullptr;
  ElementBitmapSource* elements = nullptr;
  StereoRowSink* stereo = nullptr;
};

// Row y of region into the ActiveShade bitmap (clipped to it), the stereo display, the alpha
// bitmap and the element bitmaps (each clipped to its own size, read from the row's first
// visible column).
void copyRowToBitmaps(TUtils::TkRegionData* region, int y, const RowTargets& targets);

// ---- Overlays and the region frame ----

// A text overlay: 32-bit pixels with red in the lowest byte, 0 meaning no overlay pixel.
struct OverlayImage {
  int width = 0, height = 0;
  const uint32_t* pixels = nullptr;
};

// The render region box, inclusive.
struct RegionBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Whether the box is at least as wide and as high as the overlay.
bool overlayFitsBox(const OverlayImage& overlay, const RegionBox& box);
// The overlays are placed in the image, whatever part of it a region holds (a region of the
// render region box's width gets them where its own first column and width would put them).
// The log overlay over the region's colour channel: overlay rows are image rows, overlay
// column 0 the box's first column.
void blendLogOverlay(TUtils::TkRegionData* region, const OverlayImage& overlay, const RegionBox& box);
// The statistics overlay: rows counted from the box's top, columns right-aligned in the box.
void blendStatsOverlay(TUtils::TkRegionData* region, const OverlayImage& overlay, const RegionBox& box);
// A one-pixel frame of 192/255 yellow along the region's sides that lie on the image border.
void drawRegionFrame(TUtils::TkRegionData* region, int imageWidth, int imageHeight);

// ---- Throttles ----

constexpr DWORD kStatsFetchIntervalMs = 200;
constexpr int64_t kRepaintIntervalMs = 10;
// The message that tells the ActiveShade window about a changed rectangle.
constexpr UINT kImageUpdatedMessage = 2098;

// An empty rectangle always fetches; otherwise only after more than 200 ms.
bool statsFetchDue(bool emptyRect, DWORD now, DWORD lastFetch);
// Whether the statistics overlay needs rebuilding after a fetch.
bool statisticsChanged(const TUtils::JxEngineStats& before, const TUtils::JxEngineStats& after);
// More than 10 ms since the last repaint message.
bool repaintDue(const TUtils::PerfTimer& sinceLastPost);
// The rectangle of message 2098: wParam (x1 << 32) + y1, lParam (x0 << 32) + y0.
void packUpdateRect(int x0, int y0, int x1, int y1, WPARAM* wParam, LPARAM* lParam);
void unpackUpdateRect(WPARAM wParam, LPARAM lParam, int* x0, int* y0, int* x1, int* y1);

// A repaint the 10 ms limit held back: the union of the rectangles not posted since the
// last post. The session window's timer takes it, so that the last rows of a burst are shown
// too. False when none waits.
void holdBackRepaint(int x0, int y0, int x1, int y1);
bool takeHeldBackRepaint(int* x0, int* y0, int* x1, int* y1);

// Times the statistics changed enough for their overlay to be drawn again.
int statisticsOverlayRebuilds();
