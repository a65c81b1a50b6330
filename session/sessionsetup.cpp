// Session set-up and scene translation.
#include "session/sessionsetup.h"

#include <climits>
#include <cstdio>
#include <string>

#include "export/materials/settingsframe.h"
#include "export/scene/exportertables.h"
#include "export/scene/exportstate.h"
#include "export/scene/pendingchanges.h"
#include "export/scene/renderview.h"
#include "foundation/debugprint.h"
#include "platform/maxsdk/bakeproperties.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/hold.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/viewport.h"
#include "platform/prodrender/rendprog.h"
#include "platform/win32/clock.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/contract/pluginloading.h"
#include "plugins/pluginmanagerutils.h"
#include "session/corerenderer.h"
#include "session/pluginupdate.h"
#include "session/rendererparams.h"
#include "session/exportprogress.h"
#include "session/scenescan.h"
#include "session/sessionsettings.h"
#include "session/sessionstart.h"
#include "session/teskjxmax.h"
#include "session/viewchanges.h"
#include "session/viewhandlers.h"

using namespace jxparams;

namespace {

// Counts calls of loadPlugins, not the libraries that a call brings in.
int libraryLoads = 0;

void setIntParam(TUtils::TeskPlugin* plugin, const char* name, int value) {
  plugin->setParameter(ParamRegistry::add(new TUtils::DefIntParam(name, value, 0)));
}

}  // namespace

int pluginLibraryLoads() { return libraryLoads; }

SessionSetupSlots& sessionSetupSlots() {
  // Made on the first call, so an installer can fill the slots no matter which unit is initialised
  // first.
  static SessionSetupSlots slots;
  return slots;
}

// Builds the session in a fixed order: plugin manager, engine, scene, camera and view, global
// settings, then the collector's links. It answers false only when the engine plugin or its
// control interface is missing, with renderThread cleared. The progress and the active view are
// already set by then, and the collector is not yet activated.
bool TeskJxMax::setupSession(int animation, int exportFlag, int startFrame, int endFrame, bool forProduction,
                             int showProgress) {
  RendererParams p(pblock);
  getWrapperList();
  activeView = &view;

  TeskJxMaxExportProgress& progress = exportProgressOf(this);
  progress.begin(this, rendProg, startFrame, endFrame, showProgress);
  progress.setTitle("Loading Tesk plugins...");
  logMessage(u"Loading Tesk plugins...", 1, 0, 1);

  DWORD tick = GetTickCount();
  PluginManagerUtils& factory = PluginManagerUtils::global();
  PluginManager* pm = theJxRenderer().getPluginManager();
  factory.configure(pm, &ParamRegistry::global(), &globalCommandQueue());
  factory.progress = readEnvInt(kFactoryLoggingVariable, 0) != 0 ? progressFace() : nullptr;
  // The engine renders the session's plugin scene: plugins deleted from it may stay in the
  // manager (in-process rendering) but are no longer part of the image.
  theJxRenderer().setPluginScene(&factory);

  // Without the install variable nothing is loaded: the current folder is no place to run
  // libraries from.
  char folders[1024];
  // A missing variable is reported but does not end the set-up here. If no plugins are present,
  // the engine cannot be made further down, and that failure ends it.
  if (!readInstallPath(kPluginsPathVariable, folders, sizeof folders)) {
    char name[512];
    snprintf(name, sizeof name, "%s_%s", kPluginsPathVariable, kPlatformTag);
    progressFace()->error(kMissingVariableFormat, name);
  } else if (!pluginsLoaded) {
    TUtils::loadPlugins(pm, folders, kCorePluginMask, 0, progressFace());
    libraryLoads++;
    // Kept so that a later set-up reuses the loaded libraries instead of loading them again.
    pluginsLoaded = 1;
  }
  progress.stepOne();
  replaceLastMessage(doneText("Loading Tesk plugins...", tick).c_str());

  globalCommandQueue().clearBuffer();
  commandQueueDirect = 0;
  sessionStarted = 0;
  // Cleared first, so that a session that does not bake never sees the node of an earlier one.
  bakeObject = nullptr;
  // Rendering to texture: the node the host's texture baker bakes.
  if (bakeRender) bakeObject = GetTextureBakeNode();

  bool existed = false;
  TUtils::TeskPlugin* engine = factory.newPlugin(kEnginePluginName, kEnginePluginType, existed, {.replace = false});
  if (!engine) {
    progressFace()->error("%s", kEngineMissingText);
    renderThread = nullptr;
    return false;
  }
  // The engine is the session's own: it never goes into a scene file.
  engine->addInterface(&dontExportMarker(), 0);
  setIntParam(engine, "enabled", 1);
  setIntParam(engine, "separate_window", 0);
  gpuEngine = 0;
  // One parameter carries both GPU choices, 1 for OpenCL and 4 for CUDA. Any other type leaves
  // use_opencl unset here, with gpuEngine at 0 from the line above.
  switch (p.getInt(engine_type)) {
    case engineOpenCL:
      setIntParam(engine, "use_opencl", 1);
      engineKind = 3;
      gpuEngine = 1;
      break;
    case engineCUDA:
      setIntParam(engine, "use_opencl", 4);
      engineKind = 5;
      gpuEngine = 1;
      break;
    default: engineKind = 1; break;
  }

  // An engine without its control interface cannot be driven: refuse it like a missing one.
  engineControl = static_cast<TUtils::JxEngineControl*>(engine->newInterface(TUtils::JxEngineControl::kInterfaceID));
  if (!engineControl) {
    progressFace()->error("%s", kEngineControlMissingText);
    renderThread = nullptr;
    return false;
  }
  engineControl->setOutOfProcess(inProcess ? 0 : 1);

  const int stereo = p.getInt(stereo_type);
  // Both conditions must hold: type 8 with the headset followed gives 1, type 7 or a headset not
  // followed gives 0.
  setIntParam(engine, "full_recalc_aa_mask", stereo >= 8 && stereo <= 11 && p.getInt(stereo_followHeadset) ? 1 : 0);

  int flags = exportFlag;
  if (distributed) flags |= 2;
  // False only for an in-process session outside production mode: there, deleted plugins stay in
  // the manager and merely leave the plugin scene set above.
  factory.setDeleteFromPluginManagerAndFactory(!inProcess || productionMode);

  char mainFolder[1024];
  if (readInstallPath(kMainPathVariable, mainFolder, sizeof mainFolder - 1)) {
    std::string folder = std::string(mainFolder) + "\\";
    engineControl->setMainFolder(folder.c_str());
  }

  setIntParam(engine, "use_gi", p.getInt(gi));
  setIntParam(engine, "gi_reflective_caustics", p.getInt(gi_reflectiveCaustics));
  setIntParam(engine, "gi_refractive_caustics", p.getInt(gi_refractiveCaustics));
  engineControl->setMaxRenderTime(p.getFloat(max_render_time));
  const int maxPaths = p.getInt(max_paths_per_pixel);
  // Zero or a negative count means no limit, which the engine gets as the largest int.
  engineControl->setMaxPathsPerPixel(maxPaths < 1 ? INT_MAX : maxPaths);

  // The whole "or" is tested before the choice, so production is also 1 for a forProduction
  // session whose renderer is not the host's production renderer.
  const int production = isHostProductionRenderer(this) || forProduction ? 1 : 0;
  // The engine settings read the export state's for-production switch: give it this
  // session's value rather than the previous translation's.
  SceneExportState::forProduction = forProduction ? 1 : 0;
  exportJxEngineSettings(production, bakeObject != nullptr);

  engineControl->setCallback(&engineCallback);
  showStatisticsOn = p.getInt(showStatistics);

  IParamBlock2* options = productionSettingsBlock(prodparams::optionsBlock);
  // In production the switch comes from the production renderer's options block, and a missing
  // block counts as off; otherwise the renderer's own parameter decides. A forProduction session
  // overrides both just below.
  if (production)
    useDisplacement = options ? options->GetInt(prodparams::displacementOn, 0) : 0;
  else
    useDisplacement = p.getInt(geometry_displacement);
  if (forProduction) useDisplacement = 1;

  // With a viewport its camera is used, which is null when it shows no camera. The code below
  // therefore tests cameraNode, and the camera settings fall back on the view's field of view.
  cameraNode = viewExp ? viewExp->GetViewCamera() : viewNode;

  motionBlurOn = 0;
  if (production || p.getInt(geometry_motionBlur) || forProduction) {
    IParamBlock2* camera = productionSettingsBlock(prodparams::cameraBlock);
    // The renderer's own switch only opens the way to this one: an interactive session blurs when
    // both are on, and a missing camera block means no blur.
    motionBlurOn = camera && camera->GetInt(prodparams::motionBlurOn, 0) ? 1 : 0;
  }
  hasVelocityElement = hasVelocityRenderElement() ? 1 : 0;
  // Movement over time is needed by more than blur: a still frame with a velocity element gets
  // samples even when motionBlurOn is 0.
  needTimeSamples = animation || motionBlurOn || hasVelocityElement ? 1 : 0;

  logMessage(u"Translating scene for Tesk...", 1, 0, 1);
  tick = GetTickCount();
  const int productionSettings = production || forProduction ? 1 : 0;
  // Shared state for the exporters, set before the translation begins so that none of them works
  // with the values of an earlier session.
  SceneExportState::currentRenderer = this;
  SceneExportState::gpuEngine = gpuEngine;
  SceneExportState::displacementOn = useDisplacement;
  // Production settings force proxies and particles to 1 and ignore the renderer's own parameters
  // for them.
  beginSceneExport(productionSettings ? 1 : p.getInt(geometry_proxies),
                   productionSettings ? 1 : p.getInt(geometry_particles), needTimeSamples, flags, forProduction ? 1 : 0,
                   sceneNode, productionSettings);
  const SessionSetupSlots& slots = sessionSetupSlots();
  {
    // Host services such as undo and macro recording stay suspended during the translation; Resume
    // ends that before the camera and settings are exported.
    SuspendAll suspend(TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, FALSE);
    if (slots.exportRenderElements) slots.exportRenderElements(this);
    // The scan counts the scene's lights; without any, the host's default lights stand in.
    sceneLightCount = 0;
    // The scan comes first because the steps after it use its result: the environment looks up
    // scene nodes, the default lights depend on the light count, and the linker is built from the
    // lights' lists.
    scanSceneNodes(sceneNode, &view);
    exportSessionEnvironment(this, &view);
    updateDefaultLights(this);
    lightLinkerPlugin = slots.exportLightLinker ? slots.exportLightLinker(settingsUpdateFlags()) : nullptr;
    suspend.Resume();
  }
  replaceLastMessage(doneText("Translating scene for Tesk...", tick).c_str());

  // The camera: its settings adapt the view record that the render view is made from.
  cameraPlugin = nullptr;
  const TimeValue now = GetCOREInterface()->GetTime();
  getRenderViewParams(cameraNode, viewExp, now, viewParams);
  exportSessionCameraSettings(this);
  // Must come before exportSessionSettings, whose colour mapping reads cameraPlugin. It stays null
  // without a camera node or without an exporter in the slot.
  if (cameraNode && slots.exportPhysicalCamera) cameraPlugin = slots.exportPhysicalCamera(this, cameraNode);
  cameraObject = cameraNode ? cameraNode->EvalWorldState(now, TRUE).obj : nullptr;
  theJxRenderer().setCameraPlugin(cameraPlugin);
  // A baking session gets the bake view instead of the ordinary render view, but only when a bake
  // exporter is installed.
  if (bakeObject && slots.exportBakeView)
    slots.exportBakeView(this, static_cast<INode*>(bakeObject), bakeMapChannel);
  else
    exportSessionRenderView(this, readStereoParams(this, now));
  recordSessionView(this);

  exportSessionSettings(this, startFrame, endFrame);

  fillDeferredNodeLists();
  // Runs before the sampling below, so that parameters registered here are sampled as well.
  if (slots.collectKeyFrames) slots.collectKeyFrames(this, needTimeSamples);
  // The render side reads what the translation sampled, never the host objects behind it.
  ParamRegistry::global().sampleNewParams();

  engineControl->setNoiseThreshold(p.getFloat(aa_threshold));
  engineControl->setShowMask(p.getInt(aa_showMask));

  // The links are filled in before active is set, as the last step of a successful set-up. The
  // view is a pointer to this renderer's own record, so the collector must not use it after the
  // renderer is gone.
  PendingSceneChanges& pending = PendingSceneChanges::global();
  pending.sessionLinkA = &theJxRenderer();
  pending.renderer = activeRenderer;
  pending.pluginManager = &factory;
  pending.view = &viewParams;
  pending.active = 1;
  return true;
}
