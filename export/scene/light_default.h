// The host's default lights, used when a scene has no light of its own: "LightOmni" or
// "LightDirect" plugins named "defaultlight_<index>".
#pragma once

#include "export/scene/exportstate.h"

struct DefaultLight;

// The plugin of one default light, or null for a light type other than omni and directional
// or when the factory gives none. Its parameters are written at every call.
TUtils::TeskPlugin* exportDefaultLight(DefaultLight* light, int index, const NodeUpdateFlags& flags);
