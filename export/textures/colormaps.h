// Three small maps of the renderer that make a colour of their own: the edges (wireframe)
// map, the two-source composite map and the animated colour map.
#pragma once

#include "export/textures/texexport.h"

// The longest name of a composite map's plugin (its name, "_colop" appended).
constexpr int kMaxCompositeName = 254;

// "TexEdges" ctx->pluginName from the map's values at the time slider.
TUtils::TeskPlugin* exportTexEdges(TexExportContext* ctx);
// "TexCompMax" ctx->pluginName + "_colop" (at most kMaxCompositeName characters) of its two
// sources and operator.
TUtils::TeskPlugin* exportTexCompMax(TexExportContext* ctx);
// "TexAColor" ctx->pluginName whose "texture" follows the map's colour, multiplier and gamma
// over time (sampled only under motion blur, and only when the block is animated).
TUtils::TeskPlugin* exportTexColor(TexExportContext* ctx);

// Installs the three translators in the texture dispatcher.
void registerColorMapTranslators();
