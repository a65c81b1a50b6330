// The car-paint, flakes and stochastic-flakes tables and their own rules: the bump slots, the
// environment override and the random flake colour.
#include "export/materials/carpaintmtl.h"

#include "export/materials/brdfdispatch.h"
#include "export/materials/brdftable.h"
#include "export/materials/stdmtl.h"
#include "export/textures/texexport.h"
#include "platform/maxsdk/paramblock2.h"

using TUtils::TeskPlugin;

namespace {

constexpr int kBumpType = 5;
constexpr int kRandomColorOption = 2;  // the flakes take their colours from a map
constexpr float kRandomColorEpsilon = 1e-6f;

// A bump slot (map, switch, amount): taken when the switch is on, amount x 0.01 is not 0 and
// the map is present; the map's texture (named with N as its suffix), the amount and the
// bump type, or none of the three when it gives no texture.
void bumpSlot(const BrdfTableContext& ctx, const BrdfRow& row, BrdfRowParams& out) {
  const MtlTexSlot slot =
      readMtlTexSlot(ctx.block, row.map, ParamID(row.map + 1), ParamID(row.map + 2), ctx.time, true);
  if (!slot.map) return;
  TeskPlugin* texture = exportTexmap(ctx.time, slot.map, ctx.flags, ctx.name);
  if (!texture) {
    warnMapWithoutTexture(ctx, slot.map, row.name);
    return;
  }
  out.add(pluginParam(row.name, texture));
  out.add(floatParam(row.names[0], slot.multiplier));
  out.add(intParam(row.names[1], kBumpType));
}

// The environment override: the map (at row.map) behind its switch (row.map + 1), named with
// N as its suffix; its priority (row.value); and whether a texture came back.
void environmentOverride(const BrdfTableContext& ctx, const BrdfRow& row, BrdfRowParams& out) {
  Texmap* map = tableInt(ctx, ParamID(row.map + 1), ctx.time) ? tableMap(ctx, row.map, 0) : nullptr;
  TeskPlugin* texture = map ? exportTexmap(ctx.time, map, ctx.flags, ctx.name) : nullptr;
  if (map && !texture) warnMapWithoutTexture(ctx, map, row.name);
  out.add(pluginParam(row.name, texture));
  out.add(intParam(row.names[0], tableInt(ctx, row.value, ctx.time)));
  out.add(intParam(row.names[1], texture ? 1 : 0));
}

// The random flake colour: a colour slot over white (map at row.map), taken only when the
// colour option (row.value) takes colours from a map and the multiplier is above 1e-6.
void randomColor(const BrdfTableContext& ctx, const BrdfRow& row, BrdfRowParams& out) {
  const Color white(1.0f, 1.0f, 1.0f);
  if (tableInt(ctx, row.value, ctx.time) == kRandomColorOption && tableInt(ctx, ParamID(row.map + 1), ctx.time) &&
      tableFloat(ctx, ParamID(row.map + 2), ctx.time) * 0.01f > kRandomColorEpsilon)
    out.add(colorSlotParam(ctx, row, white));
  else
    out.add(colorParam(row.name, white));
}

#define TK_PAINT_BUMP(NAME, M, AMOUNT, TYPE)                                                            \
  {                                                                                                     \
    .name = NAME, .kind = BrdfRowKind::kCustom, .map = M, .custom = bumpSlot, .names = { AMOUNT, TYPE } \
  }
#define TK_PAINT_OPTIONAL(NAME, V) \
  { .name = NAME, .kind = BrdfRowKind::kOptionalInt, .value = V }

// The flake layer, shared by the car paint and the flakes material.
#define TK_FLAKE_ROWS                                                                                       \
  TK_BRDF_COLOR_SLOT("flake_color", 12, 13), TK_BRDF_FLOAT_SLOT("flake_glossiness", 16, 17),                \
      TK_BRDF_FLOAT_SLOT("flake_orientation", 20, 21), TK_BRDF_FLOAT("flake_density", 24),                  \
      TK_BRDF_FLOAT("flake_scale", 25), TK_BRDF_FLOAT("flake_size", 26), TK_BRDF_INT("flake_map_size", 46), \
      TK_BRDF_INT("flake_seed", 48), TK_BRDF_INT("flake_filtering_mode", 47)

// The shared tail: environment override, sampling, tracing and mapping.
#define TK_PAINT_TAIL_ROWS                                                                                          \
  {.name = "environment_override",                                                                                  \
   .kind = BrdfRowKind::kCustom,                                                                                    \
   .value = 54,                                                                                                     \
   .map = 51,                                                                                                       \
   .custom = environmentOverride,                                                                                   \
   .names = {"environment_priority", "use_environment_override"}},                                                  \
      TK_BRDF_INT("subdivs", 35), TK_BRDF_FLOAT("cutoff_threshold", 36), TK_PAINT_OPTIONAL("traceReflections", 37), \
      TK_PAINT_OPTIONAL("doubleSided", 38), TK_BRDF_INT("trace_depth", 65), TK_BRDF_INT("mapping_channel", 49),     \
      TK_BRDF_INT("mapping_type", 50)

const BrdfRow kCarPaintRows[] = {
    TK_BRDF_COLOR_SLOT("base_color", 0, 1),
    TK_BRDF_FLOAT_SLOT("base_reflection", 4, 5),
    TK_BRDF_FLOAT_SLOT("base_glossiness", 8, 9),
    TK_PAINT_BUMP("base_bump_color", 55, "base_bump_amount", "base_bump_type"),
    TK_PAINT_OPTIONAL("base_traceReflections", 58),
    TK_FLAKE_ROWS,
    TK_PAINT_OPTIONAL("flake_traceReflections", 59),
    TK_BRDF_COLOR_SLOT("coat_color", 27, 28),
    TK_BRDF_FLOAT_SLOT("coat_strength", 31, 32),
    TK_BRDF_FLOAT_SLOT("coat_glossiness", 39, 40),
    TK_PAINT_BUMP("coat_bump_color", 43, "coat_bump_amount", "coat_bump_type"),
    TK_PAINT_OPTIONAL("coat_traceReflections", 60),
    TK_PAINT_TAIL_ROWS,
};

const BrdfRow kFlakesRows[] = {TK_FLAKE_ROWS, TK_PAINT_TAIL_ROWS};

const BrdfRow kStochasticFlakesRows[] = {
    TK_BRDF_INT("enable_flakes", 5),
    TK_BRDF_INT("num_flakes", 3),
    TK_BRDF_FLOAT("blur_angle", 4),
    TK_BRDF_INT("subdivs", 2),
    TK_BRDF_INT("mapping_type", 9),
    TK_BRDF_INT("map_channel", 8),
    TK_BRDF_FLOAT("flake_scale", 10),
    TK_BRDF_INT("brdf_type", 21),
    TK_BRDF_INT("seed", 25),
    TK_BRDF_INT("colored_flakes_option", 26),
    TK_BRDF_FLOAT("saturation", 16),
    TK_BRDF_FLOAT("lightness", 18),
    TK_BRDF_INT("white_average", 30),
    TK_BRDF_INT("tex_subdivs", 6),
    TK_BRDF_FLOAT("blend_min", 19),
    TK_BRDF_FLOAT("blend_max", 20),
    TK_BRDF_FLOAT_SLOT("hilight_glossiness", 0, 22),
    TK_BRDF_COLOR_SLOT("reflect_filter", 1, 11),
    {.name = "random_color_map",
     .kind = BrdfRowKind::kCustom,
     .value = 26,
     .map = 27,
     .suffix = "_random_color",
     .custom = randomColor},
};

const BrdfTable kCarPaint = makeBrdfTable("BRDFCarPaint", kCarPaintRows);
const BrdfTable kFlakes = makeBrdfTable("BRDFFlakes", kFlakesRows);
const BrdfTable kStochasticFlakes = makeBrdfTable("BRDFStochasticFlakes", kStochasticFlakesRows);

}  // namespace

const BrdfTable& carPaintTable() { return kCarPaint; }
const BrdfTable& flakesTable() { return kFlakes; }
const BrdfTable& stochasticFlakesTable() { return kStochasticFlakes; }

TeskPlugin* exportBRDFCarPaint(TimeValue t, Mtl* mtl, const char* brdfName, NodeUpdateFlags* flags) {
  return exportTableBrdf(kCarPaint, brdfTableContext(t, mtl, brdfName, flags));
}

TeskPlugin* exportBRDFFlakes(TimeValue t, Mtl* mtl, const char* brdfName, NodeUpdateFlags* flags) {
  return exportTableBrdf(kFlakes, brdfTableContext(t, mtl, brdfName, flags));
}

TeskPlugin* exportBRDFStochasticFlakes(TimeValue t, Mtl* mtl, const char* brdfName, NodeUpdateFlags* flags) {
  return exportTableBrdf(kStochasticFlakes, brdfTableContext(t, mtl, brdfName, flags));
}

void registerPaintMaterialTranslators() {
  registerBrdfTranslator(MtlClassIDs::carPaintMaterial(), &exportBRDFCarPaint);
  registerBrdfTranslator(MtlClassIDs::flakesMaterial(), &exportBRDFFlakes);
  registerBrdfTranslator(MtlClassIDs::stochasticFlakesMaterial(), &exportBRDFStochasticFlakes);
}
