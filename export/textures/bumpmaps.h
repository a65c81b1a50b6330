// Maps that bump a surface: the host's normal-bump map and the renderer's own normal map and
// bump map. Asked for a texture, a normal map gives its "TexNormalMapFlip" (the normal texture
// with its channels flipped or swapped). Asked for a bump (a material's bump slot sets
// ctx->normalUVWGen), it gives a ready "BRDFBump" chain with a UVW generator of its own; the
// innermost wrapper's "base_brdf" stays open, and each material makes its own copy of the
// chain around its BRDF (wrapBrdfWithBump), so the map's chain serves every material alike.
// The bump map always gives a "BRDFBump".
#pragma once

#include "export/textures/texexport.h"

// The host's flip and swap switches as the flip texture takes them: without swap the green
// flip is negated, with swap the red one.
struct NormalFlipSwitches {
  int flipRed = 0, flipGreen = 0, swapRedGreen = 0;
};
NormalFlipSwitches convertNormalBumpSwitches(int flipRed, int flipGreen, int swapRedGreen);

// The host's normal-bump map: the flip texture ctx->pluginName + "_normalmap"; on a bump
// request the "BRDFBump" ctx->pluginName over it, and when the additional bump map gives a
// texture the wrapper ctx->pluginName + "_brdfbump_additional" around that, which is returned.
TUtils::TeskPlugin* exportNormalBumpMap(TexExportContext* ctx);
// The renderer's normal map: the same flip texture; on a bump request one "BRDFBump" that
// carries the additional bump texture as a parameter of its own.
TUtils::TeskPlugin* exportTexNormalMap(TexExportContext* ctx);
// The renderer's bump map: a "BRDFBump" of its bump texture.
TUtils::TeskPlugin* exportTexBumpMap(TexExportContext* ctx);

// Installs the three translators in the texture dispatcher.
void registerBumpMapTranslators();
