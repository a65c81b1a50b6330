// Particle shaders: a "ZovariFDFoam" listing its particle sources (the particle groups of
// simulators and particle loaders) with their transforms, and the shader that puts it into the
// scene. Exported only when no render session runs.
#include <string>

#include "export/scene/exportertables.h"
#include "export/scene/fluid_export.h"
#include "export/scene/geom_dispatch.h"
#include "foundation/charstring.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "plugins/animatedparams.h"
#include "plugins/listparams.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"
#include "plugins/transformparams.h"

using TUtils::TeskPlugin;

namespace {

// The particle loader's velocities are per tick; the core takes them per second.
constexpr float kLoaderVelocityScale = 1.0f / 4800.0f;
// "szmul_anim" samples the size at 30 frames per second.
constexpr int kSizeSamplesPerSecond = 30;
constexpr int kTicksPerSecond = 4800;

// Registers the parameter before the plugin gets it and hands it back with its concrete type, so
// that a caller can go on filling it, as the size list of the particle shader does.
template <class P>
P* add(TeskPlugin* plugin, P* param) {
  plugin->setParameter(ParamRegistry::add(param));
  return param;
}

void addInt(TeskPlugin* p, const char* name, int v) { add(p, new TUtils::DefIntParam(name, v, 0)); }
void addPlugin(TeskPlugin* p, const char* name, PluginBase* v) {
  add(p, new TUtils::DefPluginParam(name, v, nullptr, 0));
}
// Passes the reader and the key on to the parameter instead of a value read here. The plugin's
// name and the object's key can differ: "reduction" comes from "CNTMUL" and "lightcachesr" from
// "subred".
void anim(TeskPlugin* p, ZovariParamReader* r, const char* name, const MCHAR* key, float scale = 1.0f) {
  add(p, new DefZovAnimFloatParam(name, key, r, scale));
}
int flag(int v) { return v != 0 ? 1 : 0; }

// An unnamed transform for the particle lists, owned by the registry.
TUtils::TeskPluginParameter* listTransform(const TUtils::PreciseTransform& tm) {
  return ParamRegistry::add(new TUtils::DefTransformParam(nullptr, tm, 0));
}

// "node_UID", the handle and the name.
std::string sourceName(INode* node) {
  // The handle keeps nodes of equal name apart: handle 12 and name "Smoke" give "node_UID12Smoke".
  // A missing name leaves just the prefix and the handle.
  TUtils::CharString name(node->GetName() ? node->GetName() : u"");
  return "node_UID" + std::to_string(node->GetHandle()) + (name.ptr() ? name.ptr() : "");
}

// Works on a copy, so the caller's own record keeps its replace bit. Node bits 0x07 come back as
// 0x06; level and parts are unchanged.
NodeUpdateFlags shared(NodeUpdateFlags flags) {
  flags.nodeFlags &= static_cast<uint8_t>(~NodeUpdateFlags::kReplace);
  return flags;
}

// Accepts null at every step, so callers can pass the result of a handle or parameter lookup
// directly. The interface is asked of the base object, because the node may refer to an object
// with modifiers on top.
ZovariSimInterface* simOf(INode* node) {
  Object* object = node ? node->GetObjectRef() : nullptr;
  Object* base = object ? object->FindBaseObject() : nullptr;
  return base ? static_cast<ZovariSimInterface*>(base->GetInterface(ULONG(kZovariSimInterfaceID))) : nullptr;
}

// The gizmo or glass geometry of node, or null.
TeskPlugin* helperGeometry(INode* node, View* view, TimeValue t, NodeUpdateFlags flags) {
  const ObjectState& os = node->EvalWorldState(t, TRUE);
  Object* object = os.obj;
  if (!object) return nullptr;
  UniqueNameKey key;
  key.baseName = "mesh_";
  // The name depends on the evaluated object, not on the node, so a gizmo and a glass node
  // evaluating to the same object ask for the same name. Their placement is therefore written
  // separately, as the gizmo and glass transforms.
  key.objects.append(object);
  const char* name = UniqueNameRegistry::global().getName(key);
  // The export gets the address of this function's own copy of the flags, so nothing it changes
  // there reaches the caller.
  return exportGeometry(node, object, name, view, t, nullptr, &flags, nullptr, 0, 0, nullptr);
}

}  // namespace

TeskPlugin* exportZovariPGroup(INode* node, const char* name, View* view, TimeValue t, NodeUpdateFlags flags,
                               bool* existed, TUtils::TeskPluginParameter** transform) {
  MSTR group;
  int systemId = -1;
  if (!node->GetUserPropString(u"zovgroupname", group) || !node->GetUserPropInt(u"zov_system_id", systemId))
    return nullptr;
  // The user property holds the simulator's node handle. A handle that finds no node ends in the
  // null check below, since simOf takes null.
  INode* simNode = GetCOREInterface()->GetINodeByHandle(ULONG(systemId));
  ZovariSimInterface* sim = simOf(simNode);
  if (!sim) return nullptr;
  bool simExisted = false;
  // The simulator goes first because the group refers to it. It gets the same name here as when it
  // is reached as a liquid, so both ways ask for the same plugin.
  TeskPlugin* simPlugin = exportZovariSim(sim, simNode, sourceName(simNode).c_str(), view, t, flags, &simExisted);
  if (!simPlugin) return nullptr;
  if (!simExisted) PluginManagerUtils::global().rescanPlugin(simPlugin, false);
  const bool replace = (flags.nodeFlags & NodeUpdateFlags::kReplace) != 0;
  TeskPlugin* p = newZovariPlugin(sim->getParamReader(), name, "ZovariFDPGroup", existed, replace);
  if (!p) return nullptr;
  // A kept group retains its parameters, but the transform below is handed out in either case,
  // because the caller needs one for its list. It is the identity, whereas a particle loader gives
  // its node's transform.
  if (!*existed || replace) {
    addPlugin(p, "zovari_sim", simPlugin);
    const std::string text = group.ToUTF8();
    add(p, new TUtils::DefStringParam("pgroup", text.c_str(), 0));
  }
  *transform = listTransform(TUtils::PreciseTransform(TUtils::Matrix::identity(), TUtils::PreciseVector()));
  return p;
}

TeskPlugin* exportZovariPrtLoader(ZovariPrtLoaderInterface* loader, INode* node, const char* name, View*, TimeValue t,
                                  NodeUpdateFlags flags, bool* existed, TUtils::TeskPluginParameter** transform) {
  ZovariParamReader* r = loader->getParamReader();
  const bool replace = (flags.nodeFlags & NodeUpdateFlags::kReplace) != 0;
  TeskPlugin* p = newZovariPlugin(r, name, "ZovariFDPrtLoader", existed, replace);
  if (!p) return nullptr;
  if (!*existed || replace) {
    ZovString file = r->readString("filesrc", 0.0, 0);
    TUtils::CharString text(file.c_str());
    add(p, new TUtils::DefStringParam("filesrc", text.ptr(), 0));
    addInt(p, "usetm", flag(r->readInt("usetm", 0.0, 0)));
    anim(p, r, "velmult", u"velmult", kLoaderVelocityScale);
  }
  *transform = listTransform(zovariTransform(node->GetObjTMAfterWSM(t)));
  return p;
}

TeskPlugin* exportZovariFoam(ZovariFoamInterface* foam, INode* node, const char* name, View* view, TimeValue t,
                             NodeUpdateFlags flags) {
  if (SceneExportState::currentRenderer) return nullptr;
  if (!node->GetObjectRef()) return nullptr;
  ZovariParamReader* r = foam->getParamReader();
  // Both lists are filled before the particle shader is made, so that an object without one usable
  // source creates no "ZovariFDFoam" at all.
  auto* sources = static_cast<TUtils::DefPluginListParam*>(
      ParamRegistry::add(new TUtils::DefPluginListParam("particle_source", 0)));
  auto* transforms =
      static_cast<ZovTransformListParam*>(ParamRegistry::add(new ZovTransformListParam("particle_tm", 0)));
  const int count = r->readCount("part_systems");
  if (count <= 0) return nullptr;
  PluginManagerUtils& factory = PluginManagerUtils::global();
  int listed = 0;
  for (int i = 0; i < count; i++) {
    INode* source = r->readNode("part_systems", double(t), i);
    if (!source) continue;
    const std::string srcName = sourceName(source);
    // Several particle shaders can name the same source. Without the replace bit, a source plugin
    // exported for one of them is kept when the next one asks for it.
    const NodeUpdateFlags sourceFlags = shared(flags);
    TeskPlugin* plugin = nullptr;
    TUtils::TeskPluginParameter* tm = nullptr;
    bool existed = false;
    // A particle group is known by having both user properties; any other source must offer the
    // particle loader interface or it is left out.
    if (source->UserPropExists(u"zov_system_id") && source->UserPropExists(u"zovgroupname")) {
      plugin = exportZovariPGroup(source, srcName.c_str(), view, t, sourceFlags, &existed, &tm);
    } else {
      Object* object = source->GetObjectRef();
      Object* base = object ? object->FindBaseObject() : nullptr;
      auto* loader =
          base ? static_cast<ZovariPrtLoaderInterface*>(base->GetInterface(ULONG(kZovariPrtLoaderInterfaceID)))
               : nullptr;
      if (!loader) continue;
      plugin = exportZovariPrtLoader(loader, source, srcName.c_str(), view, t, sourceFlags, &existed, &tm);
    }
    // The two lists belong together by position, so a source enters both or neither. Of three
    // sources with the middle one unusable, two pairs remain, which is why the loop index is not
    // used as the list position.
    if (!plugin || !tm) continue;
    if (!existed) factory.rescanPlugin(plugin, false);
    sources->setObject(plugin, -1, 0.0);
    transforms->setObject(tm, -1, 0.0);
    listed++;
  }
  if (listed == 0) return nullptr;

  const bool replace = (flags.nodeFlags & NodeUpdateFlags::kReplace) != 0;
  bool existed = false;
  TeskPlugin* p = newZovariPlugin(r, name, "ZovariFDFoam", &existed, replace);
  if (!p) return nullptr;
  // A kept particle shader is returned before any parameter is written; its sources have been
  // exported by then, but the lists built above are not attached to it.
  if (existed && !replace) return p;
  p->setParameter(sources);
  p->setParameter(transforms);
  {
    const Color c = r->readColor("color", 0.0, 0);
    add(p, new TUtils::DefAColorParam("color", TUtils::AColor(c.r, c.g, c.b, 1.0f), 0));
  }
  // Values read with time 0.0 are single samples taken at time zero, unlike those that go through
  // anim. Counts and modes pass unchanged, while switches go through flag, which turns any
  // non-zero value into 1.
  addInt(p, "bounces", r->readInt("bounces", 0.0, 0));
  anim(p, r, "ri", u"ri");
  anim(p, r, "difmul", u"difmul");
  anim(p, r, "hlwidth", u"hlwidth");
  anim(p, r, "hlmult", u"hlmult");
  anim(p, r, "reduction", u"CNTMUL");
  anim(p, r, "pvar", u"pvar");
  anim(p, r, "szmul", u"szmul");
  addInt(p, "szmul_pa", flag(r->readInt(u"szmul_pa", 0.0, 0)));
  {
    auto* sizes = add(p, new TUtils::DefFloatListParam("szmul_anim", 0));
    const int end = GetCOREInterface()->GetAnimRange().End();
    // The end of the animation range in ticks becomes the index of the last sample: 16000 * 30 /
    // 4800 = 100, hence 101 samples, the last read at tick 100 * 160 = 16000. The product is taken
    // in 64 bits because it would overflow an int beyond about 71.5 million ticks. Sampling starts
    // at tick 0 wherever the range starts.
    const int n = int(int64_t(end) * kSizeSamplesPerSecond / kTicksPerSecond);
    const int step = kTicksPerSecond / kSizeSamplesPerSecond;
    // Division truncates towards zero, so an end at tick -100 still gives one sample; from tick
    // -160 downwards n is negative and the list stays empty.
    if (n >= 0) {
      sizes->setCount(n + 1, 0.0);
      for (int k = 0; k <= n; k++) sizes->setFloat(r->readFloat(u"szmul", double(int64_t(k) * step), 0), k, 0.0);
    }
  }
  add(p, new TUtils::DefFloatParam("szadd", 0.0f, 0));
  anim(p, r, "szvar", u"szvar");
  anim(p, r, "szdist", u"szdist");
  anim(p, r, "szlimit", u"szlimit");
  addInt(p, "lightcache", flag(r->readInt(u"lightcache", 0.0, 0)));
  anim(p, r, "lightcachesr", u"subred");
  addInt(p, "subgroup", r->readInt("subgroup", 0.0, 0));
  addInt(p, "moblur", r->readInt("moblur", 0.0, 0));
  anim(p, r, "fogres", u"fogres");
  anim(p, r, "fogmult", u"fogmult");
  // A fixed number that does not come from the object, as are "szadd", "enabled", "pmprimary" and
  // "probabilistic".
  addInt(p, "rendstep", 80);
  anim(p, r, "mbstep", u"mbstep");
  addInt(p, "mblimit", r->readInt("mblimit", 0.0, 0));
  anim(p, r, "ptAlpha", u"ptAlpha");
  anim(p, r, "ptSize", u"ptSize");
  anim(p, r, "ptShadStren", u"ptShadStren");
  anim(p, r, "velmult", u"velmult");
  addInt(p, "mode", r->readInt("mode", 0.0, 0));
  addInt(p, "scattering", r->readInt("scattering", 0.0, 0));
  addInt(p, "enabled", 1);
  addInt(p, "optimize", flag(r->readInt("optimize", 0.0, 0)));
  addInt(p, "nolqshadows", flag(r->readInt("nolqshadows", 0.0, 0)));
  addInt(p, "usereflmap", flag(r->readInt("usereflmap", 0.0, 0)));
  addInt(p, "useenvmap", flag(r->readInt("useenvmap", 0.0, 0)));
  addInt(p, "pmprimary", 0);
  addInt(p, "ignoresize", flag(r->readInt("ignoresize", 0.0, 0)));
  addInt(p, "probabilistic", 0);
  exportZovariTexmapParam(r, p, "reflmap", u"reflmap", t, flags);
  exportZovariTexmapParam(r, p, "envmap", u"envmap", t, flags);

  // The switch is written only together with the simulator it needs, so "useliquid" is never set
  // here without a "liquid_sim". The replace bit is dropped because the same simulator may already
  // have been exported for its own node or for a particle group.
  if (INode* liquid = r->readNode("liquid", 0.0, 0))
    if (ZovariSimInterface* sim = simOf(liquid)) {
      bool simExisted = false;
      if (TeskPlugin* s =
              exportZovariSim(sim, liquid, sourceName(liquid).c_str(), view, t, shared(flags), &simExisted)) {
        addInt(p, "useliquid", r->readInt("useliquid", 0.0, 0));
        addPlugin(p, "liquid_sim", s);
        if (!simExisted) factory.rescanPlugin(s, false);
      }
    }
  // As with the liquid, all gizmo parameters depend on the geometry having been exported. Here the
  // replace bit is passed on, unlike for sources and the liquid.
  if (INode* gizmo = r->readNode("gizmo", 0.0, 0))
    if (TeskPlugin* geom = helperGeometry(gizmo, view, t, flags)) {
      addInt(p, "usegizmo", r->readInt("usegizmo", 0.0, 0));
      addPlugin(p, "gizmo", geom);
      addInt(p, "invgizmo", flag(r->readInt("invgizmo", 0.0, 0)));
      add(p, new TUtils::DefTransformParam("gizmo_transform", zovariTransform(gizmo->GetObjTMAfterWSM(t)), 0));
    }
  if (INode* glass = r->readNode("glass", 0.0, 0))
    if (TeskPlugin* geom = helperGeometry(glass, view, t, flags)) {
      addInt(p, "useglass", r->readInt("useglass", 0.0, 0));
      addPlugin(p, "glass", geom);
      add(p, new TUtils::DefTransformParam("glass_transform", zovariTransform(glass->GetObjTMAfterWSM(t)), 0));
    }
  exportZovariVisibility(p, node);

  // Any non-zero mode gives this particle shader a geometry shader of its own, which is returned
  // to the caller; zero enters it in the volume shader shared by the whole scene.
  const int geommode = r->readInt("geommode", 0.0, 0);
  if (geommode != 0) {
    // The shader's own name: under the particle shader's name the factory would put it in
    // the place of the particle shader, which it refers to.
    const std::string shaderName = std::string(name ? name : "") + "_geom";
    TeskPlugin* shader = newZovariPlugin(r, shaderName.c_str(), "ZovariFDSimGeom", nullptr, replace);
    if (!shader) return nullptr;
    addInt(shader, "geommode", geommode);
    addPlugin(shader, "zovari_sim", p);
    return shader;
  }
  bool shaderExisted = false;
  TeskPlugin* shader = newZovariPlugin(r, kZovariVolumeShaderName, "ZovariFDSimVol", &shaderExisted, replace);
  if (!shader) return nullptr;
  // Looked for also when the factory reports the shader as new (as for simulators).
  TUtils::TeskPluginParameter* list = shader->getParam("zovari_sim");
  // A list is made only when the shader has none, since a fresh one would lack the entries that
  // other particle shaders and simulators have already added.
  if (!list) list = add(shader, new TUtils::DefPluginListParam("zovari_sim", 0));
  // The shared shader lists each particle shader once.
  appendZovariListEntry(list, p);
  // Null is also the result of a successful volume export: the particle shader is reached through
  // the shared shader, so there is no geometry of this node to return.
  return nullptr;
}
