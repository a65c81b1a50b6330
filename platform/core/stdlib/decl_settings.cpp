// Parameters of the global settings types, the image filters and the stereoscopic settings.
#include "platform/core/stdlib/typedecls.h"

namespace teskstd {
namespace {

using namespace TUtils;

// Three kinds of number are used for sizes and times. The rgn_ rectangle is in floats, the r_,
// bmp_ and img_ sizes are ints, and frame_start, anim_start and anim_end are doubles. A double
// keeps whole numbers exact far beyond the 16777216 where a float begins to skip some. frames is a
// list of lists, so a flat list does not match its kind.
const TeskParamDef kSettingsOutput[] = {
    {"rgn_left", kValueFloat},
    {"rgn_top", kValueFloat},
    {"rgn_width", kValueFloat},
    {"rgn_height", kValueFloat},
    {"bmp_width", kValueInt},
    {"bmp_height", kValueInt},
    {"r_left", kValueInt},
    {"r_top", kValueInt},
    {"r_width", kValueInt},
    {"r_height", kValueInt},
    {"img_width", kValueInt},
    {"img_height", kValueInt},
    {"frames_per_second", kValueFloat},
    {"frames", kValueListOfLists},
    {"img_file_needFrameNumber", kValueInt},
    {"frame_start", kValueDouble},
    {"anim_start", kValueDouble},
    {"anim_end", kValueDouble},
    {"img_deepFile", kValueInt},
    {"img_rawFile", kValueInt},
    {"img_rawFileTFB", kValueInt},
    {"img_dontSaveRgbChannel", kValueInt},
    {"img_separateAlpha", kValueInt},
    {"img_file", kValueString},
    {"img_dir", kValueString},
};

// Bloom and glare are parallel groups. Each has three masks, for intensity, object ID and material
// ID, and each mask is an int _on row followed by its value: a float for intensity, an int for the
// IDs. A mask added to one group needs both rows, and its counterpart in the other group if the
// two are to stay alike.
const TeskParamDef kSettingsTFB[] = {
    {"bloom_on", kValueInt},
    {"bloom_fill_edges", kValueInt},
    {"bloom_weight", kValueFloat},
    {"bloom_size", kValueFloat},
    {"bloom_shape", kValueFloat},
    {"bloom_mode", kValueInt},
    {"bloom_mask_intensity_on", kValueInt},
    {"bloom_mask_intensity", kValueFloat},
    {"bloom_mask_objid_on", kValueInt},
    {"bloom_mask_objid", kValueInt},
    {"bloom_mask_mtlid_on", kValueInt},
    {"bloom_mask_mtlid", kValueInt},
    {"glare_on", kValueInt},
    {"glare_fill_edges", kValueInt},
    {"glare_weight", kValueFloat},
    {"glare_size", kValueFloat},
    {"glare_mode", kValueInt},
    {"glare_type", kValueInt},
    {"glare_image_path", kValueString},
    {"glare_obstacle_image_path", kValueString},
    {"glare_diffraction_on", kValueInt},
    {"glare_use_obstacle_image", kValueInt},
    {"glare_cam_blades_on", kValueInt},
    {"glare_cam_num_blades", kValueInt},
    {"glare_cam_rotation", kValueFloat},
    {"glare_cam_fnumber", kValueFloat},
    {"glare_mask_intensity_on", kValueInt},
    {"glare_mask_intensity", kValueFloat},
    {"glare_mask_objid_on", kValueInt},
    {"glare_mask_objid", kValueInt},
    {"glare_mask_mtlid_on", kValueInt},
    {"glare_mask_mtlid", kValueInt},
    {"interactive", kValueInt},
    {"hardware_accelerated", kValueInt},
    {"display_srgb", kValueInt},
};

// The primary and secondary bounces each have an int engine and a float multiplier. Engines are
// chosen by number here, and their own settings are declared as separate types below. The ray
// distance and AO groups each start with an int _on row.
const TeskParamDef kSettingsGI[] = {
    {"on", kValueInt},
    {"refract_caustics", kValueInt},
    {"reflect_caustics", kValueInt},
    {"saturation", kValueFloat},
    {"contrast", kValueFloat},
    {"contrast_base", kValueFloat},
    {"primary_engine", kValueInt},
    {"secondary_engine", kValueInt},
    {"primary_multiplier", kValueFloat},
    {"secondary_multiplier", kValueFloat},
    {"ray_distance_on", kValueInt},
    {"ray_distance", kValueFloat},
    {"ao_on", kValueInt},
    {"ao_subdivs", kValueInt},
    {"ao_amount", kValueFloat},
    {"ao_radius", kValueFloat},
};

// Both values are ints. subdivs and depth also appear in the light cache table, but the two
// declarations are independent.
const TeskParamDef kSettingsDMCGI[] = {{"subdivs", kValueInt}, {"depth", kValueInt}};

// Holds two paths: file and auto_save_file are separate strings, with auto_save as the int switch.
// These rows, with mode, dont_delete and show_calc_phase, are written out again in the light
// cache, photon map and caustics tables, so a change to that common set must be made in four
// places. detail_radius is a float but detail_scale beside it is an int.
const TeskParamDef kSettingsIrradianceMap[] = {
    {"min_rate", kValueInt},
    {"max_rate", kValueInt},
    {"subdivs", kValueInt},
    {"interp_samples", kValueInt},
    {"calc_interp_samples", kValueInt},
    {"interp_frames", kValueInt},
    {"color_threshold", kValueFloat},
    {"normal_threshold", kValueFloat},
    {"distance_threshold", kValueFloat},
    {"detail_enhancement", kValueInt},
    {"detail_radius", kValueFloat},
    {"detail_subdivs_mult", kValueFloat},
    {"detail_scale", kValueInt},
    {"randomize_samples", kValueInt},
    {"interpolation_mode", kValueInt},
    {"lookup_mode", kValueInt},
    {"mode", kValueInt},
    {"dont_delete", kValueInt},
    {"file", kValueString},
    {"show_samples", kValueInt},
    {"show_calc_phase", kValueInt},
    {"show_direct_light", kValueInt},
    {"multiple_views", kValueInt},
    {"multipass", kValueInt},
    {"check_sample_visibility", kValueInt},
    {"auto_save", kValueInt},
    {"auto_save_file", kValueString},
};

// Of the three retrace rows, retrace_enabled is an int, while retrace_threshold and
// retrace_leak_prevention are floats, so the last is an amount rather than a switch. The prefilter
// and the filter have separate sample counts, prefilter_samples and filter_samples.
const TeskParamDef kSettingsLightCache[] = {
    {"subdivs", kValueInt},
    {"sample_size", kValueFloat},
    {"filter_type", kValueInt},
    {"filter_samples", kValueInt},
    {"filter_size", kValueFloat},
    {"prefilter", kValueInt},
    {"prefilter_samples", kValueInt},
    {"depth", kValueInt},
    {"show_calc_phase", kValueInt},
    {"store_direct_light", kValueInt},
    {"world_scale", kValueInt},
    {"mode", kValueInt},
    {"file", kValueString},
    {"dont_delete", kValueInt},
    {"auto_save", kValueInt},
    {"auto_save_file", kValueString},
    {"num_passes", kValueInt},
    {"use_for_glossy_rays", kValueInt},
    {"adaptive_sampling", kValueInt},
    {"multiple_views", kValueInt},
    {"retrace_enabled", kValueInt},
    {"retrace_threshold", kValueFloat},
    {"retrace_leak_prevention", kValueFloat},
    {"premultiplied", kValueInt},
};

// auto_search_distance is an int switch and search_distance a float, so the distance has its own
// row whether or not the switch is set. retrace_corners is a float although retrace_bounces is an
// int; take care not to align them by mistake.
const TeskParamDef kSettingsPhotonMap[] = {
    {"bounces", kValueInt},
    {"max_photons", kValueInt},
    {"prefilter", kValueInt},
    {"prefilter_samples", kValueInt},
    {"mode", kValueInt},
    {"file", kValueString},
    {"auto_search_distance", kValueInt},
    {"search_distance", kValueFloat},
    {"convex_hull_estimate", kValueInt},
    {"dont_delete", kValueInt},
    {"auto_save", kValueInt},
    {"auto_save_file", kValueString},
    {"store_direct_light", kValueInt},
    {"multiplier", kValueFloat},
    {"max_density", kValueFloat},
    {"retrace_corners", kValueFloat},
    {"retrace_bounces", kValueInt},
    {"show_calc_phase", kValueInt},
};

// Has max_photons, search_distance, max_density and multiplier in common with the photon map
// table, with the same kinds, but no auto_search_distance row. The on switch is part of this type,
// while the photon map table has none.
const TeskParamDef kSettingsCaustics[] = {
    {"on", kValueInt},
    {"max_photons", kValueInt},
    {"search_distance", kValueFloat},
    {"max_density", kValueFloat},
    {"multiplier", kValueFloat},
    {"mode", kValueInt},
    {"file", kValueString},
    {"dont_delete", kValueInt},
    {"auto_save", kValueInt},
    {"auto_save_file", kValueString},
    {"show_calc_phase", kValueInt},
};

// Settings for several samplers sit in one table, kept apart by the prefixes fixed_, dmc_,
// subdivision_ and progressive_, with type as an int. The dmc, subdivision and progressive groups
// each have a float threshold, but progressive_progNoiseThreshold is an int. The render mask can
// be given in three forms, each with its own kind: a texture as one plugin, objects as a plugin
// list, and object IDs as an int list.
const TeskParamDef kSettingsImageSampler[] = {
    {"type", kValueInt},
    {"min_shade_rate", kValueInt},
    {"fixed_subdivs", kValueInt},
    {"dmc_minSubdivs", kValueInt},
    {"dmc_maxSubdivs", kValueInt},
    {"dmc_threshold", kValueFloat},
    {"dmc_adaptive_method", kValueInt},
    {"subdivision_minRate", kValueInt},
    {"subdivision_maxRate", kValueInt},
    {"subdivision_jitter", kValueInt},
    {"subdivision_threshold", kValueFloat},
    {"subdivision_edges", kValueInt},
    {"subdivision_normals", kValueInt},
    {"subdivision_normals_threshold", kValueFloat},
    {"progressive_minSubdivs", kValueInt},
    {"progressive_maxSubdivs", kValueInt},
    {"progressive_threshold", kValueFloat},
    {"progressive_maxTime", kValueFloat},
    {"progressive_bundleSize", kValueInt},
    {"progressive_showMask", kValueInt},
    {"progressive_progNoiseThreshold", kValueInt},
    {"progressive_effectsUpdate", kValueInt},
    {"render_mask_clear", kValueInt},
    {"render_mask_mode", kValueInt},
    {"render_mask_texture", kValuePlugin},
    {"render_mask_objects", kValuePluginList},
    {"render_mask_object_ids", kValueIntList},
};

// adaptive_amount, adaptive_threshold and subdivs_mult are the floats here; the other six rows,
// adaptive_min_samples among them, are ints.
const TeskParamDef kSettingsDMCSampler[] = {
    {"time_dependent", kValueInt},       {"adaptive_amount", kValueFloat}, {"adaptive_threshold", kValueFloat},
    {"adaptive_min_samples", kValueInt}, {"subdivs_mult", kValueFloat},    {"path_sampler_type", kValueInt},
    {"div_shade_subdivs", kValueInt},    {"use_local_subdivs", kValueInt}, {"random_seed", kValueInt},
};

// All five rows are ints, including the choice of sequence in seqtype and the reverse switch.
const TeskParamDef kSettingsRegionsGenerator[] = {
    {"xc", kValueInt}, {"yc", kValueInt}, {"xymeans", kValueInt}, {"seqtype", kValueInt}, {"reverse", kValueInt},
};

// minLeafSize and faceLevelCoef are the two floats. The four embree rows are separate ints, so
// using Embree and its variants are declared independently of each other.
const TeskParamDef kSettingsRaycaster[] = {
    {"maxLevels", kValueInt},   {"minLeafSize", kValueFloat}, {"faceLevelCoef", kValueFloat},
    {"dynMemLimit", kValueInt}, {"optLevel", kValueInt},      {"embreeUse", kValueInt},
    {"embreeUseMB", kValueInt}, {"embreeHair", kValueInt},    {"embreeLowMemory", kValueInt},
};

// duration, bias and interval_center are floats, while the three sampling rows are ints. subdivs
// and geom_samples are separate values and neither replaces the other.
const TeskParamDef kSettingsMotionBlur[] = {
    {"on", kValueInt},      {"geom_samples", kValueInt}, {"low_samples", kValueInt},       {"duration", kValueFloat},
    {"subdivs", kValueInt}, {"bias", kValueFloat},       {"interval_center", kValueFloat},
};

// override_on is a separate int, so the remaining six values can be declared without saying
// whether they override anything. edgeLength and amount are floats, while maxSubdivs is an int
// limit.
const TeskParamDef kSettingsDefaultDisplacement[] = {
    {"override_on", kValueInt}, {"edgeLength", kValueFloat}, {"viewDependent", kValueInt}, {"maxSubdivs", kValueInt},
    {"tightBounds", kValueInt}, {"amount", kValueFloat},     {"relative", kValueInt},
};

// The four scales are independent floats, with seconds and frames each having one. scene_upDir is
// a vector, so the up axis is not limited by its kind to a choice between Y and Z.
const TeskParamDef kSettingsUnitsInfo[] = {
    {"meters_scale", kValueFloat}, {"photometric_scale", kValueFloat}, {"seconds_scale", kValueFloat},
    {"frames_scale", kValueFloat}, {"scene_upDir", kValueVector},      {"rgb_color_space", kValueInt},
};

// Limits come as a switch and a value: mtl_limitDepth with mtl_maxDepth, ray_max_intensity_on with
// ray_max_intensity, and probabilistic_lights_on with num_probabilistic_lights. Prefixes group the
// 29 rows by area, though gi_texFilteringMultiplier stands apart from the other gi_ row.
// dr_assetsCacheLimitType is an int that goes with the float dr_assetsCacheLimitValue.
const TeskParamDef kSettingsOptions[] = {
    {"geom_displacement", kValueInt},
    {"light_doLights", kValueInt},
    {"light_doDefaultLights", kValueInt},
    {"light_doHiddenLights", kValueInt},
    {"light_doShadows", kValueInt},
    {"light_onlyGI", kValueInt},
    {"gi_dontRenderImage", kValueInt},
    {"mtl_reflectionRefraction", kValueInt},
    {"mtl_limitDepth", kValueInt},
    {"mtl_maxDepth", kValueInt},
    {"mtl_doMaps", kValueInt},
    {"mtl_filterMaps", kValueInt},
    {"mtl_filterMapsForSecondaryRays", kValueInt},
    {"mtl_transpMaxLevels", kValueInt},
    {"mtl_transpCutoff", kValueFloat},
    {"mtl_override_on", kValueInt},
    {"mtl_glossy", kValueInt},
    {"geom_backfaceCull", kValueInt},
    {"ray_bias", kValueFloat},
    {"ray_max_intensity_on", kValueInt},
    {"ray_max_intensity", kValueFloat},
    {"misc_transferAssets", kValueInt},
    {"misc_useCachedAssets", kValueInt},
    {"dr_assetsCacheLimitType", kValueInt},
    {"dr_assetsCacheLimitValue", kValueFloat},
    {"dr_overwriteLocalCacheSettings", kValueInt},
    {"gi_texFilteringMultiplier", kValueFloat},
    {"probabilistic_lights_on", kValueInt},
    {"num_probabilistic_lights", kValueInt},
};

// The frame is an int here, whereas frame_start in kSettingsOutput is a double, so a fractional
// frame does not fit this row.
const TeskParamDef kSettingsCurrentFrame[] = {{"current_frame", kValueInt}};

// The polygonal aperture needs two rows, sides_on and sides_num, both ints; rotation and
// anisotropy are floats.
const TeskParamDef kSettingsCameraDof[] = {
    {"on", kValueInt},           {"aperture", kValueFloat},   {"center_bias", kValueFloat},
    {"focal_dist", kValueFloat}, {"sides_on", kValueInt},     {"sides_num", kValueInt},
    {"rotation", kValueFloat},   {"anisotropy", kValueFloat}, {"subdivs", kValueInt},
};

// type is the one int. auto_fit is a float like the sizes around it, even though its name reads
// like a switch.
const TeskParamDef kSettingsCamera[] = {
    {"type", kValueInt},   {"fov", kValueFloat},   {"height", kValueFloat},
    {"dist", kValueFloat}, {"curve", kValueFloat}, {"auto_fit", kValueFloat},
};

// Shared by eight of the nine filters listed below. Adding a row here would declare it for all
// eight, so a filter with extra parameters gets its own table, as the next one does.
const TeskParamDef kFilterSize[] = {{"size", kValueFloat}};
// Repeats size and adds two floats, which keeps blur and ringing off the other filters.
const TeskParamDef kFilterMitNet[] = {{"size", kValueFloat}, {"blur", kValueFloat}, {"ringing", kValueFloat}};

// exclude_list is a plugin list and exclude_list_inclusive an int beside it, so the sense of the
// list is declared apart from its contents. The top and bottom merge angles are separate floats.
// shademap_file is a string, with sm_mode and reuse_threshold as rows of their own.
const TeskParamDef kTeskStereoscopicSettings[] = {
    {"eye_distance", kValueFloat},         {"specify_focus", kValueInt},
    {"focus_distance", kValueFloat},       {"focus_method", kValueInt},
    {"interocular_method", kValueInt},     {"view", kValueInt},
    {"adjust_resolution", kValueInt},      {"top_merge_angle", kValueFloat},
    {"bottom_merge_angle", kValueFloat},   {"sm_mode", kValueInt},
    {"reuse_threshold", kValueFloat},      {"float_colors_mode", kValueInt},
    {"shademap_file", kValueString},       {"tkst_compression", kValueInt},
    {"exclude_list_inclusive", kValueInt}, {"exclude_list", kValuePluginList},
};

// Five settings come as pairs, a plain _color and a kValueTexColor _tex: bg, gi, reflect, refract
// and secondary_matte. A new environment slot needs both rows to match them. global_light_level is
// a colour rather than a float, and environment_volume is a list, so more than one volume can be
// given.
const TeskParamDef kSettingsEnvironment[] = {
    {"global_light_level", kValueColor},
    {"bg_color", kValueColor},
    {"bg_tex", kValueTexColor},
    {"gi_color", kValueColor},
    {"gi_tex", kValueTexColor},
    {"reflect_color", kValueColor},
    {"reflect_tex", kValueTexColor},
    {"refract_color", kValueColor},
    {"refract_tex", kValueTexColor},
    {"secondary_matte_color", kValueColor},
    {"secondary_matte_tex", kValueTexColor},
    {"environment_volume", kValuePluginList},
};

// exposure is a colour, not a float, so it carries a value per channel. clamp_output is the int
// switch and clamp_level the float that goes with it.
const TeskParamDef kSettingsColorMapping[] = {
    {"type", kValueInt},
    {"dark_mult", kValueFloat},
    {"bright_mult", kValueFloat},
    {"gamma", kValueFloat},
    {"subpixel_mapping", kValueInt},
    {"clamp_output", kValueInt},
    {"clamp_level", kValueFloat},
    {"adaptation_only", kValueInt},
    {"linearWorkflow", kValueInt},
    {"affect_background", kValueInt},
    {"exposure", kValueColor},
};

// Lights and shadows each have a list of lists and an int list of flags, four rows in two matching
// pairs. The nested kind matters: a flat plugin list would not fit ignored_lights or
// ignored_shadow_lights.
const TeskParamDef kSettingsLightLinker[] = {
    {"ignored_lights", kValueListOfLists},
    {"ignored_shadow_lights", kValueListOfLists},
    {"include_exclude_light_flags", kValueIntList},
    {"include_exclude_shadow_flags", kValueIntList},
};

// The textures differ in kind: color_tex and emission_tex are plugin references, while density_tex
// is kValueTexFloat. Colour and emission each take three rows, a colour, a float multiplier and a
// texture. gizmos and lights are plugin lists, and six affect_ ints cover background, reflections,
// refractions, shadows, GI and camera separately.
const TeskParamDef kEnvironmentFog[] = {
    {"enabled", kValueInt},
    {"color", kValueColor},
    {"color_mult", kValueFloat},
    {"color_tex", kValuePlugin},
    {"emission", kValueColor},
    {"emission_mult", kValueFloat},
    {"emission_tex", kValuePlugin},
    {"distance", kValueFloat},
    {"density_tex", kValueTexFloat},
    {"use_height", kValueInt},
    {"height", kValueFloat},
    {"subdivs", kValueInt},
    {"yup", kValueInt},
    {"solid_mode", kValueInt},
    {"deep_output", kValueInt},
    {"fade_out_mode", kValueInt},
    {"scatter_gi", kValueInt},
    {"scatter_bounces", kValueInt},
    {"simplify_gi", kValueInt},
    {"step_size", kValueFloat},
    {"max_steps", kValueInt},
    {"tex_samples", kValueInt},
    {"cutoff_threshold", kValueFloat},
    {"affect_background", kValueInt},
    {"affect_reflections", kValueInt},
    {"affect_refractions", kValueInt},
    {"affect_shadows", kValueInt},
    {"affect_gi", kValueInt},
    {"affect_camera", kValueInt},
    {"gizmos", kValuePluginList},
    {"fade_out_radius", kValueFloat},
    {"per_object_fade_out_radius", kValueInt},
    {"light_mode", kValueInt},
    {"lights", kValuePluginList},
};

// fade_out_radius is declared here as well as on the fog itself, where per_object_fade_out_radius
// is an int, so both types must keep the row.
const TeskParamDef kEnvFogMeshGizmo[] = {
    {"transform", kValueTransform}, {"geometry", kValuePlugin}, {"fade_out_radius", kValueFloat}};

// sun is a single plugin reference, not a list, so one light can be named. affect_env and
// affect_bg are separate ints.
const TeskParamDef kVolumeAerialPerspective[] = {
    {"enabled", kValueInt},      {"sun", kValuePlugin},         {"distance", kValueFloat},
    {"atm_height", kValueFloat}, {"inscat_mult", kValueFloat},  {"affect_env", kValueInt},
    {"affect_bg", kValueInt},    {"filter_color", kValueColor}, {"primary_visibility", kValueInt},
};

// lineColor_tex is a plugin reference, but the width, opacity and distortion textures are
// kValueTexFloat. Colour, width and opacity each have a plain value and a _tex row, while
// distortion has the texture alone. The names are in camel case before the _tex suffix, unlike the
// fog rows, and must be kept exactly as written.
const TeskParamDef kVolumeTeskToon[] = {
    {"lineColor", kValueColor},        {"lineColor_tex", kValuePlugin},    {"widthType", kValueInt},
    {"lineWidth", kValueFloat},        {"lineWidth_tex", kValueTexFloat},  {"opacity", kValueFloat},
    {"opacity_tex", kValueTexFloat},   {"distortion_tex", kValueTexFloat}, {"compensateExposure", kValueInt},
    {"hideInnerEdges", kValueInt},     {"normalThreshold", kValueFloat},   {"overlapThreshold", kValueFloat},
    {"doSecondaryRays", kValueInt},    {"traceBias", kValueFloat},         {"excludeType", kValueInt},
    {"excludeList", kValuePluginList},
};

}  // namespace

// The order here differs from that of the tables above, which is harmless to the compiler as long
// as each table is defined before this array. The 36 types use 29 tables, because eight filters
// share kFilterSize. FilterMitNet must keep its own table, or blur and ringing would no longer be
// declared for it.
const TypeDecl kSettingsDecls[] = {
    TK_TYPE_DECL("SettingsEnvironment", kSettingsEnvironment),
    TK_TYPE_DECL("SettingsColorMapping", kSettingsColorMapping),
    TK_TYPE_DECL("SettingsLightLinker", kSettingsLightLinker),
    TK_TYPE_DECL("EnvironmentFog", kEnvironmentFog),
    TK_TYPE_DECL("EnvFogMeshGizmo", kEnvFogMeshGizmo),
    TK_TYPE_DECL("VolumeAerialPerspective", kVolumeAerialPerspective),
    TK_TYPE_DECL("VolumeTeskToon", kVolumeTeskToon),
    TK_TYPE_DECL("SettingsOutput", kSettingsOutput),
    TK_TYPE_DECL("SettingsTFB", kSettingsTFB),
    TK_TYPE_DECL("SettingsGI", kSettingsGI),
    TK_TYPE_DECL("SettingsDMCGI", kSettingsDMCGI),
    TK_TYPE_DECL("SettingsIrradianceMap", kSettingsIrradianceMap),
    TK_TYPE_DECL("SettingsLightCache", kSettingsLightCache),
    TK_TYPE_DECL("SettingsPhotonMap", kSettingsPhotonMap),
    TK_TYPE_DECL("SettingsCaustics", kSettingsCaustics),
    TK_TYPE_DECL("SettingsImageSampler", kSettingsImageSampler),
    TK_TYPE_DECL("SettingsDMCSampler", kSettingsDMCSampler),
    TK_TYPE_DECL("SettingsRegionsGenerator", kSettingsRegionsGenerator),
    TK_TYPE_DECL("SettingsRaycaster", kSettingsRaycaster),
    TK_TYPE_DECL("SettingsMotionBlur", kSettingsMotionBlur),
    TK_TYPE_DECL("SettingsDefaultDisplacement", kSettingsDefaultDisplacement),
    TK_TYPE_DECL("SettingsUnitsInfo", kSettingsUnitsInfo),
    TK_TYPE_DECL("SettingsOptions", kSettingsOptions),
    TK_TYPE_DECL("SettingsCurrentFrame", kSettingsCurrentFrame),
    TK_TYPE_DECL("SettingsCameraDof", kSettingsCameraDof),
    TK_TYPE_DECL("SettingsCamera", kSettingsCamera),
    TK_TYPE_DECL("FilterArea", kFilterSize),
    TK_TYPE_DECL("FilterLanczos", kFilterSize),
    TK_TYPE_DECL("FilterBox", kFilterSize),
    TK_TYPE_DECL("FilterTriangle", kFilterSize),
    TK_TYPE_DECL("FilterSinc", kFilterSize),
    TK_TYPE_DECL("FilterMitNet", kFilterMitNet),
    TK_TYPE_DECL("FilterCatmullRom", kFilterSize),
    TK_TYPE_DECL("FilterCookVariable", kFilterSize),
    TK_TYPE_DECL("FilterGaussian", kFilterSize),
    TK_TYPE_DECL("TeskStereoscopicSettings", kTeskStereoscopicSettings),
};
// Gives 36, the number of types and not of distinct tables, and stays right when an entry is added
// or removed.
const int kSettingsDeclCount = static_cast<int>(sizeof kSettingsDecls / sizeof kSettingsDecls[0]);

}  // namespace teskstd
