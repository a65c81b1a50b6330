// Seeded random edits of a loaded scene, for stress runs of the main job: every kind of edit a
// user makes while a session renders (moves, material and light changes, nodes added and
// deleted, the time slider, changes of objects that nodes share, new materials on nodes, the
// environment's background), in
// bursts that the session takes in one flush, among them nodes added and deleted in the same
// burst. The same scene and options give the same edits.
#pragma once

#include <cstdint>

#include "platform/scenedesc/scenejson.h"

namespace scenedesc {

class Scene;

struct RandomEditOptions {
  uint32_t seed = 1;
  int count = 100;       // edits, the last of them a move
  double start = 0.3;    // seconds of the first edit
  double seconds = 3.0;  // the edits are spread over this time after the first
};

// An edit script ({"edits": [...]}) for the scene as it is now. Moves, deletions and light
// changes pick among its nodes (never the camera a scene is seen through, nor its target),
// material and object changes among its library's Standard materials and Box, Sphere and
// Cylinder objects; added nodes are Boxes and Spheres of their own or instances of library
// objects. Ends with a move, so that a run of it ends on an image that follows it.
Json MakeRandomEdits(const Scene& scene, const RandomEditOptions& options);

}  // namespace scenedesc
