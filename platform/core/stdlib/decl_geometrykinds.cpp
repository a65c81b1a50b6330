// Parameters of the geometry types beyond the static mesh: displaced and smoothed wrappers,
// mesh files, fur, hair strands and scene references.
#include "platform/core/stdlib/typedecls.h"

namespace teskstd {
namespace {

using namespace TUtils;

// What the displaced and the smoothed wrapper share.
#define TK_DISPLACEMENT_PARAMS                                                                                       \
  {"mesh", kValuePlugin}, {"edge_length", kValueFloat}, {"view_dep", kValueInt}, {"vector_displacement", kValueInt}, \
      {"max_subdivs", kValueInt}, {"use_globals", kValueInt}, {"map_channel", kValueInt},                            \
      {"filter_texture", kValueInt}, {"filter_blur", kValueFloat}, {"displacement_shift", kValueFloat},              \
      {"water_level", kValueFloat}, {"use_bounds", kValueInt}, {"min_bound", kValueTexColor},                        \
      {"max_bound", kValueTexColor}, {"displacement_tex_color", kValueTexColor}, {                                   \
    "displacement_amount", kValueFloat                                                                               \
  }

// The macro supplies 16 rows and this table adds 6, which makes 22. The added rows are absent from
// the smoothed mesh, so a setting such as keep_continuity or tight_bounds exists for displaced
// meshes only. The bounds min_bound and max_bound come from the macro and are textured colours,
// not floats.
const TeskParamDef kGeomDisplacedMesh[] = {
    TK_DISPLACEMENT_PARAMS,         {"tight_bounds", kValueInt},
    {"keep_continuity", kValueInt}, {"static_displacement", kValueInt},
    {"displace_2d", kValueInt},     {"resolution", kValueInt},
    {"precision", kValueInt},
};

// With the 16 shared rows this comes to 18. Since the displacement rows are shared, a smoothed
// mesh also has displacement_amount and the rest, and a change to the macro reaches both wrappers.
const TeskParamDef kGeomStaticSmoothedMesh[] = {
    TK_DISPLACEMENT_PARAMS,
    {"classic_catmark", kValueInt},
    {"static_subdiv", kValueInt},
};

// Visibility is described three times over, for meshes, hair and particles. Each set has an
// integer list type, a string list of names and an integer list of ids, and the mesh set is the
// one without a prefix. Keep the three alike when adding a row. The anim_speed, anim_type and
// anim_offset rows have the same names and kinds as those of the scene reference below, but they
// are separate copies.
const TeskParamDef kGeomMeshFile[] = {
    {"file", kValueString},
    {"anim_speed", kValueFloat},
    {"anim_type", kValueInt},
    {"anim_offset", kValueFloat},
    {"primary_visibility", kValueInt},
    {"scale", kValueFloat},
    {"flip_axis", kValueInt},
    {"hair_tessellation_length", kValueFloat},
    {"pixel_scale", kValueFloat},
    {"compute_normals", kValueInt},
    {"smooth_angle", kValueFloat},
    {"compute_bbox", kValueInt},
    {"num_preview_faces", kValueInt},
    {"use_face_sets", kValueInt},
    {"use_full_names", kValueInt},
    {"hair_width_multiplier", kValueFloat},
    {"particle_width_multiplier", kValueFloat},
    {"particle_render_mode", kValueInt},
    {"use_alembic_offset", kValueInt},
    {"instancing", kValueInt},
    {"tessellate_hair", kValueInt},
    {"subdiv_all_meshes", kValueInt},
    {"subdiv_level", kValueInt},
    {"subdiv_uvs", kValueInt},
    {"subdiv_preserve_geom_borders", kValueInt},
    {"subdiv_preserve_map_borders", kValueInt},
    {"object_path", kValueString},
    {"visibility_lists_type", kValueInt},
    {"hair_visibility_lists_type", kValueInt},
    {"particle_visibility_lists_type", kValueInt},
    {"visibility_list_names", kValueStringList},
    {"visibility_list_ids", kValueIntList},
    {"hair_visibility_list_names", kValueStringList},
    {"hair_visibility_list_ids", kValueIntList},
    {"particle_visibility_list_names", kValueStringList},
    {"particle_visibility_list_ids", kValueIntList},
    {"first_map_channel", kValueInt},
};

// Several quantities are spread over the table: length has length_base, length_var and, far below,
// length_tex. Thickness and gravity follow the same pattern, while bend has a value and a texture
// but no variation. Density differs by kind: perFace is an integer, perArea a float, so 0.5 fits
// only the second. Of the eight texture rows, the two directions and the curl are colours and the
// other five are floats.
const TeskParamDef kGeomHair[] = {
    {"mesh", kValuePlugin},
    {"length_base", kValueFloat},
    {"length_var", kValueFloat},
    {"thickness_base", kValueFloat},
    {"thickness_var", kValueFloat},
    {"gravity_base", kValueFloat},
    {"gravity_var", kValueFloat},
    {"gravity_vector", kValueVector},
    {"dir_var", kValueFloat},
    {"bend", kValueFloat},
    {"taper", kValueFloat},
    {"hair_sides", kValueInt},
    {"hair_knots", kValueInt},
    {"lod_enabled", kValueInt},
    {"lod_startDistance", kValueFloat},
    {"lod_rate", kValueFloat},
    {"distribution", kValueInt},
    {"perFace", kValueInt},
    {"perArea", kValueFloat},
    {"flat_normals", kValueInt},
    {"map_channel", kValueInt},
    {"placement", kValueInt},
    {"mtlID", kValueInt},
    {"generate_w_coord", kValueInt},
    {"curl_radius_var", kValueFloat},
    {"curl_angle", kValueFloat},
    {"curl_radius", kValueFloat},
    {"curl_enabled", kValueInt},
    {"override_mtlID_on", kValueInt},
    {"override_mtlID", kValueInt},
    {"faceList", kValueIntList},
    {"initial_direction_tex", kValueTexColor},
    {"bend_direction_tex", kValueTexColor},
    {"length_tex", kValueTexFloat},
    {"bend_tex", kValueTexFloat},
    {"thickness_tex", kValueTexFloat},
    {"gravity_tex", kValueTexFloat},
    {"density_tex", kValueTexFloat},
    {"curl_tex", kValueTexColor},
};

// Strand data is held in flat lists, with hair_vertices as one run of vectors for the whole
// object. Where one strand ends can't be read from that list, so num_hair_vertices has to
// accompany it. As with the static mesh, map_channels is a list of lists and needs nested values.
const TeskParamDef kGeomMayaHair[] = {
    {"geom_splines", kValueInt},       {"use_global_hair_tree", kValueInt},  {"geom_tesselation_mult", kValueFloat},
    {"generate_w_coord", kValueInt},   {"num_hair_vertices", kValueIntList}, {"hair_vertices", kValueVectorList},
    {"widths", kValueFloatList},       {"colors", kValueColorList},          {"incandescence", kValueColorList},
    {"transparency", kValueColorList}, {"map_channels", kValueListOfLists},  {"strand_uvw", kValueVectorList},
};

// Two rows name files, filepath and override_filepath, and override_snippet is a further string.
// The use_overrides switch is a row of its own, as is anim_override for the animation settings, so
// filling in the values doesn't set the switch. Unlike the mesh file, this type has its own
// transform and the extra anim_start and anim_length rows.
const TeskParamDef kTeskScene[] = {
    {"disabled", kValueInt},
    {"filepath", kValueString},
    {"transform", kValueTransform},
    {"flip_axis", kValueInt},
    {"add_lights", kValueInt},
    {"anim_override", kValueInt},
    {"anim_type", kValueInt},
    {"anim_offset", kValueFloat},
    {"anim_speed", kValueFloat},
    {"anim_start", kValueFloat},
    {"anim_length", kValueFloat},
    {"use_overrides", kValueInt},
    {"override_filepath", kValueString},
    {"override_snippet", kValueString},
};

}  // namespace

// GeomMeshFile is listed here and deliberately left out of the basic geometry list; an entry in
// both would declare the same type name twice. The names in the strings are independent of the
// array names, so renaming an array doesn't rename a type.
const TypeDecl kGeometryKindDecls[] = {
    TK_TYPE_DECL("GeomDisplacedMesh", kGeomDisplacedMesh),
    TK_TYPE_DECL("GeomStaticSmoothedMesh", kGeomStaticSmoothedMesh),
    TK_TYPE_DECL("GeomMeshFile", kGeomMeshFile),
    TK_TYPE_DECL("GeomHair", kGeomHair),
    TK_TYPE_DECL("GeomMayaHair", kGeomMayaHair),
    TK_TYPE_DECL("TeskScene", kTeskScene),
};
// The value follows from the initialiser, 6 entries at present, so no number has to be kept up to
// date by hand.
const int kGeometryKindDeclCount = static_cast<int>(sizeof kGeometryKindDecls / sizeof kGeometryKindDecls[0]);

}  // namespace teskstd
