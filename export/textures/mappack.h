// The outside procedural map pack: its noise, wood, tile, gradient and distortion maps, each a
// plugin of the core's type for it over the pack's own coordinate generator "UVWGenBercon".
// Parameters are set only when a member's plugin is made; the noise, wood, tile and gradient
// maps go through the output wrapper on every call, so a map met again gets the same wrapper.
#pragma once

#include "export/textures/texexport.h"
#include "foundation/charstring.h"

class IParamBlock2;

TUtils::TeskPlugin* exportTexBerconNoise(TexExportContext* ctx);
TUtils::TeskPlugin* exportTexBerconWood(TexExportContext* ctx);
TUtils::TeskPlugin* exportTexBerconTile(TexExportContext* ctx);
TUtils::TeskPlugin* exportTexBerconGrad(TexExportContext* ctx);
// Not wrapped: the member's plugin itself.
TUtils::TeskPlugin* exportTexBerconDistortion(TexExportContext* ctx);

// The "UVWGenBercon" parentName + "_uvwgen" (not doubled) with its values from the
// coordinates block, set when it is made; new or existing, null when it cannot be made.
TUtils::TeskPlugin* exportUVWGenBercon(const char* parentName, TimeValue time, const NodeUpdateFlags& flags,
                                       IParamBlock2* coordinatesBlock);

// parent + suffix within 255 characters: the suffix is cut to the room the parent leaves. A
// parent that leaves no room (255 characters or more) gets the hashed bounded form, so a
// sub-plugin is never named like its parent. With noDouble, a parent already ending in suffix
// is taken as it is.
TUtils::CharString mapPackSubName(const char* parent, const char* suffix, bool noDouble);

// Installs the five translators in the texture dispatcher.
void registerMapPackTranslators();
