// The renderer's multi-texture map: one of several textures picked by an id of the shaded
// object ("mode" says which id), with a default texture for the ids no slot has.
#pragma once

#include "export/textures/texexport.h"

// A "TexMulti" ctx->pluginName with "mode", "default_texture" and the parallel "ids_list" and
// "textures_list" of the slots in use (ids one less in mode 0). Each slot is its map's
// texture, or with the map's mix switch on a "TexCombineColor" ctx->pluginName + "subtex<i>" +
// "_combined" of its colour and map. Slots the host cannot read are left out with a warning.
// Null without a parameter block.
TUtils::TeskPlugin* exportTexMulti(TexExportContext* ctx);

// Installs the translator in the texture dispatcher.
void registerMultiTexTranslator();
