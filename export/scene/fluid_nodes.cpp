// Simulator nodes: the simulator, the shader of its form and the node's "Node" plugin; and the
// node export's translators of simulator and particle-shader nodes.
#include <cstdio>
#include <string>

#include "export/scene/fluid_export.h"
#include "export/scene/node_export.h"
#include "export/scene/node_iterators.h"
#include "export/scene/objectproperties.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "platform/win32/environment.h"
#include "plugins/listparams.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"
#include "plugins/transformparams.h"

using TUtils::TeskPlugin;

namespace {

// The node export's slots of the two translators.
constexpr int kSimulatorSlot = 6;
constexpr int kFoamSlot = 7;

template <class P>
P* add(TeskPlugin* plugin, P* param) {
  plugin->setParameter(ParamRegistry::add(param));
  return param;
}

// Whether TESK_ZOVARI_AS_MESH reads as a non-zero integer.
bool meshesAsGeometry() {
  char text[64] = {};
  if (GetEnvironmentVariableA("TESK_ZOVARI_AS_MESH", text, sizeof text) == 0) return false;
  int v = 0;
  return std::sscanf(text, "%i", &v) == 1 && v != 0;
}

TeskPlugin* simulatorTranslator(INode* node, Object* object, const char* name, View* view, TimeValue t, TeskPlugin*,
                                NodeUpdateFlags flags, int* took) {
  Object* base = object ? object->FindBaseObject() : nullptr;
  auto* sim = base ? static_cast<ZovariSimInterface*>(base->GetInterface(ULONG(kZovariSimInterfaceID))) : nullptr;
  if (!sim) return nullptr;
  // A meshed simulator under modifiers, or with meshes asked for as geometry, is geometry.
  ZovariParamReader* r = sim->getParamReader();
  if (r && r->readInt(u"mesher", 0.0, 0) != 0 && (object != base || meshesAsGeometry())) return nullptr;
  *took = 1;
  return exportZovariSimNode(sim, node, name, view, t, flags);
}

TeskPlugin* foamTranslator(INode* node, Object* object, const char* name, View* view, TimeValue t, TeskPlugin*,
                           NodeUpdateFlags flags, int* took) {
  Object* base = object ? object->FindBaseObject() : nullptr;
  auto* foam = base ? static_cast<ZovariFoamInterface*>(base->GetInterface(ULONG(kZovariFoamInterfaceID))) : nullptr;
  if (!foam) return nullptr;
  *took = 1;
  return exportZovariFoam(foam, node, name, view, t, flags);
}

}  // namespace

TeskPlugin* exportZovariSimNode(ZovariSimInterface* sim, INode* node, const char* name, View* view, TimeValue t,
                                NodeUpdateFlags flags) {
  TeskPlugin* simPlugin = exportZovariSim(sim, node, name, view, t, flags, nullptr);
  if (!simPlugin) return nullptr;
  ZovariParamReader* r = sim->getParamReader();
  const bool mesher = r->readInt(u"mesher", 0.0, 0) != 0;
  const bool geommode = r->readInt(u"geommode", 0.0, 0) != 0;
  enum class Form { kMesh, kGeometry, kVolume };
  const Form form = mesher ? Form::kMesh : geommode ? Form::kGeometry : Form::kVolume;
  const std::string base(name ? name : "");
  if (form == Form::kMesh) add(simPlugin, new TUtils::DefIntParam("left_handed_coord", 1, 0));

  const bool replace = (flags.nodeFlags & NodeUpdateFlags::kReplace) != 0;
  bool shaderExisted = false;  // what the factory says; the shared shader is read either way
  const std::string shaderName = form == Form::kMesh       ? base + "_mesh"
                                 : form == Form::kGeometry ? base + "_geom"
                                                           : kZovariVolumeShaderName;
  const char* shaderType = form == Form::kMesh       ? "ZovariFDSimMesh"
                           : form == Form::kGeometry ? "ZovariFDSimGeom"
                                                     : "ZovariFDSimVol";
  TeskPlugin* shader = newZovariPlugin(r, shaderName.c_str(), shaderType, &shaderExisted, replace);
  if (!shader) return nullptr;
  add(simPlugin, new TUtils::DefIntParam("geommode", geommode ? 1 : 0, 0));

  PluginManagerUtils& factory = PluginManagerUtils::global();
  if (form == Form::kVolume) {
    // The shared shader lists each simulator once, with one pair of sample counts: an
    // export of a simulator already listed adds neither. The list is looked for also when the
    // factory reports the shader as new: in a live session a shader kept in place is reported
    // so, and a new list would drop the other simulators.
    TUtils::TeskPluginParameter* list = shader->getParam("zovari_sim");
    if (!list) list = add(shader, new TUtils::DefPluginListParam("zovari_sim", 0));
    if (appendZovariListEntry(list, simPlugin)) {
      const bool probabilistic = r->readInt(u"prob_rend", 0.0, 0) != 0 || SceneExportState::currentRenderer;
      add(shader,
          new TUtils::DefIntParam("force_prob_samples", probabilistic ? r->readInt(u"prob_samples", 0.0, 0) : -1, 0));
      add(shader, new TUtils::DefIntParam("force_prob_samples_gi",
                                          probabilistic ? r->readInt(u"prob_samples_gi", 0.0, 0) : -1, 0));
    }
  } else {
    add(shader, new TUtils::DefPluginParam("zovari_sim", simPlugin, nullptr, 0));
    if (form == Form::kMesh) {
      bool meshExisted = false;
      const std::string meshName = base + "_staticMesh";
      TeskPlugin* mesh = factory.newPlugin(meshName.c_str(), "GeomStaticMesh", meshExisted, {.replace = replace});
      if (!mesh) return nullptr;
      add(mesh, new TUtils::DefIntParam("dynamic_geometry", 0, 0));
      add(shader, new TUtils::DefPluginParam("static_mesh", mesh, nullptr, 0));
    }
  }

  bool nodeExisted = false;
  TeskPlugin* nodePlugin = factory.newPlugin(name, "Node", nodeExisted, {.replace = replace});
  if (!nodePlugin || nodeExisted) return nodePlugin;
  NodeUpdateFlags copy = flags;
  TeskPlugin* material = exportNodeMaterial(t, getNodeRenderMtl(node), node, &copy, name);
  add(nodePlugin, new TUtils::DefPluginParam("geometry", shader, nullptr, 0));
  add(nodePlugin, new TUtils::DefPluginParam("material", material, nullptr, 0));
  add(nodePlugin, new DefInterpolatedTransformParam("transform", node, identityType2TypeFunc<TUtils::Transform>()));
  if (const int id = int(node->GetGBufID())) add(nodePlugin, new TUtils::DefIntParam("objectID", id, 0));
  factory.registerPlugin(node, nodePlugin, kCategoryGeometryNode, t, t, 0, 0, form == Form::kMesh ? 1 : 0);
  return nodePlugin;
}

void registerFluidTranslators() {
  NodeTranslators::objectTranslators[kSimulatorSlot] = simulatorTranslator;
  NodeTranslators::objectTranslators[kFoamSlot] = foamTranslator;
}
