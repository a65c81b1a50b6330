// Map classes whose only state is their first parameter block, described as data: the host's
// normal-bump, output, vertex-colour and camera-projection maps, and the renderer family's
// normal, bump, multi-texture, tri-planar, user-attribute, hair-information, curvature,
// edges, composite and colour maps. One table row per class gives its Class_ID, its name and
// the parameters of block 0 (id 0, index 0); the maps among them are the map's sub-maps.
#pragma once

#include <vector>

#include "platform/maxsdk/hostmtl.h"

// The host's maps.
#define NORMAL_BUMP_CLASS_ID Class_ID(0x243e22c6, 0x63f6a014)
#define OUTPUT_MAP_CLASS_ID Class_ID(0x2b0, 0)
#define VERTEX_COLOR_CLASS_ID Class_ID(0x934851, 0)
#define CAMERA_MAP_CLASS_ID Class_ID(0x60ec7a41, 0x0a20dc7e)
// The renderer family's maps.
#define TK_NORMAL_MAP_CLASS_ID Class_ID(0x71fa6e51, 0x72057c2f)
#define TK_BUMP_MAP_CLASS_ID Class_ID(0x31e15d1d, 0x7d7e2810)
#define TK_MULTI_TEX_CLASS_ID Class_ID(0x6caa340d, 0x6e0214f5)
#define TK_TRIPLANAR_CLASS_ID Class_ID(0x75b161a8, 0x67ef4886)
#define TK_USER_COLOR_CLASS_ID Class_ID(0x8bb0f5d4, 0x2fcbf0c7)
#define TK_USER_SCALAR_CLASS_ID Class_ID(0x3c94424b, 0x07c17efb)
#define TK_HAIR_INFO_CLASS_ID Class_ID(0x241d65e3, 0x24ed0bee)
#define TK_CURVATURE_CLASS_ID Class_ID(0x6bf87014, 0x1d53290f)
#define TK_EDGES_CLASS_ID Class_ID(0x275b64b5, 0x10d60363)
#define TK_COMP_TEX_CLASS_ID Class_ID(0x20d9613e, 0x2af82b3c)
#define TK_COLOR_TEX_CLASS_ID Class_ID(0x58f82b74, 0x73b75d7f)

// Block 0 parameter ids of each class.
namespace NormalBumpMap {
enum : ParamID {
  normal_mult = 0,
  bump_mult = 1,
  normal_map = 2,
  bump_map = 3,
  normal_map_on = 4,
  bump_map_on = 5,
  method = 6,
  flip_red = 7,
  flip_green = 8,
  swap_red_green = 9
};
}
namespace OutputMap {
enum : ParamID { map = 0, map_on = 1, output = 2 };
}
namespace VertexColorMap {
enum : ParamID { map_channel = 0, component = 1 };
}
namespace CameraMap {
enum : ParamID { camera = 1, texture = 2, hide_backface = 3 };
}
namespace TkNormalMap {
enum : ParamID {
  normal_map = 0,
  map_channel = 1,
  normal_map_on = 2,
  normal_amount = 3,
  bump_map = 4,
  bump_map_on = 5,
  bump_amount = 6,
  flip_red = 7,
  flip_green = 8,
  swap_red_green = 9
};
}
namespace TkBumpMap {
enum : ParamID { bump_map = 0, bump_amount = 1 };
}
namespace TkMultiTex {
enum : ParamID {
  mode = 0,
  default_color = 1,
  default_map = 2,
  default_map_on = 3,
  default_amount = 4,
  // Tables, one entry per slot.
  slot_used = 105,
  slot_id = 106,
  slot_color = 107,
  slot_map = 108,
  slot_map_on = 109,
  slot_amount = 110,
  combine = 111
};
}
namespace TkTriPlanar {
enum : ParamID {
  texture_x = 0,
  blend = 2,
  frame_offset = 3,
  texture_rotation = 4,
  ref_space = 5,
  ref_node = 6,
  random_texture_offset = 7,
  random_texture_rotation = 8,
  random_mode = 9,
  texture_mode = 10,
  texture_y = 11,
  texture_z = 12,
  random_axis = 13,
  random_frame_rotation = 14,
  size = 15
};
}
namespace TkUserColor {
enum : ParamID { default_color = 0, default_map = 1, default_map_on = 2, default_amount = 3, attribute = 4 };
}
namespace TkUserScalar {
enum : ParamID { default_value = 0, attribute = 4 };
}
namespace TkHairInfo {
enum : ParamID {
  output = 0,
  color_a = 1,
  color_b = 2,
  color_a_map = 3,
  color_a_map_on = 4,
  color_a_amount = 5,
  color_b_map = 6,
  color_b_map_on = 7,
  color_b_amount = 8,
  bias = 9,
  bias_map = 10,
  bias_map_on = 11,
  bias_amount = 12,
  seed_offset = 13
};
}
namespace TkCurvature {
enum : ParamID { subdivs = 0, sample_spread = 1, out_color_min = 2, out_color_max = 3, scale = 4 };
}
namespace TkEdges {
enum : ParamID {
  world_width = 0,
  show_hidden_edges = 2,
  pixel_width = 3,
  width_type = 4,
  edges_color = 5,
  show_subtriangles = 6,
  raytraced = 7,
  raytraced_same_object = 8,
  raytraced_mode = 9
};
}
namespace TkCompTex {
enum : ParamID { source_a = 0, source_b = 1, op = 2 };
}
namespace TkColorTex {
enum : ParamID { red = 0, green = 1, blue = 2, alpha = 3, multiplier = 4, gamma = 10 };
}

// One parameter of a described block: its id, name, type, default (numbers and colours by
// their components) and, for a table, its initial size (-1: not a table).
struct DescribedParam {
  ParamID id;
  const MCHAR* name;
  ParamType2 type;
  float def[4] = {0, 0, 0, 0};
  int tab = -1;
};

// One class of the table.
struct DescribedMapClass {
  Class_ID cid;
  const MCHAR* className;
  std::vector<DescribedParam> params;
  ParamID outputParam = -1;  // a reference parameter that holds a new standard output object
};

// The rows, in no particular order.
const std::vector<DescribedMapClass>& DescribedMapClasses();
// The row of cid, or null.
const DescribedMapClass* FindDescribedMapClass(Class_ID cid);

// A map of a described class: block 0 with the row's parameters at their defaults, its map
// parameters as the map's sub-maps, and (for the output map) a standard output object.
class DescribedMap : public HostTexmap {
 public:
  // cid must have a row.
  explicit DescribedMap(Class_ID cid);
  IParamBlock2* Block() { return GetParamBlock(0); }

 protected:
  HostObject<Texmap>* NewInstance() override;
};

// A new map of a described class, or null when cid has no row.
DescribedMap* NewDescribedMap(Class_ID cid);

// The block description (id blockId, "parameters" unless named) of a list of described
// parameters, made once per list and kept to the end of the process; the light and camera
// classes described as data build their blocks with it too.
ParamBlockDesc2* DescribedBlockDesc(const std::vector<DescribedParam>& params, BlockID blockId = 0,
                                    const MCHAR* name = u"parameters");

// A plain (not table) described parameter with its default's components.
inline DescribedParam DescribedValue(ParamID id, const MCHAR* name, ParamType2 type, float a = 0, float b = 0,
                                     float c = 0) {
  return DescribedParam{id, name, type, {a, b, c, 0}, -1};
}
