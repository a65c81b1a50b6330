// The material file material: names a material stored in a Tkmat file, which the core reads.
#pragma once

#include "export/scene/exportstate.h"
#include "platform/maxsdk/maxtypes.h"

class Mtl;

namespace TUtils {
class TeskPlugin;
}

// A "MtlTkmat" with the file (completed by the host's file resolution as a material file,
// whatever the strip-paths switch says; as written when it is not found) and the material's
// name in it.
TUtils::TeskPlugin* exportMtlTkmat(TimeValue t, Mtl* mtl, const char* pluginName, NodeUpdateFlags* flags);

// Registers the translator with the material entry (the dispatcher finds it there too).
void registerMtlFileTranslator();
