// The production renderer's parameter blocks: ids, types, names and defaults.
#include "platform/prodrender/paramtables.h"

namespace tkrender {

namespace {

// Holds the renderer's parameter blocks as three constant tables, for blocks, parameters and
// ranges, and hands out each through an accessor as a pointer to its first row with the row count.
// The tables refer to each other by number alone: a parameter row names its block by id, and a
// range row names a parameter by block and id together, so a reader joins them by comparing these
// fields. Nothing here checks the joins, so a row added to one table must agree with the others.
// The accessors change no shared state and can be called in whatever order.
const BlockSpec kBlocks[] = {
    {2, u"imageSampler"},
    {4, u"gi"},
    {5, u"irradianceMap"},
    {6, u"caustics"},
    {7, u"environment"},
    {9, u"colorMapping"},
    {10, u"camera"},
    {11, u"system"},
    {12, u"dmcSampler"},
    {13, u"photonMap"},
    {14, u"options"},
    {15, u"output"},
    {16, u"displacement"},
    {17, u"dmcGI"},
    {18, u"lightCache"},
    {19, u"fixedSampler"},
    {20, u"adaptiveSampler"},
    {21, u"subdivSampler"},
    {22, u"progressiveSampler"},
    {23, u"textureCache"},
};

// A row gives block id, parameter id, kind letter, name and default. The kind decides how the
// default is understood: {7, 61, 'c'} sets all three floats to 1.0, while {2, 7, 'f'} gives only
// 1.5 and the language sets the other two to zero. Whole numbers and switches are held as floats
// too, which is exact for values such as 4000 and stays so up to 16777216. For strings, string
// tables, materials, maps and reference targets the {0} is only a filler, since a float cannot
// hold such a value. A wrong letter changes the meaning of the default without a compile error.
const ParamSpec kParams[] = {
    // 2: image sampler, antialiasing filter, render mask.
    {2, 6, 'i', u"filter_on", {1}},
    {2, 7, 'f', u"filter_size", {1.5f}},
    {2, 8, 'f', u"filter_blur", {0.333f}},
    {2, 9, 'f', u"filter_ringing", {0.333f}},
    {2, 42, 'i', u"imageSampler_type", {1}},
    {2, 185, 'r', u"filter_kernel", {0}},
    {2, 314, 'i', u"imageSampler_shadingRate", {6}},
    {2, 317, 'i', u"renderMask_type", {0}},
    {2, 318, 't', u"renderMask_texture", {0}},
    {2, 332, 'S', u"renderMask_layers", {0}},
    {2, 334, 'i', u"imageSampler_divideShadingSubdivs", {1}},
    {2, 335, 's', u"renderMask_objectIDs", {0}},
    // 4: global illumination.
    {4, 15, 'i', u"gi_on", {0}},
    {4, 16, 'i', u"gi_primary_type", {0}},
    {4, 17, 'i', u"gi_secondary_type", {3}},
    {4, 57, 'f', u"gi_primary_multiplier", {1.0f}},
    {4, 58, 'f', u"gi_secondary_multiplier", {1.0f}},
    {4, 179, 'i', u"gi_refractCaustics", {1}},
    {4, 180, 'i', u"gi_reflectCaustics", {0}},
    {4, 215, 'f', u"gi_saturation", {1.0f}},
    {4, 216, 'f', u"gi_contrast", {1.0f}},
    {4, 217, 'f', u"gi_contrastBase", {0.5f}},
    {4, 291, 'i', u"gi_ao_on", {0}},
    {4, 292, 'f', u"gi_ao_radius", {10.0f}},
    {4, 293, 'i', u"gi_ao_subdivs", {8}},
    {4, 294, 'f', u"gi_ao_amount", {0.8f}},
    {4, 297, 'i', u"gi_rayDistance_on", {0}},
    {4, 298, 'f', u"gi_rayDistance", {100000.0f}},
    // 5: irradiance map.
    {5, 18, 'i', u"irradmap_maxRate", {-1}},
    {5, 21, 'i', u"irradmap_subdivs", {50}},
    {5, 22, 'i', u"irradmap_interpSamples", {20}},
    {5, 26, 'i', u"irradmap_minRate", {-3}},
    {5, 52, 'f', u"irradmap_colorThreshold", {0.4f}},
    {5, 53, 'f', u"irradmap_normalThreshold", {0.3f}},
    {5, 55, 'i', u"irradmap_showSamples", {0}},
    {5, 75, 'i', u"irradmap_interpolationType", {1}},
    {5, 77, 'i', u"irradmap_mode", {0}},
    {5, 78, 'i', u"irradmap_dontDelete", {1}},
    {5, 79, 's', u"irradmap_loadFileName", {0}},
    {5, 111, 'f', u"irradmap_distThreshold", {0.1f}},
    {5, 124, 'i', u"irradmap_showCalcPhase", {0}},
    {5, 125, 'i', u"irradmap_calcInterpSamples", {15}},
    {5, 126, 'i', u"irradmap_multipass", {1}},
    {5, 128, 'i', u"irradmap_autoSave", {0}},
    {5, 129, 's', u"irradmap_autoSaveFileName", {0}},
    {5, 139, 'i', u"irradmap_randomize", {1}},
    {5, 140, 'i', u"irradmap_lookupType", {2}},
    {5, 141, 'i', u"irradmap_showDirectLight", {1}},
    {5, 167, 'i', u"irradmap_checkSampleVisibility", {0}},
    {5, 267, 'i', u"irradmap_detail_on", {0}},
    {5, 268, 'f', u"irradmap_detail_radius", {60.0f}},
    {5, 269, 'f', u"irradmap_detail_subdivsMult", {0.3f}},
    {5, 270, 'i', u"irradmap_detail_scale", {0}},
    {5, 282, 'i', u"irradmap_interpFrames", {2}},
    {5, 295, 'i', u"irradmap_multipleViews", {0}},
    // 6: caustics.
    {6, 27, 'i', u"caustics_on", {0}},
    {6, 30, 'f', u"caustics_searchDist", {1.0f}},
    {6, 31, 'i', u"caustics_maxPhotons", {30}},
    {6, 59, 'f', u"caustics_multiplier", {1.0f}},
    {6, 90, 'i', u"caustics_mode", {0}},
    {6, 91, 'i', u"caustics_dontDelete", {1}},
    {6, 92, 's', u"caustics_loadFileName", {0}},
    {6, 131, 'i', u"caustics_autoSave", {0}},
    {6, 132, 's', u"caustics_autoSaveFileName", {0}},
    {6, 244, 'f', u"caustics_maxDensity", {0.0f}},
    {6, 272, 'i', u"caustics_showCalcPhase", {0}},
    // 7: environment overrides (switch, colour, multiplier, map, map switch per group).
    {7, 60, 'i', u"environment_gi_on", {0}},
    {7, 61, 'c', u"environment_gi_color", {1.0f, 1.0f, 1.0f}},
    {7, 62, 'f', u"environment_gi_multiplier", {1.0f}},
    {7, 63, 't', u"environment_gi_map", {0}},
    {7, 64, 'i', u"environment_gi_map_on", {1}},
    {7, 143, 'i', u"environment_rr_on", {0}},
    {7, 144, 'c', u"environment_rr_color", {1.0f, 1.0f, 1.0f}},
    {7, 145, 'f', u"environment_rr_multiplier", {1.0f}},
    {7, 146, 't', u"environment_rr_map", {0}},
    {7, 147, 'i', u"environment_rr_map_on", {1}},
    {7, 249, 'i', u"environment_refract_on", {0}},
    {7, 250, 'c', u"environment_refract_color", {1.0f, 1.0f, 1.0f}},
    {7, 251, 'f', u"environment_refract_multiplier", {1.0f}},
    {7, 252, 't', u"environment_refract_map", {0}},
    {7, 253, 'i', u"environment_refract_map_on", {1}},
    {7, 340, 'i', u"environment_secondaryMatte_on", {0}},
    {7, 341, 'c', u"environment_secondaryMatte_color", {0.0f, 0.0f, 0.0f}},
    {7, 342, 'f', u"environment_secondaryMatte_multiplier", {1.0f}},
    {7, 343, 't', u"environment_secondaryMatte_map", {0}},
    {7, 344, 'i', u"environment_secondaryMatte_map_on", {1}},
    // 9: colour mapping.
    {9, 108, 'i', u"colorMapping_type", {0}},
    {9, 109, 'f', u"colorMapping_darkMult", {1.0f}},
    {9, 110, 'f', u"colorMapping_brightMult", {1.0f}},
    {9, 178, 'i', u"colorMapping_affectBackground", {1}},
    {9, 241, 'i', u"colorMapping_clampOutput", {1}},
    {9, 258, 'i', u"colorMapping_subpixel", {0}},
    {9, 265, 'f', u"colorMapping_gamma", {1.0f}},
    {9, 273, 'i', u"colorMapping_adaptationOnly", {0}},
    {9, 287, 'f', u"colorMapping_clampLevel", {1.0f}},
    {9, 290, 'i', u"colorMapping_linearWorkflow", {0}},
    // 10: camera, depth of field, motion blur.
    {10, 11, 'i', u"dof_on", {0}},
    {10, 12, 'f', u"dof_distance", {200.0f}},
    {10, 13, 'f', u"dof_aperture", {5.0f}},
    {10, 14, 'i', u"dof_subdivs", {6}},
    {10, 56, 'i', u"dof_getFromCamera", {0}},
    {10, 65, 'i', u"moblur_on", {0}},
    {10, 66, 'i', u"moblur_subdivs", {6}},
    {10, 73, 'f', u"moblur_duration", {0.5f}},
    {10, 74, 'i', u"moblur_prepassSamples", {1}},
    {10, 76, 'i', u"moblur_geomSamples", {2}},
    {10, 83, 'i', u"camera_type", {0}},
    {10, 98, 'i', u"camera_overrideFOV", {0}},
    {10, 99, 'f', u"camera_fov", {45.0f}},
    {10, 100, 'f', u"camera_height", {400.0f}},
    {10, 101, 'f', u"camera_autoFit", {1.0f}},
    {10, 102, 'f', u"camera_dist", {2.0f}},
    {10, 103, 'f', u"camera_curve", {1.0f}},
    {10, 162, 'f', u"moblur_intervalCenter", {0.5f}},
    {10, 197, 'f', u"moblur_bias", {0.0f}},
    {10, 221, 'f', u"dof_centerBias", {0.0f}},
    {10, 222, 'i', u"dof_sides_on", {0}},
    {10, 223, 'i', u"dof_sides_num", {5}},
    {10, 224, 'f', u"dof_rotation", {0.0f}},
    {10, 248, 'f', u"dof_anisotropy", {0.0f}},
    // 11: system (render regions, raycaster, threads, log window).
    {11, 44, 'i', u"raycaster_maxLevels", {80}},
    {11, 45, 'f', u"raycaster_minLeafSize", {0.0f}},
    {11, 46, 'f', u"raycaster_faceLevelCoef", {1.0f}},
    {11, 47, 'i', u"regions_x", {64}},
    {11, 48, 'i', u"regions_y", {64}},
    {11, 49, 'i', u"regions_xymeans", {0}},
    {11, 50, 'i', u"regions_seqtype", {4}},
    {11, 54, 'i', u"regions_reverse", {0}},
    {11, 127, 'i', u"system_defaultGeometry", {0}},
    {11, 182, 'i', u"system_logWindowMode", {2}},
    {11, 191, 'i', u"raycaster_dynMemLimit", {4000}},
    {11, 247, 'i', u"system_numThreads", {0}},
    {11, 288, 'i', u"raycaster_optLevel", {0}},
    {11, 328, 'i', u"embree_on", {1}},
    {11, 329, 'i', u"embree_moblur", {0}},
    {11, 331, 'i', u"embree_lowMemory", {0}},
    {11, 339, 'i', u"embree_hair", {1}},
    {11, 364, 'i', u"progressive_effectsUpdate", {10}},
    // 12: deterministic Monte Carlo sampler.
    {12, 94, 'i', u"dmc_timeIndependent", {1}},
    {12, 96, 'f', u"dmc_adaptiveAmount", {0.85f}},
    {12, 97, 'f', u"dmc_noiseThreshold", {0.01f}},
    {12, 148, 'i', u"dmc_minSamples", {8}},
    {12, 211, 'f', u"dmc_subdivsMult", {1.0f}},
    {12, 257, 'i', u"dmc_pathSampler", {1}},
    {12, 345, 'i', u"dmc_randomSeed", {0}},
    {12, 348, 'i', u"dmc_useLocalSubdivs", {0}},
    // 13: photon map.
    {13, 113, 'i', u"photonMap_bounces", {10}},
    {13, 114, 'f', u"photonMap_searchDist", {20.0f}},
    {13, 115, 'i', u"photonMap_maxPhotons", {30}},
    {13, 116, 'i', u"photonMap_prefilter", {1}},
    {13, 117, 'i', u"photonMap_prefilterSamples", {10}},
    {13, 118, 'i', u"photonMap_mode", {0}},
    {13, 119, 's', u"photonMap_loadFileName", {0}},
    {13, 121, 'f', u"photonMap_multiplier", {1.0f}},
    {13, 122, 'i', u"photonMap_autoSearchDist", {1}},
    {13, 123, 'i', u"photonMap_convexHull", {0}},
    {13, 134, 'i', u"photonMap_dontDelete", {1}},
    {13, 135, 'i', u"photonMap_autoSave", {0}},
    {13, 136, 's', u"photonMap_autoSaveFileName", {0}},
    {13, 149, 'i', u"photonMap_storeDirectLight", {1}},
    {13, 150, 'f', u"photonMap_retraceCorners", {0.0f}},
    {13, 151, 'i', u"photonMap_retraceBounces", {10}},
    {13, 181, 'f', u"photonMap_maxDensity", {0.0f}},
    {13, 271, 'i', u"photonMap_showCalcPhase", {0}},
    // 14: global switches.
    {14, 153, 'i', u"options_displacement", {1}},
    {14, 154, 'i', u"options_lights", {1}},
    {14, 155, 'i', u"options_shadows", {1}},
    {14, 156, 'i', u"options_defaultLights", {1}},
    {14, 157, 'i', u"options_reflectionRefraction", {1}},
    {14, 158, 'i', u"options_limitDepth", {0}},
    {14, 159, 'i', u"options_maxDepth", {5}},
    {14, 160, 'i', u"options_maps", {1}},
    {14, 161, 'i', u"options_filterMaps", {1}},
    {14, 186, 'i', u"options_transpLevels", {50}},
    {14, 187, 'f', u"options_transpCutoff", {0.001f}},
    {14, 188, 'i', u"options_dontRenderImage", {0}},
    {14, 218, 'i', u"options_overrideMtl_on", {0}},
    {14, 219, 'm', u"options_overrideMtl", {0}},
    {14, 220, 'i', u"options_onlyGI", {0}},
    {14, 227, 'i', u"options_hiddenLights", {1}},
    {14, 231, 'f', u"options_rayBias", {0.0f}},
    {14, 240, 'i', u"options_glossyEffects", {1}},
    {14, 283, 'i', u"options_backfaceCull", {0}},
    {14, 284, 'i', u"options_filterMapsForGI", {0}},
    {14, 286, 'i', u"options_photometricUnits", {1}},
    {14, 312, 'i', u"options_maxRayIntensity_on", {1}},
    {14, 313, 'f', u"options_maxRayIntensity", {20.0f}},
    {14, 326, 'i', u"options_probabilisticLights_on", {1}},
    {14, 327, 'i', u"options_probabilisticLights_num", {8}},
    {14, 338, 'f', u"options_giTexFilterMult", {5.0f}},
    {14, 353, 'i', u"options_overrideMtl_exclType", {0}},
    {14, 354, 's', u"options_overrideMtl_exclObjectIDs", {0}},
    {14, 355, 'S', u"options_overrideMtl_exclLayers", {0}},
    // 15: output files and the frame buffer.
    {15, 170, 'i', u"output_tfbOn", {1}},
    {15, 176, 'i', u"output_rawFile", {0}},
    {15, 177, 's', u"output_rawFileName", {0}},
    {15, 189, 'i', u"output_rawFileTFBFull", {0}},
    {15, 190, 'i', u"output_rawFileTFBPreview", {0}},
    {15, 225, 'i', u"output_splitChannels", {0}},
    {15, 226, 's', u"output_splitFileName", {0}},
    {15, 254, 'i', u"output_splitRGB", {1}},
    {15, 256, 'i', u"output_splitAlpha", {1}},
    {15, 274, 'i', u"output_regionMode", {0}},
    {15, 275, 'i', u"output_region_x0", {0}},
    {15, 276, 'i', u"output_region_y0", {0}},
    {15, 277, 'i', u"output_region_x1", {0}},
    {15, 278, 'i', u"output_region_y1", {0}},
    {15, 280, 'i', u"output_wantsFloatOutput", {0}},
    {15, 281, 'i', u"output_16bitChannels", {0}},
    {15, 304, 'i', u"output_deepFile", {0}},
    // 16: default displacement.
    {16, 192, 'i', u"displacement_override_on", {1}},
    {16, 193, 'f', u"displacement_edgeLength", {4.0f}},
    {16, 194, 'i', u"displacement_viewDependent", {1}},
    {16, 195, 'i', u"displacement_maxSubdivs", {256}},
    {16, 196, 'i', u"displacement_tightBounds", {1}},
    {16, 233, 'f', u"displacement_amount", {1.0f}},
    {16, 234, 'i', u"displacement_relative", {0}},
    // 17: brute-force global illumination.
    {17, 204, 'i', u"dmcgi_subdivs", {8}},
    {17, 205, 'i', u"dmcgi_depth", {3}},
    // 18: light cache.
    {18, 198, 'i', u"lightcache_subdivs", {1000}},
    {18, 199, 'f', u"lightcache_sampleSize", {0.02f}},
    {18, 200, 'i', u"lightcache_filterType", {1}},
    {18, 201, 'f', u"lightcache_filterSize", {0.06f}},
    {18, 202, 'i', u"lightcache_depth", {100}},
    {18, 203, 'i', u"lightcache_showCalcPhase", {0}},
    {18, 206, 'i', u"lightcache_storeDirectLight", {1}},
    {18, 207, 'i', u"lightcache_worldScale", {0}},
    {18, 208, 'i', u"lightcache_mode", {0}},
    {18, 209, 's', u"lightcache_loadFileName", {0}},
    {18, 212, 'i', u"lightcache_filterSamples", {5}},
    {18, 213, 'i', u"lightcache_prefilter", {0}},
    {18, 214, 'i', u"lightcache_prefilterSamples", {10}},
    {18, 235, 'i', u"lightcache_dontDelete", {1}},
    {18, 236, 'i', u"lightcache_autoSave", {0}},
    {18, 237, 's', u"lightcache_autoSaveFileName", {0}},
    {18, 242, 'i', u"lightcache_useForGlossyRays", {0}},
    {18, 243, 'i', u"lightcache_numPasses", {4}},
    {18, 255, 'i', u"lightcache_adaptiveSampling", {0}},
    {18, 296, 'i', u"lightcache_multipleViews", {0}},
    {18, 302, 'f', u"lightcache_retraceThreshold", {1.0f}},
    {18, 303, 'i', u"lightcache_retrace_on", {0}},
    {18, 347, 'f', u"lightcache_leakPrevention", {0.8f}},
    {18, 359, 'i', u"lightcache_premultiplied", {1}},
    // 19 to 22: the image samplers.
    {19, 34, 'i', u"fixed_subdivs", {1}},
    {20, 2, 'i', u"adaptive_maxSubdivs", {4}},
    {20, 5, 'i', u"adaptive_minSubdivs", {1}},
    {20, 262, 'f', u"adaptive_threshold", {0.01f}},
    {20, 350, 'i', u"adaptive_method", {0}},
    {21, 36, 'i', u"subdivision_minRate", {-1}},
    {21, 37, 'i', u"subdivision_maxRate", {2}},
    {21, 38, 'f', u"subdivision_threshold", {0.1f}},
    {21, 39, 'i', u"subdivision_jitter", {1}},
    {21, 84, 'i', u"subdivision_edges", {0}},
    {21, 86, 'i', u"subdivision_normals", {0}},
    {21, 87, 'f', u"subdivision_normalsThreshold", {0.05f}},
    {22, 306, 'i', u"progressive_minSubdivs", {1}},
    {22, 307, 'i', u"progressive_maxSubdivs", {100}},
    {22, 308, 'f', u"progressive_threshold", {0.01f}},
    {22, 309, 'f', u"progressive_maxTime", {1.0f}},
    {22, 310, 'i', u"progressive_bundleSize", {128}},
    {22, 311, 'i', u"progressive_showMask", {0}},
    {22, 351, 'i', u"progressive_progNoiseThreshold", {1}},
    // 23: texture cache.
    {23, 357, 'i', u"texcache_memLimit", {4000}},
    {23, 358, 'i', u"texcache_clearAtRenderEnd", {0}},
};

// Counts, sizes and thresholds whose meaning ends at a bound; the rest take any value.
const RangeSpec kRanges[] = {
    {2, 7, 0.0f, 20.0f},         // filter size
    {2, 42, 0.0f, 3.0f},         // image sampler type
    {2, 314, 1.0f, 100.0f},      // shading rate
    {2, 317, 0.0f, 5.0f},        // render mask type
    {4, 16, 0.0f, 4.0f},         // primary engine
    {4, 17, 0.0f, 4.0f},         // secondary engine
    {10, 66, 1.0f, 1000.0f},     // motion-blur subdivisions
    {10, 76, 1.0f, 100.0f},      // geometry samples
    {10, 83, 0.0f, 7.0f},        // camera type
    {11, 47, 1.0f, 1024.0f},     // region width or count across
    {11, 48, 1.0f, 1024.0f},     // region height or count down
    {11, 49, 0.0f, 1.0f},        // size or count
    {11, 50, 0.0f, 5.0f},        // region order
    {12, 96, 0.0f, 1.0f},        // adaptive amount
    {12, 97, 0.0f, 1.0f},        // noise threshold
    {12, 148, 0.0f, 100000.0f},  // minimum samples
    {12, 211, 0.0f, 1000.0f},    // subdivisions multiplier
    {14, 159, 0.0f, 1000.0f},    // maximum depth
    {14, 187, 0.0f, 1.0f},       // transparency cut-off
    {14, 231, 0.0f, 1.0e6f},     // ray bias
    {16, 195, 1.0f, 100000.0f},  // displacement subdivisions
    {19, 34, 1.0f, 1000.0f},     // fixed subdivisions
    {20, 2, 1.0f, 1000.0f},      // adaptive maximum subdivisions
    {20, 5, 1.0f, 1000.0f},      // adaptive minimum subdivisions
    {20, 262, 0.0f, 1.0f},       // adaptive threshold
    {22, 306, 1.0f, 65535.0f},   // progressive minimum subdivisions
    {22, 307, 1.0f, 65535.0f},   // progressive maximum subdivisions
    {22, 308, 0.0f, 1.0f},       // progressive noise threshold
    {22, 309, 0.0f, 525600.0f},  // progressive time limit (minutes)
    {22, 310, 1.0f, 100000.0f},  // progressive bundle size
};

}  // namespace

// A range row is matched on block and parameter id together and serves int and float parameters
// alike, with both limits held as floats: {11, 47} bounds the int regions_x to 1 to 1024, and {12,
// 96} bounds the float dmc_adaptiveAmount to 0 to 1. The defaults of the ranged parameters lie
// within their limits, here 64 and 0.85. Keep this so when either table changes, since nothing
// here clamps a default: an upper limit below 4 for {20, 2} would leave adaptive_maxSubdivs
// starting outside its range.
const RangeSpec* rangeSpecs(int& count) {
  // The count comes from the array itself, its whole size over the size of one row, so adding or
  // removing a row needs no second edit. The present 30 range rows give 30 whatever size a row has
  // on the platform, because any padding is part of both sizes. The value that count had on entry
  // is ignored and overwritten. The cast turns the unsigned quotient into the int that the
  // signature asks for.
  count = int(sizeof kRanges / sizeof kRanges[0]);
  // Only the address of the first row is returned, and there is no closing row to stop at, so a
  // loop must run from 0 to count - 1. The rows stand in order of block and then of parameter id,
  // as in the parameter table, which makes the two easy to compare by eye; a new row is best put
  // in its place in that order.
  return kRanges;
}

// A row's index is not its block id. The ids have gaps, with 1, 3 and 8 absent, so index 0 holds
// block 2 and index 5 holds block 9, colorMapping. To find a block, compare the id field of the
// rows: using the id as an index would pick the wrong block, and ids 20 to 23 would read past the
// end of the 20 rows. A block row carries no parameters and no count of them; these are found by
// scanning paramSpecs for rows with the same block id.
const BlockSpec* blockSpecs(int& count) {
  // The division has to be done where kBlocks is still visible as an array. Applied to the pointer
  // that the function returns, sizeof would give the size of a pointer and the quotient would be
  // meaningless, which is why the count is passed out beside the pointer and cannot be worked out
  // by the caller.
  count = int(sizeof kBlocks / sizeof kBlocks[0]);
  // The table has static storage, so the pointer stays valid for the whole run and must not be
  // freed. The names in the rows point to string literals, which live as long, so a caller may
  // keep such a name pointer without copying the text.
  return kBlocks;
}

// The parameters of all blocks come as one flat list, and a caller wanting a single block filters
// on the block field. A block's rows stand together in rising id order; block 17, for example, is
// the two rows 204 and 205. No parameter id occurs twice, even across blocks, so 47 belongs to
// block 11 alone, and a new row needs an unused id to keep this true. Block ids and parameter ids
// are separate series, though: parameter 2 is adaptive_maxSubdivs in block 20 and has nothing to
// do with block 2.
const ParamSpec* paramSpecs(int& count) {
  // This is the total over all blocks, so it bounds a scan of the list and says nothing about the
  // size of a single block: block 19 has one row and block 23 has two, and both are part of the
  // same total. The comments between the rows group them for the reader and have no effect on the
  // count.
  count = int(sizeof kParams / sizeof kParams[0]);
  // The rows are const and built from constants, so they are in place before any code runs; static
  // initializers elsewhere can read them, and several threads can do so without a lock. Values
  // that a scene sets have to live elsewhere, because a row keeps only the starting value: gi_on
  // stays 0 here whatever a scene chooses.
  return kParams;
}

}  // namespace tkrender
