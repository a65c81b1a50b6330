// The renderer's car-paint, flakes and stochastic-flakes materials: block 0 of each as a table.
#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/tablemtl.h"

namespace {

// The flake layer of the car paint and the flakes material, at the same ParamIDs.
#define TK_FLAKE_LAYER                                                                       \
  {12, u"flake_color", TYPE_RGBA, {0.3f, 0.4f, 0.8f}}, TK_MAP_SLOT(13, "flake_color"),       \
      {16, u"flake_glossiness", TYPE_FLOAT, {0.8f}}, TK_MAP_SLOT(17, "flake_glossiness"),    \
      {20, u"flake_orientation", TYPE_FLOAT, {0.3f}}, TK_MAP_SLOT(21, "flake_orientation"),  \
      {24, u"flake_density", TYPE_FLOAT, {0.5f}}, {25, u"flake_scale", TYPE_FLOAT, {0.01f}}, \
      {26, u"flake_size", TYPE_FLOAT, {0.5f}}, {46, u"flake_map_size", TYPE_INT, {1024}},    \
      {47, u"flake_filtering_mode", TYPE_INT, {1}}, {48, u"flake_seed", TYPE_INT, {1}}, {    \
    59, u"flake_traceReflections", TYPE_BOOL, { 1 }                                          \
  }

// What both have besides their layers: sampling, tracing, mapping and the environment map.
#define TK_PAINT_COMMON                                                                         \
  {35, u"subdivs", TYPE_INT, {8}}, {36, u"cutoff_threshold", TYPE_FLOAT, {0.001f}},             \
      {37, u"traceReflections", TYPE_BOOL, {1}}, {38, u"doubleSided", TYPE_BOOL, {1}},          \
      {49, u"mapping_channel", TYPE_INT, {1}}, {50, u"mapping_type", TYPE_INT, {0}},            \
      {51, u"texmap_environment", TYPE_TEXMAP}, {52, u"texmap_environment_on", TYPE_BOOL, {1}}, \
      {54, u"environment_priority", TYPE_INT, {0}}, {                                           \
    65, u"trace_depth", TYPE_INT, { 5 }                                                         \
  }

// A car paint: a base, a flake and a coat layer, each with mapped values and a bump map.
const TableMtlParam kCarPaint[] = {
    {0, u"base_color", TYPE_RGBA, {0.3f, 0.0f, 0.0f}},
    TK_MAP_SLOT(1, "base_color"),
    {4, u"base_reflection", TYPE_FLOAT, {0.5f}},
    TK_MAP_SLOT(5, "base_reflection"),
    {8, u"base_glossiness", TYPE_FLOAT, {0.6f}},
    TK_MAP_SLOT(9, "base_glossiness"),
    TK_MAP_SLOT(55, "base_bump"),
    {58, u"base_traceReflections", TYPE_BOOL, {1}},
    TK_FLAKE_LAYER,
    {27, u"coat_color", TYPE_RGBA, {1.0f, 1.0f, 1.0f}},
    TK_MAP_SLOT(28, "coat_color"),
    {31, u"coat_strength", TYPE_FLOAT, {0.05f}},
    TK_MAP_SLOT(32, "coat_strength"),
    {39, u"coat_glossiness", TYPE_FLOAT, {1.0f}},
    TK_MAP_SLOT(40, "coat_glossiness"),
    TK_MAP_SLOT(43, "coat_bump"),
    {60, u"coat_traceReflections", TYPE_BOOL, {1}},
    TK_PAINT_COMMON,
};

// The flake layer alone (its block also has the flake layer's trace switch, which its
// translation leaves out).
const TableMtlParam kFlakes[] = {TK_FLAKE_LAYER, TK_PAINT_COMMON};

// Flakes scattered from a seed, optionally coloured from a map.
const TableMtlParam kStochasticFlakes[] = {
    {0, u"hilight_glossiness", TYPE_FLOAT, {0.9f}},
    {1, u"reflect_filter", TYPE_RGBA, {1.0f, 1.0f, 1.0f}},
    {2, u"subdivs", TYPE_INT, {8}},
    {3, u"num_flakes", TYPE_INT, {200}},
    {4, u"blur_angle", TYPE_FLOAT, {0.0f}},
    {5, u"enable_flakes", TYPE_BOOL, {1}},
    {6, u"tex_subdivs", TYPE_INT, {4}},
    {8, u"map_channel", TYPE_INT, {1}},
    {9, u"mapping_type", TYPE_INT, {0}},
    {10, u"flake_scale", TYPE_FLOAT, {1.0f}},
    TK_MAP_SLOT(11, "reflect_filter"),
    {16, u"saturation", TYPE_FLOAT, {0.5f}},
    {18, u"lightness", TYPE_FLOAT, {0.5f}},
    {19, u"blend_min", TYPE_FLOAT, {0.0f}},
    {20, u"blend_max", TYPE_FLOAT, {1.0f}},
    {21, u"brdf_type", TYPE_INT, {1}},
    TK_MAP_SLOT(22, "hilight_glossiness"),
    {25, u"seed", TYPE_INT, {1}},
    {26, u"colored_flakes_option", TYPE_INT, {0}},
    TK_MAP_SLOT(27, "random_color"),
    {30, u"white_average", TYPE_BOOL, {0}},
};

}  // namespace

const TableMtlClass kCarPaintMtlClass = {CAR_PAINT_MTL_CLASS_ID, u"TeskCarPaintMtl", 0, kCarPaint,
                                         int(sizeof kCarPaint / sizeof kCarPaint[0])};
const TableMtlClass kFlakesMtlClass = {FLAKES_MTL_CLASS_ID, u"TeskFlakesMtl", 0, kFlakes,
                                       int(sizeof kFlakes / sizeof kFlakes[0])};
const TableMtlClass kStochasticFlakesMtlClass = {STOCHASTIC_FLAKES_MTL_CLASS_ID, u"TeskStochasticFlakesMtl", 0,
                                                 kStochasticFlakes,
                                                 int(sizeof kStochasticFlakes / sizeof kStochasticFlakes[0])};
