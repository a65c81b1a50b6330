// The session's part of the settings export.
#include "session/sessionsettings.h"

#include <algorithm>
#include <cstdlib>

#include "export/materials/atmospherics.h"
#include "export/materials/imagesampler.h"
#include "export/materials/settingsframe.h"
#include "export/materials/settingsenvironment.h"
#include "export/materials/settingsgi.h"
#include "export/materials/settingsoutput.h"
#include "export/materials/settingssampling.h"
#include "export/materials/settingsscene.h"
#include "export/scene/pendingchanges.h"
#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/renderelement.h"
#include "platform/maxsdk/renderelements.h"
#include "plugins/pluginmanagerutils.h"
#include "session/pluginupdate.h"
#include "session/rendererparams.h"
#include "session/scenescan.h"
#include "session/sessionsetup.h"
#include "session/statusoverlay.h"
#include "session/teskjxmax.h"

using TUtils::TeskPlugin;

namespace {

// ---- The link ----

class SessionSettingsLink : public SettingsSessionLink {
 public:
  // A session counts as running while activeRenderer is set. The image size comes from static
  // members and is answered even without one, while the render size is then 0 by 0.
  bool sessionRunning() override { return activeRenderer != nullptr; }
  int imageWidth() override { return TeskJxMax::getImageWidth(); }
  int imageHeight() override { return TeskJxMax::getImageHeight(); }
  int renderWidth() override { return activeRenderer ? activeRenderer->getRenderWidth() : 0; }
  int renderHeight() override { return activeRenderer ? activeRenderer->getRenderHeight() : 0; }
  bool renderRegion(int box[4]) override {
    if (!activeRenderer) return false;
    const Box2& r = activeRenderer->region;
    // The corners are inclusive: right equal to left is still a region one pixel wide, so only a
    // right below left, or a bottom below top, means that there is none. The box is left untouched
    // in that case.
    if (r.right < r.left || r.bottom < r.top) return false;
    box[0] = r.left, box[1] = r.top, box[2] = r.right, box[3] = r.bottom;
    return true;
  }
  int stereoLayout(Renderer* activeShade) override {
    if (activeRenderer) return activeRenderer->getStereoLayout();
    // Only the interactive renderer's class is handed in here.
    return activeShade ? static_cast<TeskJxMax*>(activeShade)->getStereoLayout() : 0;
  }
  // The leading :: is needed: without it the name would find this member first and the call would
  // recurse without end.
  bool hasVelocityRenderElement() override { return ::hasVelocityRenderElement(); }
};
SessionSettingsLink sessionLink;

// Settings warnings go to the session's log; the unsupported and non-physical ones only
// when the renderer's switch of their kind is on, and they also show on screen.
void settingsWarning(int kind, const char* text) {
  TeskJxMax* r = activeRenderer;
  if (!r || !text) return;
  // Only the two switched kinds can be dropped here. Every other kind passes, and kWarnSettings
  // then ends after the log line, without the on-screen message.
  if ((kind == kWarnUnsupported && !r->warnUnsupportedOn) || (kind == kWarnNonPhysical && !r->warnNonPhysicalOn))
    return;
  // The text goes in as an argument, not as the format, so a percent sign in it is printed as it
  // stands.
  r->progressFace()->warning("%s", text);
  if (kind == kWarnSettings) return;
  // A named local, because the log call below takes a pointer into its buffer.
  const MSTR wide = MSTR::FromUTF8(text);
  // Kept (2) so that they stay while their switch is on.
  r->logMessage(wide.data(), 1, 2, 0,
                static_cast<int>(kind == kWarnUnsupported ? kUnsupportedColour : kNonPhysicalColour),
                static_cast<DWORD>(kind));
}

// ---- Flags ----

// The set-up's: replace clear, as a fresh export.
NodeUpdateFlags setupFlags() {
  NodeUpdateFlags f;
  f.setFullExport();
  return f;
}

// A re-export's: replace set, level 3.
NodeUpdateFlags reexportFlags() {
  NodeUpdateFlags f;
  f.nodeFlags = NodeUpdateFlags::kReplace;
  f.setLevel(3);
  return f;
}

// ---- Groups ----

struct GroupRow {
  SettingsGroup group;
  const char* pluginName;  // the group's fixed instance name, for its current plugin
  // A shorter row is filled up with zeros by the initialisation. A row with six blocks has no
  // closing 0, so a reader must also stop at the end of the array, as the loop in
  // settingsGroupsOfBlock does.
  int blocks[6];           // the production blocks it reads, 0 ending the list
  TeskPlugin* (*reexport)(const NodeUpdateFlags& flags);
};

TeskPlugin* currentPlugin(const char* name) { return PluginManagerUtils::global().getPlugin(name); }

TeskPlugin* reexportGI(const NodeUpdateFlags& f) { return exportSettingsGI(currentPlugin("gi_settings"), f); }
TeskPlugin* reexportOptions(const NodeUpdateFlags& f) {
  return exportSettingsOptions(currentPlugin("settingsOptions"), f, activeRenderer && activeRenderer->bakeObject);
}
TeskPlugin* reexportFilter(const NodeUpdateFlags& f) {
  // The filter's plugin is not taken from the exporter's result but looked up by its instance name
  // once the export is done.
  exportImageFilter(f);
  return currentPlugin("aaFilter");
}

// The order of the rows is the order in which both settingsBlockChanged and the flush work through
// the groups. A block may stand in several rows: block 11 is read by the image sampler, the
// raycaster and the regions generator.
const GroupRow kGroups[] = {
    {kGroupGI, "gi_settings", {4, 18}, reexportGI},
    {kGroupOptions, "settingsOptions", {14}, reexportOptions},
    {kGroupImageSampler, "settingsIS", {2, 11, 19, 20, 21, 22}, exportSettingsImageSampler},
    {kGroupUnits, "settingsUnits", {14}, exportSettingsUnitsInfo},
    {kGroupCaustics, "settingsCaustics", {6}, exportSettingsCaustics},
    {kGroupFilter, "aaFilter", {2}, reexportFilter},
    {kGroupLightCache, "settingsLightCache", {18}, exportSettingsLightCache},
    {kGroupIrradianceMap, "settingsIMAP", {5}, exportSettingsIrradianceMap},
    {kGroupDMCGI, "settingsDMCGI", {17}, exportSettingsDMCGI},
    {kGroupPhotonMap, "settingsPhotonMap", {13}, exportSettingsPhotonMap},
    {kGroupSampler, "settingsDMCSampler", {12, 2}, exportSettingsDMCSampler},
    {kGroupMotionBlur, "settingsMotionBlur", {10}, exportSettingsMotionBlur},
    {kGroupDisplacement, "settingsDefaultDisplacement", {16}, exportSettingsDefaultDisplacement},
    {kGroupRaycaster, "settingsRaycaster", {11}, exportSettingsRaycaster},
    {kGroupRegions, "settingsRegionsGenerator", {11}, exportSettingsRegionsGenerator},
};

// The groups of the collector's own kinds, which defer themselves (or are marked) while the
// session is live, and run in the collector's order.
constexpr uint32_t kCollectorGroups = kGroupGI | kGroupOptions | kGroupImageSampler;

// Bits of the groups outside kCollectorGroups that changed while changes were deferred. A full
// set-up export and the flush both reset it.
uint32_t pendingGroups = 0;
// The output settings wait for the flush (the interactive image size changed), and the frame
// range the session's set-up gave them.
bool outputPending = false;
// Kept because a later re-export of the output settings gets no frame range from its caller and
// must repeat the one of the set-up.
int outputStartFrame = kNoFrame, outputEndFrame = kNoFrame;

// The engine's render region: the renderer's region in its image.
void setEngineRegion(TeskJxMax* r) {
  if (!r->engineControl) return;
  const Box2& b = r->region;
  // Turns the inclusive corners into an origin and a size, hence the + 1: left 10 and right 19
  // give x 10 and width 10.
  r->engineControl->setRegion(TeskJxMax::getImageWidth(), TeskJxMax::getImageHeight(), std::min(b.left, b.right),
                              std::min(b.top, b.bottom), std::abs(b.right - b.left) + 1,
                              std::abs(b.bottom - b.top) + 1);
}

void reexportGroup(const GroupRow& g) {
  // Looked up before the export runs, so that the replacement is told which plugin stood under the
  // name until then.
  TeskPlugin* current = currentPlugin(g.pluginName);
  replaceSettingsPlugin(current, g.reexport(reexportFlags()));
}

}  // namespace

void installSessionSettings() {
  setSettingsSessionLink(&sessionLink);
  setSettingsWarningHandler(settingsWarning);
}

namespace {

// The set-up's form: no current plugin is passed, so there is nothing to replace. It reads the
// renderer's cameraPlugin, which setupSession must therefore have settled before it exports the
// global settings.
TeskPlugin* colorMappingOfSession(TeskJxMax* r, const NodeUpdateFlags& flags) {
  return exportSettingsColorMapping(r ? r->cameraPlugin : nullptr, nullptr, flags);
}

// Unlike the set-up's export, this one passes no render view, and it hands over the plugin in
// place.
TeskPlugin* reexportEnvironment(TeskPlugin* current, const NodeUpdateFlags& flags) {
  return exportSettingsEnvironment(GetCOREInterface()->GetTime(), sessionEnvironmentHolder(), nullptr, current, flags);
}

TeskPlugin* reexportColorMapping(TeskJxMax* r, TeskPlugin* current, const NodeUpdateFlags& flags) {
  TeskPlugin* made = exportSettingsColorMapping(r ? r->cameraPlugin : nullptr, current, flags);
  // While changes are deferred the renderer keeps its old pointer; flushSessionSettings stores the
  // new plugin once it is made. A null result leaves the pointer alone too.
  if (r && made && !changesDeferred()) r->colorMappingPlugin = made;
  return made;
}

}  // namespace

// Only fills slots: setupSession and exportSessionSettings test each of these before the call, so
// a session without this installation runs without a light linker and colour mapping.
void installEnvironmentSettings() {
  SessionSetupSlots& slots = sessionSetupSlots();
  slots.exportLightLinker = exportSettingsLightLinker;
  slots.exportColorMapping = colorMappingOfSession;
  installAtmospherics();
}

TeskPlugin* exportSessionEnvironment(TeskJxMax*, View* view) {
  return exportSettingsEnvironment(GetCOREInterface()->GetTime(), sessionEnvironmentHolder(), view, nullptr,
                                   setupFlags());
}

// The exporter is called whether or not changes are deferred; the deferral only decides if its
// answer replaces the current plugin here. The result 1 says that the category is handled, not
// that a plugin was made.
int environmentSettingsChanged(TeskJxMax* r, int category) {
  TeskPlugin* made = nullptr;
  TeskPlugin* current = nullptr;
  if (category == kCategoryEnvironment) {
    current = currentPlugin("renderEnvironment");
    made = reexportEnvironment(current, reexportFlags());
  } else if (category == kCategoryColorMapping) {
    current = currentPlugin("colorMapping");
    made = reexportColorMapping(r, current, reexportFlags());
  } else {
    return 0;
  }
  // While the session defers its changes the group waits for the flush.
  if (!changesDeferred()) replaceSettingsPlugin(current, made);
  return 1;
}

// A newly made linker takes the place of the old one. When none is made, the old one is deleted
// with its parameters, but only if the plugin manager still knows it, since the renderer's pointer
// may have outlived the plugin.
void refreshSessionLightLinker(TeskJxMax* r) {
  if (!r) return;
  TeskPlugin* old = r->lightLinkerPlugin;
  TeskPlugin* made = exportSettingsLightLinker(reexportFlags());
  if (made) {
    replaceSettingsPlugin(old, made);
  } else if (old && PluginManagerUtils::global().getPluginInfo(old)) {
    // No light has a list any more: the linker goes.
    PluginManagerUtils::global().deletePluginAndParams(old, true);
  }
  // Stored even when null, so that the renderer does not hold on to a deleted linker and the next
  // refresh finds nothing to replace.
  r->lightLinkerPlugin = made;
}

bool hasVelocityRenderElement() {
  Interface* ip = GetCOREInterface();
  IRenderElementMgr* mgr = ip ? ip->GetRenderElementMgr(RS_Production) : nullptr;
  // The host's overall switch for render elements comes first: with it off, an enabled velocity
  // element does not count.
  if (!mgr || !mgr->GetElementsActive()) return false;
  for (int i = 0; i < mgr->NumRenderElements(); i++) {
    IRenderElement* e = mgr->GetRenderElement(i);
    if (e && e->IsEnabled() && e->ClassID() == VELOCITY_ELEMENT_CLASS_ID) return true;
  }
  return false;
}

// ---- Set-up ----

TeskPlugin* exportSessionCameraSettings(TeskJxMax* r) {
  // The camera is the one set-up export here that gets the replace bit on top of the fresh-export
  // flags.
  NodeUpdateFlags flags = setupFlags();
  flags.nodeFlags |= NodeUpdateFlags::kReplace;
  const TimeValue now = GetCOREInterface()->GetTime();
  TeskPlugin* camera = nullptr;
  INode* node = r->cameraNode;
  Object* object = node ? node->EvalWorldState(now).obj : nullptr;
  // The node need not hold a camera. Anything else, and a node without an object, takes the path
  // below with the view's own field of view, target distance 0 and no node. The cast to GenCamera
  // rests on this test.
  if (object && object->SuperClassID() == CAMERA_CLASS_ID) {
    auto* cam = static_cast<GenCamera*>(object);
    return exportSettingsCamera(true, cam->GetTDist(now), node, camera, cam->GetFOV(now), r->viewParams, flags);
  }
  return exportSettingsCamera(false, 0.0f, nullptr, camera, r->viewParams.fov, r->viewParams, flags);
}

void exportSessionSettings(TeskJxMax* r, int startFrame, int endFrame) {
  const NodeUpdateFlags flags = setupFlags();
  // Everything is exported below, so marks left by earlier changes have no more work to ask for.
  pendingGroups = 0;
  outputPending = false;
  outputStartFrame = startFrame, outputEndFrame = endFrame;
  const SessionSetupSlots& slots = sessionSetupSlots();
  exportSettingsUnitsInfo(flags);
  if (slots.exportColorMapping) r->colorMappingPlugin = slots.exportColorMapping(r, flags);
  exportSettingsGI(nullptr, flags);
  const Box2& box = r->region;
  // The order here is left, right, top, bottom, not the left, top, right, bottom of the link's
  // renderRegion.
  const double region[4] = {double(box.left), double(box.right), double(box.top), double(box.bottom)};
  const bool hasRegion = box.right >= box.left && box.bottom >= box.top;
  exportSettingsOutput(startFrame, endFrame, flags, hasRegion ? region : nullptr);
  exportSettingsOptions(nullptr, flags, r->bakeObject != nullptr);
  exportSettingsCaustics(flags);
  // Remembered in the collector because the flush needs it: flushSessionSettings hands it to the
  // steps as the plugin in place and writes the new one back.
  PendingSceneChanges::global().imageSamplerPlugin = exportSettingsImageSampler(flags);
  exportImageFilter(flags);
  exportSettingsLightCache(flags);
  exportSettingsIrradianceMap(flags);
  exportSettingsDMCGI(flags);
  exportSettingsPhotonMap(flags);
  exportSettingsDMCSampler(flags);
  exportSettingsMotionBlur(flags);
  exportSettingsDefaultDisplacement(flags);
  exportSettingsRaycaster(flags);
  exportSettingsRegionsGenerator(flags);
  r->currentFramePlugin = exportSettingsCurrentFrame(flags);

  // The frame buffer's settings: the session's own window beside another production
  // renderer, else the production renderer's when its frame-buffer switch is on.
  TUtils::TeskTFB* frameBuffer = nullptr;
  if (sessionStage > 0 && !isHostProductionRenderer(r)) {
    frameBuffer = r->useTFB();
  } else {
    int use = 0;
    // The call also sets use, the frame-buffer switch. With the switch off the buffer is dropped
    // and the settings are exported with null.
    TUtils::TeskTFB* tfb = r->getProductionTFB(use);
    frameBuffer = use ? tfb : nullptr;
  }
  exportSettingsTFB(frameBuffer, flags);
}

// ---- Re-export ----

uint32_t settingsGroupsOfBlock(int blockId) {
  // The groups are gathered as bits: block 2 stands in the rows of the image sampler (4), the
  // filter (32) and the sampler (1024), which gives 1060.
  uint32_t groups = 0;
  for (const GroupRow& g : kGroups)
    for (int b : g.blocks) {
      // Tested before the comparison, so that a block with id 0 does not match the unused tail of
      // a row.
      if (b == 0) break;
      if (b == blockId) groups |= g.group;
    }
  return groups;
}

uint32_t pendingSettingsGroups() { return pendingGroups; }

int settingsBlockChanged(TeskJxMax*, IParamBlock2* block) {
  const uint32_t groups = block ? settingsGroupsOfBlock(block->ID()) : 0;
  if (!groups) return 0;
  PendingSceneChanges& pending = PendingSceneChanges::global();
  // One block can take several routes at once. With changes not deferred, block 11 only marks the
  // image sampler for the flush, while the raycaster and the regions generator are exported on the
  // spot.
  for (const GroupRow& g : kGroups) {
    if (!(groups & g.group)) continue;
    if (g.group == kGroupImageSampler) {
      pending.markSettingsDirty(kSettingsImageSampler);
    } else if (g.group & kCollectorGroups) {
      // Defers itself while changes wait for the flush: then it answers the plugin it has.
      TeskPlugin* current = currentPlugin(g.pluginName);
      TeskPlugin* made = g.reexport(reexportFlags());
      if (!changesDeferred()) replaceSettingsPlugin(current, made);
    } else if (changesDeferred()) {
      // Two marks are needed: the bit names the group, and the collector's dirty flag tells it
      // that some group, or the output, is waiting.
      pendingGroups |= g.group;
      pending.markSettingsGroupsDirty();
    } else {
      reexportGroup(g);
    }
  }
  return 1;
}

void flushSessionSettings(TeskJxMax* r) {
  PendingSceneChanges& pending = PendingSceneChanges::global();
  PendingSettingsChanges& kinds = PendingSettingsChanges::global();
  SettingsFlushSteps steps;
  steps.environment = reexportEnvironment;
  steps.colorMapping = [r](TeskPlugin* c, const NodeUpdateFlags& f) { return reexportColorMapping(r, c, f); };
  steps.gi = [](TeskPlugin* c, const NodeUpdateFlags& f) { return exportSettingsGI(c, f); };
  steps.options = [r](TeskPlugin* c, const NodeUpdateFlags& f) {
    return exportSettingsOptions(c, f, r->bakeObject != nullptr);
  };
  // One step serves two kinds, so it asks for each mark itself and clears both when done. The two
  // zeros say neither production nor baking, as against the values setupSession passes.
  steps.viewChange = [r, &kinds] {
    if (kinds.isDirty(kSettingsEngine)) r->exportJxEngineSettings(0, 0);
    if (kinds.isDirty(kSettingsDefaultLights)) updateDefaultLights(r);
    kinds.clearKind(kSettingsEngine);
    kinds.clearKind(kSettingsDefaultLights);
  };
  // This exporter takes no current plugin. The one in place travels in steps.imageSamplerPlugin
  // instead and is read back after the flush.
  steps.imageSampler = [](TeskPlugin*, const NodeUpdateFlags& f) { return exportSettingsImageSampler(f); };
  steps.imageSamplerPlugin = pending.imageSamplerPlugin;
  flushSettingsChanges(steps);
  pending.imageSamplerPlugin = steps.imageSamplerPlugin;
  // Empty when this flush made no colour mapping; the renderer's pointer then still holds.
  if (steps.made[kSettingsColorMapping]) r->colorMappingPlugin = steps.made[kSettingsColorMapping];

  // Copied and cleared before any group is exported, so that a group marked during these exports
  // stays marked for the next flush instead of being wiped at the end.
  const uint32_t groups = pendingGroups;
  pendingGroups = 0;
  pending.dirty &= ~PendingSceneChanges::kDirtySettingsGroups;
  for (const GroupRow& g : kGroups)
    if (groups & g.group) reexportGroup(g);
  if (outputPending) {
    outputPending = false;
    reexportSessionOutputSettings(r);
    // Follows the output settings so that both take the same region from the renderer within one
    // flush.
    setEngineRegion(r);
  }
}

void reexportSessionOutputSettings(TeskJxMax* r) {
  // Repeats the set-up's output export with the remembered frames but the region as it is now. An
  // inverted box means no region and is passed as null.
  const Box2& box = r->region;
  const double region[4] = {double(box.left), double(box.right), double(box.top), double(box.bottom)};
  const bool hasRegion = box.right >= box.left && box.bottom >= box.top;
  exportSettingsOutput(outputStartFrame, outputEndFrame, reexportFlags(), hasRegion ? region : nullptr);
}

void markSessionOutputChanged() {
  // Shares the collector's dirty flag with the settings groups; this switch tells the flush that
  // the output is meant, even when pendingGroups is empty.
  outputPending = true;
  PendingSceneChanges::global().markSettingsGroupsDirty();
}

// Takes effect at once and leaves the output settings as they are.
void applyEngineRegion(TeskJxMax* r) { setEngineRegion(r); }
