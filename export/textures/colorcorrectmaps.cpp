// The colour-correction map translators, each a table of parameters in the order made.
#include "export/textures/colorcorrectmaps.h"

#include <vector>

#include "export/textures/texbuilders.h"
#include "export/textures/texparams.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"

using TUtils::TeskPlugin;
using namespace texparams;

namespace {

// These are two different host maps with similar names. Each has its own parameter layout, table
// and target plugin, so ids from one table mean nothing in the other.
const Class_ID kColorCorrectionClass(0x2d0, 0);
const Class_ID kColorCorrectClass(0x57ee53dc, 0x134f5a34);

// ---- Colour correction map ----

enum : ParamID { kCnColor = 0, kCnMap = 1 };

// One parameter after "texture_map": a host value (ids[0], or three ids for a colour), scaled
// and offset.
struct CorrectionParam {
  // The kind decides how the other fields are used. Scale applies to kFloat and kColor, offset to
  // kFloat alone; for kInt and kAColor both are ignored.
  enum Kind { kInt, kFloat, kAColor, kColor } kind;
  const char* name;
  // Only kColor reads all three ids, one host float per channel. The other kinds use ids[0], and
  // the rest stay 0.
  ParamID ids[3];
  float scale = 1.0f, offset = 0.0f;
};

// The rows run in the order in which the parameters are made, not by id, so lightness_mode (11)
// comes after contrast (13). Setting a parameter's scale or offset needs only a change to its row.
const CorrectionParam kCorrectionParams[] = {
    {CorrectionParam::kInt, "rewire_red", {3}},
    {CorrectionParam::kInt, "rewire_green", {4}},
    {CorrectionParam::kInt, "rewire_blue", {5}},
    {CorrectionParam::kInt, "rewire_alpha", {6}},
    {CorrectionParam::kFloat, "hue_shift", {7}},
    {CorrectionParam::kFloat, "saturation", {8}, 0.01f},
    {CorrectionParam::kAColor, "hue_tint", {9}},
    {CorrectionParam::kFloat, "tint_strength", {10}, 0.01f},
    {CorrectionParam::kFloat, "brightness", {12}, 0.01f},
    {CorrectionParam::kFloat, "contrast", {13}, 0.01f, 1.0f},
    {CorrectionParam::kInt, "lightness_mode", {11}},
    {CorrectionParam::kInt, "adv_exposure_mode", {14}},
    {CorrectionParam::kFloat, "adv_brightness", {18}, 0.01f},
    {CorrectionParam::kFloat, "adv_contrast", {22}},
    {CorrectionParam::kFloat, "adv_base", {26}},
    {CorrectionParam::kFloat, "adv_offset", {30}},
    {CorrectionParam::kInt, "adv_use_red", {15}},
    {CorrectionParam::kInt, "adv_use_green", {16}},
    {CorrectionParam::kInt, "adv_use_blue", {17}},
    {CorrectionParam::kColor, "adv_rgb_brightness", {19, 20, 21}, 0.01f},
    {CorrectionParam::kColor, "adv_rgb_contrast", {23, 24, 25}},
    {CorrectionParam::kColor, "adv_rgb_base", {27, 28, 29}},
    {CorrectionParam::kColor, "adv_rgb_offset", {31, 32, 33}},
    {CorrectionParam::kFloat, "adv_printer_lights_per", {34}},
};

// ---- ColorCorrect map ----

enum : ParamID { kCtSourceColor = 20, kCtMap = 21 };

// One entry of a section: an int, a float, a percentage, or a texture-driven float (value and
// texture ids, percentage or not).
struct CorrectEntry {
  // The percent kinds differ from the float kinds only in how the host's number is converted. The
  // texture kinds also carry a second id, for the map that may drive the value.
  enum Kind { kInt, kFloat, kPercent, kTexFloat, kTexPercent } kind;
  const char* name;
  ParamID value;
  // The default of -1 marks an entry without a texture. It is read only for kTexFloat and
  // kTexPercent, so entries of those kinds must give a real id.
  ParamID texture = -1;
};
// A section is written as a whole or not at all, depending on its switch.
struct CorrectSection {
  ParamID onSwitch;
  std::vector<CorrectEntry> entries;
};

using E = CorrectEntry;
// The switch id appears twice in each section: as the gate and as the first entry. When parameter
// 64 is 0, for instance, neither hsl_on nor any other hsl parameter is set, and the plugin's own
// defaults apply.
const CorrectSection kSections[] = {
    {63,
     {{E::kInt, "preprocess", 63},
      {E::kPercent, "pre_brightness", 0},
      {E::kPercent, "pre_contrast", 1},
      {E::kFloat, "pre_gamma", 39},
      {E::kInt, "pre_mono", 18},
      {E::kInt, "pre_invert", 17},
      {E::kInt, "pre_unmult_alpha", 55},
      {E::kInt, "pre_clamp", 40},
      {E::kFloat, "pre_clamp_min", 41},
      {E::kFloat, "pre_clamp_max", 42},
      {E::kInt, "pre_clamp_normalize", 43}}},
    {64,
     {{E::kInt, "hsl_on", 64},
      {E::kFloat, "hsl_hue_offset", 49},
      {E::kTexFloat, "hsl_hue_gain", 50, 29},
      {E::kTexPercent, "hsl_saturation_offset", 51, 27},
      {E::kTexPercent, "hsl_saturation_gain", 52, 30},
      {E::kTexPercent, "hsl_lightness_offset", 53, 28},
      {E::kTexPercent, "hsl_lightness_gain", 54, 31}}},
    {65,
     {{E::kInt, "hsv_on", 65},
      {E::kFloat, "hsv_hue_offset", 2},
      {E::kTexFloat, "hsv_hue_gain", 3, 24},
      {E::kTexPercent, "hsv_saturation_offset", 4, 22},
      {E::kTexPercent, "hsv_saturation_gain", 5, 25},
      {E::kTexPercent, "hsv_value_offset", 6, 23},
      {E::kTexPercent, "hsv_value_gain", 7, 26}}},
    {66,
     {{E::kInt, "rgba_on", 66},
      {E::kInt, "red_channel", 14},
      {E::kTexPercent, "red_offset", 8, 32},
      {E::kTexPercent, "red_gain", 9, 33},
      {E::kInt, "green_channel", 15},
      {E::kTexPercent, "green_offset", 10, 34},
      {E::kTexPercent, "green_gain", 11, 35},
      {E::kInt, "blue_channel", 16},
      {E::kTexPercent, "blue_offset", 12, 36},
      {E::kTexPercent, "blue_gain", 13, 37},
      {E::kInt, "alpha_channel", 48},
      {E::kTexPercent, "alpha_offset", 44, 46},
      {E::kTexPercent, "alpha_gain", 45, 47},
      {E::kInt, "premultiply_new_alpha", 56}}},
    {67,
     {{E::kInt, "postprocess", 67},
      {E::kInt, "post_mono", 58},
      {E::kInt, "post_invert", 57},
      {E::kInt, "post_clamp", 59},
      {E::kFloat, "post_clamp_min", 60},
      {E::kFloat, "post_clamp_max", 61},
      {E::kInt, "post_clamp_normalize", 62}}},
};

}  // namespace

// The source goes into texture_map first, and then one pass over kCorrectionParams writes the
// rest. An existing plugin is returned before the sub-map is translated.
TeskPlugin* exportColorCorrection(TexExportContext* ctx) {
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  if (!pb) return nullptr;
  bool existed = false;
  TeskPlugin* cc = newTexPlugin(ctx->pluginName, "ColorCorrection", existed, ctx->flags);
  if (!cc || existed) return cc;
  const TimeValue t = ctx->time;
  TeskPlugin* tex = nullptr;
  if (Texmap* map = pb->GetTexmap(kCnMap, t)) {
    TexExportContext sub = subContext(*ctx, map, ctx->nameSuffix);
    tex = exportTexmapDispatch(&sub);
  }
  // The same parameter takes either a texture or a colour. The colour is also used when a map is
  // present but its translation gives nothing, so texture_map is set either way.
  if (tex) {
    setPlugin(cc, "texture_map", tex);
  } else {
    const AColor c = pb->GetAColor(kCnColor, t);
    setAColor(cc, "texture_map", TUtils::AColor(c.r, c.g, c.b, c.a));
  }
  for (const CorrectionParam& p : kCorrectionParams) switch (p.kind) {
      case CorrectionParam::kInt: setInt(cc, p.name, pb->GetInt(p.ids[0], t)); break;
      // The scale is applied before the offset. A contrast of 25 becomes 25 * 0.01 + 1 = 1.25, and
      // a contrast of 0 becomes 1; rows without factors pass the value unchanged.
      case CorrectionParam::kFloat: setFloat(cc, p.name, pb->GetFloat(p.ids[0], t) * p.scale + p.offset); break;
      case CorrectionParam::kAColor: {
        const AColor c = pb->GetAColor(p.ids[0], t);
        setAColor(cc, p.name, TUtils::AColor(c.r, c.g, c.b, c.a));
        break;
      }
      case CorrectionParam::kColor:
        // Three separate host floats are joined into one colour, each scaled alike: brightness
        // values of 50, 100 and 0 give 0.5, 1 and 0.
        setColor(cc, p.name,
                 Color(pb->GetFloat(p.ids[0], t) * p.scale, pb->GetFloat(p.ids[1], t) * p.scale,
                       pb->GetFloat(p.ids[2], t) * p.scale));
        break;
    }
  return cc;
}

// The map and the source colour are written first, then the sections whose switches are on, in
// table order.
TeskPlugin* exportColorCorrect(TexExportContext* ctx) {
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  if (!pb) return nullptr;
  bool existed = false;
  TeskPlugin* cc = newTexPlugin(ctx->pluginName, "ColorCorrect", existed, ctx->flags);
  if (!cc || existed) return cc;
  const TimeValue t = ctx->time;
  if (Texmap* map = pb->GetTexmap(kCtMap, t)) {
    // The sub-map gets a null name suffix here, whereas exportColorCorrection passes on the one
    // from its context.
    TexExportContext sub = subContext(*ctx, map, nullptr);
    // Without a translated map, texture_map is left unset. Unlike in exportColorCorrection, the
    // colour goes to a parameter of its own.
    if (TeskPlugin* tex = exportTexmapDispatch(&sub)) setPlugin(cc, "texture_map", tex);
  }
  const Color source = pb->GetColor(kCtSourceColor, t);
  // The host's colour is read without alpha, so it is made fully opaque. It is written whether or
  // not a texture was connected.
  setAColor(cc, "source_color", TUtils::AColor(source.r, source.g, source.b, 1.0f));
  for (const CorrectSection& section : kSections) {
    // Any non-zero switch value opens the section. The value itself is then passed on by the
    // section's first entry.
    if (!pb->GetInt(section.onSwitch, t)) continue;
    for (const CorrectEntry& e : section.entries) switch (e.kind) {
        case E::kInt: setIntParamFromPBlock2(cc, e.name, e.value, pb, t); break;
        case E::kFloat: setFloatParamFromPBlock2(cc, e.name, e.value, pb, t); break;
        case E::kPercent: setPercentParamFromPBlock2(cc, e.name, e.value, pb, t); break;
        // Both texture kinds share one call and differ only in its last argument, which is true
        // for percentages. The export flags go along because the value may come from a texture.
        case E::kTexFloat:
        case E::kTexPercent:
          setMonoTexParamFromPBlock2(cc, e.name, e.value, e.texture, pb, t, ctx->flags, e.kind == E::kTexPercent);
          break;
      }
  }
  return cc;
}

// Each translator is registered under its own class id; swapping the two would read one map's
// block with the other's ids.
void registerColorCorrectMapTranslators() {
  registerTexmapTranslator(kColorCorrectionClass, exportColorCorrection);
  registerTexmapTranslator(kColorCorrectClass, exportColorCorrect);
}
