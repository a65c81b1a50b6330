// The renderer's object properties of a node in scene descriptions: the nodes its
// reflections and refractions leave out (or, with "include", the only nodes they see), kept
// in the node's object-properties attribute.
//
//   "objectProperties": {"reflections": {"nodes": [NODE, ...], "include": false},
//                        "refractions": {"nodes": [NODE, ...], "include": true}}
//
// The user-property keys of the renderer are given with "userProps".
#pragma once

#include "platform/maxsdk/node.h"
#include "platform/scenedesc/sceneobjects.h"

namespace scenedesc {

// Plans filling node's object-properties attribute from def.
void PlanObjectProperties(INode* node, const Cursor& def, Resolver& r, Actions& out);

// The exclusion list of a node's object that has one besides lights (the clipper's), or null.
ExclList* OtherExclusionList(Object* object);

}  // namespace scenedesc
