// The hair material's table and its two rules: a colour group and an amount group. Every
// value is read at the export time, maps included; the colour groups make their sub-plugins
// before the amount groups, and the plugin takes the groups interleaved in table order.
#include "export/materials/hairmtl.h"

#include <cmath>

#include "export/materials/brdfdispatch.h"
#include "export/materials/brdftable.h"
#include "export/textures/texbuilders.h"
#include "export/textures/texexport.h"
#include "platform/core/teskplugin.h"
#include "plugins/paramregistry.h"
#include "plugins/pluginmanagerutils.h"

using TUtils::TeskPlugin;
using TUtils::TeskPluginParameter;

namespace {

constexpr float kMultiplierEpsilon = 1e-6f;

// The texture context of a group: the export time, the group's map, N and the flags.
TexExportContext groupContext(const BrdfTableContext& ctx, const BrdfRow& row) {
  TexExportContext tex;
  tex.time = ctx.time;
  tex.texmap = tableMap(ctx, row.map, ctx.time);
  tex.pluginName = ctx.name;
  tex.flags = ctx.flags;
  return tex;
}

// A group's parameter from its colour (map at row.map, switch row.map + 1, multiplier in
// percent row.map + 2), warning when a taken map gives no texture.
TeskPluginParameter* groupParam(const BrdfTableContext& ctx, const BrdfRow& row, const char* name, const Color& color,
                                int invert) {
  TexExportContext tex = groupContext(ctx, row);
  Texmap* map = tex.texmap;
  const int on = tableInt(ctx, ParamID(row.map + 1), ctx.time);
  const float multiplier = tableFloat(ctx, ParamID(row.map + 2), ctx.time) * 0.01f;
  TeskPluginParameter* param = makeColorOrTextureParam(name, &tex, color, on, multiplier, row.suffix, invert);
  if (map && on && std::fabs(multiplier) >= kMultiplierEpsilon) {
    const char* output = nullptr;
    TeskPlugin* combined = param ? TUtils::asTeskPlugin(param->getObject(0, 0.0, &output)) : nullptr;
    if (!combined || !combined->getParam("texture")) warnMapWithoutTexture(ctx, map, row.name);
  }
  return param;
}

// A colour group: the colour, or its combination with the map.
void colorGroup(const BrdfTableContext& ctx, const BrdfRow& row, BrdfRowParams& out) {
  out.add(groupParam(ctx, row, row.name, tableColor(ctx, row.value, ctx.time), 0));
}

// The transparency group: the complement of the opacity colour, combined with the inverted map.
void transparencyGroup(const BrdfTableContext& ctx, const BrdfRow& row, BrdfRowParams& out) {
  const Color opacity = tableColor(ctx, row.value, ctx.time);
  const Color complement(1.0f - opacity.r, 1.0f - opacity.g, 1.0f - opacity.b);
  out.add(groupParam(ctx, row, row.name, complement, 1));
}

// An amount group: a "TexAColorOp" N + names[0] whose "color_a" is the grey of the amount or
// its combination with the map, read through its "intensity" output.
void amountGroup(const BrdfTableContext& ctx, const BrdfRow& row, BrdfRowParams& out) {
  const float a = tableFloat(ctx, row.value, ctx.time);
  TeskPluginParameter* colorA = groupParam(ctx, row, "color_a", Color(a, a, a), 0);
  bool existed = false;
  TeskPlugin* op = PluginManagerUtils::global().newPlugin(plainSubName(ctx.name, nullptr, row.names[0]).ptr(),
                                                          "TexAColorOp", existed, {.replace = isReplaceSet(ctx.flags)});
  if (colorA) attachTexParam(op, colorA);
  out.add(pluginParam(row.name, op, "intensity"));
}

#define TK_HAIR_COLOR(NAME, V, M, SUFFIX) \
  { .name = NAME, .kind = BrdfRowKind::kCustom, .value = V, .map = M, .suffix = SUFFIX, .custom = colorGroup }
#define TK_HAIR_AMOUNT(NAME, V, M, SUFFIX, OP)                                                                 \
  {                                                                                                            \
    .name = NAME, .kind = BrdfRowKind::kCustom, .value = V, .map = M, .suffix = SUFFIX, .custom = amountGroup, \
    .names = {OP, nullptr}, .pass = 1                                                                          \
  }

const BrdfRow kHairRows[] = {
    TK_HAIR_COLOR("overall_color", 52, 53, "overall"),
    {.name = "transparency",
     .kind = BrdfRowKind::kCustom,
     .value = 3,
     .map = 19,
     .suffix = "transparency",
     .custom = transparencyGroup},
    TK_HAIR_COLOR("diffuse_color", 2, 13, "diffuse"),
    TK_HAIR_AMOUNT("diffuse_amount", 12, 16, "diffuse_color_a", "_diffuselevel"),
    TK_HAIR_COLOR("primary_specular", 1, 22, "primary_specular"),
    TK_HAIR_AMOUNT("primary_specular_amount", 4, 25, "primspec_color_a", "_primaryspecularlevel"),
    TK_HAIR_AMOUNT("primary_glossiness", 0, 28, "primgloss_color_a", "_primaryglossiness"),
    TK_HAIR_COLOR("secondary_specular", 6, 31, "secondary_specular"),
    TK_HAIR_AMOUNT("secondary_specular_amount", 7, 34, "secspec_color_a", "_secondaryspecularlevel"),
    TK_HAIR_AMOUNT("secondary_glossiness", 5, 37, "secgloss_color_a", "_secondaryglossiness"),
    TK_HAIR_COLOR("transmission", 8, 40, "transmission"),
    TK_HAIR_AMOUNT("transmission_amount", 9, 43, "trans_color_a", "_transmissionamount"),
    TK_HAIR_AMOUNT("transmission_glossiness_length", 10, 46, "transglosslength_color_a", "_transmissionglosslength"),
    TK_HAIR_AMOUNT("transmission_glossiness_width", 11, 49, "transglosswidth_color_a", "_transmissionglosswidth"),
    TK_BRDF_INT("secondary_lock_to_transmission", 61),
    TK_BRDF_FLOAT("light_multiplier", 62),
    TK_BRDF_INT("opaque_for_shadows", 56),
    TK_BRDF_INT("opaque_for_gi", 57),
    TK_BRDF_INT("simplify_for_gi", 58),
    TK_BRDF_INT("use_cached_gi", 59),
};

const BrdfTable kHair = makeBrdfTable("BRDFHair3", kHairRows);

}  // namespace

const BrdfTable& hairTable() { return kHair; }

TeskPlugin* exportHairMaterial(TimeValue t, Mtl* mtl, const char* brdfName, NodeUpdateFlags* flags) {
  return exportTableBrdf(kHair, brdfTableContext(t, mtl, brdfName, flags));
}

TeskPluginParameter* makeColorOrTextureParam(const char* name, TexExportContext* ctx, const Color& color,
                                             int useTexture, float multiplier, const char* suffix, int invert) {
  if (ctx && ctx->texmap && useTexture && std::fabs(multiplier) >= kMultiplierEpsilon) {
    TeskPlugin* combined = makeCombinedColorTex(ctx, color, useTexture, multiplier, suffix, invert);
    return combined ? ParamRegistry::add(pluginParam(name, combined)) : nullptr;
  }
  return ParamRegistry::add(colorParam(name, color));
}

void registerHairMaterialTranslator() { registerBrdfTranslator(MtlClassIDs::hairMaterial(), &exportHairMaterial); }
