// The renderer's own camera classes: one row per class, block 0 built from the row.
#include "platform/maxsdk/rendercameras.h"

#include "platform/maxsdk/describedrows.h"
#include "platform/maxsdk/paramblock2.h"

namespace {

// Describes the camera classes as table rows and gives a camera the parameter block its row calls
// for. The table is built on first use and then shared by all lookups. Adding a block goes from
// the camera's class id to its row, and from the row's parameters to a block description, so the
// same code serves both classes. A new class needs a row here and its own parameter ids, with no
// change to the lookup or to the block creation.
std::vector<RendererCameraClass> buildRows() {
  namespace P = TkPhysicalCamera;
  namespace D = TkDomeCamera;
  // Each entry names its id explicitly, and the ids have gaps: distortion_type is 28 but the next
  // entry, vignetting, is 39. An entry's position in the list therefore says nothing about its id,
  // and code that looks up a parameter must use the enum.
  return {
      {PHYSICAL_CAMERA_TK_CLASS_ID,
       u"Tesk Physical Camera",
       {DescribedValue(P::film_width, u"film_width", TYPE_FLOAT, 36),
        DescribedValue(P::focal_length, u"focal_length", TYPE_FLOAT, 40),
        DescribedValue(P::f_number, u"f_number", TYPE_FLOAT, 8),
        DescribedValue(P::zoom_factor, u"zoom_factor", TYPE_FLOAT, 1),
        DescribedValue(P::distortion, u"distortion", TYPE_FLOAT),
        DescribedValue(P::target_distance, u"target_distance", TYPE_FLOAT, 200),
        DescribedValue(P::focus_distance, u"focus_distance", TYPE_FLOAT, 200),
        DescribedValue(P::specify_focus, u"specify_focus", TYPE_BOOL),
        DescribedValue(P::targeted, u"targeted", TYPE_BOOL, 1),
        DescribedValue(P::exposure, u"exposure", TYPE_BOOL, 1),
        DescribedValue(P::vignetting_on, u"vignetting_on", TYPE_BOOL, 1),
        DescribedValue(P::shutter_speed, u"shutter_speed", TYPE_FLOAT, 200),
        DescribedValue(P::type, u"type", TYPE_INT),
        DescribedValue(P::shutter_angle, u"shutter_angle", TYPE_FLOAT, 180),
        DescribedValue(P::latency, u"latency", TYPE_FLOAT),
        DescribedValue(P::ISO, u"ISO", TYPE_FLOAT, 100),
        DescribedValue(P::shutter_offset, u"shutter_offset", TYPE_FLOAT),
        DescribedValue(P::lens_shift, u"lens_shift", TYPE_FLOAT),
        DescribedValue(P::white_balance, u"white_balance", TYPE_RGBA, 1, 1, 1),
        DescribedValue(P::blades_enable, u"blades_enable", TYPE_BOOL),
        DescribedValue(P::blades_num, u"blades_num", TYPE_INT, 5),
        DescribedValue(P::blades_rotation, u"blades_rotation", TYPE_FLOAT),
        DescribedValue(P::center_bias, u"center_bias", TYPE_FLOAT),
        DescribedValue(P::anisotropy, u"anisotropy", TYPE_FLOAT),
        DescribedValue(P::use_dof, u"use_dof", TYPE_BOOL),
        DescribedValue(P::use_moblur, u"use_moblur", TYPE_BOOL),
        DescribedValue(P::subdivs, u"subdivs", TYPE_INT, 6),
        DescribedValue(P::distortion_type, u"distortion_type", TYPE_INT),
        DescribedValue(P::vignetting, u"vignetting", TYPE_FLOAT, 1),
        DescribedValue(P::horizontal_shift, u"horizontal_shift", TYPE_FLOAT),
        DescribedValue(P::horizontal_offset, u"horizontal_offset", TYPE_FLOAT),
        DescribedValue(P::vertical_offset, u"vertical_offset", TYPE_FLOAT),
        DescribedValue(P::lens_file, u"lens_file", TYPE_FILENAME),
        DescribedValue(P::distortion_map, u"distortion_map", TYPE_TEXMAP),
        DescribedValue(P::specify_fov, u"specify_fov", TYPE_BOOL),
        DescribedValue(P::fov, u"fov", TYPE_FLOAT, 45),
        DescribedValue(P::optical_vignetting, u"optical_vignetting", TYPE_FLOAT),
        DescribedValue(P::bmpaperture_enable, u"bmpaperture_enable", TYPE_BOOL),
        DescribedValue(P::bmpaperture_resolution, u"bmpaperture_resolution", TYPE_INT, 512),
        DescribedValue(P::bmpaperture_map, u"bmpaperture_map", TYPE_TEXMAP),
        DescribedValue(P::bmpaperture_affects_exposure, u"bmpaperture_affects_exposure", TYPE_BOOL, 1)}},
      {DOME_CAMERA_CLASS_ID,
       u"Tesk Dome Camera",
       {DescribedValue(D::flip_x, u"flip_x", TYPE_BOOL), DescribedValue(D::flip_y, u"flip_y", TYPE_BOOL),
        DescribedValue(D::fov, u"fov", TYPE_FLOAT, 360)}},
  };
}

}  // namespace

// The static local is initialized once, even if several threads make the first call together, and
// it lives until the program ends. Row pointers handed out by the lookup point into this vector,
// so it has to stay unchanged after it is built.
const std::vector<RendererCameraClass>& RendererCameraClasses() {
  static const std::vector<RendererCameraClass> rows = buildRows();
  return rows;
}

const RendererCameraClass* FindRendererCameraClass(Class_ID cid) { return FindClassRow(RendererCameraClasses(), cid); }

// A null camera answers false, like one of a class without a row. True means that the class is
// described, not that a block was added: a second call on the same camera finds block 0, leaves
// its values alone and still answers true.
bool AddRendererCameraBlock(HostCamera* camera) {
  const RendererCameraClass* row = camera ? FindRendererCameraClass(camera->ClassID()) : nullptr;
  if (!row) return false;
  if (!camera->GetParamBlockByID(0)) camera->AddParamBlock(DescribedBlockDesc(row->params));
  return true;
}
