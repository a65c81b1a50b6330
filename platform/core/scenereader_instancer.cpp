// The engine's reading of Instancer plugins: the instance list is walked with the list-index
// cursor, as the core reads it, and every entry whose Node plugin has a mesh becomes an
// instance of that mesh at the entry's transform.
#include <algorithm>
#include <unordered_map>

#include "platform/core/scenereader.h"
#include "platform/core/pluginmanagerutilsbase.h"
#include "platform/core/teskplugin.h"

namespace TUtils {

namespace {

// A negative count is treated as a single value rather than a list, so element 0 is read directly.
// An empty list gives null, and a longer one gives its first element. A null plugin or an absent
// parameter also gives null.
PluginBase* objectParam(TeskPlugin* p, const char* name) {
  TeskPluginParameter* q = p ? p->getParam(name) : nullptr;
  if (!q) return nullptr;
  if (q->getCount(0.0) >= 0) return q->getCount(0.0) > 0 ? q->getObject(0, 0.0, nullptr) : nullptr;
  return q->getObject(0, 0.0, nullptr);
}

// A matrix that cannot be inverted gives the identity.
Matrix inverseMatrix(const Matrix& m) {
  Matrix r = m;
  if (!r.makeInverse()) r = Matrix::identity();
  return r;
}

}  // namespace

// Reading the same plugin again replaces its items rather than adding to them. A missing or empty
// list therefore leaves a record without items.
void SceneReader::readInstancer(TeskPlugin* p) {
  counts_.pluginsRead++;
  auto it = std::lower_bound(instancers_.begin(), instancers_.end(), p->id,
                             [](const InstancerRec& r, uint64_t k) { return r.id < k; });
  // Inserting at the lower bound keeps the records sorted by id, which the binary searches here
  // and in removeInstancer depend on.
  if (it == instancers_.end() || it->id != p->id) it = instancers_.insert(it, InstancerRec{p->id, p, {}});
  InstancerRec& rec = *it;
  releaseInstancer(rec);
  rec.plugin = p;
  structural_ = true;

  TeskPluginParameter* list = p->getParam("instances");
  if (!list) return;
  // The sources' meshes and materials, once per source Node.
  struct Source {
    MeshRec* mesh;
    MatRec* material;
  };
  std::unordered_map<PluginBase*, Source> sources;
  // Entry 0 is not an instance: a count of 5 gives n = 4 and entries 1 to 4 are read. A count of 0
  // or 1, or a negative one, stops here.
  const int n = list->getCount(0.0) - 1;
  if (n <= 0) return;
  rec.items.reserve(static_cast<size_t>(n));
  for (int k = 1; k <= n; k++) {
    // Until the matching pop, the count, type and value calls refer to entry k. The pop comes
    // before any continue below, so a skipped entry cannot leave the cursor pushed.
    list->pushListIndex(k);
    const int elements = list->getCount(0.0);
    PluginBase* node = nullptr;
    Transform tm = Transform::identity();
    bool placed = false;
    for (int e = 0; e < elements; e++) {
      const TeskParameterType type = list->getType(e, 0.0);
      if (type == kParamPlugin) node = list->getObject(e, 0.0, nullptr);
      // The first transform of an entry wins, whereas a later plugin element replaces an earlier
      // one.
      if (type == kParamTransform && !placed) {
        tm = list->getTransform(e, 0.0).toTransform();
        placed = true;
      }
    }
    list->popListIndex();
    TeskPlugin* source = asTeskPlugin(node);
    if (!source) continue;
    // A source without a mesh is remembered too, so its other entries are skipped without asking
    // again.
    auto [s, added] = sources.try_emplace(source, Source{nullptr, nullptr});
    if (added) {
      if (PluginBase* geom = objectParam(source, "geometry")) s->second.mesh = meshFor(geom);
      s->second.material = materialFor(objectParam(source, "material"));
    }
    if (!s->second.mesh) continue;
    InstancerItem item;
    item.mesh = s->second.mesh;
    item.material = s->second.material;
    item.toWorld = tm;
    item.toObject.m = inverseMatrix(tm.m);
    // From p = M q + t follows q = M⁻¹ p - M⁻¹ t. With a scale of 2 and an offset of 4 along x,
    // the inverse scales by 0.5 and offsets by -2, so world x = 6 maps to 1.
    item.toObject.offs = -(item.toObject.m * tm.offs);
    // Each item counts as one user of its mesh and material, which releaseInstancer gives back.
    item.mesh->users++;
    if (item.material) item.material->users++;
    rec.items.push_back(item);
  }
}

void SceneReader::releaseInstancer(InstancerRec& r) {
  for (InstancerItem& item : r.items) {
    release(item.mesh);
    release(item.material);
  }
  // Clearing the items keeps a second call from giving back the same users twice.
  r.items.clear();
}

void SceneReader::removeInstancer(uint64_t id) {
  auto it = std::lower_bound(instancers_.begin(), instancers_.end(), id,
                             [](const InstancerRec& r, uint64_t k) { return r.id < k; });
  if (it == instancers_.end() || it->id != id) return;
  releaseInstancer(*it);
  instancers_.erase(it);
  structural_ = true;
}

void SceneReader::sweepInstancers() {
  // The step forward happens only when nothing is erased, since erase already returns the next
  // record.
  for (auto it = instancers_.begin(); it != instancers_.end();) {
    if (scene_ && !scene_->getPluginInfo(it->plugin)) {
      releaseInstancer(*it);
      it = instancers_.erase(it);
      structural_ = true;
    } else {
      ++it;
    }
  }
}

void SceneReader::addInstancerInstances(EngineScene& scene, BvhBox& sceneBox) const {
  for (const InstancerRec& r : instancers_)
    for (const InstancerItem& item : r.items) {
      const EngineMesh* mesh = item.mesh->mesh.get();
      // Skipping before either emplace_back adds exactly one box per instance, in the same order.
      if (!mesh) continue;
      EngineInstance& in = scene.instances.emplace_back();
      in.mesh = mesh;
      in.toWorld = item.toWorld;
      in.toObject = item.toObject;
      in.albedo = item.material ? item.material->albedo : Color(0.5f, 0.5f, 0.5f);
      in.albedoTexture = item.material ? item.material->albedoTexture : nullptr;
      in.specular = item.material ? item.material->specular : SpecularLobe();
      in.node = r.plugin;
      BvhBox& box = scene.boxes.emplace_back();
      // The bits of c choose low or high per axis: c = 5 takes high x, low y, high z. All eight
      // corners are needed because a rotation can make any of them the extreme one.
      for (int c = 0; c < 8; c++)
        box.add(item.toWorld.transformPoint(Vector((c & 1) ? mesh->bounds.hi.x : mesh->bounds.lo.x,
                                                   (c & 2) ? mesh->bounds.hi.y : mesh->bounds.lo.y,
                                                   (c & 4) ? mesh->bounds.hi.z : mesh->bounds.lo.z)));
      sceneBox.add(box);
    }
}

}  // namespace TUtils
