// The host's tiles ("TexTiles") and swirl ("TexSwirl") maps: two colours or maps in a 2D
// pattern over the map's UV generator, their settings in the map's reference 1 and their two
// maps in sub-anims 2 and 3.
#pragma once

#include "export/textures/texexport.h"

TUtils::TeskPlugin* exportTexTiles(TexExportContext* ctx);
TUtils::TeskPlugin* exportTexSwirl(TexExportContext* ctx);

// Installs the two translators in the texture dispatcher.
void registerTileMapTranslators();
