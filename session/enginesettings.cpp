// The engine's settings plugin from the renderer's block, and the engine control calls with
// the block's values.
#include "session/enginesettings.h"

#include "export/scene/exportstate.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/renderelements.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"
#include "session/rendererparams.h"
#include "session/teskjxmax.h"

using namespace jxparams;

int disableRenderElements(int renderElementsForced, bool elementsActive, int production, bool frameBuffer) {
  if (renderElementsForced) return 0;
  if (elementsActive && (production || frameBuffer)) return 0;
  return 1;
}

namespace {

bool productionElementsActive() {
  Interface* ip = GetCOREInterface();
  IRenderElementMgr* mgr = ip ? ip->GetRenderElementMgr(RS_Production) : nullptr;
  return mgr && mgr->GetElementsActive();
}

void addInt(TUtils::TeskPlugin* plugin, const char* name, int value) {
  plugin->setParameter(ParamRegistry::add(new TUtils::DefIntParam(name, value, 0)));
}

void addFloat(TUtils::TeskPlugin* plugin, const char* name, float value) {
  plugin->setParameter(ParamRegistry::add(new TUtils::DefFloatParam(name, value, 0)));
}

}  // namespace

void TeskJxMax::exportJxEngineSettings(int production, int renderElementsForced) {
  const RendererParams p(pblock);
  const bool elementsActive = productionElementsActive();
  const int stereoLayout = getStereoLayout();
  const float maxRenderTime = p.getFloat(max_render_time);

  bool existed = false;
  TUtils::TeskPlugin* plugin =
      PluginManagerUtils::global().newPlugin(kJxEngineSettingsName, kJxEngineSettingsType, existed, {.replace = true});
  if (!plugin) return;  // the core's settings type is not loaded

  // The frame buffer is asked only when it decides the switch.
  const bool frameBuffer = !renderElementsForced && elementsActive && !production && useTFB() != nullptr;

  addInt(plugin, "trace_depth", p.getInt(traceDepth));
  addInt(plugin, "gi_depth", p.getInt(gi_depth));
  addInt(plugin, "cpu_bundle_size", p.getInt(bundleSize));
  addInt(plugin, "cpu_samples_per_pixel", p.getInt(raysPerPixel));
  addInt(plugin, "gpu_bundle_size", p.getInt(bundleSize));
  addInt(plugin, "gpu_samples_per_pixel", p.getInt(raysPerPixel));
  addInt(plugin, "coherent_tracing", p.getInt(coherentTracing));
  addInt(plugin, "stereo_mode", stereoLayout);
  addFloat(plugin, "stereo_eye_distance", p.getFloat(stereo_eye_distance));
  addInt(plugin, "stereo_focus", p.getInt(stereo_focus));
  addInt(plugin, "opencl_texsize", p.getInt(opencl_textureSize));
  addInt(plugin, "opencl_resizeTextures", p.getInt(opencl_resizeTextures));
  addInt(plugin, "opencl_textureFormat", p.getInt(opencl_textureFormat));
  addInt(plugin, "progressive_samples_per_pixel", p.getInt(progressive_raysPerPixel));
  addFloat(plugin, "max_render_time", maxRenderTime);
  addInt(plugin, "max_sample_level", p.getInt(max_paths_per_pixel));
  addInt(plugin, "undersampling", p.undersamplingLevel());
  addInt(plugin, "disable_render_elements",
         disableRenderElements(renderElementsForced, elementsActive, production, frameBuffer));
  addFloat(plugin, "noise_threshold", p.getFloat(aa_threshold));
  addInt(plugin, "enable_mask", p.getInt(aa_showMask));
  addInt(plugin, "max_draw_interval", 150);
  addInt(plugin, "min_draw_interval", 50);
  addInt(plugin, "interactive", production ? 0 : 1);
  addInt(plugin, "low_gpu_thread_priority", SceneExportState::forProduction ? 0 : p.getInt(lowGPUThreadPriority));
  addInt(plugin, "enable_cpu_interop", p.getInt(enable_cpu_interop));
}

void applyEngineTraceSettings(TUtils::JxEngineControl* control, IParamBlock2* pb) {
  if (!control) return;
  const RendererParams p(pb);
  control->setTraceDepth(p.getInt(traceDepth));
  control->setBundleSize(p.getInt(bundleSize));
  control->setRaysPerPixel(p.getInt(raysPerPixel));
  control->setCoherentTracing(p.getInt(coherentTracing));
  control->setGIDepth(p.getInt(gi_depth));
  control->setProgressiveRaysPerPixel(p.getInt(progressive_raysPerPixel));
}

void applyEngineTermination(TUtils::JxEngineControl* control, IParamBlock2* pb) {
  if (!control) return;
  const RendererParams p(pb);
  control->setMaxRenderTime(p.getFloat(max_render_time));
  control->setNoiseThreshold(p.getFloat(aa_threshold));
  control->setShowMask(p.getInt(aa_showMask));
  control->setMaxPathsPerPixel(p.pathsPerPixelLimit());
}

void applyEngineStereo(TUtils::JxEngineControl* control, TeskJxMax* renderer) {
  if (!control || !renderer) return;
  const RendererParams p(renderer->pblock);
  control->setStereo(renderer->getStereoLayout(), p.getFloat(stereo_eye_distance), p.getInt(stereo_focus));
}
