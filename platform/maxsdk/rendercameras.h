// The renderer family's own camera classes, described as data: the physical camera and the
// dome camera keep their values in block 0 (id 0); one row per class gives its parameters.
// HostCamera objects of these classes get the block when they are made.
#pragma once

#include <vector>

#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/describedmaps.h"

// Block 0 of the physical camera.
namespace TkPhysicalCamera {
enum : ParamID {
  film_width = 0,
  focal_length = 1,
  f_number = 2,
  zoom_factor = 3,
  distortion = 4,
  target_distance = 5,
  focus_distance = 6,
  specify_focus = 7,
  targeted = 8,
  exposure = 10,
  vignetting_on = 11,
  shutter_speed = 12,
  type = 13,
  shutter_angle = 14,
  latency = 15,
  ISO = 16,
  shutter_offset = 17,
  lens_shift = 18,
  white_balance = 19,
  blades_enable = 20,
  blades_num = 21,
  blades_rotation = 22,
  center_bias = 23,
  anisotropy = 24,
  use_dof = 25,
  use_moblur = 26,
  subdivs = 27,
  distortion_type = 28,
  vignetting = 39,
  horizontal_shift = 40,
  horizontal_offset = 41,
  vertical_offset = 42,
  lens_file = 43,
  distortion_map = 45,
  specify_fov = 47,
  fov = 48,
  optical_vignetting = 49,
  bmpaperture_enable = 50,
  bmpaperture_resolution = 51,
  bmpaperture_map = 52,
  bmpaperture_affects_exposure = 53
};
}  // namespace TkPhysicalCamera

// Block 0 of the dome camera.
namespace TkDomeCamera {
enum : ParamID { flip_x = 0, flip_y = 1, fov = 2 };
}  // namespace TkDomeCamera

// One class of the table.
struct RendererCameraClass {
  Class_ID cid;
  const MCHAR* className;
  std::vector<DescribedParam> params;
};

const std::vector<RendererCameraClass>& RendererCameraClasses();
// The row of cid, or null.
const RendererCameraClass* FindRendererCameraClass(Class_ID cid);

// Gives a camera of a described class its block 0 (when it has none yet); false for another class.
bool AddRendererCameraBlock(HostCamera* camera);
