// The described map classes: one row per class, block 0 built from the row.
#include "platform/maxsdk/describedmaps.h"

#include <map>
#include <mutex>

#include "platform/maxsdk/describedrows.h"

namespace {

using described::param;
using described::table;

// Builds the table that drives everything else here: the constructor of DescribedMap looks up a
// row by class id, DescribedBlockDesc turns the row's parameter list into a block description, and
// the list's single-map parameters become sub-map slots in the order they are written. Moving a
// parameter within a row can therefore renumber slots, while its id stays fixed by the enumerator.
// A row that leaves out the last field keeps outputParam at -1 and gets no output object.
std::vector<DescribedMapClass> buildRows() {
  std::vector<DescribedMapClass> rows;
  {
    namespace N = NormalBumpMap;
    // Multipliers and map switches start at 1; parameters written without a value start at 0, so
    // method is 0 and the flips and the swap are off. The slots come out as normal_map, then
    // bump_map.
    rows.push_back(
        {NORMAL_BUMP_CLASS_ID,
         u"Normal Bump",
         {param(N::normal_mult, u"mult_spin", TYPE_FLOAT, 1), param(N::bump_mult, u"bump_spin", TYPE_FLOAT, 1),
          param(N::normal_map, u"normal_map", TYPE_TEXMAP), param(N::bump_map, u"bump_map", TYPE_TEXMAP),
          param(N::normal_map_on, u"map1on", TYPE_BOOL, 1), param(N::bump_map_on, u"map2on", TYPE_BOOL, 1),
          param(N::method, u"method", TYPE_INT), param(N::flip_red, u"flipred", TYPE_BOOL),
          param(N::flip_green, u"flipgreen", TYPE_BOOL), param(N::swap_red_green, u"swap_rg", TYPE_BOOL)}});
  }
  // The trailing OutputMap::output (id 2) names the reference parameter that the constructor fills
  // with a new StdTexoutGen. The block description can't do this, since it sets no default for
  // TYPE_REFTARG.
  rows.push_back({OUTPUT_MAP_CLASS_ID,
                  u"Output",
                  {param(OutputMap::map, u"map1", TYPE_TEXMAP), param(OutputMap::map_on, u"map1Enabled", TYPE_BOOL, 1),
                   param(OutputMap::output, u"output", TYPE_REFTARG)},
                  OutputMap::output});
  // No parameter here is a map, so this class ends up with an empty slot list; both integers start
  // at 0.
  rows.push_back(
      {VERTEX_COLOR_CLASS_ID,
       u"Vertex Color",
       {param(VertexColorMap::map_channel, u"map", TYPE_INT), param(VertexColorMap::component, u"subid", TYPE_INT)}});
  // Ids start at 1 in this class, so an id must not be taken for a position in the list. The
  // camera is a node, not a map, and gets no slot.
  rows.push_back({CAMERA_MAP_CLASS_ID,
                  u"Camera Map Per Pixel",
                  {param(CameraMap::camera, u"camera", TYPE_INODE), param(CameraMap::texture, u"texture", TYPE_TEXMAP),
                   param(CameraMap::hide_backface, u"backFaceRemove", TYPE_BOOL, 1)}});
  {
    namespace N = TkNormalMap;
    // The alias N now means TkNormalMap, which is why each use sits in its own braces. The two
    // sets of ids differ although the names match: normal_map is 2 in NormalBumpMap but 0 here.
    rows.push_back(
        {TK_NORMAL_MAP_CLASS_ID,
         u"TeskNormalMap",
         {param(N::normal_map, u"normal_map", TYPE_TEXMAP), param(N::map_channel, u"map_channel", TYPE_INT, 1),
          param(N::normal_map_on, u"normal_map_on", TYPE_BOOL, 1),
          param(N::normal_amount, u"normal_map_multiplier", TYPE_FLOAT, 1),
          param(N::bump_map, u"bump_map", TYPE_TEXMAP), param(N::bump_map_on, u"bump_map_on", TYPE_BOOL, 1),
          param(N::bump_amount, u"bump_map_multiplier", TYPE_FLOAT, 1), param(N::flip_red, u"flip_red", TYPE_BOOL),
          param(N::flip_green, u"flip_green", TYPE_BOOL), param(N::swap_red_green, u"swap_red_and_green", TYPE_BOOL)}});
  }
  rows.push_back({TK_BUMP_MAP_CLASS_ID,
                  u"TeskBumpMap",
                  {param(TkBumpMap::bump_map, u"bump_map", TYPE_TEXMAP),
                   param(TkBumpMap::bump_amount, u"bump_amount", TYPE_FLOAT, 1)}});
  {
    namespace M = TkMultiTex;
    // The six tables (ids 105 to 110) run in parallel, entry i of each describing slot i, and all
    // start empty, so code that adds a slot has to grow all of them together. The default map's
    // amount starts at 100, unlike the 1 used in the bump rows.
    rows.push_back(
        {TK_MULTI_TEX_CLASS_ID,
         u"TeskMultiSubTex",
         {param(M::mode, u"from_id", TYPE_INT), param(M::default_color, u"default_color", TYPE_RGBA),
          param(M::default_map, u"default_texmap", TYPE_TEXMAP),
          param(M::default_map_on, u"default_texmap_on", TYPE_BOOL, 1),
          param(M::default_amount, u"default_texmap_mult", TYPE_FLOAT, 100),
          table(M::slot_used, u"texmap_used", TYPE_INT_TAB), table(M::slot_id, u"texmap_id", TYPE_INT_TAB),
          table(M::slot_color, u"texmap_color", TYPE_RGBA_TAB), table(M::slot_map, u"texmap", TYPE_TEXMAP_TAB),
          table(M::slot_map_on, u"texmap_on", TYPE_INT_TAB), table(M::slot_amount, u"texmap_mult", TYPE_FLOAT_TAB),
          param(M::combine, u"mix_with_color", TYPE_INT)}});
  }
  {
    namespace T = TkTriPlanar;
    // The ids of the three textures are 0, 11 and 12, but the slot order comes from this list,
    // giving x, y, z. Id 1 is not used.
    rows.push_back(
        {TK_TRIPLANAR_CLASS_ID,
         u"TeskTriPlanarTex",
         {param(T::texture_x, u"texture_x", TYPE_TEXMAP), param(T::blend, u"blend", TYPE_FLOAT, 0.1f),
          param(T::frame_offset, u"frame_offset", TYPE_POINT3),
          param(T::texture_rotation, u"texture_rotation", TYPE_POINT3),
          param(T::ref_space, u"reference_space", TYPE_INT), param(T::ref_node, u"reference_node", TYPE_INODE),
          param(T::random_texture_offset, u"random_texture_offset", TYPE_BOOL),
          param(T::random_texture_rotation, u"random_texture_rotation", TYPE_BOOL),
          param(T::random_mode, u"random_mode", TYPE_INT), param(T::texture_mode, u"texture_mode", TYPE_INT),
          param(T::texture_y, u"texture_y", TYPE_TEXMAP), param(T::texture_z, u"texture_z", TYPE_TEXMAP),
          param(T::random_axis, u"random_axis", TYPE_BOOL),
          param(T::random_frame_rotation, u"random_frame_rotation", TYPE_BOOL),
          param(T::size, u"size", TYPE_FLOAT, 1)}});
  }
  {
    namespace U = TkUserColor;
    rows.push_back({TK_USER_COLOR_CLASS_ID,
                    u"TeskUserColor",
                    {param(U::default_color, u"default_color", TYPE_RGBA),
                     param(U::default_map, u"default_color_texmap", TYPE_TEXMAP),
                     param(U::default_map_on, u"default_color_texmap_on", TYPE_BOOL, 1),
                     param(U::default_amount, u"default_color_texmap_mult", TYPE_FLOAT, 100),
                     param(U::attribute, u"user_attribute", TYPE_STRING)}});
  }
  // The attribute keeps id 4, the same as in TkUserColor, although it is only the second
  // parameter; ids 1 to 3 are not used.
  rows.push_back({TK_USER_SCALAR_CLASS_ID,
                  u"TeskUserScalar",
                  {param(TkUserScalar::default_value, u"default_value", TYPE_FLOAT),
                   param(TkUserScalar::attribute, u"user_attribute", TYPE_STRING)}});
  {
    namespace H = TkHairInfo;
    // Colour A has no components written and so starts black, while colour B starts white. The
    // slots are color_a_map, color_b_map and bias_map, in that order.
    rows.push_back(
        {TK_HAIR_INFO_CLASS_ID,
         u"TeskHairInfoTex",
         {param(H::output, u"output", TYPE_INT), param(H::color_a, u"color_a", TYPE_RGBA),
          param(H::color_b, u"color_b", TYPE_RGBA, 1, 1, 1), param(H::color_a_map, u"color_a_map", TYPE_TEXMAP),
          param(H::color_a_map_on, u"color_a_map_on", TYPE_BOOL, 1),
          param(H::color_a_amount, u"color_a_map_mult", TYPE_FLOAT, 100),
          param(H::color_b_map, u"color_b_map", TYPE_TEXMAP), param(H::color_b_map_on, u"color_b_map_on", TYPE_BOOL, 1),
          param(H::color_b_amount, u"color_b_map_mult", TYPE_FLOAT, 100), param(H::bias, u"bias", TYPE_FLOAT, 0.5f),
          param(H::bias_map, u"bias_map", TYPE_TEXMAP), param(H::bias_map_on, u"bias_map_on", TYPE_BOOL, 1),
          param(H::bias_amount, u"bias_map_mult", TYPE_FLOAT, 100), param(H::seed_offset, u"seed_offset", TYPE_INT)}});
  }
  {
    namespace C = TkCurvature;
    rows.push_back(
        {TK_CURVATURE_CLASS_ID,
         u"TeskCurvatureTex",
         {param(C::subdivs, u"subdivs", TYPE_INT, 8), param(C::sample_spread, u"sample_spread", TYPE_FLOAT, 1),
          param(C::out_color_min, u"out_color_min", TYPE_FLOAT),
          param(C::out_color_max, u"out_color_max", TYPE_FLOAT, 1), param(C::scale, u"scale", TYPE_FLOAT, 1)}});
  }
  {
    namespace E = TkEdges;
    rows.push_back(
        {TK_EDGES_CLASS_ID,
         u"TeskEdgesTex",
         {param(E::world_width, u"world_width", TYPE_FLOAT, 1),
          param(E::show_hidden_edges, u"show_hidden_edges", TYPE_BOOL),
          param(E::pixel_width, u"pixel_width", TYPE_FLOAT, 1), param(E::width_type, u"width_type", TYPE_INT),
          param(E::edges_color, u"edges_color", TYPE_RGBA, 1, 1, 1),
          param(E::show_subtriangles, u"show_subtriangles", TYPE_BOOL), param(E::raytraced, u"raytraced", TYPE_BOOL),
          param(E::raytraced_same_object, u"raytraced_consider_same_object_only", TYPE_BOOL, 1),
          param(E::raytraced_mode, u"raytraced_mode", TYPE_INT)}});
  }
  rows.push_back({TK_COMP_TEX_CLASS_ID,
                  u"TeskCompTex",
                  {param(TkCompTex::source_a, u"sourceA", TYPE_TEXMAP),
                   param(TkCompTex::source_b, u"sourceB", TYPE_TEXMAP), param(TkCompTex::op, u"operator", TYPE_INT)}});
  {
    namespace C = TkColorTex;
    // Gamma has id 10, not the 5 that would follow the multiplier.
    rows.push_back(
        {TK_COLOR_TEX_CLASS_ID,
         u"TeskColorTex",
         {param(C::red, u"red", TYPE_FLOAT, 0.5f), param(C::green, u"green", TYPE_FLOAT, 0.5f),
          param(C::blue, u"blue", TYPE_FLOAT, 0.5f), param(C::alpha, u"alpha", TYPE_FLOAT, 1),
          param(C::multiplier, u"rgb_multiplier", TYPE_FLOAT, 1), param(C::gamma, u"color_gamma", TYPE_FLOAT, 1)}});
  }
  return rows;
}

// The block description of a row, made once per class (blocks keep pointing at it).
ParamBlockDesc2* blockDesc(const DescribedMapClass& row) { return DescribedBlockDesc(row.params); }

}  // namespace

const std::vector<DescribedMapClass>& DescribedMapClasses() {
  // Initialised once, even when threads race for it, and never changed afterwards. That matters
  // because callers keep pointers to rows and DescribedBlockDesc uses the address of each params
  // list as its key; those addresses settle only once the finished vector is stored here.
  static const std::vector<DescribedMapClass> rows = buildRows();
  return rows;
}

const DescribedMapClass* FindDescribedMapClass(Class_ID cid) { return FindClassRow(DescribedMapClasses(), cid); }

// Without a row the constructor stops at once, leaving a map with no class name, block or slots
// from here; NewDescribedMap checks for the row first to prevent that.
DescribedMap::DescribedMap(Class_ID cid) : HostTexmap(cid) {
  const DescribedMapClass* row = FindDescribedMapClass(cid);
  if (!row) return;
  SetClassName(row->className);
  IParamBlock2* pb = AddParamBlock(blockDesc(*row));
  std::vector<SubSlot> slots;
  // The exact comparison takes single maps only: TYPE_TEXMAP_TAB is a different type, so
  // TeskMultiSubTex gets one slot, for default_map, and none for its texmap table.
  for (const DescribedParam& p : row->params)
    if (p.type == TYPE_TEXMAP) slots.push_back(SubSlot::Param(0, p.id, 0, p.name));
  SetSubTexmapSlots(std::move(slots));
  // Zero is a valid parameter id, hence the test for >= 0 rather than for non-zero. The cast picks
  // the SetValue overload for reference targets.
  if (pb && row->outputParam >= 0) pb->SetValue(row->outputParam, 0, static_cast<ReferenceTarget*>(new StdTexoutGen()));
}

// The new map has the same class but starts from the row's defaults; no values are carried over
// from this one.
HostObject<Texmap>* DescribedMap::NewInstance() { return new DescribedMap(ClassID()); }

DescribedMap* NewDescribedMap(Class_ID cid) { return FindDescribedMapClass(cid) ? new DescribedMap(cid) : nullptr; }

// The cache key is the address of params, not its contents, so the list must stay in place for the
// rest of the process. blockId and name count only on the first call for a list; later calls
// return the existing description whatever they pass.
ParamBlockDesc2* DescribedBlockDesc(const std::vector<DescribedParam>& params, BlockID blockId, const MCHAR* name) {
  static std::mutex lock;
  static std::map<const std::vector<DescribedParam>*, ParamBlockDesc2*> descs;
  // Held through the whole build, so another thread can't get a description whose parameters are
  // only partly added.
  std::lock_guard<std::mutex> hold(lock);
  // A new key gets a null entry, which marks the description as not yet made. Being a reference
  // into the map, d stores the result for later calls.
  ParamBlockDesc2*& d = descs[&params];
  if (d) return d;
  d = NewHostBlockDesc(blockId, name);
  for (const DescribedParam& p : params) {
    const bool isTable = p.tab >= 0;
    // base_type strips the table flag, so TYPE_FLOAT_TAB counts as a float too and becomes
    // animatable.
    ParamDef& def = d->AddParam(p.id, p.name, p.type, base_type(p.type) == TYPE_FLOAT ? P_ANIMATABLE : 0);
    switch (base_type(p.type)) {
      case TYPE_FLOAT: def.Default(p.def[0]); break;
      case TYPE_INT:
      // Defaults are stored as floats whatever the type: the 8 of subdivs is held as 8.0f and
      // converted back to 8 here. Whole numbers stay exact up to 2^24.
      case TYPE_BOOL: def.Default(int(p.def[0])); break;
      case TYPE_RGBA: def.Default(Color(p.def[0], p.def[1], p.def[2])); break;
      case TYPE_POINT3: def.Default(Point3(p.def[0], p.def[1], p.def[2])); break;
      // Maps, nodes, strings and reference targets can't be expressed by the float components and
      // get no default.
      default: break;
    }
    // Rows written with table() have tab 0, so the table starts with no entries; the default set
    // above is then for its items.
    if (isTable) def.TabSize(p.tab);
  }
  return d;
}
