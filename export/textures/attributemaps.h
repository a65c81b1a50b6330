// Small maps of the renderer that read the shaded object: the user-attribute colour and
// scalar maps (a named attribute of the object, with a default for objects without it), the
// hair-information map and the curvature map.
#pragma once

#include "export/textures/texexport.h"

// "TexUserColor" ctx->pluginName.
TUtils::TeskPlugin* exportTexUserColor(TexExportContext* ctx);
// The "TexFloatToColor" ctx->pluginName + "_mono" over the "TexUserScalar" ctx->pluginName
// (the scalar itself when the wrapper cannot be made).
TUtils::TeskPlugin* exportTexUserScalar(TexExportContext* ctx);
// "TexMaxHairInfo" ctx->pluginName.
TUtils::TeskPlugin* exportTexMaxHairInfo(TexExportContext* ctx);
// "TexCurvature" ctx->pluginName.
TUtils::TeskPlugin* exportTexCurvature(TexExportContext* ctx);

// Installs the four translators in the texture dispatcher.
void registerAttributeMapTranslators();
