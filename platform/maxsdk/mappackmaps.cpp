// The procedural map pack's classes: one row per class, its blocks built from the row.
#include "platform/maxsdk/mappackmaps.h"

#include <initializer_list>

#include "platform/maxsdk/curvecontrol.h"
#include "platform/maxsdk/describedrows.h"
#include "platform/maxsdk/paramblock2.h"

namespace {

using described::c;
using described::f;
using described::i;
using described::m;
using described::ref;
using described::table;

// The coordinates block every member hands to its UVW generator.
MapPackBlock coordinates(BlockID id) {
  // The ids run from 0 to 28 without a gap. The block id is an argument because the distortion
  // class lists this block as 1 and the other classes as 0.
  return {
      id,
      {i(0, u"map"),        i(1, u"map_channel", 1), f(2, u"offset_x"),    f(3, u"offset_y"),     f(4, u"offset_z"),
       f(5, u"size_x", 1),  f(6, u"size_y", 1),      f(7, u"size_z", 1),   f(8, u"angle_x"),      f(9, u"angle_y"),
       f(10, u"angle_z"),   i(11, u"tile_x"),        i(12, u"tile_y"),     i(13, u"tile_z"),      f(14, u"offset_x2"),
       f(15, u"offset_y2"), f(16, u"offset_z2"),     f(17, u"size_x2", 1), f(18, u"size_y2", 1),  f(19, u"size_z2", 1),
       f(20, u"angle_x2"),  f(21, u"angle_y2"),      f(22, u"angle_z2"),   i(23, u"seed", 12345), i(24, u"rand_mat"),
       i(25, u"rand_obj"),  i(26, u"rand_par"),      i(27, u"xyz_lock"),   f(28, u"filtering", 1)}};
}

// The parameters of the lists given, one after the other.
std::vector<DescribedParam> join(std::initializer_list<std::vector<DescribedParam>> lists) {
  std::vector<DescribedParam> all;
  // Ids are copied as they are, not renumbered, so each caller must choose lists whose ids do not
  // overlap.
  for (const std::vector<DescribedParam>& l : lists) all.insert(all.end(), l.begin(), l.end());
  return all;
}

// The distortion group from first on: two maps, the switch and the strength.
std::vector<DescribedParam> distortionGroup(ParamID first, int on = 0) {
  // Uses four ids in a row: with first = 8 they are 8 to 11, and the caller's next parameter
  // starts at 12.
  return {m(first, u"dist_map"), m(first + 1, u"dist_map2"), i(first + 2, u"use_dist", on),
          f(first + 3, u"dist_str", 0.1f)};
}

// The colour-and-map pairs from first on: the n colours, their n maps, the maps' n switches.
struct Rgb {
  float r, g, b;
};
// Uses 3n ids, grouped by kind and not by pair. With first = 20 and two colours, the colours are
// 20 and 21, the maps 22 and 23, the switches 24 and 25, and the next free id is 26. The name
// arrays hold three entries, so at most three colours may be passed.
std::vector<DescribedParam> colorPairs(ParamID first, std::initializer_list<Rgb> colors) {
  static const MCHAR* const kColors[] = {u"noise_color1", u"noise_color2", u"noise_color3"};
  static const MCHAR* const kMaps[] = {u"noise_map1", u"noise_map2", u"noise_map3"};
  static const MCHAR* const kSwitches[] = {u"noise_map1_on", u"noise_map2_on", u"noise_map3_on"};
  const ParamID n = ParamID(colors.size());
  std::vector<DescribedParam> ps;
  ParamID k = 0;
  // The comma puts the increment after the push, so the id and the name both use the old k.
  for (const Rgb& v : colors) ps.push_back(c(first + k, kColors[k], v.r, v.g, v.b)), k++;
  for (k = 0; k < n; k++) ps.push_back(m(first + n + k, kMaps[k]));
  for (k = 0; k < n; k++) ps.push_back(i(first + 2 * n + k, kSwitches[k], 1));
  return ps;
}

// The constructor and CurveControl address the curve by the literal id 1, so this id must change
// together with them.
MapPackBlock curve() { return {kMapPackCurveBlock, {i(0, u"use_curve_input"), ref(1, u"curve")}}; }

// The map-amount block: map slots 0 .. n-1, their switches at switchBase and on.
MapPackBlock amounts(const std::vector<const MCHAR*>& names, const std::vector<const MCHAR*>& switchNames,
                     ParamID switchBase) {
  // Map k and switch k belong together, so both name lists must have the same order and switchBase
  // must be at least the number of maps, or ids would collide.
  MapPackBlock b{kMapPackAmountBlock, {}};
  for (size_t k = 0; k < names.size(); ++k) b.params.push_back(m(ParamID(k), names[k]));
  for (size_t k = 0; k < switchNames.size(); ++k) b.params.push_back(i(ParamID(switchBase + k), switchNames[k], 1));
  return b;
}

// The three values after the empty block list are the main block's id, the output parameter's id
// in it and the curve block's id. The 28 here must match the "output" reference below, because the
// constructor stores the output object under that id.
MapPackClass noise() {
  MapPackClass row{BERCON_NOISE_CLASS_ID, u"Bercon Noise", {}, 1, 28, kMapPackCurveBlock};
  row.blocks.push_back(coordinates(0));
  row.blocks.push_back(
      {1,
       join({{i(0, u"fractal_type"), f(1, u"fractal_gain", 5), f(2, u"fractal_offset"), f(3, u"fractal_H", 0.5f),
              f(4, u"fractal_lacunarity", 2), f(5, u"fractal_levels", 3), f(6, u"low_tresh"), f(7, u"high_tresh", 1)},
             distortionGroup(8),
             {i(12, u"uvw_dist"), i(13, u"noise_function"), i(14, u"worley_distance"), f(15, u"worley_spread", 1),
              f(16, u"worley_F1", 1), f(17, u"worley_F2"), f(18, u"worley_F3"), f(19, u"worley_F4")},
             colorPairs(20, {{0, 0, 0}, {1, 1, 1}}),
             {f(26, u"noise_size", 25), f(27, u"noise_phase"), ref(28, u"output")}})});
  row.blocks.push_back(curve());
  // Fourteen maps take ids 0 to 13, so their switches start at 14 and end at 27.
  row.blocks.push_back(
      amounts({u"tex_size", u"tex_low", u"tex_high", u"tex_phase", u"tex_spread", u"tex_F1", u"tex_F2", u"tex_F3",
               u"tex_F4", u"tex_levels", u"tex_offset", u"tex_gain", u"tex_lacunarity", u"tex_exponent"},
              {u"tex_size_on", u"tex_low_on", u"tex_high_on", u"tex_phase_on", u"tex_spread_on", u"tex_F1_on",
               u"tex_F2_on", u"tex_F3_on", u"tex_F4_on", u"tex_levels_on", u"tex_offset_on", u"tex_gain_on",
               u"tex_lacunarity_on", u"tex_exponent_on"},
              14));
  return row;
}

// In the main block the distortion group fills ids 19 to 22 and the three colours with their maps
// and switches fill 23 to 31, which leaves 32 for the output named in the row.
MapPackClass wood() {
  MapPackClass row{BERCON_WOOD_CLASS_ID, u"Bercon Wood", {}, 1, 32, kMapPackCurveBlock};
  row.blocks.push_back(coordinates(0));
  row.blocks.push_back(
      {1, join({{i(0, u"wood_type"), f(1, u"wood_size", 2), f(2, u"wood_skew", 0.75f), f(3, u"trunk_str", 1),
                 f(4, u"trunk_freq", 0.04f), f(5, u"radial_str", 0.25f), f(6, u"radial_freq", 0.1f),
                 f(7, u"radial_z", 0.01f), f(8, u"angle_str", 0.1f), f(9, u"angle_freq", 1), f(10, u"angle_rad", 15),
                 f(11, u"grain_str", 0.2f), f(12, u"grain_freq", 5), i(13, u"grain_lock"), f(14, u"width_var", 0.5f),
                 f(15, u"gain_var", 0.75f), f(16, u"low_tresh", 0.3f), f(17, u"high_tresh", 1),
                 f(18, u"rand_seed", 12345)},
                distortionGroup(19),
                colorPairs(23, {{0.77f, 0.52f, 0.28f}, {0.51f, 0.29f, 0.13f}, {0.36f, 0.19f, 0.07f}}),
                {ref(32, u"output"), i(33, u"samples", 4)}})});
  row.blocks.push_back(curve());
  // Sixteen maps take ids 0 to 15 and their switches 16 to 31.
  row.blocks.push_back(
      amounts({u"tex_size", u"tex_low", u"tex_high", u"tex_skew", u"tex_width_var", u"tex_gain_var", u"tex_trunk_str",
               u"tex_trunk_freq", u"tex_radial_str", u"tex_radial_freq", u"tex_z_str", u"tex_ang_str", u"tex_ang_freq",
               u"tex_ang_rad", u"tex_grain_str", u"tex_grain_freq"},
              {u"tex_size_on", u"tex_low_on", u"tex_high_on", u"tex_skew_on", u"tex_width_var_on", u"tex_gain_var_on",
               u"tex_trunk_str_on", u"tex_trunk_freq_on", u"tex_radial_str_on", u"tex_radial_freq_on", u"tex_z_str_on",
               u"tex_ang_str_on", u"tex_ang_freq_on", u"tex_ang_rad_on", u"tex_grain_str_on", u"tex_grain_freq_on"},
              16));
  return row;
}

// Has neither a curve block nor a map-amount block, hence the -1 and only two blocks. The
// distortion group ends at 31, the lock is 32, the colour group runs from 33 to 41 and the output
// is 42; id 43 is left out.
MapPackClass tile() {
  MapPackClass row{BERCON_TILE_CLASS_ID, u"Bercon Tile", {}, 1, 42, -1};
  row.blocks.push_back(coordinates(0));
  row.blocks.push_back({1, join({{i(0, u"tile_style"),
                                  f(1, u"tile_size", 1),
                                  f(2, u"tile_width", 1),
                                  f(3, u"tile_height", 0.5f),
                                  f(4, u"edge_width", 0.05f),
                                  f(5, u"edge_height", 0.05f),
                                  f(6, u"tile_width2", 1),
                                  f(7, u"tile_height2", 0.5f),
                                  f(8, u"edge_width2"),
                                  f(9, u"edge_height2"),
                                  i(10, u"soften"),
                                  f(11, u"soften_rad", 0.1f),
                                  i(12, u"round"),
                                  f(13, u"round_rad", 0.5f),
                                  i(14, u"map_uv"),
                                  i(15, u"uv_channel", 1),
                                  f(16, u"rand_X"),
                                  f(17, u"rand_Y"),
                                  f(18, u"rand_SX"),
                                  f(19, u"rand_SY"),
                                  i(20, u"rot_uv"),
                                  f(21, u"rand_rot"),
                                  i(22, u"flip_X"),
                                  i(23, u"flip_Y"),
                                  i(24, u"rand_Z"),
                                  i(25, u"center"),
                                  i(26, u"center_channel", 1),
                                  i(27, u"lock")},
                                 distortionGroup(28),
                                 {i(32, u"lock_edge", 1)},
                                 colorPairs(33, {{0.8f, 0.8f, 0.8f}, {0.2f, 0.2f, 0.2f}, {0.5f, 0.5f, 0.5f}}),
                                 {ref(42, u"output"), i(44, u"auto", 1)}})});
  return row;
}

// The ids have gaps (2 to 7, 8 to 18, and so on), so a parameter's position in the list is not its
// id. The key maps are a table of type TYPE_TEXMAP_TAB, which the constructor's test for
// TYPE_TEXMAP passes over, so they get no sub-map slot there.
MapPackClass gradient() {
  MapPackClass row{BERCON_GRADIENT_CLASS_ID, u"Bercon Gradient", {}, 1, 27, kMapPackCurveBlock};
  row.blocks.push_back(coordinates(0));
  row.blocks.push_back({1,
                        {table(0, u"key_maps", TYPE_TEXMAP_TAB), table(1, u"key_colors", TYPE_FRGBA_TAB),
                         table(2, u"key_positions", TYPE_FLOAT_TAB), i(7, u"type"), i(8, u"interpolation", 1),
                         i(18, u"gradient_type"), i(19, u"normal_type"), m(23, u"texture_map"), ref(27, u"output")}});
  row.blocks.push_back(curve());
  return row;
}

// The block order is reversed here: the class's own parameters are block 0 and the coordinates
// block 1. The distortion switch starts on, and the two -1 values say that there is no output and
// no curve.
MapPackClass distortion() {
  MapPackClass row{BERCON_DISTORTION_CLASS_ID, u"Bercon Distortion", {}, 0, -1, -1};
  row.blocks.push_back({0, join({{m(0, u"map_source")}, distortionGroup(1, 1)})});
  row.blocks.push_back(coordinates(1));
  return row;
}

}  // namespace

// Built on the first call and constant from then on. Maps keep a pointer to their row for their
// whole life, so the vector must not be resized or rebuilt.
const std::vector<MapPackClass>& MapPackClasses() {
  static const std::vector<MapPackClass> rows = {noise(), wood(), tile(), gradient(), distortion()};
  return rows;
}

// Gives a pointer into the shared table, or null for an id with no row, which NewMapPackMap relies
// on.
const MapPackClass* FindMapPackClass(Class_ID cid) { return FindClassRow(MapPackClasses(), cid); }

// The id must have a row, because row_ is read at once without a test; NewMapPackMap checks this
// first. Blocks are added in row order, so a block's index is its position in the row, which need
// not equal its id.
MapPackMap::MapPackMap(Class_ID cid) : HostTexmap(cid), row_(FindMapPackClass(cid)) {
  SetClassName(row_->className);
  std::vector<SubSlot> slots;
  for (const MapPackBlock& b : row_->blocks) {
    IParamBlock2* pb = AddParamBlock(DescribedBlockDesc(b.params, b.id));
    for (const DescribedParam& p : b.params)
      if (p.type == TYPE_TEXMAP) slots.push_back(SubSlot::Param(b.id, p.id, 0, p.name));
    // Slots come from the row alone, so they are listed even when the block could not be made;
    // only the objects below need the block itself.
    if (!pb) continue;
    // A negative outputParam means that the class has no output, so no output object is made.
    if (b.id == row_->mainBlock && row_->outputParam >= 0)
      pb->SetValue(row_->outputParam, 0, static_cast<ReferenceTarget*>(new StdTexoutGen()));
    // Rows without a curve hold -1, which matches none of their block ids. The others start with a
    // control that has one curve, so CurveControl has something to return on a new map.
    if (b.id == row_->curveBlock) {
      auto* control = new ICurveCtl();
      control->SetNumCurves(1);
      pb->SetValue(1, 0, static_cast<ReferenceTarget*>(control));
    }
  }
  // Set once after the loop, so the slots of all blocks form one list, ordered by block and then
  // by parameter.
  SetSubTexmapSlots(std::move(slots));
}

// Gives null when the class has no curve block, the block is absent or its reference is empty. The
// class id is checked before the cast because the parameter is a general reference that can hold
// another kind of target.
ICurveCtl* MapPackMap::CurveControl() {
  IParamBlock2* pb = row_->curveBlock >= 0 ? GetParamBlockByID(row_->curveBlock) : nullptr;
  ReferenceTarget* r = pb ? pb->GetReferenceTarget(1) : nullptr;
  return r && r->ClassID() == CURVE_CONTROL_CLASS_ID ? static_cast<ICurveCtl*>(r) : nullptr;
}

TextureOutput* MapPackMap::Output() {
  IParamBlock2* pb = row_->outputParam >= 0 ? MainBlock() : nullptr;
  ReferenceTarget* r = pb ? pb->GetReferenceTarget(row_->outputParam) : nullptr;
  // Tests the super class, not one class id, so other texture outputs than the StdTexoutGen made
  // by the constructor are accepted too.
  return r && r->SuperClassID() == TEXOUTPUT_CLASS_ID ? static_cast<TextureOutput*>(r) : nullptr;
}

// The way to make a map from an id that may be unknown: it returns null where the constructor
// would read through a null row.
MapPackMap* NewMapPackMap(Class_ID cid) { return FindMapPackClass(cid) ? new MapPackMap(cid) : nullptr; }
