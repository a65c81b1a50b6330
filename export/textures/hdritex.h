// The renderer's HDRI map: an image file on the environment or on objects, translated into a
// "TexBitmap" over a bitmap buffer with an environment UVW generator (angular, cubic,
// spherical, mirror ball or the host's spherical mapping, turned by the map's three angles)
// or an ordinary one, a "TexMaxGamma" for its multipliers and colour space, and the map's
// output rollout on top. The file-change watcher calls it again to reload a changed file.
#pragma once

#include "export/textures/texexport.h"

#define TK_HDRI_TEXMAP_CLASS_ID Class_ID(0x6769144b, 0x02c1017d)

// The mapping type that takes the map's own UV generator instead of the environment's.
constexpr int kHDRIMappingUVGen = 4;

// The environment generator's "mapping_type" for a host mapping type (not kHDRIMappingUVGen).
const char* hdriMappingTypeName(int mappingType);

// The translator (contract of the dispatcher). A null ctx->pluginName takes the map's name
// from the texture name map (null when it has none); ctx->reloadBitmap drops the production
// plug-in's cached image first and makes the core read the file again.
TUtils::TeskPlugin* exportHDRIBitmap(TexExportContext* ctx);

// Rebuilds the plugin of a watched HDRI map whose file changed, at the host's current time:
// its translator with the replace bit and reloadBitmap set, under the map's exported name.
TUtils::TeskPlugin* rebuildWatchedHDRIMap(Texmap* map);

// Installs the translator in the texture dispatcher.
void registerHDRITranslator();
