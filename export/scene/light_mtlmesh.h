// Mesh lights from the light material: a geometry node whose render material is the
// renderer's light material with direct illumination on becomes a "LightMesh" of its own
// geometry, with the material's colour, texture and opacity as a small texture network.
#pragma once

#include "export/scene/exportstate.h"

class INode;
class View;

// The node's "LightMesh" plugin ("<name>@light_<handle>"), or null when the node is not a
// mesh light (or the factory gives none); existing is the node's plugin of the previous
// export. A node whose mesh has no faces is exported with a warning in the log.
TUtils::TeskPlugin* exportLightMtlMesh(INode* node, View* view, NodeUpdateFlags* flags, TUtils::TeskPlugin* existing);

// Installs it as the node export's mesh-light translator.
void installLightMtlMeshExport();
