// The host's gradient and gradient-ramp maps: "TexGradient" (three colours or maps) and
// "TexGradRamp" (keys with positions, colours or maps and interpolations), both over the map's
// UV generator and through the map's output object.
#pragma once

#include "export/textures/texexport.h"

TUtils::TeskPlugin* exportTexGradient(TexExportContext* ctx);
TUtils::TeskPlugin* exportTexGradRamp(TexExportContext* ctx);

// The plugin's interpolation code of a host interpolation number: 5 gives 0, 4 gives 1, 1 gives
// 2, 2 gives 4, any other stays.
int gradRampInterpolationCode(int hostValue);

// Installs the two translators in the texture dispatcher.
void registerGradientMapTranslators();
