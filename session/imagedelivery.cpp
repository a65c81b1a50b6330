// Image delivery: region buffer, row conversion, overlays and throttles of the session's
// region-done face.
#include "session/imagedelivery.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "foundation/debugutils.h"
#include "foundation/valuehelpers.h"
#include "foundation/vector.h"
#include "platform/core/jxengine.h"
#include "platform/maxsdk/bitmaprenderchannels.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/renderelements.h"
#include "platform/win32/clock.h"
#include "platform/win32/messages.h"
#include "session/corerenderer.h"
#include "session/teskjxmax.h"
#include "vrdisplay/stereodisplay.h"

using TUtils::RegionChannel;
using TUtils::TkRegionData;

// ---- Region buffer ----

PluginInterface* JxRenderOutput::newInterface(uint64_t id) {
  // Each cast selects the base the caller will cast the answer back to. Both pixel buffer ids
  // share one face, and an unknown id gets null.
  if (id == TUtils::ConvertOutputRegionToTkRegionData::kInterfaceID)
    return static_cast<TUtils::ConvertOutputRegionToTkRegionData*>(this);
  if (id == TUtils::PixelBufferInterface::kInterfaceID || id == TUtils::PixelBufferInterface2::kInterfaceID)
    return static_cast<TUtils::PixelBufferInterface3*>(this);
  return nullptr;
}

// Copied field by field, and compareSettings copies back the same way: a new setting has to be
// added in both, or it is lost on the way.
void JxRenderOutput::setCompareSettings(const FragmentCompareSettings& s) {
  compareRenderIDs_ = s.compareRenderIDs;
  compareNormals_ = s.compareNormals;
  normalThreshold_ = s.normalThreshold;
  compareDepths_ = s.compareDepths;
  depthThreshold_ = s.depthThreshold;
  thirdThreshold_ = s.thirdThreshold;
  weightedDepthSelection_ = s.weightedDepthSelection;
}

FragmentCompareSettings JxRenderOutput::compareSettings() const {
  FragmentCompareSettings s;
  s.compareRenderIDs = compareRenderIDs_;
  s.compareNormals = compareNormals_;
  s.normalThreshold = normalThreshold_;
  s.compareDepths = compareDepths_;
  s.depthThreshold = depthThreshold_;
  s.thirdThreshold = thirdThreshold_;
  s.weightedDepthSelection = weightedDepthSelection_;
  return s;
}

// Channels are added in the order of the list. copyRowToBitmaps hands a region channel's index to
// elementBitmap, which looks it up in the sequence's list, so the two orders must agree. The
// caller owns the result.
JxRenderOutput* newJxRenderOutput(void* renderMaskHead, const TUtils::Table<TUtils::RegionChannelCallback*>& channels) {
  auto* out = new JxRenderOutput();
  out->setRenderMask(renderMaskHead);
  for (int i = 0; i < channels.count(); i++) out->addChannel(channels[i]);
  return out;
}

// ---- Rows ----

namespace {

// The channel of alias with a buffer, or null.
const RegionChannel* bufferedChannel(TkRegionData* region, int alias) {
  const RegionChannel* ch = region->getChannel(region->findChannelByAlias(alias));
  return ch && ch->buffer ? ch : nullptr;
}

// The colour element e of a colour channel, or null past its buffer.
TUtils::Color* colorElement(const RegionChannel* ch, int e) {
  // Elements smaller than a colour are refused too, since reading three floats from them would run
  // into the next element or past the buffer.
  if (e < 0 || e >= ch->buffer->elementCount() || ch->buffer->elementSize() < static_cast<int>(sizeof(TUtils::Color)))
    return nullptr;
  return static_cast<TUtils::Color*>(ch->buffer->getElement(e));
}

struct RegionRect {
  // x1 and y1 are exclusive. w is also the row stride of the channel buffers: pixel (x, y) is
  // element (y - y0) * w + (x - x0).
  int x0, y0, x1, y1, w, h;
};

RegionRect rectOf(TkRegionData* region) {
  int r[6];
  region->getRegion(r);
  return {r[0], r[1], r[2], r[3], r[4], r[5]};
}

// The colour channel the overlays and the frame are drawn into: RGB colour with a buffer.
RegionChannel* overlayTarget(TkRegionData* region) {
  // The type is checked because the drawing code writes each element as a three-float colour;
  // other layouts must not get here.
  RegionChannel* ch = region->getChannel(region->findChannelByAlias(kColorChannelAlias));
  return ch && ch->buffer && ch->type == TUtils::kChannelColor ? ch : nullptr;
}

// One 255th, which maps a byte of 0 to 255 to the range 0 to 1.
constexpr float kByteScale = 0.003921569f;
// Channel flags of channels that are not saved to files.
constexpr int kNotForFiles = 0x2 | 0x200;

// Red is the lowest byte and the top byte is ignored: 0x00FF8000 gives red 0, green 128/255, about
// 0.502, and blue 1. An element past the buffer is passed over.
void putOverlayPixel(RegionChannel* ch, int e, uint32_t p) {
  if (TUtils::Color* c = colorElement(ch, e))
    *c = TUtils::Color(static_cast<float>(p & 255u) * kByteScale, static_cast<float>((p >> 8) & 255u) * kByteScale,
                       static_cast<float>((p >> 16) & 255u) * kByteScale);
}

// The raw values of the region's render channels (beyond colour and alpha) for row y, columns
// [xs, xs + n), into the bitmap's render channels, at the image's offset there. Channels that
// are not for files (flags 0x2, 0x200) stay out.
void copyRenderChannelRows(TkRegionData* region, int y, int xs, int n, Bitmap* bm, int offsetX, int offsetY) {
  const RegionRect r = rectOf(region);
  std::vector<float> values;
  // The first two places are passed over unseen; the alias test below catches colour or alpha
  // standing at a later place.
  for (int i = 2; i < region->channelCount(); i++) {
    const RegionChannel* ch = region->getChannel(i);
    if (!ch || (ch->flags & kNotForFiles) || ch->alias == kColorChannelAlias || ch->alias == kAlphaChannelAlias)
      continue;
    values.resize(static_cast<size_t>(n) * static_cast<size_t>(TUtils::channelComponents(ch->type)));
    // A channel whose values can't be read is skipped, so the bitmap's render channel keeps what
    // it had for this row.
    if (values.empty() || !TUtils::readChannelFloats(ch, (y - r.y0) * r.w + (xs - r.x0), n, values.data())) continue;
    const int index = RenderChannelsOf(bm).Find(ch->name, ch->type, ch->alias, bm->Width(), bm->Height());
    if (index >= 0) RenderChannelsOf(bm).PutRow(index, xs + offsetX, y + offsetY, n, values.data());
  }
}

}  // namespace

// rowIndex is the element index of the row's first pixel, (y - y0) * w, and xStart must not lie
// left of the region. colourAlias chooses the channel that fills red, green and blue, which lets a
// caller get alpha as a grey picture.
void readColorAlphaRow(TkRegionData* region, BMM_Color_fl* row, int xStart, int xEnd, int rowIndex, int colourAlias) {
  const int n = xEnd - xStart;
  if (n <= 0) return;
  const RegionChannel* color = bufferedChannel(region, colourAlias);
  const RegionChannel* alpha = bufferedChannel(region, kAlphaChannelAlias);
  if (!color || !alpha) {
    // When either channel is missing the whole row is cleared, so a caller that reuses its buffer
    // never delivers pixels of an earlier row.
    std::fill(row, row + n, BMM_Color_fl());
    return;
  }
  const int x0 = rectOf(region).x0;
  for (int x = xStart; x < xEnd; x++) {
    // With x0 = 64, a width of 32 and the region's third row, rowIndex is 64, and x = 70 gives
    // element 70.
    const int e = (x - x0) + rowIndex;
    const TUtils::Color* c = colorElement(color, e);
    const TUtils::Color* a = colorElement(alpha, e);
    BMM_Color_fl& px = row[x - xStart];
    px = BMM_Color_fl();
    if (c) px.r = c->r, px.g = c->g, px.b = c->b;
    // Alpha is kept as a colour and averaged to one value: (0.2, 0.4, 0.6) gives 0.4.
    if (a) px.a = (a->r + a->g + a->b) * 0.33333334f;
  }
}

// The element must hold as many values as the type needs, four for kChannelAColor. An unlisted
// type leaves out untouched, so the caller has to set it beforehand.
void convertChannelElement(int type, const void* element, BMM_Color_fl* out) {
  const float* f = static_cast<const float*>(element);
  switch (type) {
    case TUtils::kChannelFloat: *out = BMM_Color_fl(f[0], f[0], f[0], 1.0f); break;
    case TUtils::kChannelColor: *out = BMM_Color_fl(f[0], f[1], f[2], 1.0f); break;
    case TUtils::kChannelVector2: *out = BMM_Color_fl(0.0f, 0.0f, 0.0f, 0.0f); break;
    case TUtils::kChannelInt: {
      float rgb[3];
      // The id is read through the untyped pointer as an int; taken through f, its bits would be
      // read as a float.
      idToColor(rgb, *static_cast<const int*>(element));
      *out = BMM_Color_fl(rgb[0], rgb[1], rgb[2], 1.0f);
      break;
    }
    // Maps components from -1..1 to 0..1, as for normals: -1 gives 0, 0 gives 0.5 and 1 gives 1.
    // Values outside that range are not clamped.
    case TUtils::kChannelVector:
      *out = BMM_Color_fl((f[0] + 1.0f) * 0.5f, (f[1] + 1.0f) * 0.5f, (f[2] + 1.0f) * 0.5f, 1.0f);
      break;
    case TUtils::kChannelAColor: *out = BMM_Color_fl(f[0], f[1], f[2], f[3]); break;
    default: break;
  }
}

// Takes one image row, which must lie within the region, through the targets in turn: stereo
// display, colour, alpha, render channels, then elements. A return for the bitmap's sake must
// therefore come after the stereo part.
void copyRowToBitmaps(TkRegionData* region, int y, const RowTargets& t) {
  const RegionRect r = rectOf(region);
  // The stereo display takes the region's whole row: a side-by-side or over/under image is
  // twice the bitmap's width or height, so the bitmap's clip would leave it nothing.
  if (t.stereo && r.w > 0) {
    std::vector<BMM_Color_fl> whole(static_cast<size_t>(r.w));
    readColorAlphaRow(region, whole.data(), r.x0, r.x1, (y - r.y0) * r.w, kColorChannelAlias);
    t.stereo->putPixels(r.x0, y, r.w, whole.data());
  }
  Bitmap* bm = t.bitmap;
  if (!bm || y < 0 || y >= bm->Height() || y + t.offsetY >= bm->Height()) return;
  // The image may sit at an offset inside a larger bitmap: clip to what fits there.
  const int xs = std::max(r.x0, 0);
  // A region from 600 to 700 in a bitmap 800 wide, with an offset of 150, ends at min(700, 650) =
  // 650: 50 columns are delivered.
  const int xe = std::min(r.x1, std::min(bm->Width(), bm->Width() - t.offsetX));
  if (xs >= xe) return;
  const int n = xe - xs;
  // Counted from the region's first column, not from xs; the readers add the distance to the
  // clipped start themselves.
  const int rowIndex = (y - r.y0) * r.w;
  std::vector<BMM_Color_fl> row(static_cast<size_t>(n));
  readColorAlphaRow(region, row.data(), xs, xe, rowIndex, kColorChannelAlias);
  bm->PutPixels(xs + t.offsetX, y + t.offsetY, n, row.data());
  if (t.alphaBitmap) {
    // With the alpha alias as the colour source, red, green and blue carry the alpha values and
    // the bitmap shows them as a picture.
    readColorAlphaRow(region, row.data(), xs, xe, rowIndex, kAlphaChannelAlias);
    t.alphaBitmap->PutPixels(xs + t.offsetX, y + t.offsetY, n, row.data());
  }
  copyRenderChannelRows(region, y, xs, n, bm, t.offsetX, t.offsetY);
  if (!t.elements) return;
  std::vector<unsigned char> elements;
  for (int i = 2; i < region->channelCount(); i++) {
    const RegionChannel* ch = region->getChannel(i);
    if (!ch || !ch->buffer) continue;
    // Starts as the channel's stored type; elementBitmap may replace it with the channel's own
    // kind, which then decides the conversion.
    int type = ch->type;
    Bitmap* eb = t.elements->elementBitmap(i, &type);
    if (!eb || xs >= eb->Width() || y >= eb->Height()) continue;
    // Element bitmaps have the image's size and no offset; the row starts at its first
    // visible column, not at the region's first one.
    const int m = std::min(n, eb->Width() - xs);
    // With x0 = -10, xs = 0, a width of 50 and the region's third row, rowIndex is 100 and the
    // first visible element is 110.
    const int first = rowIndex + (xs - r.x0);
    const int size = ch->buffer->elementSize();
    // A row that does not lie wholly in the buffer is left out, as copyElements is to be asked for
    // existing elements only.
    if (size <= 0 || first < 0 || first + m > ch->buffer->elementCount()) continue;
    elements.resize(static_cast<size_t>(m) * static_cast<size_t>(size));
    ch->buffer->copyElements(elements.data(), first, m);
    for (int k = 0; k < m; k++) {
      // row still holds colour or alpha pixels from above, and convertChannelElement writes
      // nothing for an unlisted type.
      row[k] = BMM_Color_fl();
      convertChannelElement(type, elements.data() + static_cast<size_t>(k) * static_cast<size_t>(size), &row[k]);
    }
    eb->PutPixels(xs, y, m, row.data());
  }
}

// ---- Overlays and the region frame ----

bool overlayFitsBox(const OverlayImage& o, const RegionBox& box) {
  // The box's corners are inclusive and may come in either order: 0 to 639, or 639 to 0, is 640
  // columns. An overlay of exactly that size fits.
  return std::abs(box.x1 - box.x0) + 1 >= o.width && std::abs(box.y1 - box.y0) + 1 >= o.height;
}

// An overlay pixel of 0 leaves the image as it is, and any other value replaces the colour
// outright; nothing is mixed.
void blendLogOverlay(TkRegionData* region, const OverlayImage& o, const RegionBox& box) {
  RegionChannel* ch = overlayTarget(region);
  if (!ch || !o.pixels) return;
  const RegionRect r = rectOf(region);
  // Overlay column c is image column left + c: only the columns within the region are its.
  const int left = std::min(box.x0, box.x1);
  // An overlay 300 wide with left = 0, over a region from 256 to 320, gives columns 256 to 299.
  // The regions beside it draw the other columns.
  const int first = std::max(r.x0 - left, 0), last = std::min(o.width, r.x1 - left);
  for (int y = std::max(r.y0, 0); y < r.y1 && y < o.height; y++) {
    for (int c = first; c < last; c++) {
      const uint32_t p = o.pixels[static_cast<size_t>(y) * static_cast<size_t>(o.width) + static_cast<size_t>(c)];
      if (p) putOverlayPixel(ch, (y - r.y0) * r.w + (left + c - r.x0), p);
    }
  }
}

void blendStatsOverlay(TkRegionData* region, const OverlayImage& o, const RegionBox& box) {
  RegionChannel* ch = overlayTarget(region);
  if (!ch || !o.pixels) return;
  const RegionRect r = rectOf(region);
  // Right-aligned in the box: overlay column c is image column left + c.
  const int boxWidth = std::abs(box.x1 - box.x0) + 1;
  const int cols = std::min(boxWidth, o.width);
  // In a box from 0 to 639 an overlay 200 wide starts at 640 - 200 = 440. For a region from 400 to
  // 500, first is 0 and last is min(200, 60) = 60.
  const int left = std::max(box.x0, box.x1) + 1 - cols;
  const int first = std::max(r.x0 - left, 0), last = std::min(cols, r.x1 - left);
  const int top = std::min(box.y0, box.y1);
  for (int y = r.y0; y < r.y1; y++) {
    const int orow = std::max(y - top, 0);
    // orow never falls as y grows, so the rows further down have no overlay pixels either.
    if (orow >= o.height) break;
    for (int c = first; c < last; c++) {
      const uint32_t p = o.pixels[static_cast<size_t>(orow) * static_cast<size_t>(o.width) + static_cast<size_t>(c)];
      if (p) putOverlayPixel(ch, (y - r.y0) * r.w + (left + c - r.x0), p);
    }
  }
}

// The frame runs along the edges of the whole image, one pixel wide, and each region draws just
// the part it touches. A region from (0, 0) to (64, 64) in a larger image gets its top row and
// left column; an inner one gets nothing.
void drawRegionFrame(TkRegionData* region, int imageWidth, int imageHeight) {
  RegionChannel* ch = overlayTarget(region);
  if (!ch) return;
  const RegionRect r = rectOf(region);
  if (r.w <= 0 || r.h <= 0) return;
  const TUtils::Color frame(0.7529412f, 0.7529412f, 0.0f);
  auto put = [&](int x, int y) {
    if (TUtils::Color* c = colorElement(ch, (y - r.y0) * r.w + (x - r.x0))) *c = frame;
  };
  for (int x = r.x0; x < r.x1; x++) {
    if (r.y0 == 0) put(x, r.y0);
    if (r.y1 == imageHeight) put(x, r.y1 - 1);
  }
  for (int y = r.y0; y < r.y1; y++) {
    if (r.x0 == 0) put(r.x0, y);
    if (r.x1 == imageWidth) put(r.x1 - 1, y);
  }
}

// ---- Throttles ----

bool statsFetchDue(bool emptyRect, DWORD now, DWORD lastFetch) {
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFFB to 5 is 10 ms.
  // An empty rectangle is due regardless of the time.
  return emptyRect || static_cast<DWORD>(now - lastFetch) > kStatsFetchIntervalMs;
}

bool statisticsChanged(const TUtils::JxEngineStats& a, const TUtils::JxEngineStats& b) {
  // Small movements in speed and time are ignored so that the overlay is not redrawn for them. The
  // times are widened to signed 64 bits first, so a clock that was set back gives a plain negative
  // difference.
  return std::fabs(b.pathsPerSecond - a.pathsPerSecond) > 0.5 ||
         std::llabs(static_cast<long long>(b.elapsedMs) - static_cast<long long>(a.elapsedMs)) > 1000 ||
         b.pathsPerPixel != a.pathsPerPixel || b.passes != a.passes ||
         std::fabs(b.noiseThreshold - a.noiseThreshold) >= 1e-6f;
}

// regionImageUpdated restarts the timer at each post, so this is the time since the last one, not
// since the last update.
bool repaintDue(const TUtils::PerfTimer& sinceLastPost) { return sinceLastPost.elapsed(1) > kRepaintIntervalMs; }

// Two 32-bit halves go into each parameter, which needs 64-bit ones: x1 = 640 and y1 = 480 make
// wParam 0x280000001E0. The casts to uint32_t keep a negative coordinate from spilling into the
// other half.
void packUpdateRect(int x0, int y0, int x1, int y1, WPARAM* wParam, LPARAM* lParam) {
  *wParam = (static_cast<WPARAM>(static_cast<uint32_t>(x1)) << 32) + static_cast<uint32_t>(y1);
  *lParam = static_cast<LPARAM>((static_cast<uint64_t>(static_cast<uint32_t>(x0)) << 32) + static_cast<uint32_t>(y0));
}

void unpackUpdateRect(WPARAM wParam, LPARAM lParam, int* x0, int* y0, int* x1, int* y1) {
  // Made unsigned before the shift, so no sign bits move in. A half of 0xFFFFFFFF comes back as
  // -1.
  const uint64_t l = static_cast<uint64_t>(lParam);
  *x0 = static_cast<int>(static_cast<uint32_t>(l >> 32));
  *y0 = static_cast<int>(static_cast<uint32_t>(l));
  *x1 = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(wParam) >> 32));
  *y1 = static_cast<int>(static_cast<uint32_t>(wParam));
}

namespace {

// Guards the flag and the rectangle below, and in regionImageUpdated also the repaint timer.
std::mutex heldBackMutex;
bool heldBack = false;
// In the order x0, y0, x1, y1, and meaningful only while heldBack is set.
int heldBackRect[4] = {0, 0, 0, 0};

// Adds to the held-back rectangle; the caller holds heldBackMutex.
void addHeldBack(int x0, int y0, int x1, int y1) {
  // The first rectangle is taken as it is, because joining it with the stale values would make the
  // area too large. Later ones widen it: (10, 10, 20, 20) and (50, 5, 60, 15) become (10, 5, 60,
  // 20).
  if (!heldBack) {
    heldBackRect[0] = x0, heldBackRect[1] = y0, heldBackRect[2] = x1, heldBackRect[3] = y1;
  } else {
    heldBackRect[0] = std::min(heldBackRect[0], x0), heldBackRect[1] = std::min(heldBackRect[1], y0);
    heldBackRect[2] = std::max(heldBackRect[2], x1), heldBackRect[3] = std::max(heldBackRect[3], y1);
  }
  heldBack = true;
}

}  // namespace

void holdBackRepaint(int x0, int y0, int x1, int y1) {
  std::lock_guard<std::mutex> g(heldBackMutex);
  addHeldBack(x0, y0, x1, y1);
}

// Reading and clearing happen under one lock, so a held-back area goes to a single taker. The
// outputs are left alone when the answer is false.
bool takeHeldBackRepaint(int* x0, int* y0, int* x1, int* y1) {
  std::lock_guard<std::mutex> g(heldBackMutex);
  if (!heldBack) return false;
  *x0 = heldBackRect[0], *y0 = heldBackRect[1], *x1 = heldBackRect[2], *y1 = heldBackRect[3];
  heldBack = false;
  return true;
}

// ---- The renderer's region-done handlers ----

namespace {

// The production render settings' elements.
IRenderElementMgr* productionElements() {
  Interface* ip = GetCOREInterface();
  return ip ? ip->GetRenderElementMgr(RS_Production) : nullptr;
}

Bitmap* elementPBitmap(IRenderElement* e) {
  PBBitmap* pb = nullptr;
  if (e) e->GetPBitmap(pb);
  return pb ? pb->bm : nullptr;
}

// The channel list of the sequence being rendered (empty outside a sequence).
const TUtils::Table<TUtils::RegionChannelCallback*>* sequenceChannels() {
  // The list stays the sequence's own and is not copied, so the pointer may be used only as long
  // as that sequence lives.
  SequenceData* seq = theDistRend().sequence;
  return seq ? &seq->outputChannels.channels : nullptr;
}

// The first production element showing the channel (by render-channel id and name).
int findRenderElementIndex(TUtils::RegionChannelCallback* channel) {
  IRenderElementMgr* mgr = productionElements();
  if (!mgr || !channel) return -1;
  const char* name = channel->getName();
  const MSTR wide = MSTR::FromUTF8(name ? name : "");
  for (int i = 0; i < mgr->NumRenderElements(); i++) {
    IRenderElement* e = mgr->GetRenderElement(i);
    // Elements that don't answer the channel interface are passed over.
    auto* face =
        e ? static_cast<IRenderElementChannel*>(e->GetInterface(ULONG(IRENDERELEMENT_CHANNEL_INTERFACE_ID))) : nullptr;
    if (!face || face->GetRenderChannelID() != channel->getAlias()) continue;
    // The id alone does not decide: the name must match too. The first match in the manager's
    // order wins.
    if (wide == MSTR(e->ElementName())) return i;
  }
  return -1;
}

// Element bitmaps of the bitmap path: the channel's own bitmap, else the host element mapped
// to it at the image's begin.
class RendererElements : public ElementBitmapSource {
 public:
  explicit RendererElements(TeskJxMax* r) : r_(r) {}
  Bitmap* elementBitmap(int i, int* type) override {
    // i indexes both this list and channelToElement, which regionBeginImage filled from the
    // image's output channels; the two must describe the same channels.
    const auto* list = sequenceChannels();
    if (!list || i < 0 || i >= list->count() || !(*list)[i]) return nullptr;
    auto* face = static_cast<RenderChannelInterface*>((*list)[i]->newInterface(RenderChannelInterface::kInterfaceID));
    if (!face) return nullptr;
    *type = face->getChannelKind();
    if (Bitmap* own = face->getBitmap()) return own;
    IRenderElementMgr* mgr = productionElements();
    // The map is empty outside an image and when a frame buffer takes the image, hence the size
    // test.
    if (!mgr || i >= static_cast<int>(r_->channelToElement.size())) return nullptr;
    const int e = r_->channelToElement[static_cast<size_t>(i)];
    // The element count is tested again because the index was found at the image's begin.
    return e >= 0 && e < mgr->NumRenderElements() ? elementPBitmap(mgr->GetRenderElement(e)) : nullptr;
  }

 private:
  TeskJxMax* r_;
};

class StereoRows : public StereoRowSink {
 public:
  void putPixels(int x, int y, int n, const BMM_Color_fl* row) override {
    // Looked up anew for each row; without a display the row is dropped.
    if (StereoDisplay* s = sessionStereoDisplay()) s->putPixels(x, y, n, row);
  }
};

// The pixels are not copied, so the overlay's lock has to be held for as long as the result is
// used.
OverlayImage overlayOf(const TeskJxOverlay& o) { return OverlayImage{o.width, o.height, o.pixels}; }

RegionBox boxOf(const Box2& b) {
  return RegionBox{static_cast<int>(b.left), static_cast<int>(b.top), static_cast<int>(b.right),
                   static_cast<int>(b.bottom)};
}

// Both overlays and the frame, as far as the session draws them itself.
void blendOverlays(TeskJxMax* r, TUtils::TkRegionData* region) {
  // A frame buffer with a text overlay draws the texts itself.
  if (activeTFB && activeTFB->getTextOverlay()) return;
  // Nothing could be drawn, so the locks are not taken at all.
  if (!overlayTarget(region)) return;
  const RegionBox box = boxOf(r->region);
  // Held over the test and the drawing, since the overlay's size and pixels must belong together.
  // Exceptions are swallowed so that leave is reached in any case.
  r->logLock.enter();
  try {
    if (r->logOverlay.handle && overlayFitsBox(overlayOf(r->logOverlay), box))
      blendLogOverlay(region, overlayOf(r->logOverlay), box);
  } catch (...) {
  }
  r->logLock.leave();
  if (r->showStatisticsOn) {
    r->statsLock.enter();
    try {
      if (r->statsOverlay.handle && overlayFitsBox(overlayOf(r->statsOverlay), box))
        blendStatsOverlay(region, overlayOf(r->statsOverlay), box);
    } catch (...) {
    }
    r->statsLock.leave();
  }
  // Drawn last, so the frame lies over the overlay texts.
  if (r->keepAspect && r->renderMgr && r->renderMgr->GetDisplayStyle() == 1)
    drawRegionFrame(region, TeskJxMax::getImageWidth(), TeskJxMax::getImageHeight());
}

}  // namespace

void TeskJxMax::regionBeginImage(PluginBase* info) {
  if (activeTFBCallback) {
    // regionEndImage tests the same flag, so the frame buffer gets neither a begin nor an end
    // while it is set.
    if (suppressImageReset) return;
    activeTFBCallback.load()->beginImage(info);
    if (!productionMode && popupMenu) popupMenu->addToTFB(activeTFB);
    return;
  }
  channelToElement.clear();
  auto* channels = info ? static_cast<TUtils::SequenceDataOutputChannels*>(
                              info->newInterface(TUtils::SequenceDataOutputChannels::kInterfaceID))
                        : nullptr;
  if (channels) {
    // One entry per output channel, with -1 for a channel that no production element shows.
    channelToElement.assign(static_cast<size_t>(channels->channels.count()), -1);
    for (int i = 0; i < channels->channels.count(); i++)
      channelToElement[static_cast<size_t>(i)] = findRenderElementIndex(channels->channels[i]);
  }
  // Cleared first so that no bitmap of an earlier image remains. With several alpha elements, the
  // last one that has a bitmap is used.
  alphaBitmap = nullptr;
  if (IRenderElementMgr* mgr = productionElements()) {
    for (int i = 0; i < mgr->NumRenderElements(); i++) {
      IRenderElement* e = mgr->GetRenderElement(i);
      if (e && e->ClassID() == ALPHA_ELEMENT_CLASS_ID)
        if (Bitmap* bm = elementPBitmap(e)) alphaBitmap = bm;
    }
  }
}

void TeskJxMax::regionEndImage(PluginBase* info) {
  if (activeTFBCallback && !suppressImageReset) {
    activeTFBCallback.load()->endImage(info);
    if (!productionMode && popupMenu) popupMenu->remove();
  }
  // Done on both paths, so rows arriving after the end find no mapping and no alpha bitmap of the
  // finished image.
  channelToElement.clear();
  alphaBitmap = nullptr;
}

// The region must go back to the side that made it. regionDeleteRegionData chooses by the same
// callback test, so the callback must not be set or cleared while a region is in use.
TUtils::TkRegionData* TeskJxMax::regionNewRegionData() {
  if (activeTFBCallback) return activeTFBCallback.load()->newRegionData();
  static const TUtils::Table<TUtils::RegionChannelCallback*> none(100);
  const auto* list = sequenceChannels();
  SequenceData* seq = theDistRend().sequence;
  return newJxRenderOutput(seq ? seq->renderMasks : nullptr, list ? *list : none);
}

void TeskJxMax::regionDeleteRegionData(TUtils::TkRegionData* region) {
  if (activeTFBCallback) {
    activeTFBCallback.load()->deleteRegionData(region);
    return;
  }
  delete region;
}

void TeskJxMax::regionResetRegionData(TUtils::TkRegionData* region) {
  if (activeTFBCallback) {
    activeTFBCallback.load()->resetRegionData(region);
    return;
  }
  if (!region) return;
  region->initBuffers();
  // The sequence record of this core keeps no comparison settings of its own: the region
  // gets the defaults the sequence would hand over.
  if (auto* out = dynamic_cast<JxRenderOutput*>(region)) out->setCompareSettings(FragmentCompareSettings());
}

void TeskJxMax::regionRowsUpdated(TUtils::TkRegionData* region, int flags) {
  if (!region) return;
  const bool stereo = stereoActive && sessionStereoDisplay();
  // The texts belong over the flat image: the stereo display takes the rows as they are (a
  // log drawn into the left half of a side-by-side image would reach one eye only).
  if (!stereo) blendOverlays(this, region);
  // Set whichever path takes the rows, before any of them is delivered.
  imageDataArrived = 1;
  int r[6];
  region->getRegion(r);
  if (activeTFBCallback) {
    activeTFBCallback.load()->rowsUpdated(region, flags);
    // The frame buffer does not feed the stereo display, so the rows are sent there separately; a
    // region without width has none to send.
    if (!stereo || r[4] <= 0) return;
    std::vector<BMM_Color_fl> row(static_cast<size_t>(r[4]));
    for (int y = r[1]; y < r[3]; y++) {
      readColorAlphaRow(region, row.data(), r[0], r[2], (y - r[1]) * r[4], kColorChannelAlias);
      sessionStereoDisplay()->putPixels(r[0], y, r[4], row.data());
    }
    return;
  }
  RendererElements elements(this);
  StereoRows stereoRows;
  RowTargets t;
  t.bitmap = bitmap;
  t.offsetX = offsetX;
  t.offsetY = offsetY;
  t.alphaBitmap = alphaBitmap;
  t.elements = &elements;
  t.stereo = stereo ? &stereoRows : nullptr;
  for (int y = r[1]; y < r[3]; y++) copyRowToBitmaps(region, y, t);
}

void TeskJxMax::regionSetPixel(const TUtils::AColor& color, int x, int y) {
  try {
    if (bitmap) {
      // The pixel goes into the bitmap opaque, whatever alpha the colour carries.
      const BMM_Color_fl c(color.r, color.g, color.b, 1.0f);
      bitmap->PutPixels(x, y, 1, &c);
    }
    if (activeTFBCallback) activeTFBCallback.load()->setPixel(color, x, y);
  } catch (...) {
  }
}

// Statistics overlay rebuilds asked for by the update handler (the overlay itself is drawn by
// the status display).
static std::atomic<int> statisticsRebuilds{0};
int statisticsOverlayRebuilds() { return statisticsRebuilds; }

void TeskJxMax::regionImageUpdated(int x0, int y0, int x1, int y1) {
  // While the menu is busy the update is dropped whole: no statistics, no repaint, and nothing
  // held back.
  if (popupMenu && popupMenu->busy) return;
  try {
    // A call with both corners equal asks for statistics alone: it forces the fetch and posts no
    // repaint.
    const bool empty = x0 == x1 && y0 == y1;
    const DWORD now = GetTickCount();
    // The engine's threads call this together: the fetch time and the repaint timer are
    // read and written under their locks.
    bool fetched = false;
    TUtils::JxEngineStats before{}, after{};
    statsFetchLock.enter();
    if (statsFetchDue(empty, now, lastStatsTick)) {
      // Both states are copied under the lock, so the comparison and the redraw can run after it
      // is released.
      before = stats;
      if (engineControl) engineControl->getStatistics(&stats);
      lastStatsTick = now;
      after = stats;
      fetched = true;
    }
    statsFetchLock.leave();
    if (fetched && statisticsChanged(before, after)) {
      statisticsRebuilds++;
      redrawStatistics();
    }
    if (!empty) {
      bool post = true;
      {
        std::lock_guard<std::mutex> g(heldBackMutex);
        // Only an interactive session without a frame buffer is throttled. The test, the merging
        // and the timer restart share one lock; otherwise two threads could both find the repaint
        // due, or an area held back in between could be missed.
        if (!productionMode && !activeTFB && !repaintDue(postTimer)) {
          post = false;
          addHeldBack(x0, y0, x1, y1);
        } else {
          // What was held back goes with this post.
          if (heldBack) {
            x0 = std::min(x0, heldBackRect[0]), y0 = std::min(y0, heldBackRect[1]);
            x1 = std::max(x1, heldBackRect[2]), y1 = std::max(y1, heldBackRect[3]);
            heldBack = false;
          }
          postTimer.restart(1);
        }
      }
      if (post) {
        WPARAM w;
        LPARAM l;
        packUpdateRect(x0, y0, x1, y1, &w, &l);
        // Posted after the lock is released and without waiting for the window's thread. The
        // rectangle includes what was held back, and the stereo display gets the same one.
        PostMessageW(ownerWnd, kImageUpdatedMessage, w, l);
        if (stereoActive)
          if (StereoDisplay* st = sessionStereoDisplay()) st->imageUpdated(x0, y0, x1, y1);
      }
    }
  } catch (...) {
  }
  purgeMessages();
}
