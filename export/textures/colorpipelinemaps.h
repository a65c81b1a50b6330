// The colour-pipeline maps: a base texture passed through a lookup table, an ICC profile or
// an OpenColorIO transform. File names go to the core as the host holds them (in UTF-8),
// without file resolution.
#pragma once

#include "export/textures/texexport.h"

// "TexLut", "TexICC" and "TexOCIO" ctx->pluginName; null without a block or a plugin. An
// existing plugin is returned as it is.
TUtils::TeskPlugin* exportTexLut(TexExportContext* ctx);
TUtils::TeskPlugin* exportTexICC(TexExportContext* ctx);
TUtils::TeskPlugin* exportTexOCIO(TexExportContext* ctx);

// Installs the three translators in the texture dispatcher.
void registerColorPipelineTranslators();
