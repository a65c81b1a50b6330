// The multi-materials, which list their sub-materials' plugins with the material IDs that pick
// them per face, and the selector materials, which stand for the one sub-material they choose.
#pragma once

#include "export/scene/exportstate.h"
#include "platform/maxsdk/maxtypes.h"

class Mtl;

namespace TUtils {
class TeskPlugin;
}

// The host's multi/sub-object material (block ID 0): a "MtlMulti" of the switched-on entries,
// packed, each with its material ID; one null entry with ID 0 when none is on. Null without
// the block.
TUtils::TeskPlugin* exportMtlMulti(TimeValue t, Mtl* mtl, const char* pluginName, NodeUpdateFlags* flags);
// The indexed multi-material (first block): a "MtlMulti" keeping every position (null for a
// missing sub-material), IDs 0 to n - 1, and its ID generation mode. Null without the block.
TUtils::TeskPlugin* exportMtlMultiIndexed(TimeValue t, Mtl* mtl, const char* pluginName, NodeUpdateFlags* flags);
// The two-way switch: the plugin of material 1 when its selector (read at time 0) is 0, else
// of material 2.
TUtils::TeskPlugin* exportSwitchMaterial(TimeValue t, Mtl* mtl, const char* pluginName, NodeUpdateFlags* flags);
// The index-select material: the plugin of the material at its index (counted from 1), null
// for an index outside the list.
TUtils::TeskPlugin* exportIndexSelectMaterial(TimeValue t, Mtl* mtl, const char* pluginName, NodeUpdateFlags* flags);

// Registers the multi-materials with the material entry and the selectors with the BRDF
// dispatcher.
void registerMultiMaterialTranslators();
