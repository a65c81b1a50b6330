// The renderer family's colour-pipeline maps (a lookup table, an ICC profile and an OpenColorIO
// transform over a base map) and its Ptex map. Their state is parameter blocks described as
// data: one block for the colour-pipeline maps, three (file and filtering, sequence timing,
// colour) for the Ptex map.
#pragma once

#include <vector>

#include "platform/maxsdk/describedmaps.h"

#define TK_LUT_TEX_CLASS_ID Class_ID(0x66645d3d, 0x0ff334bf)
#define TK_ICC_TEX_CLASS_ID Class_ID(0x6bdf13e0, 0x71317271)
#define TK_OCIO_TEX_CLASS_ID Class_ID(0x4c693cd7, 0x05fc76ac)
#define TK_PTEX_TEX_CLASS_ID Class_ID(0x51ba05bf, 0x37e23597)

namespace LutTex {
enum : ParamID { basemap = 0, file = 1, use_logspace = 2 };
}
namespace IccTex {
enum : ParamID { basemap = 0, file = 1, render_intent = 2, blackpoint = 3 };
}
namespace OcioTex {
enum : ParamID {
  basemap = 0,
  mode = 1,
  config_file = 2,
  colorspace_in = 3,
  colorspace_out = 4,
  cdl_slope = 5,
  cdl_offset = 6,
  cdl_power = 7,
  cdl_saturation = 8,
  cdl_direction = 9,
  cdl_use_file = 10,
  cdl_file = 11,
  cdl_cccid = 12,
  filetr_file = 14,
  filetr_cccid = 15,
  filetr_direction = 16,
  filetr_interpolation = 17,
  logconvert_operation = 18,
  ocio_stored_env = 19,
  disp_input_colorspace = 20,
  disp_display_device = 21,
  disp_view_transform = 22,
  look_input_colorspace = 23,
  look_output_colorspace = 25,
  look_direction = 26,
  look_ignore_errors = 27,
  // Three parallel tables of context variables.
  context_keys = 28,
  context_values = 29,
  context_on = 30,
  inout_type = 31,
  // On: the colour spaces come from the two family-qualified texts.
  use_family_colorspaces = 33,
  family_colorspace_in = 34,
  family_colorspace_out = 35
};
}
namespace PtexTex {
// Block 0 (file and filtering).
enum : ParamID {
  file = 0,
  cache_size = 1,
  filter_type = 2,
  width = 3,
  blur = 4,
  sharpness = 5,
  lerp = 6,
  reverse_vertices = 7,
  auto_color = 8,
  r_channel = 9,
  g_channel = 10,
  b_channel = 11,
  alpha_type = 12,
  auto_alpha = 13,
  a_channel = 14,
  anisotropic_filtering = 21
};
// Block 1 (sequence timing).
enum : ParamID { ifl_start_frame = 15, ifl_playback_rate = 16, ifl_end_condition = 17 };
// Block 2 (colour): gamma mode 0 linear, 1 the map's own gamma, 2 the host's display gamma.
enum : ParamID { gamma_mode = 18, color_space = 19, gamma = 20 };
}  // namespace PtexTex

// A map whose state is a list of described blocks (block i has id i, at reference i); its
// texture-map parameters are its sub-maps.
class PipelineMap : public HostTexmap {
 public:
  // cid: one of the four classes.
  explicit PipelineMap(Class_ID cid);

 protected:
  HostObject<Texmap>* NewInstance() override { return new PipelineMap(ClassID()); }
};

// A map of one of the four classes, or null for another class.
PipelineMap* NewPipelineMap(Class_ID cid);
