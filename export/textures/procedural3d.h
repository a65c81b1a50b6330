// The host's procedural 3D maps: speckle, noise, smoke, stucco, splat, marble and cellular.
// Each becomes one plugin whose parameters mirror the map's settings, mapped by the map's XYZ
// generator; noise and cellular also apply the map's output object.
#pragma once

#include "export/textures/texexport.h"

TUtils::TeskPlugin* exportTexSpeckle(TexExportContext* ctx);
TUtils::TeskPlugin* exportTexNoiseMax(TexExportContext* ctx);
TUtils::TeskPlugin* exportTexSmoke(TexExportContext* ctx);
TUtils::TeskPlugin* exportTexStucco(TexExportContext* ctx);
TUtils::TeskPlugin* exportTexSplat(TexExportContext* ctx);
TUtils::TeskPlugin* exportTexMarbleMax(TexExportContext* ctx);
TUtils::TeskPlugin* exportTexCellular(TexExportContext* ctx);

// Installs the seven translators in the texture dispatcher.
void registerProceduralMapTranslators();
