// Particle systems in scene descriptions: a node's "particles" makes its object a fake
// particle system of one kind, holding the particles listed one by one or placed at random in
// a box.
//
//   "particles": {"system": "extension" | "particleflow" | "krakatoa",
//                 "list": [{"position": [x, y, z], "rotation": [rx, ry, rz], "scale": [sx, sy, sz],
//                           "speed": [vx, vy, vz], "id": n}],
//                 "random": {"count": n, "seed": s, "box": [x0, y0, z0, x1, y1, z1],
//                            "speed": [vx, vy, vz]}}
//
// Rotations are degrees about x, y and z; speeds are units per frame. "extension" is an object
// with the host's particle-object extension, "particleflow" a Particle Flow system that is its
// own particle group, "krakatoa" a Krakatoa object with named channels. A particle's id is its
// position in the list unless given.
#pragma once

#include <cstdint>

#include "platform/maxsdk/node.h"
#include "platform/scenedesc/sceneobjects.h"

namespace scenedesc {

// The most particles a particle-system definition may make.
constexpr int64_t kMaxSceneParticles = 1000000;

// Plans making node's particle-system object from def.
void PlanParticles(INode* node, const Cursor& def, Resolver& r, Actions& out);

}  // namespace scenedesc
