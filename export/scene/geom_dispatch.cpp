// Geometry dispatch: chooses the writer of a node's object by its class and shares one
// geometry plugin among the nodes that instance one host object.
#include "export/scene/geom_dispatch.h"

#include <cstdarg>
#include <cstdio>

#include "export/scene/exportertables.h"
#include "export/scene/geom_staticmesh.h"
#include "export/scene/rendersettings.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/render.h"
#include "platform/maxsdk/renderlog.h"
#include "platform/maxsdk/scatterplugins.h"
#include "platform/prodrender/particlestate.h"
#include "plugins/meshsnapshot.h"
#include "plugins/pluginmanagerutils.h"

namespace {

// Null until setMeshProxyExporter is called. exportGeometry then warns about a proxy and returns
// no geometry.
SpecialGeometryExporter meshProxyExporter = nullptr;
// Null until setFurExporter is called, with the same result for fur objects.
SpecialGeometryExporter furExporter = nullptr;
// While this is null, geometryWarning writes to the standard error stream.
GeometryWarningSink warningSink = nullptr;

// The production renderer's default geometry mode: block 11, int 127.
constexpr BlockID kGeometryBlock = 11;
// Read only when the node's own property does not settle the mode.
constexpr ParamID kDefaultGeometryMode = 127;

// A plain function so that it can be stored as a clear step. It empties the table but deletes no
// plugin.
void clearGeometryCache() { geometryCache().clear(); }
void clearGeometryUseCounts() { geometryUseCounts().clear(); }

// The tables go with the other exporter tables at the end of the export.
void installClearSteps() {
  // Runs at the start of every exportGeometry call, so the steps are in place before anything is
  // added to the cache.
  setSceneExportClearStep(kClearGeometryCache, clearGeometryCache);
  setSceneExportClearStep(kClearGeometryUseCounts, clearGeometryUseCounts);
}

// A null object counts as no match, so callers can pass an unchecked pointer.
bool hasClass(Object* object, ULONG a, ULONG b) { return object && object->ClassID() == Class_ID(a, b); }

// The proxy object of node, when its object is one or a derived object that holds only the
// proxy's modifier over one.
Object* resolveMeshProxy(INode* node, Object* object) {
  // The object as given is tested first. Only if it is not a proxy is the node's own modifier
  // stack looked at.
  if (hasClass(object, kMeshProxyClassA, kMeshProxyClassB)) return object;
  Object* ref = node ? node->GetObjectRef() : nullptr;
  if (!ref || ref->SuperClassID() != GEN_DERIVOB_CLASS_ID) return nullptr;
  IDerivedObject* derived = static_cast<IDerivedObject*>(ref);
  // Exactly one modifier is accepted, and it must be the proxy's own. With a second modifier on
  // the stack the result is null, and the node goes on to the ordinary mesh export.
  if (derived->NumModifiers() != 1) return nullptr;
  Modifier* mod = derived->GetModifier(0);
  if (!mod || mod->ClassID() != Class_ID(kProxyModifierClassA, kProxyModifierClassB)) return nullptr;
  Object* base = derived->GetObjRef();
  return hasClass(base, kMeshProxyClassA, kMeshProxyClassB) ? base : nullptr;
}

// "Tesk_Mesh_Geometry": 0 static, 1 dynamic, anything else the production renderer's default.
int settleDynamicGeometry(INode* node, int callerValue) {
  // The node's property comes first, then the renderer's default, then the caller's value. A
  // property of 1 gives 1 at once; a property of 7 is replaced by the renderer's setting, and if
  // that is neither 0 nor 1 the caller's value is returned.
  int mode = 2;
  // When the property cannot be read the mode is put back to 2, so nothing the call may have left
  // in it is used.
  if (node && !node->GetUserPropInt(u"Tesk_Mesh_Geometry", mode)) mode = 2;
  if (mode != 0 && mode != 1) {
    mode = 2;
    if (Renderer* r = getProductionRenderer())
      if (IParamBlock2* block = r->GetParamBlockByID(kGeometryBlock)) mode = block->GetInt(kDefaultGeometryMode);
  }
  if (mode == 0) return 0;
  if (mode == 1) return 1;
  return callerValue;
}

// A view for the render-mesh query when the caller has none.
class NoView : public View {
 public:
  // Drops the depth and returns x and y unchanged, with no projection.
  Point2 ViewToScreen(Point3 p) override { return Point2(p.x, p.y); }
};

// The cache keeps ids, and looking one up here gives null if the plugin is gone, where a stored
// pointer would dangle. Id 0 stands for no plugin.
TUtils::TeskPlugin* livePlugin(uint64_t id) {
  PluginManager* pm = PluginManagerUtils::global().getPluginManager();
  if (!pm || !id) return nullptr;
  return TUtils::asTeskPlugin(pm->getPlugin(id));
}

// Takes a render mesh into holder; null without one.
Mesh* takeRenderMesh(Object* object, TimeValue t, INode* node, View* view, OwnedRenderMesh& holder) {
  // Shapes are turned away here, since the cast below is valid only for geometry objects.
  if (!object || object->SuperClassID() != GEOMOBJECT_CLASS_ID) return nullptr;
  NoView noView;
  BOOL needDelete = FALSE;
  // The object reports through needDelete whether the caller has to delete the mesh. The holder
  // records that, so the returned pointer is usable only as long as the holder lives.
  holder.mesh = static_cast<GeomObject*>(object)->GetRenderMesh(t, node, view ? *view : noView, needDelete);
  holder.owned = needDelete ? 1 : 0;
  return holder.mesh;
}

// Channel 400 of a Forest Pack item, appended to a shared plugin once.
void addForestPackChannel(TUtils::TeskPlugin* plugin, const uint32_t* key, INode* node, int faceCount) {
  // A shared plugin that already has channel 400 keeps it, so the first item to supply a mapping
  // decides it for the others.
  if (!key || hasMapChannel(plugin, 400)) return;
  TUtils::DefMapChannelsParam::MapChannel channel;
  getForestPackMapChannel(key, node, faceCount, channel);
  // An empty channel means no matching or usable mapping was found, and the plugin is left as it
  // was.
  if (channel.vertices.count() == 0) return;
  auto* param = dynamic_cast<TUtils::DefMapChannelsParam*>(plugin->getParam("map_channels"));
  if (!param) return;
  TUtils::Table<TUtils::DefMapChannelsParam::MapChannel>& channels = param->getChannels();
  int n = channels.count();
  channels.setCount(n + 1, true);
  channels.data()[n].index = channel.index;
  // The tables are copied because the source is a local variable that ends with this function.
  TUtils::detail::copyTableExact(channels.data()[n].vertices, channel.vertices);
  TUtils::detail::copyTableExact(channels.data()[n].faces, channel.faces);
  plugin->setParameter(param);
}

}  // namespace

// Built on first use and shared by the whole process. exportGeometry fills it, and the clear step
// empties it.
GeometryCache& geometryCache() {
  static GeometryCache cache;
  return cache;
}

// Use counts keyed by geometry plugin pointer. removeExportedNode lowers them.
GeometryUseCounts& geometryUseCounts() {
  static GeometryUseCounts counts;
  return counts;
}

void setMeshProxyExporter(SpecialGeometryExporter fn) { meshProxyExporter = fn; }
void setFurExporter(SpecialGeometryExporter fn) { furExporter = fn; }
void setGeometryWarningSink(GeometryWarningSink sink) { warningSink = sink; }

// The text is cut to 1023 characters plus the terminator, so a very long node name shortens the
// message.
void geometryWarning(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (warningSink)
    warningSink(text);
  else
    std::fprintf(stderr, "Warning: %s\n", text);
}

// The returned pointer can point into holder, so holder must outlive its use. Without a node or a
// name the result is an empty string, which can be printed with "%s" as it is.
const char* geometryNodeLabel(INode* node, TUtils::CharString& holder) {
  if (node) holder = TUtils::CharString(node->GetName());
  return node && holder.ptr() ? holder.ptr() : "";
}

// The node is asked first, and its non-zero answer wins. An object that merely calls itself a
// particle system gives the general kind 2.
int getParticleSystemKind(INode* node, Object* object) {
  if (node)
    if (int kind = isParticleSystem(node)) return kind;
  return object && object->IsParticleSystem() ? 2 : 0;
}

// Special classes are handled first: planes, proxies and fur each return on their own path. Other
// geometry and shapes are turned into a mesh, which exportStaticMesh writes. Outside the particle
// path, the resulting plugin is remembered under its object, so that the next node with the same
// object gets it back.
TUtils::TeskPlugin* exportGeometry(INode* node, Object* object, const char* pluginName, View* view, TimeValue t,
                                   TUtils::TeskPlugin* existing, const NodeUpdateFlags* flags, uint32_t* faceCount,
                                   int dynamicGeometry, int evaluateObject, const uint32_t* forestPackKey) {
  installClearSteps();
  // Set early, so the returns without a mesh leave 0 and not an old value of the caller's.
  if (faceCount) *faceCount = 0;
  if (!object) {
    TUtils::CharString name;
    if (node)
      geometryWarning("Node \"%s\" has no object; it is exported without geometry", geometryNodeLabel(node, name));
    return nullptr;
  }
  TUtils::CharString name;
  // A private copy, with defaults when the caller passes no flags. The special exporters and the
  // mesh writer work with this copy.
  NodeUpdateFlags update = flags ? *flags : NodeUpdateFlags();
  bool replace = (update.nodeFlags & NodeUpdateFlags::kReplace) != 0;

  if (hasClass(object, kInfinitePlaneClassA, kInfinitePlaneClassB)) {
    if (existing) return existing;
    bool existed = false;
    return PluginManagerUtils::global().newPlugin(pluginName, "GeomPlane", existed, {.replace = replace});
  }
  // The object found may differ from the one passed in, because the proxy can lie below its
  // modifier. The exporter is given the proxy itself.
  if (Object* proxy = resolveMeshProxy(node, object)) {
    if (meshProxyExporter) return meshProxyExporter(node, proxy, pluginName, view, t, existing, update);
    geometryWarning("Mesh proxies cannot be exported; node \"%s\" gets no geometry", geometryNodeLabel(node, name));
    return nullptr;
  }
  if (hasClass(object, kFurClassA, kFurClassB)) {
    if (furExporter) return furExporter(node, object, pluginName, view, t, existing, update);
    geometryWarning("Fur cannot be exported; node \"%s\" gets no geometry", geometryNodeLabel(node, name));
    return nullptr;
  }

  // Helpers (dummies, points, group heads) and other objects that are not geometry have no
  // mesh to give: the node is exported without geometry and without a warning.
  if (object->SuperClassID() != GEOMOBJECT_CLASS_ID && object->SuperClassID() != SHAPE_CLASS_ID) return nullptr;

  // From here on the caller's value counts only if neither the node nor the renderer decides.
  dynamicGeometry = settleDynamicGeometry(node, dynamicGeometry);

  // Declared outside the branches because mesh only points into one of these holders and must stay
  // valid until exportStaticMesh has run.
  OwnedRenderMesh renderMesh;
  OwnedTriObject triObject;
  Mesh* mesh = nullptr;
  Interval validity = FOREVER;
  const bool particles = SceneExportState::exportParticles && getParticleSystemKind(node, object) != 0;
  int savedParticleState = 0;
  // Remembered in a variable so that switching and restoring depend on the same condition.
  const bool switchState = particles && SceneExportState::useProductionSettings && node;

  if (particles) {
    // The state must change before EvalWorldState, so that the evaluation and the mesh come from
    // the render state. No return may be added before the matching restore below, or the node
    // would stay switched.
    if (switchState) savedParticleState = setParticleSysRenderState(node, 1);
    const ObjectState& os = node ? node->EvalWorldState(t, TRUE) : ObjectState(object);
    Object* evaluated = os.obj ? os.obj : object;
    mesh = takeRenderMesh(evaluated, t, node, view, renderMesh);
    validity = os.Validity();
  } else {
    if (evaluateObject) {
      // Replaces object itself, so the cache lookup and the entry written at the end both use the
      // evaluated object as their key.
      ObjectState os = object->Eval(t);
      if (os.obj) object = os.obj;
    }
    validity = object->ObjectValidity(t);
    // With the replace flag the cached plugin is passed over and the mesh is written again. An
    // entry whose plugin is no longer alive also falls through to a new export.
    if (!replace)
      if (GeometryCacheEntry* entry = geometryCache().findValue(object))
        if (TUtils::TeskPlugin* shared = livePlugin(entry->pluginId)) {
          if (faceCount) *faceCount = entry->faceCount;
          // A hit skips exportStaticMesh, so a Forest Pack mapping has to be added to the shared
          // plugin here.
          addForestPackChannel(shared, forestPackKey, node, int(entry->faceCount));
          return shared;
        }
    // This class is asked for its render mesh directly. Other objects are converted to a triangle
    // object.
    if (hasClass(object, kRenderMeshClassA, kRenderMeshClassB)) {
      mesh = takeRenderMesh(object, t, node, view, renderMesh);
    } else {
      triObject.convertFrom(object, t);
      mesh = triObject.mesh();
    }
  }

  TUtils::TeskPlugin* plugin = nullptr;
  if (mesh)
    plugin = exportStaticMesh(node, object, mesh, t, validity, existing, &update, faceCount, dynamicGeometry, view,
                              forestPackKey);
  else if (node)
    geometryWarning("The object of node \"%s\" gives no mesh; it is exported without geometry",
                    geometryNodeLabel(node, name));

  // Comes after the mesh has been written, since that step may still need the particles in their
  // render state.
  if (switchState) setParticleSysRenderState(node, savedParticleState);

  // Particle meshes are taken from the evaluated world state of one node, so they are not stored
  // for sharing by object.
  if (plugin && !particles) {
    GeometryCacheEntry& entry = *geometryCache()[object];
    entry.pluginId = plugin->id;
    entry.faceCount = faceCount ? *faceCount : 0;
  }
  return plugin;
}

// The host may already have deleted the node, so node can be null and handle then finds the
// record. The node's plugins are deleted last, because the use count is found through the node
// plugin's "geometry" parameter.
void removeExportedNode(INode* node, ULONG handle, TUtils::TeskPlugin* nodePlugin) {
  // Records are kept by handle, so a node the host has deleted loses its record too.
  eraseNodeRecord(node ? node->GetHandle() : handle);
  if (nodePlugin)
    if (TUtils::TeskPluginParameter* param = nodePlugin->getParam("geometry"))
      if (TUtils::TeskPlugin* geometry = TUtils::asTeskPlugin(param->getObject(0, 0.0, nullptr))) {
        auto it = geometryUseCounts().find(geometry);
        // Only the count goes down. The entry stays, even at 0, and the geometry plugin is not
        // deleted here.
        if (it != geometryUseCounts().end()) it->second--;
      }
  if (node) deleteNodePlugins(node);
}

// Deletes what the map lists for the node and then drops the entry. The table belongs to the map,
// so it must not be used after the erase.
void deleteNodePlugins(INode* node) {
  NodePluginsMap& map = NodePluginsMap::global();
  const PluginTable* table = map.find(node);
  if (!table) return;
  for (int i = 0; i < table->count(); i++)
    if (TUtils::TeskPlugin* p = table->data()[i]) PluginManagerUtils::global().deletePluginAndParams(p, true);
  map.erase(node);
}

// A missing plugin, or one without a "map_channels" parameter of the expected type, counts as not
// having the channel.
bool hasMapChannel(TUtils::TeskPlugin* plugin, int index) {
  if (!plugin) return false;
  auto* param = dynamic_cast<TUtils::DefMapChannelsParam*>(plugin->getParam("map_channels"));
  if (!param) return false;
  TUtils::Table<TUtils::DefMapChannelsParam::MapChannel>& channels = param->getChannels();
  for (int i = 0; i < channels.count(); i++)
    if (channels.data()[i].index == index) return true;
  return false;
}

// Fills out from the first record whose key matches. An empty vertex table is the sign for nothing
// found, so callers test that and not the index.
void getForestPackMapChannel(const uint32_t* itemKey, INode* node, int faceCount,
                             TUtils::DefMapChannelsParam::MapChannel& out) {
  // Index and tables are set before the early returns, so out does not keep data from an earlier
  // use.
  out.index = 400;
  out.vertices.setCount(0);
  out.faces.setCount(0);
  if (!itemKey) return;
  // The interface is there only when the plug-in is loaded. Without it the lookup ends with an
  // empty channel.
  auto* fp = dynamic_cast<ForestPackPublishedInterface*>(
      GetInterface(GEOMOBJECT_CLASS_ID, FORESTPACK_CLASS_ID, FORESTPACK_PUBLISHED_INTERFACE_ID));
  MaxSDK::Array<HostMapChannelData>* data = fp ? fp->getMapData() : nullptr;
  if (!data || data->isEmpty()) return;
  for (size_t r = 0; r < data->length(); r++) {
    const HostMapChannelData& record = (*data)[r];
    if (record.key != *itemKey) continue;
    // Indices past the record's arrays make the whole channel unusable: it is left out with
    // a warning instead of failing the item's export.
    try {
      // A negative count is treated as 0, so the table is not given a negative size.
      const int n = faceCount < 0 ? 0 : faceCount;
      out.vertices.setCount(n, true);
      for (int i = 0; i < n; i++) {
        // Both array accesses check their range and throw. A negative index turns into a very
        // large number in the cast and ends in the same handler.
        const HostMapCoord& c = record.coords[static_cast<size_t>(record.faceIndices[static_cast<size_t>(i)])];
        out.vertices.data()[i] = TUtils::Vector(c.u, c.v, 0.0f);
      }
    } catch (const MaxSDK::Util::OutOfRangeException&) {
      // Throws away the entries filled so far, so addForestPackChannel sees an empty channel and
      // adds nothing.
      out.vertices.setCount(0);
      TheLog()->LogEntry(SYSLOG_WARN, FALSE, u"Tesk Jx",
                         u"Tesk Jx: the Forest Pack mapping of an item of node \"%s\" is damaged; it is left out",
                         node && node->GetName() ? node->GetName() : u"");
    }
    return;
  }
}
