// What the object-property wrappers and clippers change in the image. A node's material
// wrappers can hide it from camera rays or from shadow rays, or make it a matte (it shows
// what lies behind it, with no coverage). A clipper cuts away the geometry on one side of its
// plane (the side its Z axis points to), or in mesh mode the geometry inside the box around
// its clip mesh; invert_inside keeps that part instead. The clipper's exclusion list leaves
// its nodes out (exclude mode) or limits it to them (include mode), and a clipper for camera
// rays only leaves shadows whole. The clip mesh node itself is not drawn.
#pragma once

#include <vector>

#include "foundation/matrix.h"
#include "foundation/vector.h"
#include "platform/core/bvh.h"

class PluginBase;

namespace TUtils {

class TeskPlugin;

// The kind of ray a hit is looked for with.
enum class RayKind { kCamera, kShadow, kOther };

// Which rays see a node, from the wrappers around its material.
struct NodeRayVisibility {
  bool camera = true;
  bool shadows = true;
  bool matte = false;
  bool sees(RayKind kind) const {
    return kind == RayKind::kCamera ? camera : kind == RayKind::kShadow ? shadows : true;
  }
};

// The visibility the "MtlRenderStats" and "MtlWrapper" plugins at the top of a node's
// material ask for (every ray, not a matte, for any other material).
NodeRayVisibility readNodeRayVisibility(PluginBase* material);

struct EngineClipper {
  Transform toObject = Transform::identity();  // world to the clipper's space
  bool meshMode = false;
  const PluginBase* clipMesh = nullptr;            // the Node plugin whose box clips, in mesh mode
  Transform meshToObject = Transform::identity();  // world to the clip mesh's object space
  BvhBox meshBox;                                  // in the clip mesh's object space; empty: clips nothing
  bool invert = false;
  bool cameraOnly = false;
  int exclusionMode = -1;  // 1 the nodes are left out, 0 only they are clipped, -1 no list
  std::vector<const PluginBase*> nodes;

  // Whether the clipper cuts node for rays of kind.
  bool appliesTo(const PluginBase* node, RayKind kind) const;
  // Whether the world point is cut away.
  bool removes(const Vector& p) const;
};

// Reads an enabled "TeskClipper" plugin; false when it is switched off (or not a clipper).
// The clip mesh box is the caller's to fill (meshBox, meshToObject).
bool readClipperPlugin(TeskPlugin* p, EngineClipper* out);

}  // namespace TUtils
