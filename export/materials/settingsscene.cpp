// Units, options, current-frame and camera settings.
#include "export/materials/settingsscene.h"

#include <cmath>

#include "export/materials/settingsframe.h"
#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/scenesetup.h"
#include "platform/maxsdk/viewport.h"
#include "platform/prodrender/prodrenderer.h"

using TUtils::TeskPlugin;

namespace {

// Writes the scene-wide settings whose values need more than a copy from a block: unit scales,
// render options, the current frame and the camera pair. Units and current frame go on when
// findSources() fails, since their values come mostly from the host; options and camera give up
// without their block. The camera export also writes to its caller's view, and the type and angle
// it works out for depth of field flow on into the camera plugin.
constexpr ParamID kPhotometricUnits = 286;  // block 14
// Block 10: camera and depth of field.
enum : ParamID {
  kDofOn = 11,
  kDofDistance = 12,
  kDofAperture = 13,
  kDofSubdivs = 14,
  kDofFromCamera = 56,
  kCameraType = 83,
  kFovOverride = 98,
  kFov = 99,
  kCameraHeight = 100,
  kCameraAutoFit = 101,
  kCameraDist = 102,
  kCameraCurve = 103,
  kDofCenterBias = 221,
  kDofSidesOn = 222,
  kDofSidesNum = 223,
  kDofRotation = 224,
  kDofAnisotropy = 248,
};
constexpr int kCameraOrthographic = 7;
constexpr int kCameraStandard = 0;

// The lookup's result is dereferenced unchecked, so type must name an existing settings row.
const SettingsPluginRow& row(const char* type) { return *findSettingsPluginRow(type); }

// Block 14 (the options), read at time 0.
const SettingsParamRow kOptionsBefore[] = {
    {"geom_displacement", kNoBlock, 153, kSettingsInt},
    {"light_doLights", kNoBlock, 154, kSettingsInt},
    {"light_doDefaultLights", kNoBlock, 156, kSettingsInt},
    {"light_doHiddenLights", kNoBlock, 227, kSettingsInt},
    {"light_doShadows", kNoBlock, 155, kSettingsInt},
    {"light_onlyGI", kNoBlock, 220, kSettingsInt},
    {"gi_dontRenderImage", kNoBlock, 188, kSettingsInt},
    {"mtl_reflectionRefraction", kNoBlock, 157, kSettingsInt},
    {"mtl_limitDepth", kNoBlock, 158, kSettingsInt},
    {"mtl_maxDepth", kNoBlock, 159, kSettingsInt},
    {"mtl_doMaps", kNoBlock, 160, kSettingsInt},
    {"mtl_filterMaps", kNoBlock, 161, kSettingsInt},
    {"mtl_filterMapsForSecondaryRays", kNoBlock, 284, kSettingsInt},
    {"mtl_transpMaxLevels", kNoBlock, 186, kSettingsInt},
    {"mtl_transpCutoff", kNoBlock, 187, kSettingsFloat},
    {"mtl_override_on", kNoBlock, 218, kSettingsInt},
    {"mtl_glossy", kNoBlock, 240, kSettingsInt},
    {"geom_backfaceCull", kNoBlock, 283, kSettingsInt},
};
// Kept out of the tables because a bake may replace the stored value.
constexpr ParamID kRayBias = 231;
const SettingsParamRow kOptionsAfter[] = {
    {"ray_max_intensity_on", kNoBlock, 312, kSettingsInt},
    {"ray_max_intensity", kNoBlock, 313, kSettingsFloat},
};
const SettingsParamRow kOptionsLast[] = {
    {"gi_texFilteringMultiplier", kNoBlock, 338, kSettingsFloat},
    {"probabilistic_lights_on", kNoBlock, 326, kSettingsInt},
    {"num_probabilistic_lights", kNoBlock, 327, kSettingsInt},
};
// A bake with no ray bias would self-shadow its own surface.
constexpr float kBakeRayBias = 0.001f;

}  // namespace

// The validity interval is required by the call but not used afterwards, so the scale holds for
// the given time only.
float getPhysicalScale(ToneOperator* exposure, TimeValue time) {
  if (!exposure) return kDefaultPhysicalScale;
  Interval valid = FOREVER;
  const float scale = exposure->GetPhysicalUnit(time, valid);
  // isfinite() turns away NaN and infinity, the comparison zero and negatives.
  // exportSettingsUnitsInfo divides by this result, so a zero let through would make the
  // photometric scale infinite.
  if (std::isfinite(scale) && scale > 0.0f) return scale;
  warnSettings("Settings: the exposure control's physical scale is %g; %g is used", static_cast<double>(scale),
               static_cast<double>(kDefaultPhysicalScale));
  return kDefaultPhysicalScale;
}

// Each step may yield null (no core interface, no renderer, a renderer without this interface),
// and each of these ends in the default of 1.
int getRendererColorSpace() {
  Interface* ip = GetCOREInterface();
  Renderer* r = ip ? ip->GetCurrentRenderer(true) : nullptr;
  auto* face = r ? static_cast<ITkRenderer*>(r->GetInterface(TKRENDER_INTERFACE_ID)) : nullptr;
  return face ? face->getRGBColorSpace() : 1;
}

TeskPlugin* exportSettingsUnitsInfo(const NodeUpdateFlags& flags) {
  SettingsExport e(row("SettingsUnitsInfo"), flags);
  e.findSources();
  IParamBlock2* options = e.block(14);
  if (e.create()) {
    e.addFloat("meters_scale", static_cast<float>(GetMasterScale(UNITS_METERS)));
    float photometric = 1.0f;
    // A missing block counts as photometric units switched on; the scale stays 1 only when the
    // block exists and holds 0.
    if (!options || options->GetInt(kPhotometricUnits, 0) != 0) {
      auto* exposure = static_cast<ToneOperatorInterface*>(GetCOREInterface(TONE_OPERATOR_INTERFACE_ID));
      // Without an exposure control this is π / 1500, about 0.0021. The exposure is read at time
      // 0, not at the export time.
      photometric = kSettingsPi / (exposure ? getPhysicalScale(exposure->GetToneOperator(), 0) : kDefaultPhysicalScale);
    }
    e.addFloat("photometric_scale", photometric);
    const float fps = static_cast<float>(GetFrameRate());
    e.addFloat("seconds_scale", 1.0f / fps);
    e.addFloat("frames_scale", fps);
    e.addVector("scene_upDir", TUtils::Vector(0.0f, 0.0f, 1.0f));
    e.addInt("rgb_color_space", getRendererColorSpace());
  }
  // Recorded only against a block that exists.
  e.record(options, kSettingsCategorySettings);
  return e.finish();
}

TeskPlugin* exportSettingsOptions(TeskPlugin* current, const NodeUpdateFlags& flags, bool baking) {
  SettingsExport e(row("SettingsOptions"), flags, current);
  // Has to come before findSources(): a deferred export answers at once and adds no values.
  if (e.deferred()) return e.result();
  if (!e.findSources()) return nullptr;
  if (e.create()) {
    IParamBlock2* b = e.mainBlock();
    addSettingsParams(e, kOptionsBefore);
    const float bias = settingsFloat(b, kRayBias);
    // Only a bias of exactly 0 is replaced, and only in a bake: 0 becomes 0.001, while a stored
    // 0.0005 is kept.
    e.addFloat("ray_bias", baking && bias == 0.0f ? kBakeRayBias : bias);
    addSettingsParams(e, kOptionsAfter);
    // These five values are fixed and do not come from the options block.
    e.addInt("misc_transferAssets", 1);
    e.addInt("misc_useCachedAssets", 1);
    e.addInt("dr_assetsCacheLimitType", 2);
    e.addFloat("dr_assetsCacheLimitValue", 100.0f);
    e.addInt("dr_overwriteLocalCacheSettings", 1);
    addSettingsParams(e, kOptionsLast);
  }
  return e.finish();
}

TeskPlugin* exportSettingsCurrentFrame(const NodeUpdateFlags& flags) {
  if (SceneExportState::useProductionSettings) return nullptr;
  // Integer division drops the part of a frame: at 160 ticks per frame, time 400 gives frame 2.
  const int frame = settingsExportTime() / GetTicksPerFrame();
  SettingsExport e(row("SettingsCurrentFrame"), flags);
  e.findSources();
  if (e.create()) {
    e.addMarker(&dontExportMarker());
    e.addInt("current_frame", frame);
  }
  return e.finish();
}

TeskPlugin* exportSettingsCamera(bool hasCameraFocus, float cameraFocus, INode* camera, TeskPlugin*& outCamera,
                                 float fov, ViewParams& view, const NodeUpdateFlags& flags) {
  SettingsExport dof(row("SettingsCameraDof"), flags);
  // Returns before outCamera or view is touched, so the caller's values survive.
  if (!dof.findSources()) return nullptr;
  IParamBlock2* b = dof.mainBlock();
  const TimeValue t = settingsExportTime();
  // create() may answer false while a plugin is there; the export then goes on, because the camera
  // plugin below still has to be handled.
  if (!dof.create() && !dof.plugin()) return nullptr;
  int type = settingsInt(b, kCameraType, t);
  // For a plugin that already existed, this whole step is skipped: view.distance stays as the
  // caller set it, and type and fov keep their incoming values.
  if (!dof.existed()) {
    const int fromCamera = b->GetInt(kDofFromCamera, 0);
    dof.addIntFrom("on", b, kDofOn, t);
    dof.addFloatFrom("aperture", b, kDofAperture, t);
    dof.addFloatFrom("center_bias", b, kDofCenterBias, t);
    const auto focus = [&] {
      // The camera's own focus is used only if the block asks for it and the caller has one;
      // otherwise the stored distance applies.
      view.distance = fromCamera && hasCameraFocus ? cameraFocus : b->GetFloat(kDofDistance, t);
    };
    if (camera) {
      const ObjectState& os = camera->EvalWorldState(t);
      // The node may evaluate to no object or to something other than a camera, so the superclass
      // is checked before the cast. Such a node takes the focus() path like a perspective camera.
      auto* cam = os.obj && os.obj->SuperClassID() == CAMERA_CLASS_ID ? static_cast<CameraObject*>(os.obj) : nullptr;
      if (cam && cam->IsOrtho())
        type = kCameraOrthographic;  // the view keeps the distance the caller set
      else
        focus();
    } else if (type == kCameraStandard && view.projType == PROJ_PARALLEL) {
      // At an angle of π/2 a plane at distance d is 2d wide, so view.fov = 1 gives distance 200
      // and a width of 400. The distance is taken from view.fov, which itself stays unchanged;
      // only the local fov becomes π/2.
      view.distance = view.fov * 200.0f;
      fov = kSettingsPi / 2.0f;
      type = kCameraOrthographic;
    } else {
      focus();
    }
    // Must follow the branches above, which settle view.distance.
    dof.addFloat("focal_dist", view.distance);
    dof.addIntFrom("sides_on", b, kDofSidesOn, t);
    dof.addIntFrom("sides_num", b, kDofSidesNum, t);
    dof.addFloatFrom("rotation", b, kDofRotation, t);
    dof.addFloatFrom("anisotropy", b, kDofAnisotropy, t);
    dof.addIntFrom("subdivs", b, kDofSubdivs, t);
  }

  SettingsExport cameraSettings(row("SettingsCamera"), flags);
  cameraSettings.findSources();
  if (cameraSettings.create()) {
    cameraSettings.addInt("type", type);
    if (b->GetInt(kFovOverride, 0)) {
      // Converts degrees to radians, 0.0055555557 being 1/180: 45 becomes about 0.785. The
      // override also wins over the π/2 chosen for a parallel view, and it is handed back through
      // view.fov.
      fov = b->GetFloat(kFov, t) * kSettingsPi * 0.0055555557f;
      view.fov = fov;
    }
    cameraSettings.addFloat("fov", fov);
    cameraSettings.addFloatFrom("height", b, kCameraHeight, t);
    cameraSettings.addFloatFrom("dist", b, kCameraDist, t);
    cameraSettings.addFloatFrom("curve", b, kCameraCurve, t);
    cameraSettings.addFloatFrom("auto_fit", b, kCameraAutoFit, t);
  }
  // Assigned whether or not create() made something in this call, so the caller may receive an
  // existing plugin or null.
  outCamera = cameraSettings.plugin();
  // The pair is found again through the depth-of-field plugin.
  cameraSettings.record(nullptr, 0);
  cameraSettings.finish();
  // The block is recorded only if there is a camera plugin too, so that the depth-of-field plugin
  // does not stand for an incomplete pair.
  dof.record(outCamera ? b : nullptr, kSettingsCategorySettings);
  return dof.finish();
}
