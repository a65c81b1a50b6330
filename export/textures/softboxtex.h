// The renderer's soft box map: a procedural light-box image (a base colour or texture, spots,
// vertical, horizontal, radial and frame gradients, a tint and noise) translated into one
// "TexSoftbox" plugin whose parameters copy the host settings one to one.
#pragma once

#include "export/textures/texexport.h"

#define TK_SOFTBOX_TEXMAP_CLASS_ID Class_ID(0x38136e3a, 0x1a0e31a9)

// The translator (contract of the dispatcher).
TUtils::TeskPlugin* exportSoftboxTexmap(TexExportContext* ctx);

// Installs it in the texture dispatcher.
void registerSoftboxTranslator();
