// The scene camera: the physical and dome cameras' block 0 in the plugin's parameter order.
#include "export/scene/camera_scene.h"

#include <string>

#include "export/scene/exportertables.h"
#include "export/scene/light_transform.h"
#include "export/scene/plainparamwriters.h"
#include "export/scene/renderview.h"
#include "foundation/charstring.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/folders.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/rendercameras.h"
#include "platform/maxsdk/renderlog.h"
#include "plugins/blockparams.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"

using plainparams::add;
using plainparams::addColor;
using plainparams::addFloat;
using plainparams::addInt;
using plainparams::addPlugin;
using TUtils::TeskPlugin;

namespace {

// Block reads at t narrowing the camera validity, or at time 0 without it.
struct CameraReads {
  // May be null, in which case the reads below give 0 and leave the validity as it was. The
  // writers call the block directly as well, so they need a real one.
  IParamBlock2* block;
  TimeValue t;
  // Must not be null: the interval reads dereference it as soon as there is a block.
  Interval* validity;
  // GetValue cuts the interval down to the span over which the value holds, so every animated
  // parameter read through i or f can shorten the range the camera plugin is registered for. The
  // order of the reads doesn't matter for that.
  int i(ParamID id) {
    int v = 0;
    if (block) block->GetValue(id, t, v, *validity);
    return v;
  }
  float f(ParamID id) {
    float v = 0.0f;
    if (block) block->GetValue(id, t, v, *validity);
    return v;
  }
  // Read at time 0 whatever t is, and without touching the validity.
  int i0(ParamID id) { return block ? block->GetInt(id, 0) : 0; }
  float f0(ParamID id) { return block ? block->GetFloat(id, 0) : 0.0f; }
  // Follows t like f but leaves the validity alone, so a change of this value over time doesn't
  // shorten the registered range.
  float plainF(ParamID id) { return block ? block->GetFloat(id, t) : 0.0f; }
};

// Null for a missing map and also while no texture translator is installed; callers still add the
// parameter, with no plugin in it.
TeskPlugin* cameraMap(TimeValue t, Texmap* map, const NodeUpdateFlags& flags) {
  return map && LightTranslators::texmap ? LightTranslators::texmap(t, map, flags) : nullptr;
}

void writePhysical(TeskPlugin* p, IParamBlock2* block, INode* node, TimeValue t, float targetDistance,
                   Interval* validity, const NodeUpdateFlags& flags) {
  namespace P = TkPhysicalCamera;
  CameraReads r{block, t, validity};
  addInt(p, "type", r.i(P::type));
  // Read once because both the test and the parameter use it. The test is a negated comparison so
  // that a NaN width warns too.
  const float filmWidth = r.f(P::film_width);
  // The engine derives the field of view from the film width unless the camera gives one.
  if (!(filmWidth > 0.0f))
    TheLog()->LogEntry(SYSLOG_WARN, FALSE, u"Tesk Jx",
                       u"Physical camera \"%s\" has a film width of 0 or less; the view keeps its own field of view",
                       node && node->GetName() ? node->GetName() : u"");
  addFloat(p, "film_width", filmWidth);
  // The parameter gets the block and the id instead of a value, so no read happens here and the
  // validity isn't narrowed by this call. The same holds for focus_distance and fov below.
  add(p, new DefPBlockFloatParam("focal_length", block, P::focal_length, 0, identityType2TypeFunc<float>()));
  addFloat(p, "zoom_factor", r.f(P::zoom_factor));
  addFloat(p, "distortion", r.f(P::distortion));
  addInt(p, "distortion_type", r.i(P::distortion_type));
  // Without a map the parameter is left out altogether, unlike bmpaperture_tex further down, which
  // is added even when its map is null.
  if (Texmap* map = block->GetTexmap(P::distortion_map, 0))
    add(p, new TUtils::DefPluginParam("distortion_tex", cameraMap(t, map, flags), nullptr, 0));
  if (const MCHAR* stored = block->GetStr(P::lens_file, t)) {
    const std::string file = plainparams::resolvedAssetPath(stored, MaxSDK::AssetManagement::kPhotometricAsset, false);
    add(p, new TUtils::DefStringParam("lens_file", file.c_str(), 0));
  }

  addFloat(p, "f_number", r.f(P::f_number));
  addFloat(p, "lens_shift", r.f(P::lens_shift));
  addFloat(p, "horizontal_shift", r.f(P::horizontal_shift));
  addFloat(p, "shutter_speed", r.f(P::shutter_speed));
  addFloat(p, "shutter_angle", r.f(P::shutter_angle));
  addFloat(p, "shutter_offset", r.f(P::shutter_offset));
  addFloat(p, "latency", r.f(P::latency));
  addFloat(p, "ISO", r.f(P::ISO));
  addInt(p, "specify_focus", r.i(P::specify_focus));
  add(p, new DefPBlockFloatParam("focus_distance", block, P::focus_distance, 0, identityType2TypeFunc<float>()));
  addInt(p, "specify_fov", r.i(P::specify_fov));
  add(p, new DefPBlockFloatParam("fov", block, P::fov, 0, FOVFunc::instance()));
  const int targeted = r.i(P::targeted);
  addInt(p, "targeted", targeted);
  // A targeted camera takes the distance measured by the camera object: with targeted 1 and a
  // measured 250, 250 is written and the block's own number isn't read, so it can't narrow the
  // validity. With targeted 0 the block's number is used.
  addFloat(p, "target_distance", targeted ? targetDistance : r.f(P::target_distance));
  addInt(p, "exposure", r.i(P::exposure));
  // Starts as white so that the parameter has a neutral colour should the read leave it unset.
  Color white(1.0f, 1.0f, 1.0f);
  block->GetValue(P::white_balance, t, white, *validity);
  add(p, new TUtils::DefColorParam("white_balance", TUtils::Color(white.r, white.g, white.b), 0));
  // The switch has no parameter of its own; turned off, it shows as strength 0. A stored 0.8 with
  // the switch off is written as 0.
  addFloat(p, "vignetting", r.i(P::vignetting_on) ? r.f(P::vignetting) : 0.0f);
  addInt(p, "blades_enable", r.i(P::blades_enable));
  addInt(p, "blades_num", r.i(P::blades_num));
  addFloat(p, "blades_rotation", r.f(P::blades_rotation));
  addFloat(p, "center_bias", r.f(P::center_bias));
  addFloat(p, "anisotropy", r.f(P::anisotropy));
  addInt(p, "use_dof", r.i(P::use_dof));
  // Needs both the camera's switch and the motion blur of the running export, which
  // beginSceneExport sets; a camera switch of 1 in an export without motion blur gives 0.
  addInt(p, "use_moblur", r.i(P::use_moblur) && SceneExportState::motionBlur ? 1 : 0);
  addInt(p, "subdivs", r.i(P::subdivs));
  addFloat(p, "horizontal_offset", r.plainF(P::horizontal_offset));
  addFloat(p, "vertical_offset", r.plainF(P::vertical_offset));
  addFloat(p, "optical_vignetting", r.f0(P::optical_vignetting));
  const int aperture = r.i0(P::bmpaperture_enable);
  addInt(p, "bmpaperture_enable", aperture);
  // The resolution, exposure and texture parameters exist on the plugin only while the bitmap
  // aperture is on.
  if (aperture) {
    addInt(p, "bmpaperture_resolution", r.i0(P::bmpaperture_resolution));
    addInt(p, "bmpaperture_affects_exposure", r.i0(P::bmpaperture_affects_exposure));
    add(p, new TUtils::DefPluginParam("bmpaperture_tex", cameraMap(t, block->GetTexmap(P::bmpaperture_map, 0), flags),
                                      nullptr, 0));
  }
}

void writeDome(TeskPlugin* p, IParamBlock2* block, TimeValue t, Interval* validity) {
  namespace D = TkDomeCamera;
  CameraReads r{block, t, validity};
  addInt(p, "flip_x", r.i(D::flip_x));
  addInt(p, "flip_y", r.i(D::flip_y));
  addFloat(p, "fov", r.f(D::fov));
}

}  // namespace

// The flow is class check, plugin by its fixed name, parameters if it is new, then registration.
// The validity starts unlimited and is narrowed by the parameter reads and by the camera object.
TeskPlugin* exportPhysicalCamera(Object* camera, INode* node, const NodeUpdateFlags& flags) {
  if (!camera) return nullptr;
  const TimeValue t = GetCOREInterface()->GetTime();
  Interval validity = FOREVER;
  auto* gen = dynamic_cast<GenCamera*>(camera);
  // A camera that isn't a GenCamera gets distance 0, which only matters if its block says it is
  // targeted.
  const float targetDistance = gen ? gen->GetTDist(t) : 0.0f;
  const Class_ID cid = camera->ClassID();
  const bool physical = cid == PHYSICAL_CAMERA_TK_CLASS_ID;
  // Tested before the factory is asked, so a camera of another class never creates or replaces the
  // scene camera plugin.
  if (!physical && cid != DOME_CAMERA_CLASS_ID) return nullptr;
  IParamBlock2* block = camera->GetParamBlock(0);
  PluginManagerUtils& factory = PluginManagerUtils::global();
  bool existed = false;
  TeskPlugin* plugin = factory.newPlugin(kSceneCameraPluginName, physical ? "CameraPhysical" : "CameraDome", existed,
                                         {.replace = (flags.nodeFlags & NodeUpdateFlags::kReplace) != 0, .keep = true});
  if (!plugin) return nullptr;
  if (!existed) {
    if (!block) {
      TheLog()->LogEntry(SYSLOG_WARN, FALSE, u"Tesk Jx", u"%s",
                         u"The scene camera has no parameter block 0; "
                         u"its plugin has no parameters");
    } else if (physical) {
      writePhysical(plugin, block, node, t, targetDistance, &validity, flags);
    } else {
      writeDome(plugin, block, t, &validity);
    }
  }
  // Intersects with the object's own range: reads valid over 0 to 100 and an object valid from 50
  // to 200 register 50 to 100. For a plugin that already existed no parameter was read, so the
  // object's range alone counts.
  validity &= camera->ObjectValidity(t);
  factory.registerPlugin(camera, plugin, kCategoryPhysicalCamera, validity.Start(), validity.End(), 0, 0, 0);
  return plugin;
}
