// Scatter objects in scene descriptions: a node's "scatter" makes its object a fake Forest
// Pack object or an object with the generic instancing interface, filled with items listed
// one by one or scattered at random over an area.
//
//   "scatter": {"plugin": "forestpack" | "multiscatter" | "instancing", "version": 512,
//               "items": [{"source": NODE, "material": MTL, "position": [x, y, z],
//                          "rotation": [rx, ry, rz], "scale": s, "color": [r, g, b], "key": k}],
//               "random": {"sources": [NODE, ...], "count": n, "seed": s,
//                          "area": [x0, y0, x1, y1], "scale": [min, max]}}
//
// MultiScatter items are placed in world space (the plug-in gathers the items of all its
// objects). Instancing items name a "mesh" (a mesh definition) instead of a source node; random
// instancing items share the "mesh" of the "random" block.
#pragma once

#include "platform/maxsdk/node.h"
#include "platform/scenedesc/sceneobjects.h"

namespace scenedesc {

// The most items a scatter definition may make.
constexpr int64_t kMaxScatterItems = 4000000;

// Plans making node's scatter object from def.
void PlanScatter(INode* node, const Cursor& def, Resolver& r, Actions& out);

}  // namespace scenedesc
