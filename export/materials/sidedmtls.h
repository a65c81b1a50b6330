// Materials that wrap other materials: the renderer's and the host's two-sided materials, the
// renderer's override material and its bump material. Each becomes one plugin that refers to
// the material plugins of its sub-materials.
#pragma once

#include "export/scene/exportstate.h"
#include "platform/maxsdk/maxtypes.h"

class Mtl;

namespace TUtils {
class TeskPlugin;
}

// The renderer's two-sided material: "Mtl2Sided" with front, back (when its switch is on),
// translucency colour or texture, and its two switches. Sub-materials are translated on
// every call.
TUtils::TeskPlugin* exportMtl2Sided(TimeValue t, Mtl* mtl, const char* pluginName, const NodeUpdateFlags& flags);
// The host's double-sided material: "Mtl2Sided" with the facing and back materials and a grey
// translucency; nothing is translated when the plugin exists.
TUtils::TeskPlugin* exportHostDoubleSidedMtl(TimeValue t, Mtl* mtl, const char* pluginName,
                                             const NodeUpdateFlags& flags);
// The override material: "MtlOverride" with the switched-on base, GI, reflection, refraction
// and shadow materials.
TUtils::TeskPlugin* exportMtlOverride(TimeValue t, Mtl* mtl, const char* pluginName, const NodeUpdateFlags& flags);
// The bump material: "BRDFBump" over the base material with the bump map; nothing is
// translated when the plugin exists.
TUtils::TeskPlugin* exportBumpMtl(TimeValue t, Mtl* mtl, const char* pluginName, const NodeUpdateFlags& flags);

// Registers the four with the BRDF dispatcher.
void registerSidedMaterialTranslators();
