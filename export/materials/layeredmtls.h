// Host materials that become a stack of layers ("BRDFLayered"): the blend material (two
// materials mixed by an amount or a mask), the shellac material (a shellac over a base) and
// the material with diffuse, reflection and refraction groups, approximated by up to three
// simple BRDF layers.
#pragma once

#include "export/scene/exportstate.h"
#include "platform/maxsdk/maxtypes.h"

class Mtl;

namespace TUtils {
class TeskPlugin;
}

// The blend material: layers [material 1, material 2] weighted by the inverted mask or 1 - mix,
// and white.
TUtils::TeskPlugin* exportBlendMtl(TimeValue t, Mtl* mtl, const char* pluginName, const NodeUpdateFlags& flags);
// The shellac material: layers [shellac, base] weighted by the shellac blend and the shared
// white "baseblend". Null without the material's block.
TUtils::TeskPlugin* exportShellacMtl(TimeValue t, Mtl* mtl, const char* pluginName, const NodeUpdateFlags& flags);
// The diffuse/reflection/refraction material: reflection, diffuse and refraction layers, or
// the diffuse layer alone when the other two are black. A refraction layer makes the shell
// single-sided.
TUtils::TeskPlugin* exportHostLayeredApprox(TimeValue t, Mtl* mtl, const char* pluginName,
                                            const NodeUpdateFlags& flags);

// Registers the three with the BRDF dispatcher.
void registerLayeredMaterialTranslators();
