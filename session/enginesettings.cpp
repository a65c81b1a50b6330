// The engine's settings plugin from the renderer's block, and the engine control calls with
// the block's values.
#include "session/enginesettings.h"

#include <span>

#include "export/scene/exportstate.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/renderelements.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"
#include "session/rendererparams.h"
#include "session/teskjxmax.h"

using namespace jxparams;

// Brings the parameter block's values to the engine in two ways: as parameters of a settings
// plugin, and as direct calls on the engine control. The calls come from two tables that pair
// parameter ids with a function; a whole table can be run in order, or one entry looked up when a
// single parameter changes. Values are read from the block at the time of the call. The
// render-element switch is worked out here: forced elements give 0, active ones give 0 with a
// production render or a frame buffer, and the rest give 1, such as active elements in an
// interactive session without a frame buffer.
int disableRenderElements(int renderElementsForced, bool elementsActive, int production, bool frameBuffer) {
  if (renderElementsForced) return 0;
  if (elementsActive && (production || frameBuffer)) return 0;
  return 1;
}

namespace {

// Asks for the production setting's elements even when the render is interactive. Without a core
// interface or a manager the answer is false, which disables the elements unless they are forced.
bool productionElementsActive() {
  Interface* ip = GetCOREInterface();
  IRenderElementMgr* mgr = ip ? ip->GetRenderElementMgr(RS_Production) : nullptr;
  return mgr && mgr->GetElementsActive();
}

// The parameter passes through ParamRegistry::add before the plugin gets it. One set on the plugin
// directly would be unknown to the registry.
void addInt(TUtils::TeskPlugin* plugin, const char* name, int value) {
  plugin->setParameter(ParamRegistry::add(new TUtils::DefIntParam(name, value, 0)));
}

void addFloat(TUtils::TeskPlugin* plugin, const char* name, float value) {
  plugin->setParameter(ParamRegistry::add(new TUtils::DefFloatParam(name, value, 0)));
}

}  // namespace

// Sets 25 parameters, the number kJxEngineSettingsCount gives; adding or removing one means
// changing that constant too.
void TeskJxMax::exportJxEngineSettings(int production, int renderElementsForced) {
  const RendererParams p(pblock);
  const bool elementsActive = productionElementsActive();
  const int stereoLayout = getStereoLayout();
  const float maxRenderTime = p.getFloat(max_render_time);

  bool existed = false;
  // Name and type are fixed and replace is set, so a repeated export asks for a new plugin in
  // place of the earlier one instead of adding to it.
  TUtils::TeskPlugin* plugin =
      PluginManagerUtils::global().newPlugin(kJxEngineSettingsName, kJxEngineSettingsType, existed, {.replace = true});
  if (!plugin) return;  // the core's settings type is not loaded

  // The frame buffer is asked only when it decides the switch.
  const bool frameBuffer = !renderElementsForced && elementsActive && !production && useTFB() != nullptr;

  addInt(plugin, "trace_depth", p.getInt(traceDepth));
  addInt(plugin, "gi_depth", p.getInt(gi_depth));
  // One bundle size and one rays-per-pixel value go to both the cpu_ and the gpu_ parameters, so
  // the two sets agree.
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
  // The block's value goes in as it is, even below 1. The control call in kTerminationSettings
  // takes pathsPerPixelLimit() instead, which turns such a value into 2147483647.
  addInt(plugin, "max_sample_level", p.getInt(max_paths_per_pixel));
  addInt(plugin, "undersampling", p.undersamplingLevel());
  addInt(plugin, "disable_render_elements",
         disableRenderElements(renderElementsForced, elementsActive, production, frameBuffer));
  addFloat(plugin, "noise_threshold", p.getFloat(aa_threshold));
  addInt(plugin, "enable_mask", p.getInt(aa_showMask));
  // The two draw intervals are constants and do not follow the block.
  addInt(plugin, "max_draw_interval", 150);
  addInt(plugin, "min_draw_interval", 50);
  addInt(plugin, "interactive", production ? 0 : 1);
  // This follows the export state's flag and not the production argument: while forProduction is
  // set, the block's choice is ignored and 0 is written.
  addInt(plugin, "low_gpu_thread_priority", SceneExportState::forProduction ? 0 : p.getInt(lowGPUThreadPriority));
  addInt(plugin, "enable_cpu_interop", p.getInt(enable_cpu_interop));
}

namespace {

using Control = TUtils::JxEngineControl;

// The engine control call of a block parameter: the parameters that carry it (a CPU and a
// GPU parameter where the engine type chooses between two) and the call with its value.
struct EngineSetting {
  // Either id leads to the entry; the second is kNoParam where one parameter is enough.
  ParamID ids[2];
  // A plain function pointer, so the lambdas in the tables can capture nothing and work from c and
  // p alone. They do not test c; the callers do so first.
  void (*apply)(Control* c, const RendererParams& p);
};
constexpr ParamID kNoParam = -1;

// The trace settings, in the order the set-up gives them to the engine.
const EngineSetting kTraceSettings[] = {
    {{traceDepth, kNoParam}, [](Control* c, const RendererParams& p) { c->setTraceDepth(p.getInt(traceDepth)); }},
    {{cpu_bundleSize, opencl_bundleSize},
     [](Control* c, const RendererParams& p) { c->setBundleSize(p.getInt(bundleSize)); }},
    {{cpu_raysPerPixel, opencl_raysPerPixel},
     [](Control* c, const RendererParams& p) { c->setRaysPerPixel(p.getInt(raysPerPixel)); }},
    {{coherentTracing, kNoParam},
     [](Control* c, const RendererParams& p) { c->setCoherentTracing(p.getInt(coherentTracing)); }},
    {{gi_depth, kNoParam}, [](Control* c, const RendererParams& p) { c->setGIDepth(p.getInt(gi_depth)); }},
    {{progressive_raysPerPixel, kNoParam},
     [](Control* c, const RendererParams& p) { c->setProgressiveRaysPerPixel(p.getInt(progressive_raysPerPixel)); }},
};

// When a render ends: time, noise and the path limit.
const EngineSetting kTerminationSettings[] = {
    {{max_render_time, kNoParam},
     [](Control* c, const RendererParams& p) { c->setMaxRenderTime(p.getFloat(max_render_time)); }},
    {{aa_threshold, kNoParam},
     [](Control* c, const RendererParams& p) { c->setNoiseThreshold(p.getFloat(aa_threshold)); }},
    {{aa_showMask, kNoParam}, [](Control* c, const RendererParams& p) { c->setShowMask(p.getInt(aa_showMask)); }},
    {{max_paths_per_pixel, kNoParam},
     [](Control* c, const RendererParams& p) { c->setMaxPathsPerPixel(p.pathsPerPixelLimit()); }},
};

// Searches the trace table, then the termination table. cpu_bundleSize and opencl_bundleSize find
// the same entry, whose call reads bundleSize. Pass a real parameter id: kNoParam would match the
// first entry with a free second slot. The result points into a constant table and stays valid.
const EngineSetting* findEngineSetting(ParamID id) {
  const std::span<const EngineSetting> tables[] = {kTraceSettings, kTerminationSettings};
  for (std::span<const EngineSetting> table : tables)
    for (const EngineSetting& setting : table)
      if (setting.ids[0] == id || setting.ids[1] == id) return &setting;
  return nullptr;
}

// Returns before the block is touched when there is no control. One RendererParams serves all
// entries, which run in table order.
void applyAll(std::span<const EngineSetting> settings, Control* control, IParamBlock2* pb) {
  if (!control) return;
  const RendererParams p(pb);
  for (const EngineSetting& setting : settings) setting.apply(control, p);
}

}  // namespace

void applyEngineTraceSettings(TUtils::JxEngineControl* control, IParamBlock2* pb) {
  applyAll(kTraceSettings, control, pb);
}

void applyEngineTermination(TUtils::JxEngineControl* control, IParamBlock2* pb) {
  applyAll(kTerminationSettings, control, pb);
}

bool isEngineSetting(ParamID id) { return findEngineSetting(id) != nullptr; }

// The result tells whether id belongs to the tables, not whether a call was made: with a known id
// and no control it is true and nothing is sent.
bool applyEngineSetting(TUtils::JxEngineControl* control, IParamBlock2* pb, ParamID id) {
  const EngineSetting* setting = findEngineSetting(id);
  if (!setting) return false;
  if (!control) return true;
  const RendererParams p(pb);
  setting->apply(control, p);
  // Progressive sampling changes how coherent tracing applies: the engine is told again.
  if (id == progressive_raysPerPixel) control->setCoherentTracing(p.getInt(coherentTracing));
  return true;
}

// The three stereo values go in a single call, so they have no table entries: isEngineSetting is
// false for them and a change of one must come through here. The layout comes from the renderer's
// getStereoLayout(), which is why this takes the renderer and not just its block.
void applyEngineStereo(TUtils::JxEngineControl* control, TeskJxMax* renderer) {
  if (!control || !renderer) return;
  const RendererParams p(renderer->pblock);
  control->setStereo(renderer->getStereoLayout(), p.getFloat(stereo_eye_distance), p.getInt(stereo_focus));
}
