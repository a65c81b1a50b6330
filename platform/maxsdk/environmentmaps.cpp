// The sky, HDRI and soft box map classes: one row per class, its blocks built from the row.
#include "platform/maxsdk/environmentmaps.h"

#include <map>
#include <mutex>

#include "platform/maxsdk/describedrows.h"

namespace {

using described::param;
using described::table;

// Builds the table for maps that may own several parameter blocks. The constructor of
// EnvironmentMap walks a row's blocks, gets a description for each, collects the single-map
// parameters of all blocks into one slot list, and then adds the UV generator and output object if
// the row gives reference indices for them. Block 0 goes through DescribedBlockDesc and the others
// through otherBlockDesc, which handles fewer types, so the block a parameter is put in decides
// which defaults it can have.
std::vector<EnvironmentMapClass> buildRows() {
  std::vector<EnvironmentMapClass> rows;
  {
    namespace S = TkSky;
    // Everything is in block 0, which the colours need, as only DescribedBlockDesc sets colour
    // defaults. The sun node gets no default, and with no map parameters the slot list stays
    // empty.
    rows.push_back(
        {TK_SKY_TEXTURE_CLASS_ID,
         u"Sky Texture",
         {{0,
           0,
           {param(S::sun_node, u"sun", TYPE_INODE), param(S::turbidity, u"turbidity", TYPE_FLOAT, 3),
            param(S::manual_sun_node, u"sun_node", TYPE_BOOL),
            param(S::intensity_multiplier, u"intensity_multiplier", TYPE_FLOAT, 1),
            param(S::size_multiplier, u"size_multiplier", TYPE_FLOAT, 1), param(S::ozone, u"ozone", TYPE_FLOAT, 0.35f),
            param(S::water_vapour, u"water_vapour", TYPE_FLOAT, 2), param(S::invisible, u"invisible", TYPE_BOOL),
            param(S::sky_model, u"sky_model", TYPE_INT), param(S::horiz_illum, u"horiz_illum", TYPE_FLOAT, 25000),
            param(S::filter_color, u"filter_color", TYPE_RGBA, 1, 1, 1),
            param(S::ground_albedo, u"ground_albedo", TYPE_RGBA, 0.2f, 0.2f, 0.2f),
            param(S::blend_angle, u"blend_angle", TYPE_FLOAT, 5.73f),
            param(S::horizon_offset, u"horizon_offset", TYPE_FLOAT)}}}});
  }
  {
    namespace H = TkHDRI;
    // The second block has no parameters but is still added to the map. In the last block the id
    // and the reference index differ, so one can't stand in for the other. Its parameters are
    // limited to integers and floats, the types otherBlockDesc gives defaults to: playbackRate
    // starts at 1 and the two integers at 0. The two trailing constants make the constructor add a
    // UV generator and an output object.
    rows.push_back({TK_HDRI_MAP_CLASS_ID,
                    u"HDRI Map",
                    {{0,
                      0,
                      {param(H::file, u"fileName", TYPE_FILENAME),
                       param(H::multiplier, u"multiplier", TYPE_FLOAT, 1),
                       param(H::map_type, u"mapType", TYPE_INT, 2),
                       param(H::horiz_rotation, u"horizontalRotation", TYPE_FLOAT),
                       param(H::vert_rotation, u"verticalRotation", TYPE_FLOAT),
                       param(H::flip_horiz, u"horizontalFlip", TYPE_BOOL),
                       param(H::flip_vert, u"verticalFlip", TYPE_BOOL),
                       param(H::map_channel, u"mapChannel", TYPE_INT, 1),
                       param(H::gamma, u"gamma", TYPE_FLOAT, 1),
                       param(H::render_multiplier, u"renderMultiplier", TYPE_FLOAT, 1),
                       param(H::interpolation, u"interpolation", TYPE_INT),
                       param(H::crop_on, u"cropplace_on", TYPE_BOOL),
                       param(H::crop_mode, u"cropplace_mode", TYPE_INT),
                       param(H::crop_u, u"cropplace_u", TYPE_FLOAT),
                       param(H::crop_v, u"cropplace_v", TYPE_FLOAT),
                       param(H::crop_w, u"cropplace_width", TYPE_FLOAT, 1),
                       param(H::crop_h, u"cropplace_height", TYPE_FLOAT, 1),
                       param(H::color_space, u"color_space", TYPE_INT),
                       param(H::ground_on, u"ground_on", TYPE_BOOL),
                       param(H::ground_position, u"ground_position", TYPE_POINT3),
                       param(H::ground_radius, u"ground_radius", TYPE_FLOAT, 1000),
                       param(H::ground_rotation, u"groundRotation", TYPE_FLOAT)}},
                     {1, 1, {}},
                     {2,
                      3,
                      {param(H::start_time, u"startTime", TYPE_INT), param(H::end_condition, u"endCondition", TYPE_INT),
                       param(H::playback_rate, u"playbackRate", TYPE_FLOAT, 1)}}},
                    H::kUVGenRef,
                    H::kOutputRef});
  }
  {
    namespace B = TkSoftbox;
    // base_tex is the only map and so the only slot. Each gradient, and the frame, keeps its
    // positions and colours in a pair of tables that both start empty; entries belong together by
    // index, so the two must be resized together. The table colours are Point3 values, while the
    // single colours are TYPE_RGBA, so code reading them has to use the matching type.
    rows.push_back({TK_SOFTBOX_CLASS_ID,
                    u"Soft Box",
                    {{0,
                      0,
                      {param(B::base_color, u"base_color", TYPE_RGBA, 1, 1, 1),
                       param(B::base_tex, u"base_tex", TYPE_TEXMAP),
                       param(B::base_tex_on, u"base_tex_on", TYPE_BOOL, 1),
                       param(B::base_tint, u"base_tint", TYPE_RGBA, 1, 1, 1),
                       param(B::base_tint_on, u"base_tint_on", TYPE_BOOL),
                       param(B::base_tint_strength, u"base_tint_strength", TYPE_FLOAT, 0.5f),
                       param(B::base_mult, u"base_mult", TYPE_FLOAT, 1),
                       param(B::base_gamma, u"base_gamma", TYPE_FLOAT, 1),
                       param(B::spots_on, u"spots_on", TYPE_BOOL),
                       param(B::spots_mult, u"spots_mult", TYPE_FLOAT, 1),
                       param(B::spots_mode, u"spots_mode", TYPE_INT),
                       param(B::u_offset, u"u_offset", TYPE_FLOAT),
                       param(B::u_tiling, u"u_tiling", TYPE_FLOAT, 1),
                       param(B::u_tiling_on, u"u_tiling_on", TYPE_BOOL),
                       param(B::v_offset, u"v_offset", TYPE_FLOAT),
                       param(B::v_tiling, u"v_tiling", TYPE_FLOAT, 1),
                       param(B::v_tiling_on, u"v_tiling_on", TYPE_BOOL),
                       param(B::spots_oradius, u"spots_oradius", TYPE_FLOAT, 0.5f),
                       param(B::spots_iradius, u"spots_iradius", TYPE_FLOAT, 0.1f),
                       param(B::spots_exp, u"spots_exp", TYPE_FLOAT, 1),
                       param(B::spots_tint, u"spots_tint", TYPE_RGBA, 1, 1, 1),
                       param(B::spots_tint_on, u"spots_tint_on", TYPE_BOOL),
                       param(B::spots_tint_strength, u"spots_tint_strength", TYPE_FLOAT, 0.5f),
                       param(B::grad_vert_on, u"grad_vert_on", TYPE_BOOL),
                       param(B::grad_vert_flip, u"grad_vert_flip", TYPE_BOOL),
                       table(B::grad_vert_pos, u"grad_vert_pos", TYPE_FLOAT_TAB),
                       table(B::grad_vert_col, u"grad_vert_col", TYPE_POINT3_TAB),
                       param(B::grad_horiz_on, u"grad_horiz_on", TYPE_BOOL),
                       param(B::grad_horiz_flip, u"grad_horiz_flip", TYPE_BOOL),
                       table(B::grad_horiz_pos, u"grad_horiz_pos", TYPE_FLOAT_TAB),
                       table(B::grad_horiz_col, u"grad_horiz_col", TYPE_POINT3_TAB),
                       param(B::grad_rad_on, u"grad_rad_on", TYPE_BOOL),
                       param(B::grad_rad_flip, u"grad_rad_flip", TYPE_BOOL),
                       table(B::grad_rad_pos, u"grad_rad_pos", TYPE_FLOAT_TAB),
                       table(B::grad_rad_col, u"grad_rad_col", TYPE_POINT3_TAB),
                       param(B::frame_on, u"frame_on", TYPE_BOOL),
                       param(B::frame_flip, u"frame_flip", TYPE_BOOL),
                       table(B::frame_pos, u"frame_pos", TYPE_FLOAT_TAB),
                       table(B::frame_col, u"frame_col", TYPE_POINT3_TAB),
                       param(B::frame_tint, u"frame_tint", TYPE_RGBA, 1, 1, 1),
                       param(B::frame_tint_on, u"frame_tint_on", TYPE_BOOL),
                       param(B::frame_tint_strength, u"frame_tint_strength", TYPE_FLOAT, 0.5f),
                       param(B::noise_amount, u"noise_amount", TYPE_FLOAT),
                       param(B::noise_size, u"noise_size", TYPE_FLOAT, 1),
                       param(B::noise_phase, u"noise_phase", TYPE_FLOAT),
                       param(B::noise_fractal, u"noise_fractal", TYPE_BOOL),
                       param(B::noise_levels, u"noise_levels", TYPE_INT, 3)}}}});
  }
  return rows;
}

// The description of a block other than block 0 (which the described maps' builder makes),
// made once per block and kept to the end of the process.
ParamBlockDesc2* otherBlockDesc(const EnvironmentMapBlock& block) {
  // The lock covers both the lookup and the build, so concurrent constructors share one finished
  // description per block.
  static std::mutex lock;
  static std::map<const EnvironmentMapBlock*, ParamBlockDesc2*> descs;
  std::lock_guard<std::mutex> hold(lock);
  // Keyed by the block's address, which stays valid because the rows live in a static vector that
  // is never changed. A null entry means the description is still to be made.
  ParamBlockDesc2*& d = descs[&block];
  if (d) return d;
  d = NewHostBlockDesc(block.id, u"parameters");
  for (const DescribedParam& p : block.params) {
    ParamDef& def = d->AddParam(p.id, p.name, p.type, base_type(p.type) == TYPE_FLOAT ? P_ANIMATABLE : 0);
    // Only numbers get a default here: floats directly, integers by conversion. Switches, colours,
    // points and table sizes are not handled, so a row that needs one of those outside block 0
    // needs this loop extended first.
    if (base_type(p.type) == TYPE_FLOAT) def.Default(p.def[0]);
    if (base_type(p.type) == TYPE_INT) def.Default(int(p.def[0]));
  }
  return d;
}

}  // namespace

const std::vector<EnvironmentMapClass>& EnvironmentMapClasses() {
  // Built on first use and constant from then on; the description caches and the row pointers
  // handed out rely on the blocks never moving.
  static const std::vector<EnvironmentMapClass> rows = buildRows();
  return rows;
}

const EnvironmentMapClass* FindEnvironmentMapClass(Class_ID cid) { return FindClassRow(EnvironmentMapClasses(), cid); }

// An id without a row leaves the map with no name, blocks or slots from here, which
// NewEnvironmentMap avoids by checking first.
EnvironmentMap::EnvironmentMap(Class_ID cid) : HostTexmap(cid) {
  const EnvironmentMapClass* row = FindEnvironmentMapClass(cid);
  if (!row) return;
  SetClassName(row->className);
  std::vector<SubSlot> slots;
  for (const EnvironmentMapBlock& block : row->blocks) {
    // DescribedBlockDesc is called with its default id of 0 and its default name, so it fits block
    // 0 only; sending another block there would give its description the wrong id. The reference
    // index is passed separately because it need not equal the id.
    AddParamBlock(block.id == 0 ? DescribedBlockDesc(block.params) : otherBlockDesc(block), block.ref);
    // The slot records block.id along with the parameter id, so a map parameter is found in the
    // block it belongs to, even if two blocks use the same parameter id. Map tables don't match
    // this test.
    for (const DescribedParam& p : block.params)
      if (p.type == TYPE_TEXMAP) slots.push_back(SubSlot::Param(block.id, p.id, 0, p.name));
  }
  SetSubTexmapSlots(std::move(slots));
  // A negative index means the class has no such object. Of the rows above, HDRI Map gives both
  // indices.
  if (row->uvGenRef >= 0) SetUVGen(static_cast<UVGen*>(GetNewDefaultUVGen()), row->uvGenRef);
  if (row->outputRef >= 0) ReplaceReference(row->outputRef, new StdTexoutGen());
}

// Returns null for an unknown class instead of the empty map the constructor would leave.
EnvironmentMap* NewEnvironmentMap(Class_ID cid) {
  return FindEnvironmentMapClass(cid) ? new EnvironmentMap(cid) : nullptr;
}
