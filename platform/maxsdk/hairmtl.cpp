// The renderer's hair material: block 0 as a table. Each textured value has its map at M, its
// switch at M+1 and its multiplier (percent) at M+2.
#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/tablemtl.h"

namespace {

// Describes a hair material as pure data: each plain row gives a parameter id, a name, a type and
// default values, and the map rows reserve three consecutive ids from the one they name. The
// diffuse colour map thus takes 13 to 15, and the next slot starts at 16. Ids are written out
// rather than derived from the position, so gaps such as 60 are harmless, but a new row must not
// fall inside a map slot's range. The class record at the end ties the table to its class id and
// name.
const TableMtlParam kHair[] = {
    {0, u"primary_glossiness", TYPE_FLOAT, {0.8f}},
    {1, u"primary_specular", TYPE_RGBA, {1.0f, 1.0f, 1.0f}},
    {2, u"diffuse_color", TYPE_RGBA, {0.3f, 0.2f, 0.1f}},
    {3, u"opacity", TYPE_RGBA, {1.0f, 1.0f, 1.0f}},
    {4, u"primary_specular_amount", TYPE_FLOAT, {0.2f}},
    {5, u"secondary_glossiness", TYPE_FLOAT, {0.5f}},
    {6, u"secondary_specular", TYPE_RGBA, {1.0f, 1.0f, 1.0f}},
    {7, u"secondary_specular_amount", TYPE_FLOAT, {0.2f}},
    {8, u"transmission", TYPE_RGBA, {1.0f, 1.0f, 1.0f}},
    {9, u"transmission_amount", TYPE_FLOAT, {0.2f}},
    {10, u"transmission_glossiness_length", TYPE_FLOAT, {0.8f}},
    {11, u"transmission_glossiness_width", TYPE_FLOAT, {0.8f}},
    {12, u"diffuse_amount", TYPE_FLOAT, {0.6f}},
    TK_MAP_SLOT(13, "diffuse_color"),
    TK_MAP_SLOT(16, "diffuse_amount"),
    TK_MAP_SLOT(19, "opacity"),
    TK_MAP_SLOT(22, "primary_specular"),
    TK_MAP_SLOT(25, "primary_specular_amount"),
    TK_MAP_SLOT(28, "primary_glossiness"),
    TK_MAP_SLOT(31, "secondary_specular"),
    TK_MAP_SLOT(34, "secondary_specular_amount"),
    TK_MAP_SLOT(37, "secondary_glossiness"),
    TK_MAP_SLOT(40, "transmission"),
    TK_MAP_SLOT(43, "transmission_amount"),
    TK_MAP_SLOT(46, "transmission_glossiness_length"),
    TK_MAP_SLOT(49, "transmission_glossiness_width"),
    {52, u"overall_color", TYPE_RGBA, {1.0f, 1.0f, 1.0f}},
    TK_MAP_SLOT(53, "overall_color"),
    {56, u"opaque_for_shadows", TYPE_BOOL, {0}},
    {57, u"opaque_for_gi", TYPE_BOOL, {0}},
    {58, u"simplify_for_gi", TYPE_BOOL, {0}},
    {59, u"use_cached_gi", TYPE_BOOL, {1}},
    {61, u"secondary_lock_to_transmission", TYPE_BOOL, {1}},
    {62, u"light_multiplier", TYPE_FLOAT, {1.0f}},
};

}  // namespace

// The row count is computed from the array, so an added row is included without another edit. The
// table has static storage and remains valid for as long as the program runs.
const TableMtlClass kHairMtlClass = {HAIR_MTL_CLASS_ID, u"TeskHairMtl", 0, kHair, int(sizeof kHair / sizeof kHair[0])};
