// The stereoscopic helper: the first enabled helper met by the scene scan, exported as one
// "TeskStereoscopicSettings" plugin by the output settings outside a session, and the
// plugin's exclude list filled once every node has its plugin.
#pragma once

#include "export/scene/exportertables.h"
#include "export/scene/exportstate.h"

class INode;
class Object;

// The helper remembered for this export session (null until one is met; cleared with the
// scene export's end), and whether exclude lists wait for the deferred fill.
INode* stereoscopicHelperNode();
int stereoscopicExcludePending();

// The scene scan's step for helper nodes: remembers the node when its object is an enabled
// stereoscopic helper and none is remembered yet. Makes no plugin: answers null.
TUtils::TeskPlugin* rememberStereoscopicHelper(INode* node);
// Whether the helper has its block and its enable switch (at time 0) is on.
bool isStereoscopicHelperEnabled(Object* helper);
// The helper's settings plugin "helper_UID<handle>_<name>", or null for a disabled helper.
// May change *resolutionFactor (the caller starts it at 1.0): 2.0 or 0.5 when the helper
// renders one view and adjusts the resolution to its shade-map mode.
TUtils::TeskPlugin* exportStereoscopicSettings(INode* helperNode, Object* helperObject, float* resolutionFactor,
                                               const NodeUpdateFlags& flags);
// The deferred fill: rebuilds the "exclude_list" of every helper plugin whose list waits,
// appending each such plugin to rescan.
void fillStereoscopicExcludeList(PluginTable& rescan);

// Installs the fill and the clearing of the remembered helper into the scene export.
void installStereoscopicSettings();
