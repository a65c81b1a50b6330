// The AlSurface, point-particle and scanned tables and their own rules: the AlSurface bump
// slots, a map or a colour, the scanned material's file, UV generator, switched colours and
// its list of settings.
#include "export/materials/alsurfacemtls.h"

#include <cmath>
#include <string>

#include "export/materials/brdfdispatch.h"
#include "export/materials/brdftable.h"
#include "export/textures/texbuilders.h"
#include "export/textures/texexport.h"
#include "foundation/charstring.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/folders.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/listparams.h"
#include "plugins/plainparams.h"

using TUtils::TeskPlugin;

namespace {

constexpr float kBumpEpsilon = 1e-6f;
constexpr int kScannedUVGenRef = 1;

// An AlSurface bump slot (map at row.map, read first at time 0): taken when the map is there,
// the switch is on and amount x 0.01 is above 1e-6 (a negative amount gives no bump); then the
// combination of black with the map, else unset.
void alSurfaceBump(const BrdfTableContext& ctx, const BrdfRow& row, BrdfRowParams& out) {
  Texmap* map = tableMap(ctx, row.map, 0);
  if (!map || !tableInt(ctx, ParamID(row.map + 1), ctx.time)) return;
  const float multiplier = tableFloat(ctx, ParamID(row.map + 2), ctx.time) * 0.01f;
  if (!(multiplier > kBumpEpsilon)) return;
  TeskPlugin* bump =
      combineColorTex(ctx.name, row.suffix, ctx.time, map, Color(0.0f, 0.0f, 0.0f), multiplier, ctx.flags, 1.0f);
  const char* type = TUtils::pluginTypeName(bump);
  if (type && std::string(type) == "TexAColor") warnMapWithoutTexture(ctx, map, row.name);
  if (bump) out.add(pluginParam(row.name, bump));
}

// The map (at row.map, read at the export time, no switch) as a texture, else the colour.
void mapOrColor(const BrdfTableContext& ctx, const BrdfRow& row, BrdfRowParams& out) {
  Texmap* map = tableMap(ctx, row.map, ctx.time);
  TeskPlugin* texture = map ? exportTexmap(ctx.time, map, ctx.flags) : nullptr;
  if (map && !texture) warnMapWithoutTexture(ctx, map, row.name);
  out.add(texture ? pluginParam(row.name, texture) : colorParam(row.name, tableColor(ctx, row.value, ctx.time)));
}

// Behind a switch (row.on, time 0): the map's texture (row.map, time 0), else the colour; a
// map that gives no texture gives the colour, or with emptyWhenFailed a reference to nothing.
void switchedMapOrColor(const BrdfTableContext& ctx, const BrdfRow& row, BrdfRowParams& out, bool emptyWhenFailed) {
  if (!tableInt(ctx, row.on, 0)) return;
  Texmap* map = tableMap(ctx, row.map, 0);
  TeskPlugin* texture = map ? exportTexmap(ctx.time, map, ctx.flags) : nullptr;
  if (map && !texture) warnMapWithoutTexture(ctx, map, row.name);
  if (texture || (map && emptyWhenFailed))
    out.add(pluginParam(row.name, texture));
  else
    out.add(colorParam(row.name, tableColor(ctx, row.value, ctx.time)));
}

void paintColor(const BrdfTableContext& ctx, const BrdfRow& row, BrdfRowParams& out) {
  switchedMapOrColor(ctx, row, out, false);
}
void filterColor(const BrdfTableContext& ctx, const BrdfRow& row, BrdfRowParams& out) {
  switchedMapOrColor(ctx, row, out, true);
}

// The scanned file: resolved by the host unless the export strips paths, then without its
// folders when it does; unset without a name.
void scannedFile(const BrdfTableContext& ctx, const BrdfRow& row, BrdfRowParams& out) {
  const MCHAR* stored = ctx.block ? ctx.block->GetStr(row.value, ctx.time) : nullptr;
  if (!stored || !*stored) return;
  MSTR path(stored);
  if (!SceneExportState::stripPaths) {
    MSTR resolved(stored);
    if (IFileResolutionManager::GetInstance()->GetFullFilePath(resolved, MaxSDK::AssetManagement::kPhotometricAsset) &&
        !resolved.isNull())
      path = resolved;
  }
  const TUtils::CharString utf8(path.data());
  std::string text = utf8.ptr() ? utf8.ptr() : "";
  if (SceneExportState::stripPaths) {
    const size_t slash = text.find_last_of("/\\");
    if (slash != std::string::npos) text.erase(0, slash + 1);
  }
  out.add(new TUtils::DefStringParam(row.name, text.c_str(), 0));
}

// The material's UV generator (its reference 1) as the generator N + "_uvwgen".
void scannedUVWGen(const BrdfTableContext& ctx, const BrdfRow& row, BrdfRowParams& out) {
  ReferenceTarget* ref = ctx.material ? ctx.material->GetReference(kScannedUVGenRef) : nullptr;
  if (!ref || ref->SuperClassID() != UVGEN_CLASS_ID) return;
  if (TeskPlugin* gen = exportUVWGen(static_cast<UVGen*>(ref), ctx.name, ctx.flags, nullptr, 0))
    out.add(pluginParam(row.name, gen));
}

// The int table at row.value as an int list, its count first.
void intTableList(const BrdfTableContext& ctx, const BrdfRow& row, BrdfRowParams& out) {
  const int n = ctx.block ? ctx.block->Count(row.value) : 0;
  auto* list = new TUtils::DefIntListParam(row.name, 0);
  list->setCount(n, 0.0);
  for (int i = 0; i < n; i++) list->setInt(ctx.block->GetInt(row.value, ctx.time, i), i, 0.0);
  out.add(list);
}

#define TK_ALSURFACE_BUMP(NAME, M, SUFFIX) \
  { .name = NAME, .kind = BrdfRowKind::kCustom, .map = M, .suffix = SUFFIX, .custom = alSurfaceBump }

const BrdfRow kAlSurfaceRows[] = {
    TK_BRDF_FLOAT("sss_density_scale", 15),
    TK_BRDF_COLOR_SLOT("opacity", 3, 22),
    TK_ALSURFACE_BUMP("bump_map", 26, "_teskalsurface_bump"),
    TK_BRDF_COLOR_SLOT("diffuse", 2, 32),
    TK_BRDF_FLOAT_SLOT("diffuse_strength", 14, 36),
    TK_BRDF_FLOAT_SLOT("sss_mix", 4, 72),
    TK_BRDF_INT("sss_mode", 112),
    TK_ALSURFACE_BUMP("diffuse_bump_map", 115, "_teskalsurface_diffuse_bump"),
    TK_BRDF_COLOR_SLOT("sss1_color", 6, 80),
    TK_BRDF_FLOAT_SLOT("sss1_weight", 5, 76),
    TK_BRDF_FLOAT_SLOT("sss1_radius", 7, 84),
    TK_BRDF_COLOR_SLOT("sss2_color", 9, 92),
    TK_BRDF_FLOAT_SLOT("sss2_weight", 8, 88),
    TK_BRDF_FLOAT_SLOT("sss2_radius", 10, 96),
    TK_BRDF_COLOR_SLOT("sss3_color", 12, 104),
    TK_BRDF_FLOAT_SLOT("sss3_weight", 11, 100),
    TK_BRDF_FLOAT_SLOT("sss3_radius", 13, 108),
    TK_BRDF_COLOR_SLOT("reflect1", 1, 40),
    TK_BRDF_FLOAT_SLOT("reflect1_strength", 16, 48),
    TK_BRDF_FLOAT_SLOT("reflect1_roughness", 0, 44),
    TK_BRDF_FLOAT_SLOT("reflect1_ior", 17, 52),
    TK_BRDF_INT("reflect1_distribution", 113),
    TK_ALSURFACE_BUMP("reflect1_bump_map", 118, "_teskalsurface_reflect1_bump"),
    TK_BRDF_COLOR_SLOT("reflect2", 19, 56),
    TK_BRDF_FLOAT_SLOT("reflect2_strength", 20, 64),
    TK_BRDF_FLOAT_SLOT("reflect2_roughness", 18, 60),
    TK_BRDF_FLOAT_SLOT("reflect2_ior", 21, 68),
    TK_BRDF_INT("reflect2_distribution", 114),
    TK_ALSURFACE_BUMP("reflect2_bump_map", 121, "_teskalsurface_reflect2_bump"),
};

const BrdfRow kPointParticleRows[] = {
    {.name = "diffuse_color", .kind = BrdfRowKind::kCustom, .value = 0, .map = 1, .custom = mapOrColor},
    TK_BRDF_INT("use_particle_color", 2),
    TK_BRDF_FLOAT("phase_function", 3),
};

const BrdfRow kScannedRows[] = {
    {.name = "file", .kind = BrdfRowKind::kCustom, .value = 0, .custom = scannedFile},
    {.name = "uvwgen", .kind = BrdfRowKind::kCustom, .custom = scannedUVWGen},
    {.name = "paintcolor", .kind = BrdfRowKind::kCustom, .value = 45, .map = 200, .on = 44, .custom = paintColor},
    {.name = "filtercolor", .kind = BrdfRowKind::kCustom, .value = 8, .map = 201, .on = 47, .custom = filterColor},
    {.name = "param_block", .kind = BrdfRowKind::kCustom, .value = 32, .custom = intTableList},
};

const BrdfTable kAlSurface = makeBrdfTable("BRDFAlSurface", kAlSurfaceRows);
const BrdfTable kPointParticle = makeBrdfTable("BSDFPointParticle", kPointParticleRows);
const BrdfTable kScanned = makeBrdfTable("BRDFScanned", kScannedRows);

}  // namespace

const BrdfTable& alSurfaceTable() { return kAlSurface; }
const BrdfTable& pointParticleTable() { return kPointParticle; }
const BrdfTable& scannedTable() { return kScanned; }

TeskPlugin* exportBRDFAlSurface(TimeValue t, Mtl* mtl, const char* brdfName, NodeUpdateFlags* flags) {
  return exportTableBrdf(kAlSurface, brdfTableContext(t, mtl, brdfName, flags));
}

TeskPlugin* exportBSDFPointParticle(TimeValue t, Mtl* mtl, const char* brdfName, NodeUpdateFlags* flags) {
  return exportTableBrdf(kPointParticle, brdfTableContext(t, mtl, brdfName, flags));
}

TeskPlugin* exportBRDFScanned(TimeValue t, Mtl* mtl, const char* brdfName, NodeUpdateFlags* flags) {
  const BrdfTableContext ctx = brdfTableContext(t, mtl, brdfName, flags);
  bool existed = false;
  TeskPlugin* plugin = newTablePlugin(kScanned, ctx, existed);
  if (plugin && !existed && ctx.block) setTableParams(kScanned, ctx, plugin);
  return plugin;
}

void registerSurfaceMaterialTranslators() {
  registerBrdfTranslator(MtlClassIDs::alSurfaceMaterial(), &exportBRDFAlSurface);
  registerBrdfTranslator(MtlClassIDs::pointParticleMaterial(), &exportBSDFPointParticle);
  registerBrdfTranslator(MtlClassIDs::scannedMaterial(), &exportBRDFScanned);
}
