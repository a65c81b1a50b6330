// The production plug-in's geometry classes as data.
#include "platform/prodrender/geometryclasses.h"

#include <vector>

#include "platform/maxsdk/classdesc.h"
#include "platform/maxsdk/hostobject.h"
#include "platform/maxsdk/object.h"

namespace {

// One parameter: block, id, name, kind (i int, f float, s string, S string table, I int
// table, t map, n node) and default.
struct Param {
  // Only 0 and 1 are picked up by the GeometryClass constructor; a row with another number would
  // be left out silently.
  BlockID block;
  // Written out instead of being taken from the row's position, since the numbering has gaps (5 is
  // followed by 7 in the displacement table). A new row needs an unused id and must not shift the
  // others.
  ParamID id;
  const MCHAR* name;
  // Has to be one of the letters handled by typeOf, where an unknown one turns into a node
  // parameter.
  char kind;
  // Integer defaults are held as floats too, which is exact for values of the size used here, such
  // as 10000. Strings, tables, maps and nodes carry 0.
  float def;
};

// All rows are in block 0, so a displacement modifier gets the settings block and no maps block.
const Param kDisplacement[] = {
    {0, 0, u"amount", 'f', 1},
    {0, 1, u"resolution", 'i', 256},
    {0, 2, u"texmap", 't', 0},
    {0, 3, u"precision", 'i', 8},
    {0, 4, u"tight_bounds_2d", 'i', 1},
    {0, 5, u"shift", 'f', 0},
    {0, 7, u"map_channel", 'i', 1},
    {0, 8, u"use_water_level", 'i', 0},
    {0, 9, u"water_level", 'f', 0},
    {0, 10, u"filter_texture", 'i', 0},
    {0, 11, u"mode", 'i', 1},
    {0, 12, u"max_subdivs", 'i', 256},
    {0, 13, u"use_material", 'i', 0},
    {0, 17, u"keep_continuity", 'i', 0},
    {0, 20, u"edge_length", 'f', 4},
    {0, 21, u"tight_bounds", 'i', 1},
    {0, 22, u"view_dependent", 'i', 1},
    {0, 23, u"relative_amount", 'i', 0},
    {0, 24, u"filter_blur", 'f', 0.001f},
    {0, 25, u"vector_displacement", 'i', 0},
    {0, 27, u"min_bound", 'f', 0},
    {0, 28, u"max_bound", 'f', 1},
    {0, 31, u"static", 'i', 0},
    {0, 32, u"classic_catmark", 'i', 0},
};

// The visibility settings come in three sets, plain, hair and particle, each with a list type,
// names, added names, ids and added ids. The added tables are separate parameters, so a change to
// one set usually has a counterpart in the other two.
const Param kMeshProxy[] = {
    {0, 0, u"file", 's', 0},
    {0, 2, u"scale", 'f', 1},
    {0, 3, u"anim_type", 'i', 0},
    {0, 4, u"anim_offset", 'f', 0},
    {0, 5, u"anim_speed", 'f', 1},
    {0, 10, u"visibility_lists_type", 'i', 0},
    {0, 11, u"visibility_names", 'S', 0},
    {0, 12, u"visibility_names_added", 'I', 0},
    {0, 13, u"visibility_ids", 'I', 0},
    {0, 14, u"visibility_ids_added", 'I', 0},
    {0, 15, u"compute_normals", 'i', 0},
    {0, 16, u"smooth_angle", 'f', 30},
    {0, 17, u"compute_bbox", 'i', 0},
    {0, 18, u"preview_faces", 'i', 10000},
    {0, 19, u"use_face_sets", 'i', 0},
    {0, 20, u"flip_axis", 'i', 0},
    {0, 23, u"hair_visibility_lists_type", 'i', 0},
    {0, 24, u"hair_visibility_names", 'S', 0},
    {0, 25, u"hair_visibility_names_added", 'I', 0},
    {0, 26, u"hair_visibility_ids", 'I', 0},
    {0, 27, u"hair_visibility_ids_added", 'I', 0},
    {0, 28, u"use_full_names", 'i', 0},
    {0, 29, u"hair_width_multiplier", 'f', 1},
    {0, 30, u"object_path", 's', 0},
    {0, 32, u"particle_width_multiplier", 'f', 1},
    {0, 33, u"particle_visibility_lists_type", 'i', 0},
    {0, 34, u"particle_visibility_names", 'S', 0},
    {0, 35, u"particle_visibility_names_added", 'I', 0},
    {0, 36, u"particle_visibility_ids", 'I', 0},
    {0, 37, u"particle_visibility_ids_added", 'I', 0},
    {0, 38, u"first_map_channel", 'i', 1},
    {0, 39, u"use_first_map_channel", 'i', 0},
    {0, 40, u"particle_render_mode", 'i', 0},
    {0, 41, u"use_alembic_offset", 'i', 0},
    {0, 42, u"subdiv_all_meshes", 'i', 0},
    {0, 43, u"subdiv_level", 'i', 1},
    {0, 44, u"subdiv_uvs", 'i', 1},
    {0, 45, u"subdiv_preserve_geom_borders", 'i', 0},
    {0, 46, u"subdiv_preserve_map_borders", 'i', 1},
    {0, 47, u"instancing", 'i', 0},
    {0, 48, u"tessellate_hair", 'i', 0},
    {0, 49, u"hair_tessellation_length", 'f', 4},
    {0, 51, u"pixel_scale", 'f', 1},
};

const Param kSceneReference[] = {
    {0, 0, u"enabled", 'i', 1},           {0, 1, u"file", 's', 0},           {0, 2, u"flip_axis", 'i', 0},
    {0, 3, u"add_lights", 'i', 1},        {0, 4, u"anim_override", 'i', 0},  {0, 5, u"anim_type", 'i', 0},
    {0, 6, u"anim_speed", 'f', 1},        {0, 7, u"anim_offset", 'f', 0},    {0, 8, u"anim_start", 'i', 0},
    {0, 9, u"anim_length", 'i', 100},     {0, 10, u"use_overrides", 'i', 0}, {0, 11, u"override_file", 's', 0},
    {0, 12, u"override_snippet", 's', 0},
};

// The one table here that fills two blocks. Ids do not repeat across the blocks, though their
// ranges interleave: 25 is in block 0 between 24 and 26 of block 1. In block 1 each map follows
// its switch at the next id, as with 19 and 20, and the switches default to on while the maps
// start empty.
const Param kFur[] = {
    {0, 0, u"base_node", 'n', 0},
    {0, 1, u"sides", 'i', 1},
    {0, 2, u"knots", 'i', 8},
    {0, 3, u"thickness", 'f', 0.2f},
    {0, 4, u"gravity", 'f', 1},
    {0, 5, u"length", 'f', 15},
    {0, 6, u"length_var", 'f', 0.2f},
    {0, 7, u"distribution", 'i', 0},
    {0, 8, u"per_face", 'i', 10},
    {0, 9, u"per_area", 'f', 0.2f},
    {0, 10, u"thickness_var", 'f', 0.2f},
    {0, 11, u"gravity_var", 'f', 0.2f},
    {0, 12, u"direction_var", 'f', 0.2f},
    {0, 13, u"placement", 'i', 0},
    {0, 14, u"mtl_id", 'i', 1},
    {0, 16, u"generate_w", 'i', 0},
    {0, 17, u"map_channel", 'i', 1},
    {0, 18, u"flat_normals", 'i', 1},
    {0, 25, u"bend", 'f', 0.5f},
    {0, 38, u"taper", 'f', 0},
    {0, 40, u"lod", 'i', 0},
    {0, 41, u"lod_start", 'f', 1000},
    {0, 42, u"lod_rate", 'f', 1000},
    {0, 43, u"override_mtl_id_on", 'i', 0},
    {0, 44, u"override_mtl_id", 'i', 1},
    {0, 45, u"curl", 'i', 0},
    {0, 46, u"curl_radius", 'f', 1},
    {0, 47, u"curl_angle", 'f', 0},
    {0, 48, u"curl_radius_var", 'f', 0},
    {1, 19, u"length_map_on", 'i', 1},
    {1, 20, u"length_map", 't', 0},
    {1, 21, u"bend_direction_map_on", 'i', 1},
    {1, 22, u"bend_direction_map", 't', 0},
    {1, 23, u"bend_map_on", 'i', 1},
    {1, 24, u"bend_map", 't', 0},
    {1, 26, u"gravity_map_on", 'i', 1},
    {1, 27, u"gravity_map", 't', 0},
    {1, 29, u"density_map_on", 'i', 1},
    {1, 30, u"density_map", 't', 0},
    {1, 31, u"thickness_map_on", 'i', 1},
    {1, 32, u"thickness_map", 't', 0},
    {1, 36, u"initial_direction_map_on", 'i', 1},
    {1, 37, u"initial_direction_map", 't', 0},
    {1, 49, u"curl_map_on", 'i', 1},
    {1, 50, u"curl_map", 't', 0},
};

// Turns the table's letter into the host's parameter type. Case matters: s is one string and S a
// table of them. The node kind has no case of its own and is reached through the default, so a new
// letter needs a case here.
ParamType2 typeOf(char kind) {
  switch (kind) {
    case 'i': return TYPE_INT;
    case 'f': return TYPE_FLOAT;
    case 's': return TYPE_STRING;
    case 'S': return TYPE_STRING_TAB;
    case 'I': return TYPE_INT_TAB;
    case 't': return TYPE_TEXMAP;
    default: return TYPE_INODE;
  }
}

// A class whose objects are the host's generic object of its super class with the blocks of
// its parameter table.
class GeometryClass : public ClassDesc2 {
 public:
  // The array is taken by reference so that its row count comes from the table itself; adding a
  // row needs no other change. The rows are read during construction only, but the name pointer is
  // kept.
  template <size_t N>
  GeometryClass(const MCHAR* n, SClass_ID s, Class_ID c, const Param (&params)[N]) : name(n), sid(s), cid(c) {
    // One pass over the table for each block, so rows of the two blocks may be mixed. It also puts
    // the settings block ahead of the maps block in the list.
    for (BlockID b = 0; b < 2; b++) {
      ParamBlockDesc2* d = nullptr;
      for (const Param& p : params) {
        if (p.block != b) continue;
        // The block is made at its first matching row, so a class without map rows gets no empty
        // maps block: Fur ends up with two blocks, the other classes with one.
        if (!d) d = NewHostBlockDesc(b, b == 0 ? u"settings" : u"maps");
        // The default is handed over as three floats, of which the table fills the first.
        const float def[3] = {p.def, 0, 0};
        AddHostTableParam(d, p.id, p.name, typeOf(p.kind), def);
      }
      if (d) blocks.push_back(d);
    }
  }
  int IsPublic() override { return TRUE; }
  void* Create(BOOL) override {
    // The super class decides the C++ base of the new object: a modifier has to be built on
    // Modifier, everything else on Object. Of the classes below, only Displacement takes this
    // branch.
    if (sid == OSM_CLASS_ID) return build(new HostObject<Modifier>(sid, cid, name));
    // Objects are the plain host object of their super class: the scene export reads them by
    // class id and blocks only.
    return build(new HostObject<Object>(sid, cid, name));
  }
  const MCHAR* ClassName() override { return name; }
  SClass_ID SuperClassID() override { return sid; }
  Class_ID ClassID() override { return cid; }
  const MCHAR* Category() override { return u"Tesk"; }

 private:
  template <class O>
  O* build(O* o) {
    // The same descriptors serve every object of the class. They are added in list order, so
    // settings come before maps.
    for (ParamBlockDesc2* d : blocks) o->AddParamBlock(d);
    return o;
  }
  const MCHAR* name;
  SClass_ID sid;
  Class_ID cid;
  std::vector<ParamBlockDesc2*> blocks;
};

// Static objects, so that they go with the module when it is unloaded.
GeometryClass* classAt(int i) {
  // The statics are built together on the first call, whatever index is asked for, and not while
  // the module loads. The class ids are how the scene export recognises these objects, so changing
  // one would break that match.
  static GeometryClass displacement(u"Displacement", OSM_CLASS_ID, Class_ID(0x765f3fe6, 0x15716c20), kDisplacement);
  static GeometryClass proxy(u"Mesh Proxy", GEOMOBJECT_CLASS_ID, Class_ID(0x6cf53873, 0x1ff85498), kMeshProxy);
  static GeometryClass fur(u"Fur", GEOMOBJECT_CLASS_ID, Class_ID(0x527763c6, 0x26b35193), kFur);
  static GeometryClass sceneRef(u"Scene Reference", GEOMOBJECT_CLASS_ID, Class_ID(0x0a4746ae, 0x53c62a88),
                                kSceneReference);
  // The order here is the index seen by callers: GeometryClassDesc(0) is Displacement, which
  // LibClassDesc offers as class 1.
  GeometryClass* const all[] = {&displacement, &proxy, &fur, &sceneRef};
  // An index outside the array gives null, which LibClassDesc passes on to its caller.
  return i >= 0 && i < int(sizeof all / sizeof all[0]) ? all[i] : nullptr;
}
// Kept by hand and has to equal the length of the array in classAt. Too small a number would hide
// the last classes from the host; too large a one would make it ask for a class and get null.
constexpr int kGeometryClassCount = 4;

}  // namespace

// Answers from the constant, so asking for the count does not build the class objects.
int GeometryClassCount() { return kGeometryClassCount; }

ClassDesc* GeometryClassDesc(int i) { return classAt(i); }
