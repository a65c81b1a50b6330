// The renderer's fur: strands grown on a base node's mesh, exported as a "GeomHair" plugin over
// that mesh with the fur's settings and "TexAColorOp" sub-plugins for its textured properties.
#pragma once

#include "export/scene/exportstate.h"
#include "platform/maxsdk/maxtypes.h"

class INode;
class Object;
class View;

namespace TUtils {
class TeskPlugin;
class DefIntListParam;
}  // namespace TUtils

// The "GeomHair" plugin of fur (the existing one unchanged when it was kept), or null when the
// fur has no settings block or no base node.
TUtils::TeskPlugin* exportFur(INode* furNode, Object* fur, const char* pluginName, View* view, TimeValue t,
                              TUtils::TeskPlugin* existing, const NodeUpdateFlags* flags);

// Fills list with the ascending indices of the selected faces of object's mesh at t; nothing
// for a null object or one that gives no mesh.
void exportSelectedFaces(Object* object, TUtils::DefIntListParam* list, TimeValue t);

// Installs the fur exporter in the geometry dispatch.
void installFurExport();
