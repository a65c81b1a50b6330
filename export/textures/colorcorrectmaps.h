// The host's colour correction map ("ColorCorrection") and the ColorCorrect map
// ("ColorCorrect", five switchable sections, several values drivable by a texture).
#pragma once

#include "export/textures/texexport.h"

TUtils::TeskPlugin* exportColorCorrection(TexExportContext* ctx);
TUtils::TeskPlugin* exportColorCorrect(TexExportContext* ctx);

// Installs the two translators in the texture dispatcher.
void registerColorCorrectMapTranslators();
