// Node visibility from the material wrappers, and the clippers' cuts.
#include "platform/core/engine/clipping.h"

#include <algorithm>
#include <cstring>

#include "platform/core/teskplugin.h"

namespace TUtils {

namespace {

// Bounds the walk down a material's wrappers, so a chain that leads back to itself still ends.
constexpr int kMaxWrapperDepth = 4;

bool isType(TeskPlugin* p, const char* type) {
  const char* t = p ? pluginTypeName(p) : nullptr;
  return t && std::strcmp(t, type) == 0;
}

int intParam(TeskPlugin* p, const char* name, int def) {
  TeskPluginParameter* q = p ? p->getParam(name) : nullptr;
  if (!q) return def;
  switch (q->getType(0, 0.0)) {
    case kParamInt: return q->getInt(0, 0.0);
    case kParamBool: return q->getBool(0, 0.0) ? 1 : 0;
    case kParamFloat: return static_cast<int>(q->getFloat(0, 0.0));
    default: return def;
  }
}

// Null for a missing parameter, one that is not a plugin, or an index past a known count; a
// negative count skips the index check.
PluginBase* pluginParam(TeskPlugin* p, const char* name, int index = 0) {
  TeskPluginParameter* q = p ? p->getParam(name) : nullptr;
  if (!q || q->getType(0, 0.0) != kParamPlugin) return nullptr;
  const int n = q->getCount(0.0);
  if (n >= 0 && index >= n) return nullptr;
  return q->getObject(index, 0.0, nullptr);
}

Transform readPlacement(TeskPlugin* p) {
  TeskPluginParameter* q = p ? p->getParam("transform") : nullptr;
  if (!q || q->getType(0, 0.0) != kParamTransform) return Transform::identity();
  const PreciseTransform t = q->getTransform(0, 0.0);
  return Transform(t.m,
                   Vector(static_cast<float>(t.offs.x), static_cast<float>(t.offs.y), static_cast<float>(t.offs.z)));
}

// A placement that can't be inverted, such as one scaled to zero, gives identity, so the clipper
// then works in world space.
Transform inverse(const Transform& t) {
  Transform inv = t;
  if (!inv.makeInverse()) inv = Transform::identity();
  return inv;
}

// Points on the box's faces count as inside; an empty box contains nothing.
bool inside(const BvhBox& b, const Vector& p) {
  return !b.empty() && p.x >= b.lo.x && p.x <= b.hi.x && p.y >= b.lo.y && p.y <= b.hi.y && p.z >= b.lo.z &&
         p.z <= b.hi.z;
}

}  // namespace

// Walks from the outermost wrapper inwards and only ever tightens: once a wrapper hides the node
// from camera or shadow rays, or makes it a matte, no inner one undoes it. An MtlWrapper with
// matte_surface 1 over an MtlRenderStats with camera_visibility 0 gives both a matte and no camera
// rays. The walk ends at the first other material, at a missing base or at the depth limit.
NodeRayVisibility readNodeRayVisibility(PluginBase* material) {
  NodeRayVisibility v;
  TeskPlugin* p = asTeskPlugin(material);
  for (int depth = 0; p && depth < kMaxWrapperDepth; depth++) {
    if (isType(p, "MtlRenderStats")) {
      v.camera = v.camera && intParam(p, "camera_visibility", 1) != 0;
      v.shadows = v.shadows && intParam(p, "shadows_visibility", 1) != 0;
      p = asTeskPlugin(pluginParam(p, "base_mtl"));
    } else if (isType(p, "MtlWrapper")) {
      v.matte = v.matte || intParam(p, "matte_surface", 0) != 0;
      p = asTeskPlugin(pluginParam(p, "base_material"));
    } else {
      break;
    }
  }
  return v;
}

bool EngineClipper::appliesTo(const PluginBase* node, RayKind kind) const {
  if (cameraOnly && kind != RayKind::kCamera) return false;
  // Without an exclusion list the clipper cuts every node. With one, mode 0 cuts only the listed
  // nodes and mode 1 only the others, so an empty list cuts nothing in mode 0 and everything in
  // mode 1.
  if (exclusionMode < 0) return true;
  const bool listed = std::find(nodes.begin(), nodes.end(), node) != nodes.end();
  return exclusionMode == 0 ? listed : !listed;
}

// p is in world space and is taken into the clipper's or the mesh's space first. A point exactly
// on the plane (z = 0) is kept, but cut when invert is set.
bool EngineClipper::removes(const Vector& p) const {
  bool cut;
  if (meshMode)
    cut = inside(meshBox, meshToObject.transformPoint(p));
  else
    cut = toObject.transformPoint(p).z > 0.0f;
  return invert ? !cut : cut;
}

// Writes out only on success. A clipper without an "enabled" parameter counts as switched on.
bool readClipperPlugin(TeskPlugin* p, EngineClipper* out) {
  if (!p || !isType(p, "TeskClipper") || !out) return false;
  if (!intParam(p, "enabled", 1)) return false;
  EngineClipper c;
  c.toObject = inverse(readPlacement(p));
  c.invert = intParam(p, "invert_inside", 0) != 0;
  c.cameraOnly = intParam(p, "only_camera_rays", 0) != 0;
  c.clipMesh = pluginParam(p, "clip_mesh");
  // There is no separate switch: naming a clip mesh is what turns the plane into a box.
  c.meshMode = c.clipMesh != nullptr;
  // The mere presence of this parameter turns the list on; without it the mode stays -1 and
  // exclusion_nodes is not read.
  if (p->getParam("exclusion_mode")) {
    c.exclusionMode = intParam(p, "exclusion_mode", 1) ? 1 : 0;
    TeskPluginParameter* list = p->getParam("exclusion_nodes");
    // A negative count is taken as an empty list; entries that give no plugin are dropped below.
    const int n = list ? std::max(0, list->getCount(0.0)) : 0;
    for (int i = 0; i < n; i++)
      if (PluginBase* node = pluginParam(p, "exclusion_nodes", i)) c.nodes.push_back(node);
  }
  *out = std::move(c);
  return true;
}

}  // namespace TUtils
