// The engine's copy of the plugin scene, kept from one restart to the next: records of the
// nodes, lights and views by plugin id, a mesh with its hierarchy per geometry plugin and a
// diffuse colour per material. A full read takes every plugin; after it, the commands of each
// flush name the plugins to read again, and the scene the passes render is patched in place
// (the changed instances, the top level refitted) or, after a structural change, rebuilt.
// Reading happens under the scene lock; building meshes and the top level does not need it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/core/commandqueue.h"
#include "platform/core/enginescene.h"

class PluginBase;
class PluginManager;
class PluginManagerUtilsBase;

namespace TUtils {

class TeskPlugin;

class SceneReader final : public CommandQueueReader {
 public:
  // What the reader did since its last full read (the full read included), for tests and
  // benchmarks.
  struct Counts {
    uint64_t pluginsRead = 0;  // nodes, lights, views, geometry and material plugins read
    uint64_t meshesBuilt = 0;
    uint64_t topBuilds = 0;  // top levels built
    uint64_t topRefits = 0;  // top levels refitted in place
  };

  SceneReader();
  ~SceneReader();
  SceneReader(const SceneReader&) = delete;
  SceneReader& operator=(const SceneReader&) = delete;

  // Forgets what was read, then reads every plugin of the manager (only those the plugin
  // scene holds when it is given). Under the scene lock.
  void readAll(PluginManager* pm, PluginManagerUtilsBase* scene);
  // Takes the plugins that flushed commands create, change or delete.
  void readCommands(const SceneCommand* commands, int count) override;
  // Reads the plugins named since the last read again. Under the scene lock.
  void readNamed();
  // Reads the camera: camera when given, else the first "RenderView" read. Under the scene lock.
  // A note for each light read so far that the engine skips (a kind it cannot light with).
  const std::vector<std::string>& lightNotes() const { return lightNotes_; }
  void readCamera(TeskPlugin* camera);
  // Builds the meshes read since and brings the scene up to date: published (the scene the
  // engine shows, may be null) is patched in place under publishLock when mayPatch allows it
  // and nothing structural changed; otherwise a new scene is made. Answers the scene to show.
  // Needs no scene lock.
  std::shared_ptr<EngineScene> update(std::shared_ptr<EngineScene> published, std::mutex& publishLock, bool mayPatch);
  // Forgets everything; the next read is a full one.
  void clear();
  // Whether the records are those of a full read of this manager and plugin scene.
  bool holds(PluginManager* pm, PluginManagerUtilsBase* scene) const { return read_ && pm == pm_ && scene == scene_; }
  const Counts& counts() const { return counts_; }
  // What the geometry read since the last call could not draw, one text each.
  std::vector<std::string> takeGeometryNotes() {
    std::vector<std::string> notes;
    notes.swap(geometryNotes_);
    return notes;
  }

 private:
  // A geometry plugin's mesh: its triangles read under the scene lock, its hierarchy built after.
  struct MeshRec {
    PluginBase* source = nullptr;
    std::shared_ptr<EngineMesh> mesh;     // null while it has no triangle to draw
    std::shared_ptr<EngineMesh> pending;  // read, its hierarchy not built yet
    std::vector<BvhBox> boxes;            // of the pending mesh's triangles
    int users = 0;                        // node records that point here
    bool changed = false;                 // built anew since the last update
  };
  // A material's diffuse colour and the plugins it was read through.
  struct MatRec {
    PluginBase* source = nullptr;
    Color albedo;
    std::shared_ptr<const TextureTree> albedoTexture;  // null where the colour does not vary
    SpecularLobe specular;
    std::shared_ptr<const MaterialLooks> looks;  // null for a single BRDF chain
    std::vector<const PluginBase*> deps;
    int users = 0;
  };
  struct NodeRec {
    uint64_t id;
    TeskPlugin* plugin;
    MeshRec* mesh = nullptr;  // null when hidden or without geometry
    MatRec* material = nullptr;
    Transform toWorld, toObject;
    std::vector<EngineMotionKey> motion;  // the transform's key frames when it has more than one
    int instance = -1;                    // in the scene last published; -1 when not drawn
    bool removed = false;
    NodeRayVisibility rays{};  // from the wrappers of its material
  };
  struct LightRec {
    uint64_t id;
    TeskPlugin* plugin;
    bool enabled;
    EngineLight light;
  };
  struct ViewRec {
    uint64_t id;
    TeskPlugin* plugin;
  };
  // A plugin of the scene's look (environment, colour mapping, fog, light linker): what it
  // adds to the atmosphere, read under the scene lock.
  struct LookRec {
    uint64_t id;
    TeskPlugin* plugin;
    EngineAtmosphere part;
  };

  // A fluid shader: the simulators it lists, read under the scene lock.
  struct FluidRec {
    uint64_t id;
    TeskPlugin* plugin;
    EngineFluids part;
  };

  // An Instancer plugin: one drawn instance per entry of its list whose Node has a mesh.
  struct InstancerItem {
    MeshRec* mesh = nullptr;
    MatRec* material = nullptr;
    Transform toWorld, toObject;
  };
  struct InstancerRec {
    uint64_t id;
    TeskPlugin* plugin;
    std::vector<InstancerItem> items;
  };

  void readPlugin(TeskPlugin* p);
  void readNode(NodeRec& r, TeskPlugin* p);
  template <class Rec, class Read>
  Rec* recordOf(std::unordered_map<const PluginBase*, Rec>& records, PluginBase* source, Read read);
  MeshRec* meshFor(PluginBase* geom);
  void readMesh(MeshRec& m, PluginBase* geom);
  MatRec* materialFor(PluginBase* mtl);
  void readMaterial(MatRec& m, PluginBase* mtl);
  void release(MeshRec* m);
  void release(MatRec* m);
  void removeNode(NodeRec& r);
  // Builds the hierarchies of the meshes read since; answers those meshes.
  std::vector<MeshRec*> buildMeshes();
  void collectUnused();
  bool present(const NodeRec& r) const;
  void fillInstance(const NodeRec& r, EngineInstance& in, BvhBox& box) const;
  std::shared_ptr<EngineScene> rebuild();
  void patch(EngineScene& scene);
  void fillShared(EngineScene& scene) const;
  // Instancers (scenereader_instancer.cpp).
  void readInstancer(TeskPlugin* p);
  void releaseInstancer(InstancerRec& r);
  void removeInstancer(uint64_t id);
  void sweepInstancers();
  void addInstancerInstances(EngineScene& scene, BvhBox& sceneBox) const;
  // Clippers (scenereader_clipper.cpp).
  struct ClipRec {
    uint64_t id;
    TeskPlugin* plugin;
    bool enabled;
    EngineClipper clip;
  };
  void readClipper(TeskPlugin* p);
  void removeClipper(uint64_t id);
  void sweepClippers();
  bool isClipMesh(const NodeRec& r) const;
  void addClippers(EngineScene& scene) const;

  PluginManager* pm_ = nullptr;
  PluginManagerUtilsBase* scene_ = nullptr;
  bool read_ = false;

  // Records by plugin id, ascending (the plugin manager's order, which the full read keeps).
  std::vector<NodeRec> nodes_;
  std::vector<LightRec> lights_;
  std::vector<ViewRec> views_;
  std::vector<LookRec> looks_;
  std::vector<FluidRec> fluids_;
  std::vector<InstancerRec> instancers_;
  std::vector<ClipRec> clippers_;
  std::unordered_set<uint64_t> clipNotes_;  // clippers named in the geometry notes
  // Meshes and material colours by the plugin they were read from; node records point here.
  std::unordered_map<const PluginBase*, MeshRec> meshes_;
  std::unordered_map<const PluginBase*, MatRec> materials_;
  // For every plugin a material colour was read through: the materials to read again when it changes.
  std::unordered_map<const PluginBase*, std::vector<MatRec*>> materialDeps_;

  // Named by commands, not read yet.
  std::unordered_set<std::string> named_;
  // Lights the engine cannot light with, each named once in lightNotes_.
  std::unordered_set<uint64_t> unlitLights_;
  std::vector<std::string> lightNotes_;
  std::vector<uint64_t> deletedIds_;
  bool sweep_ = false;  // a deletion without an id: every record is checked

  // Changes since the last update.
  std::vector<MeshRec*> meshesToBuild_;
  std::vector<std::shared_ptr<const EngineMesh>> builtMeshes_;  // since the last update
  std::vector<size_t> dirtyNodes_;                              // indices of nodes_ read again
  bool structural_ = false;                                     // nodes came, went or changed whether they are drawn
  bool removedNodes_ = false;
  bool colorsChanged_ = false;
  bool unused_ = false;  // a mesh or material lost its last user

  EngineCamera camera_;
  EngineEnvironment environment_;
  uint64_t environmentId_ = 0;              // the environment settings plugin read, 0 for none
  const EngineScene* published_ = nullptr;  // the scene the records' instance indices belong to
  double builtCost_ = 0.0;                  // the top level's cost when it was last built
  uint64_t geometryBytes_ = 0;              // of the meshes read
  Counts counts_;
  // The texture types the materials read so far show as grey, each once, for the log.
  std::vector<std::string> unshownTextures_;
  std::vector<std::string> geometryNotes_;
};

}  // namespace TUtils
