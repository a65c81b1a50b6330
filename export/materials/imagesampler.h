// How the engine samples the image: "settingsIS" with the sampler type, the settings of the
// fixed, adaptive, subdivision and progressive samplers, and the render mask that limits the
// render to a texture, a set of objects or object IDs. A mask of objects can only list their
// plugins once they are exported: its list waits for the deferred node-list pass.
#pragma once

#include "export/scene/exportertables.h"
#include "export/scene/exportstate.h"

class Renderer;

// Host render-mask modes (block 2, ParamID 317) and the modes the plugin gets.
enum HostRenderMaskMode {
  kHostMaskNone = 0,
  kHostMaskTexture = 1,
  kHostMaskSelection = 2,
  kHostMaskList = 3,
  kHostMaskLayers = 4,
  kHostMaskObjectIds = 5,
};
enum RenderMaskMode { kMaskNone = 0, kMaskTexture = 1, kMaskObjects = 2, kMaskObjectIds = 3 };

constexpr const char* kRenderMaskEmptyText = "Render mask subset - nothing is selected";

TUtils::TeskPlugin* exportSettingsImageSampler(const NodeUpdateFlags& flags);
// Sets the render-mask parameters of imageSampler from renderer's block 2.
void exportRenderMask(const NodeUpdateFlags& flags, TUtils::TeskPlugin* imageSampler, Renderer* renderer);
// The deferred fill of the mask's objects: when a mask waits and its nodes have plugins, the
// plugin gets "render_mask_objects" and mode 2, goes to rescan and the mask stops waiting.
// Answers the number of plugins listed (0: the mask still waits).
int exportRenderMaskObjects(PluginTable& rescan);
// Whether a mask waits for its objects, and its plugin.
bool renderMaskPending();
TUtils::TeskPlugin* renderMaskPlugin();

// Installs the fill into the deferred node-list pass and the clearing of the waiting mask
// into the end of the scene export.
void installImageSampler();
