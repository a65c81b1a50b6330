// The renderer's AlSurface, point-particle and scanned materials: block 0 of each as a table.
#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/tablemtl.h"

namespace {

// Three sub-surface lobes, two reflection lobes and four bump maps (a map without a value).
const TableMtlParam kAlSurface[] = {
    {0, u"reflect1_roughness", TYPE_FLOAT, {0.3f}},
    {1, u"reflect1", TYPE_RGBA, {1.0f, 1.0f, 1.0f}},
    {2, u"diffuse", TYPE_RGBA, {0.5f, 0.5f, 0.5f}},
    {3, u"opacity", TYPE_RGBA, {1.0f, 1.0f, 1.0f}},
    {4, u"sss_mix", TYPE_FLOAT, {0.0f}},
    {5, u"sss1_weight", TYPE_FLOAT, {1.0f}},
    {6, u"sss1_color", TYPE_RGBA, {0.44f, 0.27f, 0.18f}},
    {7, u"sss1_radius", TYPE_FLOAT, {1.5f}},
    {8, u"sss2_weight", TYPE_FLOAT, {0.0f}},
    {9, u"sss2_color", TYPE_RGBA, {0.4f, 0.1f, 0.1f}},
    {10, u"sss2_radius", TYPE_FLOAT, {4.0f}},
    {11, u"sss3_weight", TYPE_FLOAT, {0.0f}},
    {12, u"sss3_color", TYPE_RGBA, {0.8f, 0.8f, 0.8f}},
    {13, u"sss3_radius", TYPE_FLOAT, {0.75f}},
    {14, u"diffuse_strength", TYPE_FLOAT, {1.0f}},
    {15, u"sss_density_scale", TYPE_FLOAT, {1.0f}},
    {16, u"reflect1_strength", TYPE_FLOAT, {1.0f}},
    {17, u"reflect1_ior", TYPE_FLOAT, {1.4f}},
    {18, u"reflect2_roughness", TYPE_FLOAT, {0.5f}},
    {19, u"reflect2", TYPE_RGBA, {1.0f, 1.0f, 1.0f}},
    {20, u"reflect2_strength", TYPE_FLOAT, {0.0f}},
    {21, u"reflect2_ior", TYPE_FLOAT, {1.4f}},
    TK_MAP_SLOT(22, "opacity"),
    TK_MAP_SLOT(26, "bump"),
    TK_MAP_SLOT(32, "diffuse"),
    TK_MAP_SLOT(36, "diffuse_strength"),
    TK_MAP_SLOT(40, "reflect1"),
    TK_MAP_SLOT(44, "reflect1_roughness"),
    TK_MAP_SLOT(48, "reflect1_strength"),
    TK_MAP_SLOT(52, "reflect1_ior"),
    TK_MAP_SLOT(56, "reflect2"),
    TK_MAP_SLOT(60, "reflect2_roughness"),
    TK_MAP_SLOT(64, "reflect2_strength"),
    TK_MAP_SLOT(68, "reflect2_ior"),
    TK_MAP_SLOT(72, "sss_mix"),
    TK_MAP_SLOT(76, "sss1_weight"),
    TK_MAP_SLOT(80, "sss1_color"),
    TK_MAP_SLOT(84, "sss1_radius"),
    TK_MAP_SLOT(88, "sss2_weight"),
    TK_MAP_SLOT(92, "sss2_color"),
    TK_MAP_SLOT(96, "sss2_radius"),
    TK_MAP_SLOT(100, "sss3_weight"),
    TK_MAP_SLOT(104, "sss3_color"),
    TK_MAP_SLOT(108, "sss3_radius"),
    {112, u"sss_mode", TYPE_INT, {0}},
    {113, u"reflect1_distribution", TYPE_INT, {0}},
    {114, u"reflect2_distribution", TYPE_INT, {0}},
    TK_MAP_SLOT(115, "diffuse_bump"),
    TK_MAP_SLOT(118, "reflect1_bump"),
    TK_MAP_SLOT(121, "reflect2_bump"),
};

// A BSDF for particles: a colour or a map (no switch, no amount).
const TableMtlParam kPointParticle[] = {
    {0, u"color", TYPE_RGBA, {0.5f, 0.5f, 0.5f}},
    {1, u"texmap_color", TYPE_TEXMAP},
    {2, u"use_particle_color", TYPE_BOOL, {1}},
    {3, u"phase_function", TYPE_FLOAT, {0.0f}},
};

// A material read from a file, with its UV generator in reference 1, an optional paint and
// filter colour (each a colour or a map behind a switch) and the file's settings as ints.
const TableMtlParam kScanned[] = {
    {0, u"file", TYPE_FILENAME},
    {8, u"filter_color", TYPE_RGBA, {1.0f, 1.0f, 1.0f}},
    {32, u"param_block", TYPE_INT_TAB},
    {44, u"use_paint", TYPE_BOOL, {0}},
    {45, u"paint_color", TYPE_RGBA, {0.5f, 0.5f, 0.5f}},
    {47, u"use_filter", TYPE_BOOL, {0}},
    {200, u"texmap_paint", TYPE_TEXMAP},
    {201, u"texmap_filter", TYPE_TEXMAP},
};

}  // namespace

const TableMtlClass kAlSurfaceMtlClass = {ALSURFACE_MTL_CLASS_ID, u"TeskAlSurfaceMtl", 0, kAlSurface,
                                          int(sizeof kAlSurface / sizeof kAlSurface[0])};
const TableMtlClass kPointParticleMtlClass = {POINT_PARTICLE_MTL_CLASS_ID, u"TeskPointParticleMtl", 0, kPointParticle,
                                              int(sizeof kPointParticle / sizeof kPointParticle[0])};
const TableMtlClass kScannedMtlClass = {
    SCANNED_MTL_CLASS_ID, u"TeskScannedMtl", 0, kScanned, int(sizeof kScanned / sizeof kScanned[0]), 1};
