// The renderer's own camera classes: one row per class, block 0 built from the row.
#include "platform/maxsdk/rendercameras.h"

#include "platform/maxsdk/paramblock2.h"

namespace {

DescribedParam param(ParamID id, const MCHAR* name, ParamType2 type, float a = 0, float b = 0, float c = 0) {
  return DescribedParam{id, name, type, {a, b, c, 0}, -1};
}

std::vector<RendererCameraClass> buildRows() {
  namespace P = TkPhysicalCamera;
  namespace D = TkDomeCamera;
  return {
      {PHYSICAL_CAMERA_TK_CLASS_ID,
       u"Tesk Physical Camera",
       {param(P::film_width, u"film_width", TYPE_FLOAT, 36),
        param(P::focal_length, u"focal_length", TYPE_FLOAT, 40),
        param(P::f_number, u"f_number", TYPE_FLOAT, 8),
        param(P::zoom_factor, u"zoom_factor", TYPE_FLOAT, 1),
        param(P::distortion, u"distortion", TYPE_FLOAT),
        param(P::target_distance, u"target_distance", TYPE_FLOAT, 200),
        param(P::focus_distance, u"focus_distance", TYPE_FLOAT, 200),
        param(P::specify_focus, u"specify_focus", TYPE_BOOL),
        param(P::targeted, u"targeted", TYPE_BOOL, 1),
        param(P::exposure, u"exposure", TYPE_BOOL, 1),
        param(P::vignetting_on, u"vignetting_on", TYPE_BOOL, 1),
        param(P::shutter_speed, u"shutter_speed", TYPE_FLOAT, 200),
        param(P::type, u"type", TYPE_INT),
        param(P::shutter_angle, u"shutter_angle", TYPE_FLOAT, 180),
        param(P::latency, u"latency", TYPE_FLOAT),
        param(P::ISO, u"ISO", TYPE_FLOAT, 100),
        param(P::shutter_offset, u"shutter_offset", TYPE_FLOAT),
        param(P::lens_shift, u"lens_shift", TYPE_FLOAT),
        param(P::white_balance, u"white_balance", TYPE_RGBA, 1, 1, 1),
        param(P::blades_enable, u"blades_enable", TYPE_BOOL),
        param(P::blades_num, u"blades_num", TYPE_INT, 5),
        param(P::blades_rotation, u"blades_rotation", TYPE_FLOAT),
        param(P::center_bias, u"center_bias", TYPE_FLOAT),
        param(P::anisotropy, u"anisotropy", TYPE_FLOAT),
        param(P::use_dof, u"use_dof", TYPE_BOOL),
        param(P::use_moblur, u"use_moblur", TYPE_BOOL),
        param(P::subdivs, u"subdivs", TYPE_INT, 6),
        param(P::distortion_type, u"distortion_type", TYPE_INT),
        param(P::vignetting, u"vignetting", TYPE_FLOAT, 1),
        param(P::horizontal_shift, u"horizontal_shift", TYPE_FLOAT),
        param(P::horizontal_offset, u"horizontal_offset", TYPE_FLOAT),
        param(P::vertical_offset, u"vertical_offset", TYPE_FLOAT),
        param(P::lens_file, u"lens_file", TYPE_FILENAME),
        param(P::distortion_map, u"distortion_map", TYPE_TEXMAP),
        param(P::specify_fov, u"specify_fov", TYPE_BOOL),
        param(P::fov, u"fov", TYPE_FLOAT, 45),
        param(P::optical_vignetting, u"optical_vignetting", TYPE_FLOAT),
        param(P::bmpaperture_enable, u"bmpaperture_enable", TYPE_BOOL),
        param(P::bmpaperture_resolution, u"bmpaperture_resolution", TYPE_INT, 512),
        param(P::bmpaperture_map, u"bmpaperture_map", TYPE_TEXMAP),
        param(P::bmpaperture_affects_exposure, u"bmpaperture_affects_exposure", TYPE_BOOL, 1)}},
      {DOME_CAMERA_CLASS_ID,
       u"Tesk Dome Camera",
       {param(D::flip_x, u"flip_x", TYPE_BOOL), param(D::flip_y, u"flip_y", TYPE_BOOL),
        param(D::fov, u"fov", TYPE_FLOAT, 360)}},
  };
}

}  // namespace

const std::vector<RendererCameraClass>& RendererCameraClasses() {
  static const std::vector<RendererCameraClass> rows = buildRows();
  return rows;
}

const RendererCameraClass* FindRendererCameraClass(Class_ID cid) {
  for (const RendererCameraClass& row : RendererCameraClasses())
    if (row.cid == cid) return &row;
  return nullptr;
}

bool AddRendererCameraBlock(HostCamera* camera) {
  const RendererCameraClass* row = camera ? FindRendererCameraClass(camera->ClassID()) : nullptr;
  if (!row) return false;
  if (!camera->GetParamBlockByID(0)) camera->AddParamBlock(DescribedBlockDesc(row->params));
  return true;
}
