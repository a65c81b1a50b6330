// Session set-up: the plugin libraries loaded once per process, the engine plugin with its
// control interface, the whole scene translated into the plugin scene, and the pending-change
// collector linked so that edits are followed from then on (TeskJxMax::setupSession).
#pragma once

// The engine plugin's instance name and type.
constexpr const char* kEnginePluginName = "jxEngine";
constexpr const char* kEnginePluginType = "JxEngine";
// The file mask of the core's plugin libraries.
constexpr const char* kCorePluginMask = "/tesk_*.dll";

constexpr const char* kEngineMissingText = "Tesk JxEngine DLL not found.";
constexpr const char* kEngineControlMissingText = "Tesk JxEngine has no control interface.";

// Times the plugin libraries were loaded in this process (0 or 1).
int pluginLibraryLoads();
