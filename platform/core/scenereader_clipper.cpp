// The engine's reading of clippers: each enabled "TeskClipper" plugin cuts the scene's
// meshes; in mesh mode by the box around its clip mesh node, which is not drawn itself.
#include <algorithm>
#include <cfloat>

#include "platform/core/pluginmanagerutilsbase.h"
#include "platform/core/scenereader.h"
#include "platform/core/teskplugin.h"

namespace TUtils {

void SceneReader::readClipper(TeskPlugin* p) {
  counts_.pluginsRead++;
  auto it = std::lower_bound(clippers_.begin(), clippers_.end(), p->id,
                             [](const ClipRec& r, uint64_t k) { return r.id < k; });
  if (it == clippers_.end() || it->id != p->id) it = clippers_.insert(it, ClipRec{p->id, p, false, EngineClipper{}});
  it->plugin = p;
  it->enabled = readClipperPlugin(p, &it->clip);
  if (it->enabled && it->clip.meshMode && clipNotes_.insert(p->id).second)
    geometryNotes_.push_back(std::string("Clipper \"") + (p->getPluginName() ? p->getPluginName() : "") +
                             "\" cuts by the box around its clip mesh");
  // Clip meshes are not drawn, and what the clipper cuts changes every node it applies to.
  structural_ = true;
}

void SceneReader::removeClipper(uint64_t id) {
  auto it =
      std::lower_bound(clippers_.begin(), clippers_.end(), id, [](const ClipRec& r, uint64_t k) { return r.id < k; });
  if (it == clippers_.end() || it->id != id) return;
  clippers_.erase(it);
  structural_ = true;
}

void SceneReader::sweepClippers() {
  const size_t before = clippers_.size();
  clippers_.erase(std::remove_if(clippers_.begin(), clippers_.end(),
                                 [&](const ClipRec& c) { return !scene_->getPluginInfo(c.plugin); }),
                  clippers_.end());
  if (clippers_.size() != before) structural_ = true;
}

bool SceneReader::isClipMesh(const NodeRec& r) const {
  for (const ClipRec& c : clippers_)
    if (c.enabled && c.clip.clipMesh == r.plugin) return true;
  return false;
}

void SceneReader::addClippers(EngineScene& scene) const {
  scene.clippers.clear();
  for (const ClipRec& c : clippers_) {
    if (!c.enabled) continue;
    EngineClipper clip = c.clip;
    if (clip.meshMode) {
      // The clip mesh node's box in its object space; a node without a mesh cuts nothing.
      clip.meshBox = BvhBox();
      for (const NodeRec& r : nodes_)
        if (!r.removed && r.plugin == clip.clipMesh && r.mesh && r.mesh->mesh) {
          clip.meshBox = r.mesh->mesh->bounds;
          clip.meshToObject = r.toObject;
        }
    }
    scene.clippers.push_back(std::move(clip));
  }
}

}  // namespace TUtils
