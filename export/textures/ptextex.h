// The renderer's Ptex map: a per-face texture file with its filtering, channel, sequence and
// colour settings.
#pragma once

#include "export/textures/texexport.h"

// "TexPtex" ctx->pluginName, new or existing (an existing plugin is returned as it is), or
// null. A map whose file is an image-file list joins the time-dependent maps.
TUtils::TeskPlugin* exportTexPtex(TexExportContext* ctx);

// Installs the translator in the texture dispatcher.
void registerPtexTranslator();
