// The render view plugin from the session's view and camera.
#include "export/scene/renderview.h"

#include <cmath>
#include <string>

#include "export/scene/exportertables.h"
#include "export/scene/exportrenderer.h"
#include "export/scene/rendersettings.h"
#include "foundation/charstring.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/render.h"
#include "platform/prodrender/rendprog.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"
#include "plugins/transformparams.h"

using TUtils::TeskPlugin;

namespace {

constexpr BlockID kCameraBlock = 10;
constexpr ParamID kDefaultGeomSamples = 76;
// A view without clipping: the far distance below the near one.
constexpr float kNoClipNear = 0.1f, kNoClipFar = -1e30f;
constexpr float kFarLimit = 1e18f;

// Enters the parameter in the registry before the plugin receives it, and hands it back. The
// plugin must not be null.
template <class P>
P* add(TeskPlugin* plugin, P* param) {
  plugin->setParameter(ParamRegistry::add(param));
  return param;
}

// The production renderer's default geometry sample count; 0 without the renderer or block.
int productionGeomSamples(bool* found) {
  Renderer* r = getProductionRenderer();
  IParamBlock2* block = r ? r->GetParamBlockByID(kCameraBlock) : nullptr;
  *found = block != nullptr;
  return block ? block->GetInt(kDefaultGeomSamples, 0) : 0;
}

// Both ends must be open: an interval bounded on one side only still means that something changes
// over time.
bool isInfinite(const Interval& i) { return i.Start() == TIME_NegInfinity && i.End() == TIME_PosInfinity; }

// A view that can show nothing (a transform without an inverse, a perspective without a field of
// view) renders black; the render log says why. viewTM is the camera's or viewport's world-to-view
// transform.
void warnOfADegenerateView(const ViewParams& view, INode* cameraNode, const Matrix3& viewTM, TimeValue t) {
  TUtils::ProgressCallback* log = getMaxRendProg();
  if (!log) return;
  std::string who = "The viewport";
  if (cameraNode) {
    const TUtils::CharString name(cameraNode->GetName());
    who = "The camera \"" + std::string(name.ptr() ? name.ptr() : "") + "\"";
  }
  // The comparison is negated so that a NaN determinant, for which every comparison is false,
  // warns as well; an infinite one is caught by the second test.
  const float det = viewTM.Determinant3();
  if (!(std::fabs(det) > 0.0f) || !std::isfinite(det))
    log->warning("%s has a transform without an inverse (a zero scale); the render shows nothing", who.c_str());
  // The angle the view is rendered with (the production renderer's override, when it is on).
  const float fov = getViewFov(view, t);
  // A NaN angle warns too, as do zero and negative ones. A parallel view is left out, because its
  // fov sets a width and not an opening angle.
  if (view.projType == PROJ_PERSPECTIVE && !(fov > 0.0f))
    log->warning("%s has a field of view of %g degrees; the render shows nothing", who.c_str(),
                 double(fov) * 180.0 / 3.14159265358979);
}

}  // namespace

// The one shared instance is created on the first call and lives until the program ends; callers
// must not delete it.
FOVFunc* FOVFunc::instance() {
  static FOVFunc func;
  return &func;
}

// Both paths begin with a far distance below the near one, which exportRenderView reads as "no
// clipping" when it compares the two. Only a camera with manual clipping replaces the pair.
bool getRenderViewParams(INode* cameraNode, ViewExp* viewport, TimeValue t, ViewParams& view) {
  view.hither = kNoClipNear;
  view.yon = kNoClipFar;
  if (cameraNode) {
    Object* object = cameraNode->EvalWorldState(t, TRUE).obj;
    // The node's matrix leads from the object to the world, while the view needs the way from the
    // world to the camera, hence the inverse.
    view.affineTM = Inverse(cameraNode->GetObjTMAfterWSM(t));
    view.projType = PROJ_PERSPECTIVE;
    auto* camera = dynamic_cast<CameraObject*>(object);
    CameraState state;
    Interval valid = FOREVER;
    // When the object is no camera or its evaluation fails, fov and distance keep what the caller
    // had in view, the projection stays perspective and the function still returns true.
    if (camera && camera->EvalCameraState(t, valid, &state) == REF_SUCCEED) {
      view.fov = state.fov;
      view.distance = state.tdist;
      view.projType = state.isOrtho ? PROJ_PARALLEL : PROJ_PERSPECTIVE;
      if (state.manualClip) {
        view.hither = state.hither;
        view.yon = state.yon;
      }
    }
    // The previous transform is set equal to the current one, so the view itself carries no camera
    // movement.
    view.prevAffineTM = view.affineTM;
    return true;
  }
  if (!viewport) return false;
  viewport->GetAffineTM(view.affineTM);
  view.prevAffineTM = view.affineTM;
  view.fov = viewport->GetFOV();
  view.projType = viewport->IsPerspView() ? PROJ_PERSPECTIVE : PROJ_PARALLEL;
  view.distance = viewport->GetFocalDist();
  return true;
}

TeskPlugin* exportRenderView(ViewParams& view, INode* cameraNode, const NodeUpdateFlags& flags,
                             Interval* cameraValidity, const RenderViewStereoSettings& stereo) {
  const TimeValue t = GetCOREInterface()->GetTime();
  JxExportRenderer* renderer = SceneExportState::currentRenderer;
  const bool distributed = renderer && renderer->isDistributedRendering();
  // The replace flag counts only in a distributed rendering; in other sessions it is ignored here.
  const bool replace = distributed && (flags.nodeFlags & NodeUpdateFlags::kReplace) != 0;
  const bool logNow = !(renderer && renderer->isInProcessRendering());

  PluginManagerUtils& factory = PluginManagerUtils::global();
  bool existed = false;
  TeskPlugin* plugin =
      factory.newPlugin("renderView", "RenderView", existed, {.replace = replace, .logNow = logNow, .keep = true});
  PluginChangeGuard guard;
  guard.existed = existed;
  guard.plugin = plugin;

  // In a distributed rendering a plugin that existed keeps its parameters untouched. Elsewhere
  // they are written again on each export, so an existing view follows the changed camera.
  if (plugin && !(distributed && existed)) {
    // A camera is tested with its node's matrix before inversion, because a zero scale shows there
    // as a zero determinant.
    warnOfADegenerateView(view, cameraNode, cameraNode ? cameraNode->GetObjTMAfterWSM(t) : view.affineTM, t);
    float focal = view.distance;
    auto* transform = new DefInterpolatedCameraTransformParam(&view, cameraNode);
    ParamRegistry::add(transform);
    // The transform starts as still and is switched to animated below only for a camera that moves
    // while the scene has motion blur.
    transform->setAnimated(false);
    if (cameraNode) {
      bool useDefault = true;
      int samples = 0;
      BOOL defaultSamples = TRUE;
      int own = 0;
      // The node's own count is used only when the node both turns the default off and holds a
      // count; if either is missing, the renderer's default applies.
      if (cameraNode->GetUserPropBool(u"Tesk_MoBlur_DefaultGeomSamples", defaultSamples) && !defaultSamples &&
          cameraNode->GetUserPropInt(u"Tesk_MoBlur_GeomSamples", own)) {
        samples = own;
        useDefault = false;
      }
      bool write = !useDefault;
      if (useDefault) {
        bool found = false;
        samples = productionGeomSamples(&found);
        // A default of 2 is not written, and neither is one whose block is missing. A default of 6
        // is written as 6, while 0 or 1 is written as 2 through the lower limit below. The node's
        // own count is written even when it is 2.
        write = found && samples != 2;
      }
      if (write) add(plugin, new TUtils::DefIntParam("frame_samples", samples < 2 ? 2 : samples, 0));
      cameraNode->EvalWorldState(t, TRUE);
      // The interval starts as forever and GetNodeTM narrows it to the span in which the node's
      // transform holds. A camera that never moves leaves it infinite and so stays unanimated.
      Interval valid = FOREVER;
      cameraNode->GetNodeTM(t, &valid);
      if (SceneExportState::motionBlur && !isInfinite(valid)) {
        transform->setAnimated(true);
        transform->numSamples = samples;
      }
    } else if (view.projType == PROJ_PARALLEL) {
      add(plugin, new TUtils::DefIntParam("orthographic", 1, 0));
      // A parallel viewport has no opening angle, so its fov is turned into a width: 1.25 gives
      // 500. The focal distance is then fixed at 1 in place of the viewport's.
      add(plugin, new TUtils::DefFloatParam("orthographicWidth", view.fov * 400.0f, 0));
      focal = 1.0f;
    }
    plugin->setParameter(transform);
    // The angle comes from getViewFov and not from view.fov, so that the renderer's override
    // reaches the plugin.
    add(plugin, new TUtils::DefFloatParam("fov", getViewFov(view, t), 0));
    add(plugin, new TUtils::DefFloatParam("focalDistance", focal, 0));
    add(plugin, new TUtils::DefIntParam("use_scene_offset", 0, 0));
    // The pair 0.1 and -1e30 from getRenderViewParams fails this test and writes "clipping" 0
    // without distances. Equal distances count as no clipping too. A far distance above 1e18 is
    // written as 1e18.
    if (view.yon > view.hither) {
      add(plugin, new TUtils::DefIntParam("clipping", 1, 0));
      add(plugin, new TUtils::DefFloatParam("clipping_near", view.hither, 0));
      add(plugin, new TUtils::DefFloatParam("clipping_far", view.yon >= kFarLimit ? kFarLimit : view.yon, 0));
    } else {
      add(plugin, new TUtils::DefIntParam("clipping", 0, 0));
    }
    if (stereo.layout != 0) {
      // This takes the view's distance and not focal, which a parallel view has set to 1. A camera
      // object that can give its target distance at t overrides it.
      float focus = view.distance;
      if (cameraNode)
        if (auto* camera = dynamic_cast<GenCamera*>(cameraNode->EvalWorldState(t, TRUE).obj))
          focus = camera->GetTDist(t);
      add(plugin, new TUtils::DefIntParam("stereo_on", stereo.layout, 0));
      add(plugin, new TUtils::DefFloatParam("stereo_eye_distance", stereo.eyeDistance, 0));
      add(plugin, new TUtils::DefIntParam("stereo_focus_method", stereo.focusMethod, 0));
      add(plugin, new TUtils::DefIntParam("stereo_specify_focus", 1, 0));
      add(plugin, new TUtils::DefFloatParam("stereo_focus_distance", focus, 0));
      add(plugin, new TUtils::DefFloatParam("stereo_top_merge_angle", stereo.topMergeAngle, 0));
      add(plugin, new TUtils::DefFloatParam("stereo_bottom_merge_angle", stereo.bottomMergeAngle, 0));
    }
  }

  // The camera's record is renewed even when the parameters were skipped above. It carries the
  // validity of the node's transform, whereas cameraValidity receives that of the object; without
  // a camera node cameraValidity is left as it was.
  if (cameraNode) {
    Object* object = cameraNode->EvalWorldState(t, TRUE).obj;
    if (cameraValidity) *cameraValidity = object ? object->ObjectValidity(t) : FOREVER;
    Interval valid = FOREVER;
    cameraNode->GetNodeTM(t, &valid);
    factory.registerPlugin(cameraNode, plugin, kCategoryRenderView, valid.Start(), valid.End(), 0, 0, 0);
  }
  guard.finish();
  return plugin;
}
