// The shader materials: OSL, GLSL and MDL. Each becomes one complete material plugin of the
// core that names its shader and hands over the shader's own parameters; the MDL material
// also passes its data record on and wires the displacement the geometry export made for it.
#pragma once

#include "export/scene/exportstate.h"
#include "platform/maxsdk/maxtypes.h"

class Mtl;

namespace TUtils {
class TeskPlugin;
}

// "MtlOSL" pluginName; null without a plugin, block 0 or the material's UV generator.
TUtils::TeskPlugin* exportMtlOSL(TimeValue time, Mtl* material, const char* pluginName, const NodeUpdateFlags& flags);
// "MtlGLSL" pluginName.
TUtils::TeskPlugin* exportMtlGLSL(TimeValue time, Mtl* material, const char* pluginName, const NodeUpdateFlags& flags);
// "MtlMDL" pluginName.
TUtils::TeskPlugin* exportMtlMDL(TimeValue time, Mtl* material, const char* pluginName, const NodeUpdateFlags& flags);

// Registers the three translators with the material entry (the dispatcher finds them there).
void registerShaderMaterialTranslators();
