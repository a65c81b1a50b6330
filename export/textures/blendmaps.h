// The host's maps that combine other maps: mix ("TexMix"), mask ("TexMaskMax"), composite
// ("TexLayeredMax", its layers over the shared "whiteMask" where a layer has no mask), RGB tint
// ("TexRGBTintMax") and RGB multiply ("TexRGBMultiplyMax").
#pragma once

#include "export/textures/texexport.h"

// The fixed name of the white mask every composite layer without a mask refers to.
constexpr const char* kWhiteMaskName = "whiteMask";

TUtils::TeskPlugin* exportTexMix(TexExportContext* ctx);
TUtils::TeskPlugin* exportTexMaskMax(TexExportContext* ctx);
TUtils::TeskPlugin* exportTexLayeredMax(TexExportContext* ctx);
TUtils::TeskPlugin* exportTexRGBTintMax(TexExportContext* ctx);
TUtils::TeskPlugin* exportTexRGBMultiplyMax(TexExportContext* ctx);

// Installs the five translators in the texture dispatcher.
void registerBlendMapTranslators();
