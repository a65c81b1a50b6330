// The renderer's light material: a surface that emits a colour, optionally textured and cut
// out by an opacity map.
#pragma once

#include "export/scene/exportstate.h"
#include "platform/maxsdk/maxtypes.h"

class Mtl;

namespace TUtils {
class TeskPlugin;
}

// A "BRDFLight" named brdfName, with its texture sub-plugins made first on every call: the
// opacity map's "TexInvert" (its transparency), the colour map's "TexCombineColorLightMtl" and
// the opacity product "TexAColorOp". Null when the direct-light switch is on and the material
// is exported for a node (withoutNode false).
TUtils::TeskPlugin* exportLightMaterial(TimeValue t, Mtl* mtl, const char* brdfName, NodeUpdateFlags* flags,
                                        bool withoutNode);

// Registers the translator with the BRDF dispatcher.
void registerLightMaterialTranslator();
