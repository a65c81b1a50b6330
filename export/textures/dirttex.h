// The dirt (ambient occlusion) map: a "TexDirt" with its plain values, two colours and two
// floats that sub-maps may drive, and two node lists taken from the map's exclude lists. The
// lists name nodes whose plugins exist only after the scene pass: the translator records the
// plugin with each list in a deferred table, and the deferred node-list pass fills them.
#pragma once

#include "export/scene/exportertables.h"
#include "export/textures/texexport.h"

// The "TexDirt" ctx->pluginName, or null when the map has no block 0. An existing plugin is
// returned unchanged. With the replace bit, each table first loses the map's earlier entry.
TUtils::TeskPlugin* exportTexDirt(TexExportContext* ctx);

// While dirt maps wait: gives every recorded plugin a fresh "render_nodes" or
// "affect_result_nodes" list of the plugins of its list's nodes (group members expanded) with
// the list's include switch, and appends the plugin to changed. The tables keep their entries.
void fillDirtTextureNodeLists(PluginTable& changed);
// Whether a translated dirt map waits for the fill.
bool dirtTextureListsPending();

// Installs the translator in the texture dispatcher and the fill among the deferred lists.
void registerDirtTexTranslator();
