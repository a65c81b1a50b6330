// The session's part of the settings export: the link through which the settings exporters
// read the running session, their warnings in the session's log, the camera and global
// settings of the set-up in their order, and the re-export of a settings group when a block
// of the production renderer changes while the session runs.
#pragma once

#include <cstdint>

class IParamBlock2;
class TeskJxMax;
class View;

namespace TUtils {
class TeskPlugin;
}

// Installs the link and the warning handler (a row of the translator table).
void installSessionSettings();
// Installs the environment, colour mapping and light linker exporters in the set-up's
// slots, and the atmospherics' deferred lists (a row of the translator table).
void installEnvironmentSettings();

// The environment of the set-up, after the scene's nodes (the atmospherics' gizmos look
// their nodes up); view is the render view of the gizmo meshes.
TUtils::TeskPlugin* exportSessionEnvironment(TeskJxMax* renderer, View* view);
// The environment (category 9: the environment block, an atmospheric effect) or the colour
// mapping (category 11: its block, the exposure control) changed: the group is exported
// anew, at the next flush while the session defers its changes. Answers 1 for these
// categories, else 0.
int environmentSettingsChanged(TeskJxMax* renderer, int category);
// The light linker is built anew from the lights' current lists.
void refreshSessionLightLinker(TeskJxMax* renderer);

// Whether the host's active production render elements include the velocity element.
bool hasVelocityRenderElement();

// The camera settings of the set-up: the camera node's field of view and target distance
// (or the view's field of view without one) go to the camera exporter, which adapts the
// renderer's view record; the depth-of-field plugin is answered.
TUtils::TeskPlugin* exportSessionCameraSettings(TeskJxMax* renderer);
// The global settings of the set-up in their order, the output with the session's frame
// range and render region, then the frame buffer's settings.
void exportSessionSettings(TeskJxMax* renderer, int startFrame, int endFrame);

// Settings groups and the production blocks they read, for the re-export after a change.
enum SettingsGroup : uint32_t {
  kGroupGI = 1u << 0,
  kGroupOptions = 1u << 1,
  kGroupImageSampler = 1u << 2,
  kGroupUnits = 1u << 3,
  kGroupCaustics = 1u << 4,
  kGroupFilter = 1u << 5,
  kGroupLightCache = 1u << 6,
  kGroupIrradianceMap = 1u << 7,
  kGroupDMCGI = 1u << 8,
  kGroupPhotonMap = 1u << 9,
  kGroupSampler = 1u << 10,
  kGroupMotionBlur = 1u << 11,
  kGroupDisplacement = 1u << 12,
  kGroupRaycaster = 1u << 13,
  kGroupRegions = 1u << 14,
};
// The groups that read block id (0 for a block no settings group reads).
uint32_t settingsGroupsOfBlock(int blockId);

// A production block recorded by the settings changed: the groups reading it are exported
// anew, at the next flush while the session defers its changes. Answers whether anything
// was exported or marked.
int settingsBlockChanged(TeskJxMax* renderer, IParamBlock2* block);
// The flush's settings step, in its order: the GI and options groups, the engine settings
// and default lights, the image sampler, then the other groups marked.
void flushSessionSettings(TeskJxMax* renderer);
// Groups waiting for the flush besides the collector's own kinds.
uint32_t pendingSettingsGroups();

// The output settings exported again at once from the renderer's image size and region.
void reexportSessionOutputSettings(TeskJxMax* renderer);
// The same at the collector's next flush, which also gives the engine the new region.
void markSessionOutputChanged();
// The engine's render region set from the renderer's region in the interactive image.
void applyEngineRegion(TeskJxMax* renderer);
