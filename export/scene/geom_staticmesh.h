// Static meshes: a host triangle mesh written as a GeomStaticMesh plugin named by a hash of
// its content, so that equal meshes share one plugin; time-sampled lists under motion blur.
#pragma once

#include <cstdint>

#include "export/scene/exportstate.h"
#include "foundation/hashmap.h"
#include "platform/maxsdk/interval.h"
#include "platform/maxsdk/maxtypes.h"

class Box3;
class INode;
class Mesh;
class Object;
class View;

namespace TUtils {
class TeskPlugin;
}

// Quick key (mesh, object and array addresses with the counts) to content hash: the hashes
// computed in the export session. Never taken for a mesh's content: the host rebuilds a
// changed object's mesh, often at the same addresses with the same counts.
using MeshHashCache = TUtils::HashMap<uint32_t, uint32_t>;
// Node handle to the size the displacement export scales by.
using NodeSizeMap = TUtils::HashMap<uint32_t, float>;

MeshHashCache& meshHashCache();
NodeSizeMap& nodeSizeMap();
// The size recorded for a node whose object-space box is box: a tenth of the box's diagonal
// taken through the node's inverse rotation and scale; 0 for an empty box.
float nodeSizeOfBox(INode* node, const Box3& box, TimeValue t);

// The GeomStaticMesh plugin of mesh, or null for a null mesh, a mesh whose faces index past
// its vertices, or a plugin that cannot be made. faceCount (may be null) gets the mesh's
// face count. An existing plugin is kept when the update leaves the geometry alone.
TUtils::TeskPlugin* exportStaticMesh(INode* node, Object* object, Mesh* mesh, TimeValue t, Interval validity,
                                     TUtils::TeskPlugin* existing, const NodeUpdateFlags* flags, uint32_t* faceCount,
                                     int dynamicGeometry, View* view, const uint32_t* forestPackKey);

// The content hash of mesh: vertices, faces, map channels 0-99, specified normals and the
// two extra words; remembered per quick key for the session.
uint32_t meshHash(Mesh* mesh, Object* object, const uint32_t extra[2]);
