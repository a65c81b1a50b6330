// Session set-up: the plugin libraries loaded once per process, the engine plugin with its
// control interface, the whole scene translated into the plugin scene, and the pending-change
// collector linked so that edits are followed from then on (TeskJxMax::setupSession).
#pragma once

#include "export/scene/exportstate.h"

class INode;
class TeskJxMax;

namespace TUtils {
class TeskPlugin;
}

// The engine plugin's instance name and type.
constexpr const char* kEnginePluginName = "jxEngine";
constexpr const char* kEnginePluginType = "JxEngine";
// The file mask of the core's plugin libraries.
constexpr const char* kCorePluginMask = "/tesk_*.dll";

constexpr const char* kEngineMissingText = "Tesk JxEngine DLL not found.";
constexpr const char* kEngineControlMissingText = "Tesk JxEngine has no control interface.";

// Times the plugin libraries were loaded in this process (0 or 1).
int pluginLibraryLoads();

// What the translation calls of exporters that other parts install; an empty slot is
// skipped.
struct SessionSetupSlots {
  // Before the scene's nodes: the render elements.
  void (*exportRenderElements)(TeskJxMax* renderer) = nullptr;
  // After them: the light linker's settings plugin.
  TUtils::TeskPlugin* (*exportLightLinker)(const NodeUpdateFlags& flags) = nullptr;
  // The camera plugin of a physical camera node.
  TUtils::TeskPlugin* (*exportPhysicalCamera)(TeskJxMax* renderer, INode* camera) = nullptr;
  // The colour mapping, with the renderer's camera plugin.
  TUtils::TeskPlugin* (*exportColorMapping)(TeskJxMax* renderer, const NodeUpdateFlags& flags) = nullptr;
  // After the deferred node lists: the key frames of the animated parameters.
  void (*collectKeyFrames)(TeskJxMax* renderer, int needTimeSamples) = nullptr;
  // In place of the render view while baking: the bake view of the bake node, with the node's
  // bake map channel.
  TUtils::TeskPlugin* (*exportBakeView)(TeskJxMax* renderer, INode* bakeNode, int& bakeChannel) = nullptr;
};
SessionSetupSlots& sessionSetupSlots();

// The variable that has the plugin factory report to the session's progress face.
constexpr const char* kFactoryLoggingVariable = "TESK_JX_LOGGING";
