// The Instancer plugin and its instance sources.
#include "export/scene/instancer.h"

#include "export/scene/exportrenderer.h"
#include "export/scene/geom_dispatch.h"
#include "export/scene/geom_staticmesh.h"
#include "export/scene/node_export.h"
#include "export/scene/node_iterators.h"
#include "export/scene/objectproperties.h"
#include <vector>

#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"
#include "plugins/transformparams.h"

using TUtils::TeskPlugin;

namespace {

// Makes Instancer plugins and the invisible Node plugins that their instances point to. An
// exporter opens an InstancerBuild, adds integer parameters, attaches the list and fills it, while
// exportInstanceSource finds the geometry of a source and hands it to makeInstanceSourceNode. Both
// kinds of plugin take their replace and logNow switches from instancerSwitches, and in a
// distributed session both leave the parameters of an existing plugin alone. The previous export's
// plugins are consulted for their instance list and their geometry, so that unchanged data can be
// recognised.
template <class P>
P* addParam(TeskPlugin* plugin, P* param) {
  plugin->setParameter(ParamRegistry::add(param));
  return param;
}

// Follows one link of the plugin graph, reading the parameter at index 0 and time 0. A null plugin
// or a missing parameter gives null, so callers can pass a previous source that does not exist.
TeskPlugin* pluginParam(TeskPlugin* plugin, const char* name) {
  TUtils::TeskPluginParameter* p = plugin ? plugin->getParam(name) : nullptr;
  if (!p) return nullptr;
  return TUtils::asTeskPlugin(p->getObject(0, 0.0, nullptr));
}

bool distributed() {
  JxExportRenderer* r = SceneExportState::currentRenderer;
  return r && r->isDistributedRendering();
}

}  // namespace

bool SceneNodeSet::contains(const INode* node) {
  // The set is a snapshot: built_ is not reset here, so nodes that join the scene after the first
  // question are not found by the same object.
  if (!built_) {
    built_ = true;
    std::vector<INode*> stack;
    if (INode* root = GetCOREInterface()->GetRootNode()) stack.push_back(root);
    while (!stack.empty()) {
      INode* n = stack.back();
      stack.pop_back();
      nodes_.insert(n);
      for (int i = 0; i < n->NumberOfChildren(); i++)
        if (INode* c = n->GetChildNode(i)) stack.push_back(c);
    }
  }
  return node && nodes_.contains(node);
}

TUtils::InstancesParam* previousInstances(TeskPlugin* previous) {
  if (!previous) return nullptr;
  return dynamic_cast<TUtils::InstancesParam*>(previous->getParam("instances"));
}

// unchanged turns logNow on unless the renderer works in-process; no renderer at all counts as not
// in-process.
void instancerSwitches(bool unchanged, const NodeUpdateFlags& flags, bool* replace, bool* logNow) {
  JxExportRenderer* r = SceneExportState::currentRenderer;
  *replace = (flags.nodeFlags & NodeUpdateFlags::kReplace) != 0;
  // For unchanged data a requested replace survives only in a distributed session. For example,
  // kReplace with unchanged data and a local renderer gives replace = false.
  if (unchanged) *replace = *replace && r && r->isDistributedRendering();
  *logNow = unchanged && (!r || !r->isInProcessRendering());
}

InstancerBuild::InstancerBuild(const char* name, bool unchanged, const NodeUpdateFlags& flags) {
  bool replace = false, logNow = false;
  instancerSwitches(unchanged, flags, &replace, &logNow);
  guard_.plugin =
      PluginManagerUtils::global().newPlugin(name, "Instancer", guard_.existed, {.replace = replace, .logNow = logNow});
  // Reads existed as newPlugin left it, so it must come after that call. When fills_ is false,
  // addInt and attachInstances do nothing.
  fills_ = guard_.plugin && !(distributed() && guard_.existed);
}

InstancerBuild::~InstancerBuild() { guard_.finish(); }

void InstancerBuild::addInt(const char* name, int value) {
  if (fills_) addParam(guard_.plugin, new TUtils::DefIntParam(name, value, 0));
}

TUtils::InstancesParam* InstancerBuild::attachInstances(int frame, unsigned dataHash, int expectedCount,
                                                        int contentFlags) {
  // Callers must test fills() before using the list, because it is null here.
  if (!fills_) return nullptr;
  return addParam(guard_.plugin,
                  new TUtils::InstancesParam(frame, dataHash, expectedCount < 0 ? 0 : expectedCount, contentFlags));
}

Mtl* instancerOverrideMtl(INode* node) {
  if (!node) return nullptr;
  // A null render material also ends as null, so it does not displace the items' own materials.
  Mtl* render = getNodeRenderMtl(node);
  return render != node->GetMtl() ? render : nullptr;
}

TUtils::Transform transformFromRows(const float m[12]) {
  using TUtils::Vector;
  // Element m[r * 3 + c] is component c of row r. A host translation of (5, 0, 2) arrives in m[9],
  // m[10] and m[11] and becomes the offset.
  return TUtils::Transform(TUtils::Matrix(Vector(m[0], m[1], m[2]), Vector(m[3], m[4], m[5]), Vector(m[6], m[7], m[8])),
                           Vector(m[9], m[10], m[11]));
}

TUtils::Transform zeroTransform() {
  using TUtils::Vector;
  return TUtils::Transform(TUtils::Matrix(Vector(), Vector(), Vector()), Vector());
}

TeskPlugin* exportInstanceSource(INode* source, View* view, TimeValue time, Mtl* material, const NodeUpdateFlags& flags,
                                 TeskPlugin* previousSource, const InstanceSourceArgs& args) {
  if (!source) return nullptr;
  UniqueNameRegistry& names = UniqueNameRegistry::global();
  UniqueNameKey key;
  key.baseName = "instance";
  key.objects.append(source);
  // One source with two materials needs two Node plugins, hence the second object in the key. The
  // mesh variant separates its sources by mesh instead.
  key.objects.append(args.variant == InstanceSourceVariant::kMesh ? static_cast<const void*>(args.mesh)
                                                                  : static_cast<const void*>(material));
  // The name stays valid until the registry is cleared at the export's end.
  const char* name = names.getName(key);

  TeskPlugin* previousGeometry = pluginParam(previousSource, "geometry");
  const ObjectState& os = source->EvalWorldState(time, TRUE);
  Object* object = os.obj;

  // Stays null when the object does not evaluate or the mesh variant lacks a mesh or a map. The
  // Node plugin is still made, with a null geometry.
  TeskPlugin* geometry = nullptr;
  // The geometry exporters take the flags by pointer, so they get a copy and the caller's flags
  // remain intact for the node made below.
  NodeUpdateFlags copy = flags;
  if (args.variant == InstanceSourceVariant::kMesh) {
    if (args.meshGeometry && args.mesh) {
      // Items that share a mesh share one geometry plugin. A null result is stored as well, so a
      // mesh that failed is not tried again in this call.
      if (TeskPlugin** found = args.meshGeometry->findValue(args.mesh)) {
        geometry = *found;
      } else {
        geometry = exportStaticMesh(source, args.evaluated, args.mesh, time, args.validity,
                                    pluginParam(previousSource, "geometry"), &copy, nullptr, 1, nullptr, nullptr);
        args.meshGeometry->insert(args.mesh, geometry);
      }
    }
  } else if (object) {
    UniqueNameKey geomKey;
    geomKey.baseName = "mesh";
    geomKey.objects.append(object);
    const char* geomName = names.getName(geomKey);
    // Only the particle variant offers the previous geometry for reuse. The pointer comparison at
    // the end still decides for every variant whether the source counts as unchanged.
    TeskPlugin* existing = args.variant == InstanceSourceVariant::kParticle ? previousGeometry : nullptr;
    geometry = exportGeometry(source, object, geomName, view, time, existing, &copy, nullptr, 1, 0,
                              args.variant == InstanceSourceVariant::kItem ? args.forestPackKey : nullptr);
  }
  if (geometry)
    if (auto* settable =
            TUtils::queryInterface<TUtils::TeskSettableParamInterface>(geometry->getParam("dynamic_geometry")))
      settable->setInt(1, 0, 0.0);

  return makeInstanceSourceNode(name, time, material, source, geometry, geometry && geometry == previousGeometry,
                                flags);
}

TeskPlugin* makeInstanceSourceNode(const char* name, TimeValue time, Mtl* material, INode* source, TeskPlugin* geometry,
                                   bool unchanged, const NodeUpdateFlags& flags) {
  bool replace = false, logNow = false;
  instancerSwitches(unchanged, flags, &replace, &logNow);
  PluginChangeGuard guard;
  guard.plugin =
      PluginManagerUtils::global().newPlugin(name, "Node", guard.existed, {.replace = replace, .logNow = logNow});
  TeskPlugin* plugin = guard.plugin;
  if (plugin && !(distributed() && guard.existed)) {
    NodeUpdateFlags mtlFlags = flags;
    // Clears the caller's node bits before setting kRegister, so the material export does not
    // inherit them.
    mtlFlags.nodeFlags = uint8_t((mtlFlags.nodeFlags & ~NodeUpdateFlags::kNodeMask) | NodeUpdateFlags::kRegister);
    mtlFlags.geometryLevel = 1;
    mtlFlags.partFlags = NodeUpdateFlags::kMaterialPart | NodeUpdateFlags::kTransformPart;
    TeskPlugin* mtl = exportNodeMaterial(time, material, source, &mtlFlags, name);
    addParam(plugin, new TUtils::DefPluginParam("geometry", geometry, nullptr, 0));
    addParam(plugin, new TUtils::DefPluginParam("material", mtl, nullptr, 0));
    addParam(plugin,
             new TUtils::DefTransformParam("transform", TUtils::PreciseTransform(TUtils::Transform::identity()), 0));
    addParam(plugin, new TUtils::DefIntParam("visible", 0, 0));
    // source may be null here, unlike in exportInstanceSource, and then counts as id 0.
    const int id = source ? int(source->GetGBufID()) : 0;
    if (id != 0) addParam(plugin, new TUtils::DefIntParam("objectID", id, 0));
  }
  // Comes after the last parameter, so that the change guard spans all of them.
  guard.finish();
  return plugin;
}
