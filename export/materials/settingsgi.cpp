// Global illumination and cache settings.
#include "export/materials/settingsgi.h"

#include <cmath>

#include "export/materials/settingsframe.h"
#include "export/textures/texbuilders.h"
#include "foundation/charstring.h"
#include "platform/maxsdk/folders.h"
#include "platform/maxsdk/paramblock2.h"

using TUtils::TeskPlugin;

namespace {

// Block 4: global illumination.
enum : ParamID {
  // The ids named here are the ones exportSettingsGI reads by hand, because their values are
  // adapted, checked or given a fallback before export. Parameters copied straight across have
  // their ids written in the calls or in the tables below.
  kGIOn = 15,
  kPrimaryEngine = 16,
  kSecondaryEngine = 17,
  kPrimaryMultiplier = 57,
  kSecondaryMultiplier = 58,
  kRayDistanceOn = 297,
  kRayDistance = 298,
};
// The GI exporter opens this block only to learn the cache mode for adaptEngine; the cache's own
// parameters go out through kLightCache.
constexpr BlockID kLightCacheBlock = 18;
// The same parameter as the "mode" row of kLightCache. The two ids must stay equal, or the engine
// choice would be based on another value than the exported mode.
constexpr ParamID kLightCacheMode = 208;
// Light-cache mode 2 is a cache loaded from file, which the interactive engine can use.
constexpr int kLightCacheFromFile = 2;
// Exported when the block gives no ray distance. If only the distance is unreadable, the switch
// keeps its value and the limit goes out with this huge distance.
constexpr float kNoRayDistance = 1.0e18f;

// These rows leave atExportTime false, so occlusion is read at time 0, while the GI values that
// exportSettingsGI reads itself are taken at the export time.
const SettingsParamRow kGIOcclusion[] = {{"ao_on", kNoBlock, 291, kSettingsInt},
                                         {"ao_subdivs", kNoBlock, 293, kSettingsInt},
                                         {"ao_amount", kNoBlock, 294, kSettingsFloat},
                                         {"ao_radius", kNoBlock, 292, kSettingsFloat}};

const SettingsParamRow kDMCGI[] = {{"subdivs", kNoBlock, 204, kSettingsInt}, {"depth", kNoBlock, 205, kSettingsInt}};

// kNoBlock sends each row to the main block of the plugin's own row in the settings table, so the
// ids are only meaningful there. Rows are added in the order written. The two file rows are
// neither int nor float and reach the plugin only through the addFileParam hook.
const SettingsParamRow kIrradianceMap[] = {
    {"min_rate", kNoBlock, 26, kSettingsInt},
    {"max_rate", kNoBlock, 18, kSettingsInt},
    {"subdivs", kNoBlock, 21, kSettingsInt},
    {"interp_samples", kNoBlock, 22, kSettingsInt},
    {"calc_interp_samples", kNoBlock, 125, kSettingsInt},
    {"interp_frames", kNoBlock, 282, kSettingsInt},
    {"color_threshold", kNoBlock, 52, kSettingsFloat},
    {"normal_threshold", kNoBlock, 53, kSettingsFloat},
    {"distance_threshold", kNoBlock, 111, kSettingsFloat},
    {"detail_enhancement", kNoBlock, 267, kSettingsInt},
    {"detail_radius", kNoBlock, 268, kSettingsFloat},
    {"detail_subdivs_mult", kNoBlock, 269, kSettingsFloat},
    {"detail_scale", kNoBlock, 270, kSettingsInt},
    {"randomize_samples", kNoBlock, 139, kSettingsInt},
    {"interpolation_mode", kNoBlock, 75, kSettingsInt},
    {"lookup_mode", kNoBlock, 140, kSettingsInt},
    {"mode", kNoBlock, 77, kSettingsInt},
    {"dont_delete", kNoBlock, 78, kSettingsInt},
    {"file", kNoBlock, 79, kSettingsCacheFile},
    {"show_samples", kNoBlock, 55, kSettingsInt},
    {"show_calc_phase", kNoBlock, 124, kSettingsInt},
    {"show_direct_light", kNoBlock, 141, kSettingsInt},
    {"multiple_views", kNoBlock, 295, kSettingsInt},
    {"multipass", kNoBlock, 126, kSettingsInt},
    {"check_sample_visibility", kNoBlock, 167, kSettingsInt},
    {"auto_save", kNoBlock, 128, kSettingsInt},
    {"auto_save_file", kNoBlock, 129, kSettingsAutoSaveFile},
};

// The mode goes out as the block holds it, even when adaptEngine has moved the GI engines to brute
// force; that substitution touches only the engine parameters of the GI plugin.
const SettingsParamRow kLightCache[] = {
    {"subdivs", kNoBlock, 198, kSettingsInt},
    {"sample_size", kNoBlock, 199, kSettingsFloat},
    {"filter_type", kNoBlock, 200, kSettingsInt},
    {"filter_samples", kNoBlock, 212, kSettingsInt},
    {"filter_size", kNoBlock, 201, kSettingsFloat},
    {"prefilter", kNoBlock, 213, kSettingsInt},
    {"prefilter_samples", kNoBlock, 214, kSettingsInt},
    {"depth", kNoBlock, 202, kSettingsInt},
    {"show_calc_phase", kNoBlock, 203, kSettingsInt},
    {"store_direct_light", kNoBlock, 206, kSettingsInt},
    {"world_scale", kNoBlock, 207, kSettingsInt},
    {"mode", kNoBlock, 208, kSettingsInt},
    {"file", kNoBlock, 209, kSettingsCacheFile},
    {"dont_delete", kNoBlock, 235, kSettingsInt},
    {"auto_save", kNoBlock, 236, kSettingsInt},
    {"auto_save_file", kNoBlock, 237, kSettingsAutoSaveFile},
    {"num_passes", kNoBlock, 243, kSettingsInt},
    {"use_for_glossy_rays", kNoBlock, 242, kSettingsInt},
    {"adaptive_sampling", kNoBlock, 255, kSettingsInt},
    {"multiple_views", kNoBlock, 296, kSettingsInt},
    {"retrace_enabled", kNoBlock, 303, kSettingsInt},
    {"retrace_threshold", kNoBlock, 302, kSettingsFloat},
    {"retrace_leak_prevention", kNoBlock, 347, kSettingsFloat},
    {"premultiplied", kNoBlock, 359, kSettingsInt},
};

// Every number here is read at time 0, but the "file" row is not: addCacheFile reads its name at
// the export time.
const SettingsParamRow kPhotonMap[] = {
    {"bounces", kNoBlock, 113, kSettingsInt},
    {"max_photons", kNoBlock, 115, kSettingsInt},
    {"prefilter", kNoBlock, 116, kSettingsInt},
    {"prefilter_samples", kNoBlock, 117, kSettingsInt},
    {"mode", kNoBlock, 118, kSettingsInt},
    {"file", kNoBlock, 119, kSettingsCacheFile},
    {"auto_search_distance", kNoBlock, 122, kSettingsInt},
    {"search_distance", kNoBlock, 114, kSettingsFloat},
    {"convex_hull_estimate", kNoBlock, 123, kSettingsInt},
    {"dont_delete", kNoBlock, 134, kSettingsInt},
    {"auto_save", kNoBlock, 135, kSettingsInt},
    {"auto_save_file", kNoBlock, 136, kSettingsAutoSaveFile},
    {"store_direct_light", kNoBlock, 149, kSettingsInt},
    {"multiplier", kNoBlock, 121, kSettingsFloat},
    {"max_density", kNoBlock, 181, kSettingsFloat},
    {"retrace_corners", kNoBlock, 150, kSettingsFloat},
    {"retrace_bounces", kNoBlock, 151, kSettingsInt},
    {"show_calc_phase", kNoBlock, 271, kSettingsInt},
};

// The caustics switch is an ordinary row, so turning caustics off changes the value of "on" and
// does not by itself leave out the other rows.
const SettingsParamRow kCaustics[] = {
    {"on", kNoBlock, 27, kSettingsInt},
    {"max_photons", kNoBlock, 31, kSettingsInt},
    {"search_distance", kNoBlock, 30, kSettingsFloat},
    {"max_density", kNoBlock, 244, kSettingsFloat},
    {"multiplier", kNoBlock, 59, kSettingsFloat},
    {"mode", kNoBlock, 90, kSettingsInt},
    {"file", kNoBlock, 92, kSettingsCacheFile},
    {"dont_delete", kNoBlock, 91, kSettingsInt},
    {"auto_save", kNoBlock, 131, kSettingsInt},
    {"auto_save_file", kNoBlock, 132, kSettingsAutoSaveFile},
    {"show_calc_phase", kNoBlock, 272, kSettingsInt},
};

// The cache file to load: resolved by the host unless paths are stripped; no parameter
// without a name.
void addCacheFile(SettingsExport& e, const char* name, IParamBlock2* block, ParamID id) {
  // Read at the export time, so a name that changes over time follows the current frame.
  const MCHAR* stored = block->GetStr(id, settingsExportTime());
  // Only a null name leaves the parameter out. An empty but present name goes on and is exported
  // as text.
  if (!stored) return;
  MSTR path(stored);
  // With paths stripped the folder is dropped further down, so the host is not asked to find the
  // file.
  if (!SceneExportState::stripPaths) {
    MSTR resolved(stored);
    // Resolution works on a copy. If it fails or comes back empty, path still holds the stored
    // name and that is what gets exported.
    if (IFileResolutionManager::GetInstance()->GetFullFilePath(resolved, MaxSDK::AssetManagement::kExternalLink) &&
        resolved.Length() > 0)
      path = resolved;
  }
  TUtils::CharString utf8(path.data());
  // stripFolder edits the text in place, so the string first needs a buffer of its own.
  utf8.unshare();
  if (SceneExportState::stripPaths && utf8.ptr()) stripFolder(utf8.writableData());
  e.addString(name, utf8.ptr() ? utf8.ptr() : "");
}

// The file the cache is saved to: as stored (empty without one).
void addAutoSaveFile(SettingsExport& e, const char* name, IParamBlock2* block, ParamID id) {
  // Read at time 0 and not resolved by the host, unlike the file to load, since this names a file
  // that is still to be written.
  const MCHAR* stored = block->GetStr(id, 0);
  // A missing name becomes empty text here, so this parameter is added in every case, whereas
  // addCacheFile leaves its own out.
  TUtils::CharString utf8(stored ? stored : u"");
  utf8.unshare();
  if (SceneExportState::stripPaths && utf8.ptr()) stripFolder(utf8.writableData());
  e.addString(name, utf8.ptr() ? utf8.ptr() : "");
}

// The two file rows of the cache tables.
void addFileParam(SettingsExport& e, const SettingsParamRow& row, IParamBlock2* block, TimeValue) {
  // The time handed to the hook is ignored because each helper picks its own. A row of a further
  // kind would add nothing until it gets a branch here.
  if (row.kind == kSettingsCacheFile)
    addCacheFile(e, row.name, block, row.id);
  else if (row.kind == kSettingsAutoSaveFile)
    addAutoSaveFile(e, row.name, block, row.id);
}

// The light-cache engine needs its prepass; a plain interactive session that does not load
// the cache from a file uses brute force instead.
int adaptEngine(int engine, IParamBlock2* lightCache) {
  // In an interactive session engine 3 becomes 2 when the cache mode is, say, 0, and stays 3 when
  // the mode is 2. Without a light-cache block the mode is unknown and the engine is kept. Other
  // engine codes pass through untouched.
  if (engine == kGIEngineLightCache && SceneExportState::interactiveSession && lightCache &&
      lightCache->GetInt(kLightCacheMode, 0) != kLightCacheFromFile)
    return kGIEngineBruteForce;
  return engine;
}

// Answers the multiplier to export and warns when it differs from 1 by more than a millionth. A
// running session on the GPU engine gets 1.0 instead: 0.8 is exported as 1.0 there with an
// "unsupported" warning, and as 0.8 elsewhere with a "non-physical" one.
float multiplier(float value, const char* which) {
  if (std::fabs(value - 1.0f) <= 0.000001f) return value;
  if (settingsSessionRunning() && SceneExportState::gpuEngine) {
    warnUnsupported("%s GI multiplier is not 1.0", which);
    return 1.0f;
  }
  warnNonPhysical("%s GI multiplier is not 1.0", which);
  return value;
}

}  // namespace

// Control passes through the shared protocol in a fixed order: deferral first, so a live session
// only marks the group, then the sources, then the parameters. Both engines and both multipliers
// are settled before the first parameter is added.
TeskPlugin* exportSettingsGI(TeskPlugin* current, const NodeUpdateFlags& flags) {
  SettingsExport e(*findSettingsPluginRow("SettingsGI"), flags, current);
  if (e.deferred()) return e.result();
  if (!e.findSources()) return nullptr;
  // A plugin that already exists skips the whole block, so its parameters are not added a second
  // time; it still reaches finish() below.
  if (e.create()) {
    IParamBlock2* b = e.mainBlock();
    // May be null; adaptEngine checks for that, so a missing light-cache block does not stop the
    // GI export.
    IParamBlock2* lightCache = e.block(kLightCacheBlock);
    const TimeValue t = settingsExportTime();
    const int on = b->GetInt(kGIOn, t);
    // settingsInt brings the stored code into the range the block describes before adaptEngine
    // compares it. Each engine is adapted separately, so if both are the light cache both can turn
    // into brute force.
    const int primary = adaptEngine(settingsInt(b, kPrimaryEngine, t), lightCache);
    const int secondary = adaptEngine(settingsInt(b, kSecondaryEngine, t), lightCache);
    const float primaryMult = multiplier(settingsFloat(b, kPrimaryMultiplier, t), "Primary");
    const float secondaryMult = multiplier(settingsFloat(b, kSecondaryMultiplier, t), "Secondary");
    int distanceOn = 0;
    float distance = kNoRayDistance;
    // The block may lack these two parameters or throw while reading them. A failed read resets
    // only its own value, while an exception resets both, so a half-read pair is never exported.
    try {
      Interval valid = FOREVER;
      if (!b->GetValue(kRayDistanceOn, t, distanceOn, valid)) distanceOn = 0;
      if (!b->GetValue(kRayDistance, t, distance, valid)) distance = kNoRayDistance;
    } catch (...) {
      distanceOn = 0;
      distance = kNoRayDistance;
    }
    // The switch does not gate the rest: engines, multipliers and occlusion are exported with GI
    // off as well.
    e.addInt("on", on);
    e.addIntFrom("refract_caustics", b, 179, t);
    e.addIntFrom("reflect_caustics", b, 180, t);
    e.addFloatFrom("saturation", b, 215, t);
    e.addFloatFrom("contrast", b, 216, t);
    e.addFloatFrom("contrast_base", b, 217, t);
    e.addInt("primary_engine", primary);
    e.addInt("secondary_engine", secondary);
    e.addFloat("primary_multiplier", primaryMult);
    e.addFloat("secondary_multiplier", secondaryMult);
    e.addInt("ray_distance_on", distanceOn);
    e.addFloat("ray_distance", distance);
    addSettingsParams(e, kGIOcclusion);
  }
  // Reached for new and existing plugins alike, so both are recorded against the row's block and
  // returned.
  return e.finish();
}

// The table holds only ints, so no hook is passed. A file row added to it would be dropped
// silently unless addFileParam were passed too.
TeskPlugin* exportSettingsDMCGI(const NodeUpdateFlags& flags) {
  return exportSettingsTable("SettingsDMCGI", flags, kDMCGI);
}
// This table has file rows, so the hook is required; without it "file" and "auto_save_file" would
// be missing from the plugin.
TeskPlugin* exportSettingsIrradianceMap(const NodeUpdateFlags& flags) {
  return exportSettingsTable("SettingsIrradianceMap", flags, kIrradianceMap, addFileParam);
}
TeskPlugin* exportSettingsLightCache(const NodeUpdateFlags& flags) {
  return exportSettingsTable("SettingsLightCache", flags, kLightCache, addFileParam);
}
TeskPlugin* exportSettingsPhotonMap(const NodeUpdateFlags& flags) {
  return exportSettingsTable("SettingsPhotonMap", flags, kPhotonMap, addFileParam);
}
TeskPlugin* exportSettingsCaustics(const NodeUpdateFlags& flags) {
  return exportSettingsTable("SettingsCaustics", flags, kCaustics, addFileParam);
}
