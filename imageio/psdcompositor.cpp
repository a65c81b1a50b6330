// Compositing of PSD layers into the canvas. Blending is done in float on 8-bit inputs and
// written back as 8-bit values after every layer.
#include "imageio/psdcompositor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "imageio/codecsupport.h"
#include "imageio/psdcolour.h"
#include "platform/win32/crtrandom.h"

namespace {

using TUtils::ErrorCode;

// compositeLayer reseeds the generator with this before each dissolved layer, so a document gives
// the same speckle on every load and one layer's draws do not shift those of the next.
constexpr unsigned kDissolveSeed = 737893334u;
// Photoshop nests groups ten deep; deeper groups of a damaged file are not composited.
constexpr int kMaxGroupDepth = 64;
// Positions in PSDLayer::planes and in the four-float pixels alike. The blend loops run over 0 to
// 2 for colour and treat 3 apart, so alpha must stay last.
constexpr int kRed = 0, kGreen = 1, kBlue = 2, kAlpha = 3;

// Weighted brightness of a pixel; the weights add up to 1 and alpha is left out. The two
// whole-colour modes use it to pick one pixel over the other.
float lum(const float c[4]) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

// k = 1 / ao, or 0 when both alphas are 0. ao = ab + as - ab as, summed so that an opaque
// backdrop stays exactly opaque.
float inverseAlpha(float ab, float as, float& ao) {
  ao = ab + as * (1.0f - ab);
  // The test keeps 0/0 out of the colours: two fully transparent pixels give k = 0 and so black
  // with alpha 0. For ab = as = 0.5, ao is 0.75 and k is 4/3.
  return ab == 0.0f && as == 0.0f ? 0.0f : 1.0f / ao;
}

// Three weights share the result: backdrop alone, source alone, and the overlap, where f mixes the
// two. They sum to ao, so multiplying by k gives a plain colour, not one premultiplied by alpha.
// With ab = as = 0.5 the weights are 0.25 apiece, and b, s and f(b, s) count for a third each.
template <class F>
void separable(const float b[4], const float s[4], float out[4], F&& f) {
  const float ab = b[3], as = s[3];
  float ao;
  const float k = inverseAlpha(ab, as, ao);
  for (int c = 0; c < 3; ++c)
    out[c] = k * (ab * (1.0f - as) * b[c] + as * (1.0f - ab) * s[c] + as * ab * f(b[c], s[c]));
  out[3] = ao;
}

// A whole-colour result B composited as the separable modes are.
void separableColour(const float b[4], const float s[4], const float B[3], float out[4]) {
  const float ab = b[3], as = s[3];
  float ao;
  const float k = inverseAlpha(ab, as, ao);
  for (int c = 0; c < 3; ++c) out[c] = k * (ab * (1.0f - as) * b[c] + as * (1.0f - ab) * s[c] + as * ab * B[c]);
  out[3] = ao;
}

// Unlike separable, this has no source-alone term: B takes the full weight as, even where the
// backdrop is transparent. The weights ab (1 - as) and as still sum to ao, so k normalises them.
// With ab = 0 the result is B itself, which was computed from the backdrop's stored colour.
void nonSeparable(const float b[4], const float s[4], const float B[3], float out[4]) {
  const float ab = b[3], as = s[3];
  float ao;
  const float k = inverseAlpha(ab, as, ao);
  for (int c = 0; c < 3; ++c) out[c] = k * (ab * (1.0f - as) * b[c] + as * B[c]);
  out[3] = ao;
}

float burn(float b, float s) {
  // Keeps the division below from dividing by 0; a white backdrop stays white under a black
  // source. Otherwise b = 0.75 and s = 0.5 give 1 - 0.25 / 0.5 = 0.5.
  if (s == 0.0f) return b == 1.0f ? 1.0f : 0.0f;
  return std::max(0.0f, 1.0f - (1.0f - b) / s);
}
float dodge(float b, float s) {
  // Must come before the test of s: black over a full source would be 0/0, and this order settles
  // it as 0. For b = 0.25 and s = 0.5 the result is 0.25 / 0.5 = 0.5.
  if (b == 0.0f) return 0.0f;
  if (s == 1.0f) return 1.0f;
  return std::min(1.0f, b / (1.0f - s));
}
float vivid(float b, float s) {
  // The lower half burns with 2s, the upper half dodges with 2s - 1, whose complement is the 2 -
  // 2s below. For b = 0.25, s = 0.625 dodges to 0.25 / 0.75, about 0.33. Unlike burn, s = 0 gives
  // 0 even on a white backdrop.
  if (s < 0.5f) return s == 0.0f ? 0.0f : std::max(0.0f, 1.0f - (1.0f - b) / (2.0f * s));
  if (b == 0.0f) return 0.0f;
  if (s == 1.0f) return 1.0f;
  return std::min(1.0f, b / (2.0f - 2.0f * s));
}

void blendNormal(const float b[4], const float s[4], float o[4]) {
  separable(b, s, o, [](float, float sc) { return sc; });
}
void blendDarken(const float b[4], const float s[4], float o[4]) {
  separable(b, s, o, [](float bc, float sc) { return std::min(bc, sc); });
}
void blendMultiply(const float b[4], const float s[4], float o[4]) {
  separable(b, s, o, [](float bc, float sc) { return bc * sc; });
}
void blendColourBurn(const float b[4], const float s[4], float o[4]) { separable(b, s, o, burn); }
void blendLinearBurn(const float b[4], const float s[4], float o[4]) {
  separable(b, s, o, [](float bc, float sc) { return std::max(0.0f, bc + sc - 1.0f); });
}
// The choice is made for the pixel as a whole, so no colour arises that is in neither layer's
// pixel before alpha is applied. On equal brightness the source wins, here and in
// blendLighterColour.
void blendDarkerColour(const float b[4], const float s[4], float o[4]) {
  separableColour(b, s, lum(s) > lum(b) ? b : s, o);
}
void blendLighten(const float b[4], const float s[4], float o[4]) {
  separable(b, s, o, [](float bc, float sc) { return std::max(bc, sc); });
}
void blendScreen(const float b[4], const float s[4], float o[4]) {
  separable(b, s, o, [](float bc, float sc) { return bc + sc - bc * sc; });
}
void blendColourDodge(const float b[4], const float s[4], float o[4]) { separable(b, s, o, dodge); }
void blendLinearDodge(const float b[4], const float s[4], float o[4]) {
  separable(b, s, o, [](float bc, float sc) { return std::min(1.0f, bc + sc); });
}
void blendLighterColour(const float b[4], const float s[4], float o[4]) {
  separableColour(b, s, lum(b) > lum(s) ? b : s, o);
}
// Hard light with the roles swapped: here the backdrop decides between multiply and screen. Both
// formulas give sc at bc = 0.5, so there is no jump.
void blendOverlay(const float b[4], const float s[4], float o[4]) {
  separable(b, s, o,
            [](float bc, float sc) { return bc < 0.5f ? 2.0f * bc * sc : 1.0f - 2.0f * (1.0f - bc) * (1.0f - sc); });
}
void blendSoftLight(const float b[4], const float s[4], float o[4]) {
  // The two halves meet at sc = 0.5, where both give bc unchanged. At the ends, sc = 0 gives bc
  // squared and sc = 1 gives the square root of bc.
  separable(b, s, o, [](float bc, float sc) {
    return sc < 0.5f ? (2.0f * sc + (1.0f - 2.0f * sc) * bc) * bc
                     : std::sqrt(bc) * (2.0f * sc - 1.0f) + 2.0f * bc * (1.0f - sc);
  });
}
void blendHardLight(const float b[4], const float s[4], float o[4]) {
  separable(b, s, o,
            [](float bc, float sc) { return sc < 0.5f ? 2.0f * sc * bc : 1.0f - 2.0f * (1.0f - sc) * (1.0f - bc); });
}
void blendVividLight(const float b[4], const float s[4], float o[4]) { separable(b, s, o, vivid); }
void blendLinearLight(const float b[4], const float s[4], float o[4]) {
  separable(b, s, o, [](float bc, float sc) {
    // Both branches compute bc + 2 sc - 1. Below a half the added part is negative, so the sum can
    // just fall under 0; above, it can just exceed 1, and one clamp is enough in each.
    return sc < 0.5f ? std::max(0.0f, bc - 1.0f + 2.0f * sc) : std::min(1.0f, bc + 2.0f * (sc - 0.5f));
  });
}
void blendPinLight(const float b[4], const float s[4], float o[4]) {
  separable(b, s, o,
            [](float bc, float sc) { return sc < 0.5f ? std::min(bc, 2.0f * sc) : std::max(bc, 2.0f * (sc - 0.5f)); });
}
void blendHardMix(const float b[4], const float s[4], float o[4]) {
  // The branch is on the backdrop, unlike in vivid, yet both formulas reach 0.5 where bc + sc
  // reaches 1, up to rounding. For bc = 0.25, sc = 0.8 gives 0.53 and so 1, while sc = 0.7 gives
  // 0.46 and so 0. The special cases avoid dividing by 0; bc = 0 stays 0 even at sc = 1.
  separable(b, s, o, [](float bc, float sc) {
    float v;
    if (bc < 0.5f)
      v = sc == 0.0f || bc == 0.0f ? 0.0f : std::max(0.0f, 1.0f - (1.0f - bc) / (2.0f * sc));
    else
      v = sc == 1.0f ? 1.0f : std::min(1.0f, bc / (2.0f - 2.0f * sc));
    return v < 0.5f ? 0.0f : 1.0f;
  });
}
void blendDifference(const float b[4], const float s[4], float o[4]) {
  separable(b, s, o, [](float bc, float sc) { return std::fabs(bc - sc); });
}
void blendExclusion(const float b[4], const float s[4], float o[4]) {
  // The exact value is not negative for inputs in 0 to 1; the clamp catches rounding. Two equal
  // extremes cancel: 1 + 1 - 2 = 0.
  separable(b, s, o, [](float bc, float sc) { return std::max(0.0f, bc + sc - 2.0f * bc * sc); });
}

// The HSL modes: which of (hue, saturation, lightness) come from the source.
template <bool hueFromSource, bool satFromSource, bool lightFromSource>
void blendHSL(const float b[4], const float s[4], float o[4]) {
  // Alpha takes no part in the conversions; nonSeparable brings it in afterwards. The "colr" mode,
  // for instance, joins the source's hue and saturation to the backdrop's lightness.
  float hb, sb, lb, hs, ss, ls;
  rgbToHSL(b[0], b[1], b[2], hb, sb, lb);
  rgbToHSL(s[0], s[1], s[2], hs, ss, ls);
  float B[3];
  hslToRGB(hueFromSource ? hs : hb, satFromSource ? ss : sb, lightFromSource ? ls : lb, B[0], B[1], B[2]);
  nonSeparable(b, s, B, o);
}

// value / 255 of every byte, the same floats as the division.
struct UnitTable {
  float v[256];
  UnitTable() {
    for (int i = 0; i < 256; ++i) v[i] = float(i) / 255.0f;
  }
};
// Filled during static initialisation, so unit() must not be called from another source file's
// static initialisers, which may run earlier.
const UnitTable kUnit;
inline float unit(uint8_t b) { return kUnit.v[b]; }

// The negated test also sends NaN to 0, which a plain v <= 0 would let through to the cast. Values
// between are truncated, not rounded: 0.5 becomes 127.
uint8_t toByte(float v) { return !(v > 0.0f) ? 0 : v >= 1.0f ? 255 : uint8_t(255.0f * v); }

// Row-major offset of a document position within a plane that covers r. The caller must know that
// the point lies inside r. With top 10, left 20 and width 5, the point x = 22, y = 11 gives 1 * 5
// + 2 = 7.
int64_t planeIndex(const PSDRect& r, int64_t x, int64_t y) { return (y - r.top) * r.width() + (x - r.left); }

// Gives the layer four cleared planes the size of the rectangle. The total is held against the cap
// before anything is allocated. After a failed allocation some planes may already have the new
// size, so the caller must not composite into them.
bool zeroPlanes(PSDLayer& layer, const PSDRect& over) {
  const int64_t area = over.area();
  if (area * 4 > psdMemoryCap) return false;
  try {
    for (PSDPlane& p : layer.planes) p.assign(size_t(area), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Swapping with an empty plane gives the memory back, where clear() would keep the capacity. This
// keeps the peak down, as layers are loaded one after another.
void freePlanes(PSDLayer& layer) {
  for (PSDPlane& p : layer.planes) PSDPlane().swap(p);
  PSDPlane().swap(layer.maskPlane);
}

const PSDChannel* channelById(const PSDLayer& layer, int id) {
  for (const PSDChannel& c : layer.channels)
    if (c.id == id) return &c;
  return nullptr;
}

// The alpha index of a name: the merged channel after the colour channels that carries it.
int alphaIndexOf(const PSDFile& psd, const UString& name) {
  // Names are matched in order and the first hit wins. In a mode with three colour channels, the
  // second name gives merged channel 4. The -1 for an unknown name may be passed straight to
  // reduceMerged and multiplyAlphaByChannel, which ignore it.
  for (size_t i = 0; i < psd.alphaNames.size(); ++i)
    if (psd.alphaNames[i] == name) return channelsPerMode[psd.colourMode] + int(i);
  return -1;
}

void reduceMerged(PSDFile& psd, int index) {
  if (index >= 0 && size_t(index) < psd.merged.channels.size())
    reduceChannelTo8Bit(psd.merged.channels[size_t(index)], psd.depth);
}

PSDRect documentRect(const PSDFile& psd) { return {0, 0, int32_t(psd.height), int32_t(psd.width)}; }

int layerIndex(const PSDFile& psd, const PSDLayer& layer) {
  const PSDLayer* base = psd.layers.data();
  if (&layer < base || &layer >= base + psd.layers.size()) return -1;
  return int(&layer - base);
}

// Unites the rectangles of the children, working out nested groups first. Hidden children count
// too. The group's bounds are added to, not reset, so whatever they held before remains included.
// Past the depth limit a nested group adds its bounds as they stand.
void computeBounds(PSDLayer& group, int depth) {
  for (PSDLayer* child : group.children) {
    if (child->sectionType == kPSDGroupStart) {
      if (depth < kMaxGroupDepth) computeBounds(*child, depth + 1);
      group.bounds.merge(child->bounds);
    } else {
      group.bounds.merge(child->rect);
    }
  }
}

void compositeGroupAt(PSDFile& psd, PSDLayer& group, PSDLayer& target, int depth);

void compositeChild(PSDFile& psd, PSDLayer& child, PSDLayer& target, int depth) {
  if (child.sectionType == kPSDGroupStart) {
    if (depth < kMaxGroupDepth) compositeGroupAt(psd, child, target, depth + 1);
  } else {
    compositeLayer(psd, child, target);
  }
}

// A pass-through group paints its children straight into the target. Another group first collects
// them in its own cleared planes, which then go onto the target as one layer with the group's
// mask, opacity and blend mode.
void compositeGroupAt(PSDFile& psd, PSDLayer& group, PSDLayer& target, int depth) {
  if (!group.visible || group.children.empty() || group.opacity == 0) return;
  // Needed for the group's mask plane, which must be there before the children are drawn:
  // chainMaskValue reads it for pass-through groups. It must also precede the change of rect
  // below. The colour planes it makes are cleared again for an isolated group.
  loadLayerPixels(psd, group);
  if (group.hasKey("pass")) {
    for (PSDLayer* child : group.children) compositeChild(psd, *child, target, depth);
  } else if (zeroPlanes(group, group.bounds)) {
    for (PSDLayer* child : group.children) compositeChild(psd, *child, group, depth);
    // The children were written in the layout of bounds, while compositeLayer reads a source by
    // its rect, so the two must agree before the next call.
    group.rect = group.bounds;
    compositeLayer(psd, group, target);
  }
  freePlanes(group);
}

}  // namespace

// The four bytes of a key count, trailing spaces included. Normal must stay first, as
// findPSDBlendMode falls back on it. Two keys are absent on purpose of the flow: "pass" is dealt
// with in compositeGroupAt and "diss" in compositeLayer, which turns it into "norm".
const PSDBlendMode psdBlendModes[kPSDBlendModeCount] = {
    {blendNormal, "norm"},
    {blendDarken, "dark"},
    {blendMultiply, "mul "},
    {blendColourBurn, "idiv"},
    {blendLinearBurn, "lbrn"},
    {blendDarkerColour, "dkCl"},
    {blendLighten, "lite"},
    {blendScreen, "scrn"},
    {blendColourDodge, "div "},
    {blendLinearDodge, "lddg"},
    {blendLighterColour, "lgCl"},
    {blendOverlay, "over"},
    {blendSoftLight, "sLit"},
    {blendHardLight, "hLit"},
    {blendVividLight, "vLit"},
    {blendLinearLight, "lLit"},
    {blendPinLight, "pLit"},
    {blendHardMix, "hMix"},
    {blendDifference, "diff"},
    {blendExclusion, "smud"},
    {blendHSL<true, false, false>, "hue "},
    {blendHSL<false, true, false>, "sat "},
    {blendHSL<true, true, false>, "colr"},
    {blendHSL<false, false, true>, "lum "},
};

// Compares exactly four bytes, so the key needs no terminating zero. An unknown key blends as
// normal.
const PSDBlendMode& findPSDBlendMode(const char key[4]) {
  for (const PSDBlendMode& m : psdBlendModes)
    if (std::memcmp(m.key, key, 4) == 0) return m;
  return psdBlendModes[0];
}

// The remainder runs from 0 to 1000, so exactly 1 can come out. That is why dissolve handles a
// coverage of 1 without a draw: the test "less than 1" could fail.
float psdRand01() { return float(crt_rand() % 1001) / 1000.0f; }

// A layer without an enabled mask counts as 1. Outside the mask's rectangle, or where its plane is
// too short, the default colour applies. Inversion comes last and so covers the default too: a
// byte of 51 gives 0.2, inverted 0.8.
float layerMaskValue(const PSDLayer& layer, int y, int x) {
  const PSDLayerMask* mask = layer.mask.get();
  if (!mask || mask->disabled) return 1.0f;
  float m = float(mask->defaultColour) / 255.0f;
  if (mask->rect.contains(x, y)) {
    const int64_t i = planeIndex(mask->rect, x, y);
    if (size_t(i) < layer.maskPlane.size()) m = float(layer.maskPlane[size_t(i)]) / 255.0f;
  }
  return mask->invert ? 1.0f - m : m;
}

float chainMaskValue(const PSDLayer& layer, int y, int x) {
  float m = layerMaskValue(layer, y, x);
  // Pass-through groups are not composited themselves, so their masks must act on their children.
  // The walk stops at the first group of another kind, whose mask is applied when that group is
  // drawn as a layer.
  for (const PSDLayer* p = layer.parent; p && p->hasKey("pass"); p = p->parent) m *= layerMaskValue(*p, y, x);
  return m;
}

// Decodes the channels, brings them to 8 bits and fills the four planes and the mask plane, then
// drops the channel data. On false the layer must not be drawn.
bool loadLayerPixels(PSDFile& psd, PSDLayer& layer) {
  // The planes are the largest buffers: a layer that cannot have them decodes nothing.
  if (layer.rect.area() * 4 > psdMemoryCap) return false;
  for (PSDChannel& c : layer.channels) {
    if (c.id == kPSDRealUserMask) continue;
    readPSDLayerChannel(c, psd.file, psd.depth);
    reduceChannelTo8Bit(c, psd.depth);
  }
  const int64_t area = layer.rect.area();
  if (area * 4 > psdMemoryCap) return false;
  try {
    // The zero fill matters for a transparency channel that is too short: the remaining pixels
    // become transparent. A layer with no such channel is opaque instead.
    for (PSDPlane& p : layer.planes) p.assign(size_t(area), 0);
    if (const PSDChannel* a = channelById(layer, kPSDTransparency))
      std::copy_n(a->data.begin(), std::min(a->data.size(), size_t(area)), layer.planes[kAlpha].begin());
    else
      std::fill(layer.planes[kAlpha].begin(), layer.planes[kAlpha].end(), uint8_t(255));
    // An empty mask plane is valid: layerMaskValue then uses the mask's default colour throughout.
    layer.maskPlane.clear();
    if (layer.mask)
      if (const PSDChannel* m = channelById(layer, kPSDUserMask)) layer.maskPlane = m->data;
    // Colour channels by id; a missing one reads as 0.
    const int colours = std::max(1, channelsPerMode[psd.colourMode < 10 ? psd.colourMode : 0]);
    // Stands in for absent channels, and for those shorter than the area, which read as 0 as a
    // whole. It needs a full area of bytes, since the loop below advances the four pointers
    // together whether or not they point here.
    const PSDPlane zeros(area > 0 ? size_t(area) : 0, 0);
    const uint8_t* sources[4] = {zeros.data(), zeros.data(), zeros.data(), zeros.data()};
    for (int k = 0; k < colours && k < 4; ++k)
      if (const PSDChannel* c = channelById(layer, k))
        if (c->data.size() >= size_t(area)) sources[k] = c->data.data();
    PSDColourConverter convert = psd.colourMode < 10 ? psdColourConverters[psd.colourMode] : nullptr;
    if (!convert) convert = psdGrayToRGB;
    const uint8_t* palette = psd.palette.size() == 768 ? psd.palette.data() : nullptr;
    uint8_t rgb[3];
    if (convert == psdRGBToRGB) {
      // RGB needs no conversion: the planes are the channels.
      for (int c = 0; c < 3; ++c) std::copy_n(sources[c], size_t(area), layer.planes[c].begin());
    } else {
      for (int64_t i = 0; i < area; ++i) {
        convert(sources, rgb, palette);
        layer.planes[kRed][size_t(i)] = rgb[0];
        layer.planes[kGreen][size_t(i)] = rgb[1];
        layer.planes[kBlue][size_t(i)] = rgb[2];
        for (int k = 0; k < 4; ++k) ++sources[k];
      }
    }
  } catch (const std::bad_alloc&) {
    freePlanes(layer);
    return false;
  }
  // The planes now hold the pixels and maskPlane its own copy of the mask, so the decoded bytes
  // can go; the swap frees their memory.
  for (PSDChannel& c : layer.channels) std::vector<uint8_t>().swap(c.data);
  return true;
}

// The clipped layers are the unbroken run after the base in psd.layers. They are blended into the
// base's planes before the base itself is drawn, so the base's opacity and blend mode act on the
// combined result. The base's planes must already be loaded.
void applyClippedLayers(PSDFile& psd, PSDLayer& base) {
  const int index = layerIndex(psd, base);
  if (index < 0 || base.planes[kAlpha].empty()) return;
  for (size_t i = size_t(index) + 1; i < psd.layers.size() && psd.layers[i].clipping; ++i) {
    PSDLayer& clipped = psd.layers[i];
    if (clipped.visible && loadLayerPixels(psd, clipped)) {
      // A dissolve key is not in the table, so a clipped layer with it blends as normal.
      const PSDBlendFunction blend = findPSDBlendMode(clipped.blendKey).blend;
      const float opacity = float(clipped.opacity) / 255.0f;
      const PSDRect& r = clipped.rect;
      for (int64_t y = r.top; y < r.bottom; ++y)
        for (int64_t x = r.left; x < r.right; ++x) {
          if (!base.rect.contains(x, y)) continue;
          const size_t bi = size_t(planeIndex(base.rect, x, y)), si = size_t(planeIndex(r, x, y));
          // The base's mask lowers the backdrop alpha for this blend, but the stored alpha is not
          // changed, as the mask is applied again when the base is composited.
          const float backdrop[4] = {unit(base.planes[kRed][bi]), unit(base.planes[kGreen][bi]),
                                     unit(base.planes[kBlue][bi]),
                                     unit(base.planes[kAlpha][bi]) * layerMaskValue(base, int(y), int(x))};
          const float source[4] = {
              unit(clipped.planes[kRed][si]), unit(clipped.planes[kGreen][si]), unit(clipped.planes[kBlue][si]),
              unit(clipped.planes[kAlpha][si]) * opacity * layerMaskValue(clipped, int(y), int(x))};
          float out[4];
          blend(backdrop, source, out);
          // Alpha is left out on purpose of clipping: the base alone decides the shape, and the
          // clipped layers just recolour it.
          for (int c = 0; c < 3; ++c) base.planes[c][bi] = toByte(out[c]);
        }
    }
    // The run comes later in the same list of children; hiding it here stops compositeLayer from
    // drawing it a second time.
    clipped.visible = 0;
    freePlanes(clipped);
  }
}

// Draws one layer or one finished group onto the target. A normal layer loads its pixels here and
// frees them at the end; a group arrives with planes filled by compositeGroupAt, which also frees
// them.
void compositeLayer(PSDFile& psd, PSDLayer& layer, PSDLayer& target) {
  if (!layer.visible) return;
  const bool normal = layer.sectionType == kPSDNormalLayer;
  if (normal) {
    if (!loadLayerPixels(psd, layer)) return;
    applyClippedLayers(psd, layer);
  }
  const PSDRect r = layer.rect;
  // The loops index the planes by rect without further checks, so a plane of another size, such as
  // that of a group never filled, ends the call.
  if (layer.planes[kAlpha].size() != size_t(r.area())) {
    if (normal) freePlanes(layer);
    return;
  }
  float opacity = float(layer.opacity) / 255.0f;
  if (layer.hasKey("diss")) {
    // Dissolve turns partial coverage into whole pixels kept or dropped. With a = 0.3, about three
    // pixels in ten stay. Draws are made just for coverage strictly between 0 and 1, so the
    // pattern depends on the row order of this loop and on the layer's content.
    crt_srand(kDissolveSeed);
    for (int64_t y = r.top; y < r.bottom; ++y)
      for (int64_t x = r.left; x < r.right; ++x) {
        uint8_t& alpha = layer.planes[kAlpha][size_t(planeIndex(r, x, y))];
        float a = layerMaskValue(layer, int(y), int(x)) * opacity;
        if (normal) {
          a *= float(alpha) / 255.0f;
          alpha = a == 0.0f ? 0 : a == 1.0f ? 255 : (psdRand01() < a ? 255 : 0);
        } else if (a == 0.0f || (a != 1.0f && psdRand01() >= a)) {
          alpha = 0;
        }
      }
    // Mask and opacity are now contained in the alpha plane. Both are reset, or they would act
    // twice in the blend below. The change to the layer is lasting.
    layer.mask.reset();
    layer.maskPlane.clear();
    layer.setKey("norm");
    layer.opacity = 255;
    opacity = 1.0f;
  }
  // The opacity of pass-through groups reaches their children here, since such a group is not
  // drawn itself. A layer at 255 in a group at 51 is drawn at 0.2. This also holds for a layer
  // that has just been dissolved.
  for (const PSDLayer* p = layer.parent; p && p->hasKey("pass"); p = p->parent) opacity *= float(p->opacity) / 255.0f;
  const PSDBlendFunction blend = findPSDBlendMode(layer.blendKey).blend;
  // Found once per layer, so that layers with no mask on themselves or their pass-through groups
  // skip the walk up the parents for each pixel.
  bool masked = layer.mask != nullptr;
  for (const PSDLayer* p = layer.parent; p && p->hasKey("pass"); p = p->parent) masked = masked || p->mask;
  // The target is addressed by bounds, not rect: a group that is still collecting its children
  // gets its rect set only afterwards. The loops cover the overlap with the layer and do nothing
  // when there is none.
  const PSDRect& t = target.bounds;
  const int64_t y0 = std::max<int64_t>(r.top, t.top), y1 = std::min<int64_t>(r.bottom, t.bottom);
  const int64_t x0 = std::max<int64_t>(r.left, t.left), x1 = std::min<int64_t>(r.right, t.right);
  if (target.planes[kAlpha].size() == size_t(t.area()))
    for (int64_t y = y0; y < y1; ++y)
      for (int64_t x = x0; x < x1; ++x) {
        const size_t si = size_t(planeIndex(r, x, y)), ti = size_t(planeIndex(t, x, y));
        const float backdrop[4] = {unit(target.planes[kRed][ti]), unit(target.planes[kGreen][ti]),
                                   unit(target.planes[kBlue][ti]), unit(target.planes[kAlpha][ti])};
        const float mask = masked ? chainMaskValue(layer, int(y), int(x)) : 1.0f;
        const float source[4] = {unit(layer.planes[kRed][si]), unit(layer.planes[kGreen][si]),
                                 unit(layer.planes[kBlue][si]), unit(layer.planes[kAlpha][si]) * opacity * mask};
        float out[4];
        blend(backdrop, source, out);
        for (int c = 0; c < 4; ++c) target.planes[c][ti] = toByte(out[c]);
      }
  if (normal) freePlanes(layer);
}

// Links layers to parents by walking from the last entry down, where a group's start marker
// precedes its content. For the order end, A, B, start, the group collects B, A, end; the marker
// is removed and the rest reversed to A, B, so lower layers are drawn first. Must run once, as
// children are appended, and psd.layers must not be resized afterwards, as the links are pointers.
void buildLayerTree(PSDFile& psd) {
  PSDLayer* current = nullptr;
  for (size_t i = psd.layers.size(); i-- > 0;) {
    PSDLayer& layer = psd.layers[i];
    layer.parent = current;
    if (current) current->children.push_back(&layer);
    if (layer.sectionType == kPSDGroupStart)
      current = &layer;
    else if (layer.sectionType == kPSDGroupEnd && current)
      current = current->parent;
  }
  for (PSDLayer& layer : psd.layers) {
    if (layer.sectionType != kPSDGroupStart) continue;
    // The end marker was appended before the walk left the group, so it can only be the last
    // child. A group without one is left as it is, and a stray marker outside a group does not
    // move the walk.
    if (!layer.children.empty() && layer.children.back()->sectionType == kPSDGroupEnd) layer.children.pop_back();
    std::reverse(layer.children.begin(), layer.children.end());
  }
}

void computeGroupBounds(PSDLayer& group) { computeBounds(group, 0); }

void compositeGroup(PSDFile& psd, PSDLayer& group, PSDLayer& target) { compositeGroupAt(psd, group, target, 0); }

// Both rectangles are set because compositeLayer writes by bounds while placeCanvasInDocument
// reads by rect.
bool initCanvas(PSDFile& psd, const PSDRect& rect) {
  psd.canvas.rect = psd.canvas.bounds = rect;
  return zeroPlanes(psd.canvas, rect);
}

// Crops or extends the canvas to the document; what the canvas did not cover stays transparent
// black. With columns -10 to 50 and a document 100 wide, columns 0 to 49 are copied and 50 to 99
// stay 0. On failure the canvas is unchanged.
bool placeCanvasInDocument(PSDFile& psd) {
  PSDLayer placed;
  const PSDRect doc = documentRect(psd);
  if (!zeroPlanes(placed, doc)) return false;
  const PSDRect& r = psd.canvas.rect;
  const int64_t y0 = std::max<int64_t>(r.top, 0), y1 = std::min<int64_t>(r.bottom, doc.bottom);
  const int64_t x0 = std::max<int64_t>(r.left, 0), x1 = std::min<int64_t>(r.right, doc.right);
  if (psd.canvas.planes[kAlpha].size() == size_t(r.area()))
    for (int c = 0; c < 4; ++c)
      for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x)
          placed.planes[c][size_t(planeIndex(doc, x, y))] = psd.canvas.planes[c][size_t(planeIndex(r, x, y))];
  for (int c = 0; c < 4; ++c) psd.canvas.planes[c].swap(placed.planes[c]);
  psd.canvas.rect = psd.canvas.bounds = doc;
  return true;
}

// Replaces the merged channels with red, green and blue, plus the chosen alpha as channel 3 when
// alphaIndex is not negative; other extra channels are dropped. The channels used must have been
// through reduceMerged, since one byte a pixel is read. Bitmap data stays packed for
// fillCanvasFromMerged.
void convertMergedToRGB(PSDFile& psd, int alphaIndex) {
  if (psd.colourMode == kPSDBitmap) return;
  PSDLayer& m = psd.merged;
  const int64_t area = m.rect.area();
  const int colours = channelsPerMode[psd.colourMode < 10 ? psd.colourMode : 0];
  PSDColourConverter convert = psd.colourMode < 10 ? psdColourConverters[psd.colourMode] : nullptr;
  if (!convert) return;
  // Every colour channel must be there, a byte a pixel; a short one reads as 0.
  const PSDPlane zeros(size_t(area), 0);
  const uint8_t* sources[4] = {zeros.data(), zeros.data(), zeros.data(), zeros.data()};
  for (int k = 0; k < colours && k < 4; ++k)
    if (size_t(k) < m.channels.size() && m.channels[size_t(k)].data.size() >= size_t(area))
      sources[k] = m.channels[size_t(k)].data.data();
  std::vector<PSDChannel> rgb(alphaIndex >= 0 ? 4 : 3);
  for (size_t k = 0; k < rgb.size(); ++k) {
    rgb[k].id = int16_t(k < 3 ? k : -1);
    rgb[k].rect = m.rect;
    // Alpha starts opaque, so an alpha channel that is absent or too short leaves the rest of the
    // image visible.
    rgb[k].data.assign(size_t(area), k < 3 ? 0 : 255);
  }
  if (alphaIndex >= 0 && size_t(alphaIndex) < m.channels.size()) {
    const PSDPlane& a = m.channels[size_t(alphaIndex)].data;
    std::copy_n(a.begin(), std::min(a.size(), size_t(area)), rgb[3].data.begin());
  }
  const uint8_t* palette = psd.palette.size() == 768 ? psd.palette.data() : nullptr;
  uint8_t out[3];
  for (int64_t i = 0; i < area; ++i) {
    convert(sources, out, palette);
    for (int c = 0; c < 3; ++c) rgb[size_t(c)].data[size_t(i)] = out[c];
    for (int k = 0; k < 4; ++k) ++sources[k];
  }
  m.channels = std::move(rgb);
}

// Copies the merged image onto an opaque canvas; positions outside the canvas are skipped, and
// missing samples become 0.
void fillCanvasFromMerged(PSDFile& psd) {
  PSDLayer& canvas = psd.canvas;
  const int64_t area = canvas.rect.area();
  if (area == 0 || canvas.planes[kAlpha].size() != size_t(area)) return;
  const PSDLayer& m = psd.merged;
  const int w = int(psd.width), h = int(psd.height);
  std::fill(canvas.planes[kAlpha].begin(), canvas.planes[kAlpha].end(), uint8_t(255));
  if (m.channels.empty()) return;
  if (psd.colourMode == kPSDBitmap) {
    const PSDPlane& bits = m.channels[0].data;
    // Bitmap rows are padded to whole bytes, so a width of 10 takes 2. The leftmost pixel is the
    // highest bit: x = 9 is in byte 1, shifted down by 6. A set bit is black, and bits past the
    // end of the data read as white.
    const int64_t rowBytes = (w + 7) / 8;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t at = size_t(rowBytes * y + x / 8);
        const bool set = at < bits.size() && (bits[at] >> (7 - x % 8)) & 1;
        const int64_t i = planeIndex(canvas.rect, x, y);
        if (!canvas.rect.contains(x, y)) continue;
        for (int c = 0; c < 3; ++c) canvas.planes[c][size_t(i)] = set ? 0 : 255;
      }
    return;
  }
  for (int c = 0; c < 3; ++c) {
    // A document with fewer colour channels than three repeats its last one.
    const PSDPlane& src = m.channels[std::min(size_t(c), m.channels.size() - 1)].data;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (!canvas.rect.contains(x, y)) continue;
        const size_t s = size_t(int64_t(y) * w + x);
        canvas.planes[c][size_t(planeIndex(canvas.rect, x, y))] = s < src.size() ? src[s] : 0;
      }
  }
}

// Fully transparent pixels turn white and then everything is opaque. Partly transparent pixels
// keep their colour as it is, without being mixed with white.
void whitenTransparent(PSDFile& psd) {
  PSDLayer& c = psd.canvas;
  for (size_t i = 0; i < c.planes[kAlpha].size(); ++i) {
    if (c.planes[kAlpha][i] == 0) c.planes[kRed][i] = c.planes[kGreen][i] = c.planes[kBlue][i] = 255;
    c.planes[kAlpha][i] = 255;
  }
}

// The product is truncated: 128 on an alpha of 100 gives 50. A channel shorter than the plane
// leaves the remaining alpha as it was.
void multiplyAlphaByChannel(PSDFile& psd, int mergedChannel) {
  if (mergedChannel < 0 || size_t(mergedChannel) >= psd.merged.channels.size()) return;
  const PSDPlane& k = psd.merged.channels[size_t(mergedChannel)].data;
  PSDPlane& alpha = psd.canvas.planes[kAlpha];
  // The canvas covers the document here, as the merged channels do.
  for (size_t i = 0; i < alpha.size() && i < k.size(); ++i) alpha[i] = uint8_t(float(k[i]) / 255.0f * float(alpha[i]));
}

int composeGroupMode(PSDFile& psd, const UString& name1, const UString& name2) {
  // One empty name is enough to replace both, so a group name given without an alpha name selects
  // the composite.
  const bool defaults = name1.isEmpty() || name2.isEmpty();
  const UString L = defaults ? UString(kPSDCompositeName) : name1;
  const UString A = defaults ? UString(kPSDTransparencyName) : name2;
  // Looked up before any conversion, because the index refers to the original channel order.
  int alphaIndex = alphaIndexOf(psd, A);
  if (!(L == kPSDCompositeName)) {
    buildLayerTree(psd);
    PSDLayer* group = nullptr;
    for (PSDLayer& layer : psd.layers)
      if (layer.name == L && !layer.parent && layer.sectionType == kPSDGroupStart) {
        group = &layer;
        break;
      }
    if (!group) return kPSDBadStructure;
    group->visible = 1;
    computeGroupBounds(*group);
    // As "norm", a pass-through group is collected in its own planes and drawn as one layer.
    // Dissolve is kept because compositeLayer has its own path for it.
    if (!group->hasKey("diss")) group->setKey("norm");
    if (!initCanvas(psd, group->bounds)) return kPSDNoMemory;
    compositeGroup(psd, *group, psd.canvas);
    if (!placeCanvasInDocument(psd)) return kPSDNoMemory;
    reduceMerged(psd, alphaIndex);
    // With the default alpha name the group's own transparency is the result. Another name
    // discards it for an opaque image, whose alpha then comes from the named channel if there is
    // one.
    if (!(A == kPSDDefaultAlphaName)) {
      whitenTransparent(psd);
      if (alphaIndex >= 0) multiplyAlphaByChannel(psd, alphaIndex);
    }
    return kPSDOk;
  }
  if (!initCanvas(psd, documentRect(psd))) return kPSDNoMemory;
  // The alpha index lies past the colour channels, so the separate call below does not reduce one
  // of them twice.
  for (int k = 0; k < channelsPerMode[psd.colourMode]; ++k) reduceMerged(psd, k);
  reduceMerged(psd, alphaIndex);
  convertMergedToRGB(psd, alphaIndex);
  if (alphaIndex >= 0) alphaIndex = 3;
  fillCanvasFromMerged(psd);
  // An empty name2 leaves the composite opaque, although the default transparency name was looked
  // up for it.
  if (!(A == kPSDDefaultAlphaName) && !name2.isEmpty() && alphaIndex >= 0) multiplyAlphaByChannel(psd, alphaIndex);
  return kPSDOk;
}

int composeSingleLayer(PSDFile& psd, const UString& name1) {
  const UString L = name1.isEmpty() ? UString(kPSDCompositeName) : name1;
  const UString A = name1.isEmpty() ? UString(kPSDTransparencyName) : UString(kPSDDefaultAlphaName);
  int alphaIndex = alphaIndexOf(psd, A);
  const PSDRect doc = documentRect(psd);
  if (!(L == kPSDCompositeName)) {
    PSDLayer* found = nullptr;
    for (PSDLayer& layer : psd.layers)
      if (layer.name == L) {
        found = &layer;
        break;
      }
    if (!found) return kPSDBadStructure;
    found->visible = 1;
    if (!found->hasKey("diss")) found->setKey("norm");
    if (!initCanvas(psd, doc)) return kPSDNoMemory;
    reduceMerged(psd, alphaIndex);
    const PSDRect& r = found->rect;
    // The layer is drawn only if it lies wholly inside the document. Clipped layers that follow it
    // are included, as compositeLayer applies them.
    if (r.top >= 0 && r.left >= 0 && r.bottom <= doc.bottom && r.right <= doc.right) {
      compositeLayer(psd, *found, psd.canvas);
      if (!placeCanvasInDocument(psd)) return kPSDNoMemory;
    } else {
      // The merged image takes the layer's place, converted as the composite is.
      for (int k = 0; k < channelsPerMode[psd.colourMode]; ++k) reduceMerged(psd, k);
      convertMergedToRGB(psd, -1);
      fillCanvasFromMerged(psd);
    }
    return kPSDOk;
  }
  if (!initCanvas(psd, doc)) return kPSDNoMemory;
  for (int k = 0; k < channelsPerMode[psd.colourMode]; ++k) reduceMerged(psd, k);
  reduceMerged(psd, alphaIndex);
  convertMergedToRGB(psd, alphaIndex);
  // The conversion has moved the chosen alpha behind red, green and blue, so the old index no
  // longer holds.
  if (alphaIndex >= 0) alphaIndex = 3;
  fillCanvasFromMerged(psd);
  if (!(A == kPSDDefaultAlphaName) && alphaIndex >= 0) multiplyAlphaByChannel(psd, alphaIndex);
  return kPSDOk;
}

int composePSD(PSDFile& psd, const UString& name1, const UString& name2) {
  // The reserved second name is a mode switch, not an alpha name; the first then names a layer
  // instead of a group.
  if (name2 == kPSDSingleLayerOption) return composeSingleLayer(psd, name1);
  return composeGroupMode(psd, name1, name2);
}

// The steps depend on one another: the first non-zero status ends the call and is passed on
// unchanged.
int readPSD(const char* fileName, const UString& name1, const UString& name2, PSDFile& psd) {
  if (int status = psd.open(fileName)) return status;
  if (int status = psd.readStructure(name1, name2)) return status;
  return composePSD(psd, name1, name2);
}

namespace {

// Turns a failed status into an error before the sink is touched. Otherwise it sends the image row
// by row through one float buffer, four values a pixel.
void deliver(ErrorCode& result, PSDFile& psd, int status, ImageSink* dest, IMGINFO* info) {
  if (status != kPSDOk) {
    result = TUtils::makeImgError("LoadPSDFile", psdStatusToImageError(status), "PSD read status %d", status);
    return;
  }
  const int w = int(psd.width), h = int(psd.height);
  if (!allocateSink(result, "LoadPSDFile", dest, w, h)) return;
  auto row = allocBuffer<float>(int64_t(w) * 4);
  if (!row) {
    result = TUtils::makeImgError(TUtils::IMG_ERROR_MEMORY);
    return;
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) psd.getPixel(y, x, row.get() + 4 * x);
    dest->setPixelRowFloat(y, row.get(), w);
  }
  // The caller may pass no info. It is filled after the last row, and describes four 8-bit
  // channels even though the rows are handed over as floats.
  if (info) {
    *info = IMGINFO();
    info->width = w;
    info->height = h;
    info->bitsPerPixel = 32;
    info->numChannels = 4;
    info->bytesPerPixel = 4;
  }
}

// Clears the old result and catches failed allocations from anywhere in the body, including those
// in convertMergedToRGB, which has no handler of its own. Other exceptions pass on to
// guardImageCall.
template <class Body>
void guardPSD(ErrorCode& result, Body&& body) {
  result.clear();
  guardImageCall(result, "LoadPSDFile", [&] {
    try {
      body();
    } catch (const std::bad_alloc&) {
      result = TUtils::makeImgError("LoadPSDFile", TUtils::IMG_ERROR_MEMORY, "out of memory");
    }
  });
}

}  // namespace

void LoadPSDFile(ErrorCode& result, const char* fileName, const char* psdOption1, const char* psdOption2,
                 ImageSink* dest, IMGINFO* info) {
  guardPSD(result, [&] {
    PSDFile psd;
    const int status = readPSD(fileName, UString::fromUTF8(psdOption1), UString::fromUTF8(psdOption2), psd);
    deliver(result, psd, status, dest, info);
  });
}

void loadPSDStream(ErrorCode& result, FILE* file, const char* psdOption1, const char* psdOption2, ImageSink* dest,
                   IMGINFO* info) {
  guardPSD(result, [&] {
    PSDFile psd;
    psd.useStream(file);
    const UString n1 = UString::fromUTF8(psdOption1), n2 = UString::fromUTF8(psdOption2);
    int status = psd.readStructure(n1, n2);
    // Composing relies on the layers and merged channels that readStructure provides, so it is
    // skipped on failure and deliver reports the status.
    if (status == kPSDOk) status = composePSD(psd, n1, n2);
    deliver(result, psd, status, dest, info);
  });
}
