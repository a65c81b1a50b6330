// The soft box translator: a table of the scalar settings in plugin order, and the gradients
// as position and colour lists.
#include "export/textures/softboxtex.h"

#include <algorithm>
#include <string>

#include "export/textures/texbuilders.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/listparams.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"

namespace {

using TUtils::TeskPlugin;

enum class Kind { kColor, kInt, kFloat, kBaseTex, kGradient };

// One plugin parameter (or, for a gradient, the pair "<name>_pos" and "<name>_col" from the
// position table id and the colour table id + 1), in the order the plugin gets them.
struct Setting {
  const char* name;
  ParamID id;
  Kind kind;
};

constexpr ParamID kBaseTex = 1;

const Setting kSettings[] = {
    {"base_color", 0, Kind::kColor},
    {"base_tex", kBaseTex, Kind::kBaseTex},
    {"base_tex_on", 2, Kind::kInt},
    {"base_tint", 3, Kind::kColor},
    {"base_tint_strength", 5, Kind::kFloat},
    {"base_tint_on", 4, Kind::kInt},
    {"base_mult", 6, Kind::kFloat},
    {"base_gamma", 7, Kind::kFloat},
    {"spots_on", 8, Kind::kInt},
    {"spots_mult", 9, Kind::kFloat},
    {"spots_mode", 10, Kind::kInt},
    {"u_offset", 11, Kind::kFloat},
    {"u_tiling", 12, Kind::kFloat},
    {"u_tiling_on", 13, Kind::kInt},
    {"v_offset", 14, Kind::kFloat},
    {"v_tiling", 15, Kind::kFloat},
    {"v_tiling_on", 16, Kind::kInt},
    {"spots_oradius", 17, Kind::kFloat},
    {"spots_iradius", 18, Kind::kFloat},
    {"spots_exp", 19, Kind::kFloat},
    {"spots_tint", 20, Kind::kColor},
    {"spots_tint_strength", 22, Kind::kFloat},
    {"spots_tint_on", 21, Kind::kInt},
    {"grad_vert_on", 23, Kind::kInt},
    {"grad_vert_flip", 24, Kind::kInt},
    {"grad_vert", 25, Kind::kGradient},
    {"grad_horiz_on", 27, Kind::kInt},
    {"grad_horiz_flip", 28, Kind::kInt},
    {"grad_horiz", 29, Kind::kGradient},
    {"grad_rad_on", 31, Kind::kInt},
    {"grad_rad_flip", 32, Kind::kInt},
    {"grad_rad", 33, Kind::kGradient},
    {"frame_on", 35, Kind::kInt},
    {"frame_flip", 36, Kind::kInt},
    {"frame", 37, Kind::kGradient},
    {"frame_tint", 39, Kind::kColor},
    {"frame_tint_strength", 41, Kind::kFloat},
    {"frame_tint_on", 40, Kind::kInt},
    {"noise_amount", 42, Kind::kFloat},
    {"noise_size", 43, Kind::kFloat},
    {"noise_phase", 44, Kind::kFloat},
    {"noise_fractal", 45, Kind::kInt},
    {"noise_levels", 46, Kind::kInt},
};

// The default UV generator the soft box's generator plugin is made from. One is kept for the
// whole process: the generator plugin's time-sampled transform reads it after the export, and
// a new one per translation would be one host object lost per call.
UVGen* defaultUVGen() {
  static UVGen* const gen = GetNewDefaultUVGen();
  return gen;
}

// The two lists of one gradient: a key per index below both tables' sizes (a colour table
// shorter than the position table is never read past its end).
void addGradient(TeskPlugin* box, IParamBlock2* block, const Setting& s, TimeValue t, const char* mapName) {
  const std::string base(s.name);
  auto* positions = new TUtils::DefFloatListParam((base + "_pos").c_str(), 1);
  auto* colors = new TUtils::DefColorListParam((base + "_col").c_str(), 1);
  const ParamID colorId = s.id + 1;
  const int keys = block->Count(s.id), colorKeys = block->Count(colorId);
  if (colorKeys < keys)
    logExportWarning(
        "Soft box \"%s\": gradient %s has %d positions but %d colours; the keys without a colour are left out", mapName,
        s.name, keys, colorKeys);
  for (int i = 0; i < std::min(block->Count(s.id), block->Count(colorId)); i++) {  // sizes asked per key
    positions->setFloat(block->GetFloat(s.id, t, i), i, 0.0);
    const Point3 c = block->GetPoint3(colorId, t, i);
    colors->setColor(TUtils::Color(c.x, c.y, c.z), i, 0.0);
  }
  attachTexParam(box, positions);
  attachTexParam(box, colors);
}

}  // namespace

TeskPlugin* exportSoftboxTexmap(TexExportContext* ctx) {
  IParamBlock2* block = ctx->texmap->GetParamBlock(0);
  if (!block) return nullptr;
  const TimeValue t = ctx->time;
  Texmap* baseMap = block->GetTexmap(kBaseTex, t);
  TeskPlugin* baseTex = baseMap ? exportTexmap(t, baseMap, ctx->flags, ctx->nameSuffix, ctx->uvwOptions) : nullptr;

  bool existed = false;
  TeskPlugin* box = PluginManagerUtils::global().newPlugin(ctx->pluginName, "TexSoftbox", existed,
                                                           {.replace = isReplaceSet(ctx->flags)});
  if (!box || existed) return box;

  TeskPlugin* gen = exportUVWGen(defaultUVGen(), ctx->pluginName, ctx->flags, ctx->uvwOptions, 0);
  attachTexParam(box, new TUtils::DefPluginParam("uvwgen", gen, nullptr, 0));

  const TUtils::CharString mapName(ctx->texmap->GetName().data());
  for (const Setting& s : kSettings) {
    switch (s.kind) {
      case Kind::kColor: {
        const Color c = block->GetColor(s.id, t);
        attachTexParam(box, new TUtils::DefColorParam(s.name, TUtils::Color(c.r, c.g, c.b), 0));
        break;
      }
      case Kind::kInt: attachTexParam(box, new TUtils::DefIntParam(s.name, block->GetInt(s.id, t), 0)); break;
      case Kind::kFloat: attachTexParam(box, new TUtils::DefFloatParam(s.name, block->GetFloat(s.id, t), 0)); break;
      case Kind::kBaseTex: attachTexParam(box, new TUtils::DefPluginParam(s.name, baseTex, nullptr, 0)); break;
      case Kind::kGradient: addGradient(box, block, s, t, mapName.ptr() ? mapName.ptr() : ""); break;
    }
  }
  return box;
}

void registerSoftboxTranslator() { registerTexmapTranslator(TK_SOFTBOX_TEXMAP_CLASS_ID, exportSoftboxTexmap); }
