// The colour-pipeline and Ptex maps: one table of blocks per class.
#include "platform/maxsdk/pipelinemaps.h"

#include "platform/maxsdk/describedrows.h"

namespace {

using described::param;
using described::table;

using Blocks = std::vector<std::vector<DescribedParam>>;

// Holds the parameter tables of four texture-map classes and builds a map from them. A class id is
// looked up in kClasses, whose row gives a display name and a function returning the class's
// blocks. The PipelineMap constructor turns each block into a parameter block and each texture-map
// parameter into a sub-map slot. The tables are function-local statics, built on first use and
// then shared read-only by the maps of that class, so the references handed out stay valid. A
// block's position in its list is both its block id and its reference number, so reordering blocks
// changes both.
const Blocks& lutBlocks() {
  static const Blocks b = {{param(LutTex::basemap, u"basemap", TYPE_TEXMAP),
                            param(LutTex::file, u"file", TYPE_FILENAME),
                            param(LutTex::use_logspace, u"use_logspace", TYPE_BOOL)}};
  return b;
}
const Blocks& iccBlocks() {
  static const Blocks b = {
      {param(IccTex::basemap, u"basemap", TYPE_TEXMAP), param(IccTex::file, u"file", TYPE_FILENAME),
       param(IccTex::render_intent, u"render_intent", TYPE_INT), param(IccTex::blackpoint, u"blackpoint", TYPE_BOOL)}};
  return b;
}
const Blocks& ocioBlocks() {
  namespace O = OcioTex;
  // One block of entries identified by id, not by position: the ids skip 13, 24 and 32, so never
  // derive an id from an entry's place in the list. Slope, power and saturation are given 1, the
  // neutral values of a colour decision list, where out = (in * slope + offset) ^ power.
  static const Blocks b = {{
      param(O::basemap, u"basemap", TYPE_TEXMAP),
      param(O::mode, u"mode", TYPE_INT),
      param(O::config_file, u"config_file", TYPE_FILENAME),
      param(O::colorspace_in, u"colorspace_in", TYPE_STRING),
      param(O::colorspace_out, u"colorspace_out", TYPE_STRING),
      param(O::cdl_slope, u"cdl_slope", TYPE_POINT3, 1, 1, 1),
      param(O::cdl_offset, u"cdl_offset", TYPE_POINT3),
      param(O::cdl_power, u"cdl_power", TYPE_POINT3, 1, 1, 1),
      param(O::cdl_saturation, u"cdl_saturation", TYPE_FLOAT, 1),
      param(O::cdl_direction, u"cdl_direction", TYPE_INT),
      param(O::cdl_use_file, u"cdl_use_file", TYPE_BOOL),
      param(O::cdl_file, u"cdl_file", TYPE_FILENAME),
      param(O::cdl_cccid, u"cdl_cccid", TYPE_STRING),
      param(O::filetr_file, u"filetr_file", TYPE_FILENAME),
      param(O::filetr_cccid, u"filetr_cccid", TYPE_STRING),
      param(O::filetr_direction, u"filetr_direction", TYPE_INT),
      param(O::filetr_interpolation, u"filetr_interpolation", TYPE_INT),
      param(O::logconvert_operation, u"logconvert_operation", TYPE_INT),
      param(O::ocio_stored_env, u"ocio_stored_env", TYPE_STRING),
      param(O::disp_input_colorspace, u"disp_input_colorspace", TYPE_STRING),
      param(O::disp_display_device, u"disp_display_device", TYPE_STRING),
      param(O::disp_view_transform, u"disp_view_transform", TYPE_STRING),
      param(O::look_input_colorspace, u"look_input_colorspace", TYPE_STRING),
      param(O::look_output_colorspace, u"look_output_colorspace", TYPE_STRING),
      param(O::look_direction, u"look_direction", TYPE_INT),
      param(O::look_ignore_errors, u"look_ignore_errors", TYPE_BOOL),
      table(O::context_keys, u"context_keys", TYPE_STRING_TAB),
      table(O::context_values, u"context_values", TYPE_STRING_TAB),
      table(O::context_on, u"context_on", TYPE_INT_TAB),
      param(O::inout_type, u"inout_type", TYPE_INT),
      param(O::use_family_colorspaces, u"use_family_colorspaces", TYPE_BOOL),
      param(O::family_colorspace_in, u"family_colorspace_in", TYPE_STRING),
      param(O::family_colorspace_out, u"family_colorspace_out", TYPE_STRING),
  }};
  return b;
}
const Blocks& ptexBlocks() {
  namespace P = PtexTex;
  // Three blocks, so their ids are 0, 1 and 2. Parameter ids run on across the blocks instead of
  // restarting: 15 to 17 sit in block 1 and 18 to 20 in block 2, while anisotropic_filtering, 21,
  // belongs to block 0. A parameter therefore has to be looked up in the right block.
  static const Blocks b = {
      {param(P::file, u"ptex_file", TYPE_FILENAME), param(P::cache_size, u"cache_size", TYPE_INT, 100),
       param(P::filter_type, u"filter_type", TYPE_INT), param(P::width, u"width", TYPE_FLOAT, 1),
       param(P::blur, u"blur", TYPE_FLOAT), param(P::sharpness, u"sharpness", TYPE_FLOAT),
       param(P::lerp, u"lerp", TYPE_BOOL), param(P::reverse_vertices, u"reverse_vertices", TYPE_BOOL),
       param(P::auto_color, u"auto_color", TYPE_BOOL, 1), param(P::r_channel, u"r_channel", TYPE_INT),
       param(P::g_channel, u"g_channel", TYPE_INT, 1), param(P::b_channel, u"b_channel", TYPE_INT, 2),
       param(P::alpha_type, u"alpha_type", TYPE_INT), param(P::auto_alpha, u"auto_alpha", TYPE_BOOL, 1),
       param(P::a_channel, u"a_channel", TYPE_INT, 3),
       param(P::anisotropic_filtering, u"anisotropic_filtering", TYPE_BOOL)},
      {param(P::ifl_start_frame, u"ifl_start_frame", TYPE_INT),
       param(P::ifl_playback_rate, u"ifl_playback_rate", TYPE_FLOAT, 1),
       param(P::ifl_end_condition, u"ifl_end_condition", TYPE_INT)},
      {param(P::gamma_mode, u"gamma_mode", TYPE_INT), param(P::color_space, u"color_space", TYPE_INT),
       param(P::gamma, u"gamma", TYPE_FLOAT, 1)}};
  return b;
}

// Indexed by block position for every class, so it needs at least as many names as the longest
// block list, now the three of ptexBlocks. A class with one block uses only the first name.
const MCHAR* const kBlockNames[] = {u"parameters", u"sequence", u"color"};

struct PipelineClass {
  Class_ID cid;
  const MCHAR* name;
  // A function rather than the table itself, so a class's blocks are built only when a map of that
  // class is first made.
  const Blocks& (*blocks)();
};
const PipelineClass kClasses[] = {
    {TK_LUT_TEX_CLASS_ID, u"LUT", lutBlocks},
    {TK_ICC_TEX_CLASS_ID, u"ICC", iccBlocks},
    {TK_OCIO_TEX_CLASS_ID, u"OCIO", ocioBlocks},
    {TK_PTEX_TEX_CLASS_ID, u"Ptex", ptexBlocks},
};

// Linear search over the four rows; null tells the callers that the class is not in the table.
const PipelineClass* findClass(Class_ID cid) {
  for (const PipelineClass& c : kClasses)
    if (c.cid == cid) return &c;
  return nullptr;
}

}  // namespace

PipelineMap::PipelineMap(Class_ID cid) : HostTexmap(cid) {
  const PipelineClass* cls = findClass(cid);
  // An id without a row leaves a map with no class name, blocks or sub-map slots; NewPipelineMap
  // tests the id first and returns null instead.
  if (!cls) return;
  SetClassName(cls->name);
  std::vector<SubSlot> slots;
  const Blocks& blocks = cls->blocks();
  for (size_t i = 0; i < blocks.size(); ++i) {
    AddParamBlock(DescribedBlockDesc(blocks[i], BlockID(i), kBlockNames[i]), int(i));
    // Sub-map slots follow block order, then entry order. The LUT, ICC and OCIO classes get one
    // slot each, for basemap; the Ptex class has no texture-map parameter, so its slot list stays
    // empty.
    for (const DescribedParam& d : blocks[i])
      if (d.type == TYPE_TEXMAP) slots.push_back(SubSlot::Param(BlockID(i), d.id, 0, d.name));
  }
  SetSubTexmapSlots(std::move(slots));
}

PipelineMap* NewPipelineMap(Class_ID cid) { return findClass(cid) ? new PipelineMap(cid) : nullptr; }
