// The fast sub-surface and skin tables, the prepass file name and the bump step both share.
#include "export/materials/sssmtls.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "export/materials/brdfdispatch.h"
#include "export/materials/brdftable.h"
#include "foundation/charstring.h"
#include "foundation/framenames.h"
#include "platform/maxsdk/folders.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/plainparams.h"

using TUtils::TeskPlugin;

namespace {

// Only the id of the map is handed on to wrapTableBump, through exportSubsurface; the ids of the
// switch and the amount are not passed.
constexpr ParamID kSSSBumpMap = 3;   // its switch at 4, its amount at 5
constexpr ParamID kSkinBumpMap = 5;  // its switch at 6, its amount at 7

// The prepass file: the stored name, resolved by the host when it can, with the frame of the
// export time; unset when the material holds no name.
void prepassFile(const BrdfTableContext& ctx, const BrdfRow& row, BrdfRowParams& out) {
  // The row's value field holds the ParamID of the name. A missing block and a missing name are
  // treated alike: no parameter is added.
  const MCHAR* stored = ctx.block ? ctx.block->GetStr(row.value, ctx.time) : nullptr;
  if (!stored) return;
  MSTR path(stored);
  MSTR resolved(stored);
  // The resolver works in place on its argument, so it gets a second copy of the name. If it fails
  // or leaves an empty string, path still holds the name as stored.
  if (IFileResolutionManager::GetInstance()->GetFullFilePath(resolved, MaxSDK::AssetManagement::kPhotometricAsset) &&
      !resolved.isNull())
    path = resolved;
  const TUtils::CharString utf8(path.data());
  // The frame number goes in after the path is resolved, so the resolver looks for the name the
  // user entered and not for a numbered file.
  const std::string name = prepassFileName(utf8.ptr() ? utf8.ptr() : "", ctx.time);
  out.add(new TUtils::DefStringParam(row.name, name.c_str(), 0));
}

// Plain rows give the id of the value; slot rows give the id of the value and then that of its
// map. Both are spelt out because their distance varies here: 57 and 58 for overall_color, but 2
// and 8 for sub_surface_color. The last row has no fixed kind of value and runs prepassFile
// instead.
const BrdfRow kSSSRows[] = {
    TK_BRDF_INT("geometry_based_sampling", 75),
    TK_BRDF_INT("prepass_rate", 23),
    TK_BRDF_FLOAT("scale", 22),
    TK_BRDF_FLOAT("ior", 31),
    // The material has no opacity of its own: the slot's constant is 1.
    {.name = "opacity", .kind = BrdfRowKind::kFloatSlot, .map = 85, .suffix = "_opacity", .constant = 1.0f},
    TK_BRDF_COLOR_SLOT("overall_color", 57, 58),
    TK_BRDF_COLOR_SLOT("diffuse_color", 26, 27),
    TK_BRDF_FLOAT_SLOT("diffuse_amount", 36, 37),
    TK_BRDF_INT("color_mode", 84),
    TK_BRDF_COLOR_SLOT("sub_surface_color", 2, 8),
    TK_BRDF_COLOR_SLOT("scatter_radius", 16, 18),
    TK_BRDF_FLOAT_SLOT("scatter_radius_mult", 0, 48),
    TK_BRDF_FLOAT("phase_function", 62),
    TK_BRDF_COLOR_SLOT("specular_color", 40, 41),
    TK_BRDF_FLOAT_SLOT("specular_amount", 44, 45),
    TK_BRDF_FLOAT_SLOT("specular_glossiness", 51, 52),
    TK_BRDF_INT("specular_subdivs", 55),
    TK_BRDF_INT("trace_reflections", 56),
    TK_BRDF_INT("reflection_depth", 65),
    TK_BRDF_INT("prepass_id", 72),
    {.name = "auto_density", .kind = BrdfRowKind::kIntAsFlag, .value = 76},
    TK_BRDF_FLOAT("samples_per_unit_area", 77),
    TK_BRDF_FLOAT("surface_offset", 78),
    {.name = "preview_samples", .kind = BrdfRowKind::kIntAsFlag, .value = 79},
    TK_BRDF_FLOAT("max_distance", 80),
    TK_BRDF_COLOR("background_color", 81),
    TK_BRDF_COLOR("samples_color", 82),
    TK_BRDF_INT("single_scatter", 32),
    TK_BRDF_INT("subdivs", 1),
    TK_BRDF_INT("front_scatter", 33),
    TK_BRDF_INT("back_scatter", 34),
    TK_BRDF_INT("scatter_gi", 35),
    TK_BRDF_FLOAT("prepass_blur", 64),
    TK_BRDF_INT("prepass_mode", 73),
    TK_BRDF_FLOAT("cutoff_threshold", 68),
    TK_BRDF_FLOAT("interpolation_accuracy", 67),
    TK_BRDF_INT("refraction_depth", 66),
    {.name = "prepass_fileName", .kind = BrdfRowKind::kCustom, .value = 74, .custom = prepassFile},
};

// Every mapped value at v: its map at v + 1, switch v + 2, amount v + 3.
#define TK_SKIN_COLOR(NAME, V) TK_BRDF_COLOR_SLOT(NAME, V, (V) + 1)
// For example, max_sss_amount at 106 has its map at 107, its switch at 108 and its amount at 109,
// and the next mapped value follows at 110. An id that breaks this spacing must use the TK_BRDF
// macros directly.
#define TK_SKIN_FLOAT(NAME, V) TK_BRDF_FLOAT_SLOT(NAME, V, (V) + 1)

// The core's names of the two reflection colours are spelt "reflecton".
const BrdfRow kSkinRows[] = {
    TK_BRDF_FLOAT("scale", 0),
    TK_SKIN_FLOAT("max_sss_amount", 106),
    TK_SKIN_FLOAT("max_reflection_amount", 110),
    TK_SKIN_COLOR("opacity", 1),
    TK_SKIN_COLOR("diffuse_color", 11),
    TK_SKIN_FLOAT("diffuse_amount", 15),
    TK_SKIN_COLOR("shallow_color", 19),
    TK_SKIN_FLOAT("shallow_amount", 23),
    TK_SKIN_FLOAT("shallow_radius", 27),
    TK_SKIN_COLOR("medium_color", 31),
    TK_SKIN_FLOAT("medium_amount", 35),
    TK_SKIN_FLOAT("medium_radius", 39),
    TK_SKIN_COLOR("deep_color", 43),
    TK_SKIN_FLOAT("deep_amount", 47),
    TK_SKIN_FLOAT("deep_radius", 51),
    TK_SKIN_COLOR("primary_reflecton_color", 55),
    TK_SKIN_FLOAT("primary_reflection_amount", 59),
    TK_SKIN_FLOAT("primary_reflection_glossiness", 63),
    TK_BRDF_INT("primary_reflection_subdivs", 68),
    TK_BRDF_INT("primary_reflection_fresnel", 67),
    TK_BRDF_FLOAT("primary_reflection_fresnel_ior", 103),
    TK_SKIN_COLOR("secondary_reflecton_color", 69),
    TK_SKIN_FLOAT("secondary_reflection_amount", 73),
    TK_SKIN_FLOAT("secondary_reflection_glossiness", 77),
    TK_BRDF_INT("secondary_reflection_subdivs", 82),
    TK_BRDF_INT("secondary_reflection_fresnel", 81),
    TK_BRDF_FLOAT("secondary_reflection_fresnel_ior", 104),
    TK_BRDF_INT("multiple_scattering", 83),
    TK_BRDF_INT("scatter_gi", 84),
    TK_BRDF_INT("raytraced_scatter_textures", 105),
    TK_BRDF_INT("raytraced_subdivs", 85),
    TK_BRDF_INT("prepass_rate", 86),
    TK_BRDF_INT("prepass_id", 87),
    TK_BRDF_FLOAT("prepass_interpolation_accuracy", 92),
    TK_BRDF_INT("geom_auto_density", 93),
    TK_BRDF_FLOAT("geom_samples_per_unit_area", 94),
    TK_BRDF_FLOAT("geom_surface_offset", 95),
    TK_BRDF_INT("geom_preview_samples", 96),
    TK_BRDF_FLOAT("geom_max_distance", 97),
    TK_BRDF_COLOR("geom_background_color", 98),
    TK_BRDF_COLOR("geom_samples_color", 99),
    TK_BRDF_INT("option_reflections_trace", 100),
    TK_BRDF_INT("option_reflections_maxDepth", 101),
    TK_BRDF_FLOAT("option_reflections_cutoff", 102),
};

// Both tables stand below their rows because objects at namespace scope in one source file are
// initialised from top to bottom. The string is the plugin type that each table describes.
const BrdfTable kSSS = makeBrdfTable("BRDFSSS2Complex", kSSSRows);
const BrdfTable kSkin = makeBrdfTable("BRDFSkinComplex", kSkinRows);

// The parameters when the plugin is new, then the bump wrapper on every call.
TeskPlugin* exportSubsurface(const BrdfTable& table, ParamID bumpMap, const char* bumpSuffix, TimeValue t, Mtl* mtl,
                             const char* brdfName, NodeUpdateFlags* flags) {
  // The context gathers the time, the material, the name and the flags once, so that creation,
  // parameters and bump wrapper all work from the same data.
  const BrdfTableContext ctx = brdfTableContext(t, mtl, brdfName, flags);
  bool existed = false;
  TeskPlugin* brdf = newTablePlugin(table, ctx, existed);
  // An existing plugin keeps the parameters it has; filling it again would attach them twice.
  if (brdf && !existed) setTableParams(table, ctx, brdf);
  // Called whatever happened above, even with a null brdf, and its result is the result of the
  // export.
  return wrapTableBump(ctx, brdf, bumpMap, bumpSuffix);
}

}  // namespace

// Returns a reference to the constant table of this file, which lives as long as the program, so
// callers can keep it without copying.
const BrdfTable& fastSSSTable() { return kSSS; }
const BrdfTable& skinTable() { return kSkin; }

// With 160 ticks per frame, a time of 800 is frame 5, so "skin.map" becomes "skin0005.map". Four
// digits are a minimum: frame 12345 keeps all five. A minus sign counts towards the width, so
// frame -5 prints as "-005".
std::string prepassFileName(const char* name, TimeValue t) {
  const int ticks = GetTicksPerFrame();
  // Guards against division by zero: without a usable tick count the frame is 0. Integer division
  // drops the remainder, so times within a frame share one file.
  const int frame = ticks > 0 ? t / ticks : 0;
  // Holds any 32-bit int: at most ten digits, a sign and the terminator.
  char number[16];
  std::snprintf(number, sizeof number, "%04i", frame);
  // A null name is treated as an empty one, since strlen below needs a real string.
  const char* text = name ? name : "";
  // Room for the whole name, the number and the terminator.
  std::vector<char> out(std::strlen(text) + std::strlen(number) + 1);
  // The size passed is that of the whole buffer, terminator included. The vector starts filled
  // with zeros, so the text is terminated from the outset.
  TUtils::addFileNameSuffix(text, number, out.data(), static_cast<int>(out.size()), false);
  return std::string(out.data());
}

// The table, the id of the bump map and the suffix of the wrapper are all that sets this material
// apart from the skin material; the order of work is in exportSubsurface.
TeskPlugin* exportBRDFSSS2Complex(TimeValue t, Mtl* mtl, const char* brdfName, NodeUpdateFlags* flags) {
  return exportSubsurface(kSSS, kSSSBumpMap, "_teskfastsss2_bump", t, mtl, brdfName, flags);
}

TeskPlugin* exportBRDFSkinComplex(TimeValue t, Mtl* mtl, const char* brdfName, NodeUpdateFlags* flags) {
  return exportSubsurface(kSkin, kSkinBumpMap, "_teskskin_bump", t, mtl, brdfName, flags);
}

// Both functions already take the flags by pointer, so they are registered directly, without an
// adapter.
void registerSubsurfaceMaterialTranslators() {
  registerBrdfTranslator(MtlClassIDs::fastSSSMaterial(), &exportBRDFSSS2Complex);
  registerBrdfTranslator(MtlClassIDs::skinMaterial(), &exportBRDFSkinComplex);
}
