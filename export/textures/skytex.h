// The sky map: a "TexSky" plugin that follows the scene's sun light (its only parameter the
// exported sun plugin), or, set to a sun node of its own or without a sun in the scene,
// carries the sky's own settings and the orientation of its sun node. The translator records
// the scene's sun for the exporters that need it.
#pragma once

#include "export/textures/texexport.h"

#define TK_SKY_MAP_CLASS_ID Class_ID(0x48480b4e, 0x62ff5a90)

// The warning, through the session's "Unsupported: " switch, of a sky without a sun.
constexpr const char* kSkyWithoutSunWarning = "TeskSky without TeskSun in the scene";

// The translator (contract of the dispatcher); values are read at the host's current time.
TUtils::TeskPlugin* exportSkyTexmap(TexExportContext* ctx);

// Installs it in the texture dispatcher.
void registerSkyTranslator();
