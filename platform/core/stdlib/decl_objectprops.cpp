// Parameters of the object-property visibility wrapper and the clipper.
#include "platform/core/stdlib/typedecls.h"

namespace teskstd {
namespace {

using namespace TUtils;

// Each row pairs a parameter name with its value kind. The visibility row is a float, while the
// six switches before it, from camera_visibility to shadows_receive, are ints.
const TeskParamDef kMtlRenderStats[] = {
    {"base_mtl", kValuePlugin},
    {"camera_visibility", kValueInt},
    {"reflections_visibility", kValueInt},
    {"refractions_visibility", kValueInt},
    {"gi_visibility", kValueInt},
    {"shadows_visibility", kValueInt},
    {"shadows_receive", kValueInt},
    {"visibility", kValueFloat},
};

// Plugin references come in two shapes here: material and clip_mesh take one plugin each, while
// exclusion_nodes takes a list.
const TeskParamDef kTeskClipper[] = {
    {"enabled", kValueInt},
    {"affect_light", kValueInt},
    {"only_camera_rays", kValueInt},
    {"clip_lights", kValueInt},
    {"fill_cavities", kValueInt},
    {"use_obj_mtl", kValueInt},
    {"set_material_id", kValueInt},
    {"material_id", kValueInt},
    {"invert_inside", kValueInt},
    {"transform", kValueTransform},
    {"nsamples", kValueInt},
    {"material", kValuePlugin},
    {"objectID", kValueInt},
    {"visible", kValueInt},
    {"primary_visibility", kValueInt},
    {"exclusion_mode", kValueInt},
    {"exclusion_nodes", kValuePluginList},
    {"clip_mesh", kValuePlugin},
};

}  // namespace

// The tables above sit in an unnamed namespace, so other source files can reach them through this
// array but not by name.
const TypeDecl kObjectPropertyDecls[] = {
    TK_TYPE_DECL("MtlRenderStats", kMtlRenderStats),
    TK_TYPE_DECL("TeskClipper", kTeskClipper),
};
// Dividing the array's bytes by one entry's bytes gives 2 here and follows any added entry.
const int kObjectPropertyDeclCount = static_cast<int>(sizeof kObjectPropertyDecls / sizeof kObjectPropertyDecls[0]);

}  // namespace teskstd
