// The renderer family's sky, HDRI and soft box maps, described as data: one row per class
// gives its Class_ID, its name and its blocks; the maps among a block's parameters are the
// map's sub-maps. The HDRI map also holds a standard UV generator (reference 2) and a
// standard output object (reference 4), and its image-list timing in a third block.
#pragma once

#include <vector>

#include "platform/maxsdk/describedmaps.h"

#define TK_SKY_TEXTURE_CLASS_ID Class_ID(0x48480b4e, 0x62ff5a90)
#define TK_HDRI_MAP_CLASS_ID Class_ID(0x6769144b, 0x02c1017d)
#define TK_SOFTBOX_CLASS_ID Class_ID(0x38136e3a, 0x1a0e31a9)

// Block 0 of the sky map.
namespace TkSky {
enum : ParamID {
  sun_node = 0,
  turbidity = 1,
  manual_sun_node = 2,
  intensity_multiplier = 3,
  size_multiplier = 4,
  ozone = 5,
  water_vapour = 6,
  invisible = 7,
  sky_model = 10,
  horiz_illum = 11,
  filter_color = 12,
  ground_albedo = 13,
  blend_angle = 14,
  horizon_offset = 15
};
}

// Block 0 (the main block) and the block at index 2 (image-list timing) of the HDRI map.
namespace TkHDRI {
enum : ParamID {
  file = 0,
  multiplier = 1,
  map_type = 2,
  horiz_rotation = 3,
  vert_rotation = 4,
  flip_horiz = 5,
  flip_vert = 6,
  map_channel = 7,
  gamma = 8,
  render_multiplier = 9,
  interpolation = 12,
  crop_on = 16,
  crop_mode = 17,
  crop_u = 18,
  crop_v = 19,
  crop_w = 20,
  crop_h = 21,
  color_space = 25,
  ground_on = 26,
  ground_position = 27,
  ground_radius = 28,
  ground_rotation = 36
};
enum : ParamID { start_time = 13, end_condition = 14, playback_rate = 15 };
// References of the UV generator and the output object.
constexpr int kUVGenRef = 2;
constexpr int kOutputRef = 4;
}  // namespace TkHDRI

// Block 0 of the soft box map; each gradient is a table of key positions and one of key
// colours.
namespace TkSoftbox {
enum : ParamID {
  base_color = 0,
  base_tex = 1,
  base_tex_on = 2,
  base_tint = 3,
  base_tint_on = 4,
  base_tint_strength = 5,
  base_mult = 6,
  base_gamma = 7,
  spots_on = 8,
  spots_mult = 9,
  spots_mode = 10,
  u_offset = 11,
  u_tiling = 12,
  u_tiling_on = 13,
  v_offset = 14,
  v_tiling = 15,
  v_tiling_on = 16,
  spots_oradius = 17,
  spots_iradius = 18,
  spots_exp = 19,
  spots_tint = 20,
  spots_tint_on = 21,
  spots_tint_strength = 22,
  grad_vert_on = 23,
  grad_vert_flip = 24,
  grad_vert_pos = 25,
  grad_vert_col = 26,
  grad_horiz_on = 27,
  grad_horiz_flip = 28,
  grad_horiz_pos = 29,
  grad_horiz_col = 30,
  grad_rad_on = 31,
  grad_rad_flip = 32,
  grad_rad_pos = 33,
  grad_rad_col = 34,
  frame_on = 35,
  frame_flip = 36,
  frame_pos = 37,
  frame_col = 38,
  frame_tint = 39,
  frame_tint_on = 40,
  frame_tint_strength = 41,
  noise_amount = 42,
  noise_size = 43,
  noise_phase = 44,
  noise_fractal = 45,
  noise_levels = 46
};
}

// One block of a class: its id and parameters, and the reference that holds it.
struct EnvironmentMapBlock {
  BlockID id;
  int ref;
  std::vector<DescribedParam> params;
};

// One class of the table.
struct EnvironmentMapClass {
  Class_ID cid;
  const MCHAR* className;
  std::vector<EnvironmentMapBlock> blocks;  // in block-index order
  int uvGenRef = -1;                        // holds a new standard UV generator
  int outputRef = -1;                       // holds a new standard output object
};

// The rows; the row of cid, or null.
const std::vector<EnvironmentMapClass>& EnvironmentMapClasses();
const EnvironmentMapClass* FindEnvironmentMapClass(Class_ID cid);

// A map of one of the classes, its blocks at their defaults.
class EnvironmentMap : public HostTexmap {
 public:
  // cid must have a row.
  explicit EnvironmentMap(Class_ID cid);
  IParamBlock2* Block() { return GetParamBlockByID(0); }

 protected:
  HostObject<Texmap>* NewInstance() override { return new EnvironmentMap(ClassID()); }
};

// A new map of cid, or null when cid has no row.
EnvironmentMap* NewEnvironmentMap(Class_ID cid);
