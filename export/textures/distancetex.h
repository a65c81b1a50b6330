// The renderer's distance map: a "TexDistance" shading by the distance to a list of scene
// objects, with near, far, inside and outside colours (each possibly a texture) and a distance
// that a texture can scale through a small chain of float operations. Its object list names
// nodes whose plugins exist only after the scene pass, so the translator records the map and
// the deferred node-list pass fills the list.
#pragma once

#include "export/scene/exportertables.h"
#include "export/textures/texexport.h"

// The "TexDistance" ctx->pluginName, new or existing, or null. With the replace bit the map's
// earlier entry of the deferred table goes first; a map whose list names a node is recorded.
TUtils::TeskPlugin* exportTexDistance(TexExportContext* ctx);

// While distance maps wait: gives every recorded plugin a fresh "objects" list of the plugins
// of the listed nodes at the host's current time (group members expanded, each node once,
// a node not yet exported exported on the way) and appends the plugin to changed.
void fillDistanceTextureObjects(PluginTable& changed);
// Whether a recorded map waits for the fill.
bool distanceTexturesPending();

// Installs the translator in the texture dispatcher and the fill among the deferred lists.
void registerDistanceTexTranslator();
