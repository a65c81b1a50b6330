// The renderer's wrapper material: a base material under render-time options (how much GI and
// how many caustics it gives and takes, and how it acts as a matte).
#pragma once

#include "export/scene/exportstate.h"
#include "platform/maxsdk/maxtypes.h"

class Mtl;

namespace TUtils {
class TeskPlugin;
}

// A "MtlWrapper" over the base material's plugin. The base is translated on every call; the
// wrapper's parameters are set only when it is new.
TUtils::TeskPlugin* exportMtlWrapper(TimeValue t, Mtl* mtl, const char* pluginName, NodeUpdateFlags* flags);

// Registers the wrapper with the material entry (the dispatcher finds it there too).
void registerMtlWrapperTranslator();
