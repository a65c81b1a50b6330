// The renderer's tri-planar map: up to three textures projected along the axes of a reference
// space and blended, with the reference node's transform sampled as the node export samples
// a node's.
#pragma once

#include "export/textures/texexport.h"

// A "TexTriPlanar" ctx->pluginName. An existing plugin is returned at once, so its axis maps
// are translated once per export session.
TUtils::TeskPlugin* exportTexTriPlanar(TexExportContext* ctx);

// Installs the translator in the texture dispatcher.
void registerTriPlanarTranslator();
