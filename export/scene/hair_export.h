// Hair as geometry: the strands of a node's Ornatrix hair, and of each hair set of a HairFarm
// object, become "GeomMayaHair" plugins whose vertex counts, positions and widths are lists
// that read a shared hair storage whenever the core samples them.
#pragma once

#include "export/scene/exportstate.h"
#include "platform/maxsdk/maxtypes.h"
#include "plugins/hairstorage.h"

class INode;
class Object;

namespace TUtils {
class TeskPlugin;
}

// The "GeomMayaHair" plugin over storage, brought to t (an existing plugin comes back as it is).
TUtils::TeskPlugin* exportHairGeometry(HairStoragePtr storage, TimeValue t, INode* node, const char* pluginName,
                                       const NodeUpdateFlags* flags);
// The plugin for the node's Ornatrix hair.
TUtils::TeskPlugin* exportOrnatrixHair(INode* node, Object* object, const char* pluginName, TimeValue t,
                                       const NodeUpdateFlags* flags);
// The plugin for hair set hairSet of the node's HairFarm object, named once per object and set.
TUtils::TeskPlugin* exportHairFarmHair(INode* node, Object* object, TimeValue t, int hairSet,
                                       const NodeUpdateFlags* flags);
// A Node plugin per hair set of the node's HairFarm object ("<node plugin name>_<set>"); the
// last one made, or null. changed receives 1 when any was written.
TUtils::TeskPlugin* exportHairFarmNodes(INode* node, TimeValue t, NodeUpdateFlags* flags, int* changed);

// Installs the hair exporters in the node export's hair slots.
void installHairExport();
