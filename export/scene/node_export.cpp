// Node plugins of scene nodes: creation, in-place update or replacement on re-export.
#include "export/scene/node_export.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "export/scene/exportrenderer.h"
#include "export/scene/geom_dispatch.h"
#include "export/scene/node_iterators.h"
#include "export/scene/objectproperties.h"
#include "export/scene/pendingchanges.h"
#include "export/scene/rendersettings.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/renderlog.h"
#include "plugins/animatedparams.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"
#include "plugins/transformparams.h"

using TUtils::TeskPlugin;

namespace {

constexpr uint64_t kInstancerTypeID = 0x77ce55ddu;
constexpr uint64_t kStaticMeshTypeID = 0x777476deu;
constexpr float kVisibilityEpsilon = 0.000001f;
// The limit applies to the uses multiplied by the faces of one copy, not to the mesh alone.
constexpr int kDynamicGeometryFaces = 300000;

void warn(const char16_t* format, const char16_t* nodeName) {
  TheLog()->LogEntry(SYSLOG_WARN, FALSE, u"Tesk Jx", format, nodeName ? nodeName : u"");
}

template <class P>
P* addParam(TeskPlugin* plugin, P* param) {
  plugin->setParameter(ParamRegistry::add(param));
  return param;
}

// The plugin a parameter of plugin holds at index 0, time 0.
TeskPlugin* pluginParam(TeskPlugin* plugin, const char* name) {
  TUtils::TeskPluginParameter* p = plugin ? plugin->getParam(name) : nullptr;
  if (!p) return nullptr;
  // getObject wants somewhere to put an output name, which is not needed here. A null plugin or an
  // unknown parameter name gives null.
  const char* output = nullptr;
  return TUtils::asTeskPlugin(p->getObject(0, 0.0, &output));
}

// The layout is four rows of three: out[0] to out[8] hold the axes and out[9] to out[11] the
// translation. Node records use the same layout, so exportNode can compare the two element by
// element.
void toRecordTM(const Matrix3& m, float out[12]) {
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 3; c++) out[r * 3 + c] = m[r][c];
}

// Moves one use from the previous geometry plugin to the new one; the new count.
int moveGeometryUse(TeskPlugin* previous, TeskPlugin* geometry) {
  GeometryUseCounts& uses = geometryUseCounts();
  // The old geometry's count never drops below zero, and a geometry that was never counted is left
  // alone. Without a new geometry the result is 0, which updateDynamicGeometry would treat as not
  // shared.
  if (previous) {
    auto it = uses.find(previous);
    if (it != uses.end() && it->second > 0) it->second--;
  }
  return geometry ? ++uses[geometry] : 0;
}

// A shared geometry that many faces are drawn from often stays in the engine's dynamic
// store, unless the node asks for another mode.
void updateDynamicGeometry(INode* node, TeskPlugin* geometry, int uses, int faceCount) {
  // The product is taken in 64 bits because large scenes would overflow an int. Three uses of
  // 150000 faces make 450000, which passes the limit; a single use never does, however large the
  // mesh.
  if (uses <= 1 || int64_t(uses) * int64_t(faceCount) <= kDynamicGeometryFaces) return;
  // Mode 2 leaves the choice to this function and is assumed when the node has no such property.
  // Any other value leaves the geometry's parameter untouched.
  int mode = 2;
  if (!node->GetUserPropInt(u"Tesk_Mesh_Geometry", mode)) mode = 2;
  if (mode != 2) return;
  if (TUtils::TeskPluginParameter* p = geometry->getParam("dynamic_geometry")) {
    auto* s = static_cast<TUtils::TeskSettableParamInterface*>(
        p->newInterface(TUtils::TeskSettableParamInterface::kInterfaceID));
    if (s) s->setInt(1, 0, 0.0);
  }
}

void nodeFullExportFlags(NodeUpdateFlags& f, uint8_t nodeFlags) {
  f = NodeUpdateFlags();
  f.nodeFlags = nodeFlags;
  f.setLevel(1);
  f.partFlags = NodeUpdateFlags::kFullExportParts;
}

}  // namespace

namespace NodeTranslators {
// The wire colour is the material until another exporter is installed, so this hook starts out
// usable while the others start null.
NodeMaterialExportFn material = exportWireColorMtl;
NodeHairExportFn hairNodes = nullptr;
NodeObjectExportFn objectTranslators[kObjectTranslatorSlots] = {};
NodeLightMeshExportFn lightMesh = nullptr;
NodeHasModifierFn hasStrandModifier = nullptr;
NodeStrandGeometryFn strandGeometry = nullptr;
NodeDisplacementFn displacement = nullptr;
NodeUserAttributesFn userAttributes = nullptr;

void clearObjectTranslators() {
  // The material and userAttributes hooks are not cleared here and keep whatever was installed.
  hairNodes = nullptr;
  for (NodeObjectExportFn& fn : objectTranslators) fn = nullptr;
  lightMesh = nullptr;
  hasStrandModifier = nullptr;
  strandGeometry = nullptr;
  displacement = nullptr;
}
}  // namespace NodeTranslators

TUtils::CharString nodePluginName(INode* node) {
  TUtils::CharString name(node && node->GetName() ? node->GetName() : u"");
  if (name.ptr() == nullptr) name = "";
  // The handle keeps nodes with equal names apart: "Box" with handle 12 becomes "Box@node_12". A
  // null node gives just "@node_".
  name.append("@node_");
  if (node) name.appendNumber(node->GetHandle());
  return name;
}

TeskPlugin* exportWireColorMtl(TimeValue, Mtl*, INode* node, const NodeUpdateFlags*) {
  DWORD wire = node ? node->GetWireColor() : 0;
  // Red is in the lowest byte of the wire colour. For 0x336699, red is 0x99, green 0x66 and blue
  // 0x33, and the plugin is named WireColor_996633.
  float r = float(wire & 0xff) / 255.0f, g = float((wire >> 8) & 0xff) / 255.0f,
        b = float((wire >> 16) & 0xff) / 255.0f;
  char name[64];
  std::snprintf(name, sizeof name, "WireColor_%02X%02X%02X", unsigned(wire & 0xff), unsigned((wire >> 8) & 0xff),
                unsigned((wire >> 16) & 0xff));
  PluginManagerUtils& factory = PluginManagerUtils::global();
  bool existed = false;
  TeskPlugin* mtl = factory.newPlugin(name, "MtlSingleBRDF", existed, {.replace = false});
  // The name depends on the colour alone, so nodes of one colour share a material, and one that
  // already exists is returned without being filled again.
  if (!mtl || existed) return mtl;
  TUtils::CharString brdfName(name);
  brdfName.append("_brdf");
  bool brdfExisted = false;
  TeskPlugin* brdf = factory.newPlugin(brdfName.ptr(), "BRDFDiffuse", brdfExisted, {.replace = false});
  if (brdf && !brdfExisted) addParam(brdf, new TUtils::DefColorParam("color", TUtils::Color(r, g, b), 0));
  addParam(mtl, new TUtils::DefPluginParam("brdf", brdf, nullptr, 0));
  return mtl;
}

TeskPlugin* unwrapNodeMaterial(TeskPlugin* nodePlugin, TeskPlugin** top) {
  TeskPlugin* m = pluginParam(nodePlugin, "material");
  if (top) *top = m;
  if (!m) return nullptr;
  const char* type = TUtils::pluginTypeName(m);
  // Layers come off in the reverse of the order in which exportNode puts them on: render stats are
  // outermost, the wrapper lies beneath.
  if (type && std::strcmp(type, "MtlRenderStats") == 0 && m->getParam("base_mtl")) m = pluginParam(m, "base_mtl");
  type = m ? TUtils::pluginTypeName(m) : nullptr;
  if (type && std::strcmp(type, "MtlWrapper") == 0) {
    const char* nodeName = PluginManagerUtils::global().getSceneName(nodePlugin);
    const char* mName = PluginManagerUtils::global().getSceneName(m);
    TUtils::CharString expected(nodeName ? nodeName : "", 255);
    if (expected.ptr() == nullptr) expected = "";
    // A wrapper is removed only when it bears the name built from this node's plugin name. A
    // wrapper material that the user assigned has another name and stays as the base.
    expected.append("_mtlwrapper_teskprops");
    TUtils::CharString cut(expected.ptr(), 255);
    if (mName && std::strcmp(mName, cut.ptr()) == 0 && m->getParam("base_material"))
      m = pluginParam(m, "base_material");
  }
  return m;
}

INode* getObjectParamNode(Object* object) {
  IParamBlock2* block = object ? object->GetParamBlock(0) : nullptr;
  if (!block) return nullptr;
  try {
    // The node is taken from the first parameter of block 0. If reading it throws, the warning is
    // logged and null makes the caller keep the object's own transform.
    return block->GetINode(0, 0);
  } catch (...) {
    MSTR name;
    object->GetClassName(name);
    warn(u"Tesk Jx: the node parameter of \"%s\" could not be read; the object's own transform is used", name.data());
    return nullptr;
  }
}

float getNodeVisibility(INode* node, TimeValue t, Interval* validity) {
  if (!node) return 0.0f;
  Interval local = FOREVER;
  float v = node->GetInheritVisibility() ? node->GetVisibility(t, &local) : node->GetLocalVisibility(t, &local);
  if (validity) *validity &= local;
  // Written as a negated test so that NaN also becomes 0. The result is always between 0 and 1,
  // and the validity is narrowed even when the node is invisible.
  if (!(v > 0.0f)) return 0.0f;
  return v > 1.0f ? 1.0f : v;
}

int isNodeRenderable(INode* node) {
  Object* object = node ? node->GetObjectRef() : nullptr;
  Object* base = object ? object->FindBaseObject() : nullptr;
  if (!base) return 0;
  // For lights the Renderable switch is not consulted: a light counts unless it is hidden and the
  // hidden lights option is off. Other objects must be both renderable and not hidden.
  if (base->SuperClassID() == LIGHT_CLASS_ID) return node->IsNodeHidden(TRUE) && !getHiddenLightsOption() ? 0 : 1;
  return node->Renderable() && !node->IsNodeHidden(TRUE) ? 1 : 0;
}

void exportNodePluginParams(INode* node, INode* tmNode, TeskPlugin* plugin, const char* name, int exportMtl, Mtl* mtl,
                            Interval* validity, int needTM, int unchanged, Interval* tmValidity, Interval* visValidity,
                            Matrix3* tmOut, TeskPlugin** mtlOut, int tmFromRecord) {
  TimeValue t = GetCOREInterface()->GetTime();
  if (!tmNode) tmNode = node;
  Interval tmValid = FOREVER;
  Matrix3 tm = tmNode->GetObjTMAfterWSM(t, &tmValid);
  if (tmValidity) *tmValidity &= tmValid;
  if (tmOut) *tmOut = tm;

  auto* transform = addParam(
      plugin, new DefInterpolatedTransformParam("transform", tmNode, identityType2TypeFunc<TUtils::Transform>()));
  int n;
  if (SceneExportState::motionBlur && tmValid != FOREVER) {
    transform->setAnimated(true);
    // The sample count comes from the exported node even when the transform comes from another
    // one.
    n = getNodeGeomSamples(node);
    transform->numSamples = n;
  } else {
    transform->setAnimated(false);
    // Without blur n is 1 only if the geometry is valid for all time. An instancer looks instead
    // at the record of the node that supplies its transform, and a missing record gives 0.
    if (!tmFromRecord) {
      n = validity && *validity == FOREVER ? 1 : 0;
    } else {
      const NodeRecord* r = findNodeRecord(tmNode);
      n = r && r->validity == FOREVER ? 1 : 0;
    }
  }
  // A value of 0 is normally left out. It is written when an unchanged node is re-exported with
  // replace requested, since the plugin may then be updated in place and would keep an older
  // value. objectID follows the same rule.
  if (n != 0 || (needTM && unchanged)) addParam(plugin, new TUtils::DefIntParam("nsamples", n, 0));

  // exportNode passes 0 here because it settles the material itself, after this call.
  if (exportMtl) {
    NodeUpdateFlags f;
    nodeFullExportFlags(f, NodeUpdateFlags::kRegister);
    TeskPlugin* top = exportNodeMaterial(t, mtl, node, &f, name);
    if (mtlOut) *mtlOut = top;
    addParam(plugin, new TUtils::DefPluginParam("material", top, nullptr, 0));
  }

  int id = int(node->GetGBufID());
  if (id != 0 || (needTM && unchanged)) addParam(plugin, new TUtils::DefIntParam("objectID", id, 0));

  Interval visValid = FOREVER;
  float v = getNodeVisibility(node, t, &visValid);
  if (visValidity) *visValidity &= visValid;
  int r = node->Renderable();
  // A node whose Renderable switch is off gets a fixed 0, even if its visibility is keyed.
  // Otherwise keyed visibility under motion blur is sampled, and fixed visibility is cut to 0 or 1
  // at the epsilon.
  if (r && SceneExportState::motionBlur && visValid != FOREVER)
    addParam(plugin, new NodeVisibilityIntParam("visible", node));
  else
    addParam(plugin, new TUtils::DefIntParam("visible", r && v > kVisibilityEpsilon ? 1 : 0, 0));
  addParam(plugin, new TUtils::DefIntParam("primary_visibility", node->GetPrimaryVisibility() ? 1 : 0, 0));
}

TeskPlugin* exportNode(INode* node, View* view, TeskPlugin* existing, NodeUpdateFlags* flags, int* changed) {
  int localChanged = 0;
  int& chg = changed ? *changed : localChanged;
  chg = 0;
  if (!node) return nullptr;
  NodeUpdateFlags noFlags;
  NodeUpdateFlags& fl = flags ? *flags : noFlags;

  PendingSceneChanges& pending = PendingSceneChanges::global();
  // While changes are being collected the node is only queued, and the caller gets its present
  // plugin back with changed still 0.
  if (pending.active) {
    pending.addNode(node, 0, flags, existing);
    return existing;
  }

  PluginManagerUtils& factory = PluginManagerUtils::global();
  if (node->IsNodeHidden(FALSE) && !GetCOREInterface()->GetRendHidden()) {
    if (existing) {
      chg = 1;
      removeExportedNode(node, node->GetHandle(), existing);
    }
    // A hidden node is registered with a null plugin for all time, whether or not it had one
    // before.
    factory.registerPlugin(node, nullptr, kCategoryGeometryNode, FOREVER.Start(), FOREVER.End(), 0, 1, 0);
    return nullptr;
  }
  if (!existing) chg = 1;
  // Nothing about the node itself was flagged, so the plugin is returned as it is. A new node
  // never leaves here.
  if (existing && (fl.partFlags & NodeUpdateFlags::kNodeParts) == 0 && fl.level() == 0) return existing;

  TimeValue t = GetCOREInterface()->GetTime();
  if (NodeTranslators::hairNodes) NodeTranslators::hairNodes(node, t, fl, &chg);
  TUtils::CharString name = nodePluginName(node);

  // Objects of their own kind are the business of their translators.
  if (Object* object = node->GetObjectRef()) {
    for (NodeObjectExportFn fn : NodeTranslators::objectTranslators) {
      if (!fn) continue;
      int took = 0;
      // The translators are asked in slot order and the first one to set took ends the export,
      // even if its result is null.
      TeskPlugin* result = fn(node, object, name.ptr(), view, t, existing, fl, &took);
      if (!took) continue;
      if (result != existing) chg = 1;
      return result;
    }
  }

  // Previous state.
  TeskPlugin* prevGeometry = nullptr;
  TeskPlugin* prevTop = nullptr;
  TeskPlugin* prevBase = nullptr;
  // A plugin without parameters has no earlier geometry or material to compare with, so the node
  // is treated as having none.
  if (existing && existing->getNumParams() > 0) {
    prevGeometry = pluginParam(existing, "geometry");
    prevBase = unwrapNodeMaterial(existing, &prevTop);
  }

  if (NodeTranslators::lightMesh)
    if (TeskPlugin* light = NodeTranslators::lightMesh(node, view, &fl, existing)) return light;

  // Geometry.
  TeskPlugin* geometry = nullptr;
  int faceCount = 0;
  Interval nodeValidity = FOREVER;
  int geomChanged = 0;
  // At level 0 the old geometry is kept without evaluating the object, so nodeValidity stays
  // FOREVER at this point.
  if (fl.level() == 0 && prevGeometry) {
    geometry = prevGeometry;
  } else {
    const ObjectState& os = node->EvalWorldState(t, TRUE);
    Object* object = os.obj;
    if (!object) {
      warn(u"Tesk Jx: node \"%s\" has no object and is exported without geometry", node->GetName());
    } else {
      UniqueNameKey key;
      key.baseName = "mesh";
      key.objects.append(object);
      // The name is keyed on the object, so instances share one mesh. A world-space object depends
      // on its node's placement, so the node joins the key and each node gets its own mesh.
      if (object->SuperClassID() == GEOMOBJECT_CLASS_ID && object->IsWorldSpaceObject()) key.objects.append(node);
      const char* geomName = UniqueNameRegistry::global().getName(key);
      uint32_t faces = 0;
      if (NodeTranslators::hasStrandModifier && NodeTranslators::strandGeometry &&
          NodeTranslators::hasStrandModifier(node))
        geometry = NodeTranslators::strandGeometry(node, object, geomName, t, &fl);
      else
        geometry = exportGeometry(node, object, geomName, view, t, prevGeometry, &fl, &faces, 0, 0, nullptr);
      faceCount = int(faces);
      nodeValidity = object->ObjectValidity(t);
    }
    geomChanged = geometry != prevGeometry;
  }
  if (geomChanged) {
    // Uses move only when the geometry plugin differs; counting on every re-export would make one
    // node look like many.
    int uses = moveGeometryUse(prevGeometry, geometry);
    if (geometry) updateDynamicGeometry(node, geometry, uses, faceCount);
  }
  if (geomChanged) chg = 1;

  // Transform source and registration flag.
  INode* tmNode = node;
  int tmFromRecord = 0;
  uint64_t geomType = geometry ? geometry->getPluginTypeID() : 0;
  if (geomType == kInstancerTypeID) {
    if (Object* object = node->GetObjectRef())
      if (INode* held = getObjectParamNode(object)) tmNode = held;
    // Set for every instancer, even when no held node is found and the node's own transform is
    // used.
    tmFromRecord = 1;
  }
  int registrationFlag = geomType == kStaticMeshTypeID ? 0 : 1;

  // Displacement: made anew when the transform, the geometry or the visibility changed, or
  // when a time change left the node's recorded validity.
  int keepBase = 0;
  if (NodeTranslators::displacement) {
    using F = NodeUpdateFlags;
    NodeUpdateFlags copy = fl;
    // A node that only moved keeps its displaced geometry despite a replace request, unless
    // kRedisplace asks for a new one.
    const bool onlyMoved = (fl.partFlags & F::kTransformPart) &&
                           !(fl.partFlags & (F::kMaterialPart | F::kWrapperPart)) && fl.level() == 0 &&
                           !(fl.nodeFlags & F::kRedisplace);
    bool remake = (fl.nodeFlags & F::kReplace) && !onlyMoved;
    // This reads the validity recorded by the last export, so it has to come before the record is
    // rewritten at the end.
    if ((fl.partFlags & F::kTimeChange) && !remake) remake = !getNodeRecordValidity(node).InInterval(t);
    // The replace bit is changed in a copy because the caller's flags still decide below whether
    // the node plugin is replaced.
    copy.nodeFlags = uint8_t((copy.nodeFlags & ~F::kReplace) | (remake ? F::kReplace : 0u));
    Interval displacementValidity = FOREVER;
    TeskPlugin* displaced = NodeTranslators::displacement(node, t, geometry, copy, &displacementValidity, &keepBase);
    if (displaced && displaced != geometry) {
      geometry = displaced;
      nodeValidity &= displacementValidity;
      chg = 1;
    }
  }

  int primary = node->GetPrimaryVisibility() ? 1 : 0;
  int unchanged = geometry == prevGeometry && !chg && primary == getNodeRecordPrimaryVisibility(node);
  int needTM = (fl.nodeFlags & NodeUpdateFlags::kReplace) || chg;

  JxExportRenderer* renderer = SceneExportState::currentRenderer;
  // If a replace is requested but nothing changed, the plugin is replaced only under distributed
  // rendering and otherwise updated in place. Any change found so far forces a replacement.
  bool replace = needTM && !(unchanged && (!renderer || !renderer->isDistributedRendering()));
  bool logNow = unchanged && !(renderer && renderer->isInProcessRendering());
  bool keep = (fl.nodeFlags & NodeUpdateFlags::kKeep) != 0;
  // finish() is called only at the very end, so an exception on the way leaves the guard
  // unfinished.
  PluginChangeGuard guard;
  TeskPlugin* plugin =
      factory.newPlugin(name.ptr(), "Node", guard.existed, {.replace = replace, .logNow = logNow, .keep = keep});
  guard.plugin = plugin;
  if (!plugin) return nullptr;

  Interval tmValidity = FOREVER, visValidity = FOREVER;
  Matrix3 tm;
  exportNodePluginParams(node, tmNode, plugin, name.ptr(), 0, nullptr, &nodeValidity, needTM, unchanged, &tmValidity,
                         &visValidity, &tm, nullptr, tmFromRecord);

  Interval unused = FOREVER;
  float v = getNodeVisibility(node, t, &unused);
  // The wrappers depend on visibility, so a step from 1 to 0.5 rebuilds them even if the material
  // was not flagged. The flag is set in the caller's flags when they were passed.
  if (std::fabs(v - getNodeRecordVisibility(node)) > kVisibilityEpsilon) fl.partFlags |= NodeUpdateFlags::kWrapperPart;

  // Material: kept unless the material (or, for the wrappers, the visibility) changed.
  TeskPlugin* base = prevBase;
  TeskPlugin* top = prevTop;
  bool wrap = (fl.partFlags & NodeUpdateFlags::kWrapperPart) != 0;
  // Without an earlier base material there is nothing to reuse, so one is exported whatever the
  // flags say. A new base always needs new wrappers.
  if ((fl.partFlags & NodeUpdateFlags::kMaterialPart) || !prevBase) {
    NodeUpdateFlags f;
    nodeFullExportFlags(f, NodeUpdateFlags::kRegister);
    base = NodeTranslators::material ? NodeTranslators::material(t, getNodeRenderMtl(node), node, &f) : nullptr;
    wrap = true;
  }
  if (wrap) {
    addDeferredMtlWrapperLists(node, plugin);
    // The material wrapper goes on first and the render stats around it. unwrapNodeMaterial relies
    // on this order to find the base again.
    top = applyRenderStatsProperties(node, name.ptr(), applyMtlWrapperProperties(node, name.ptr(), base), t);
    chg = 1;
  }

  addParam(plugin, new TUtils::DefPluginParam("geometry", geometry, nullptr, 0));
  float recordTM[12];
  toRecordTM(tm, recordTM);
  // The old matrix must be read before the record is overwritten below. The comparison is exact,
  // and a difference only reports a change to the caller: whether to replace was decided earlier.
  NodeRecordTM previousTM = getNodeRecordTM(node);
  for (int i = 0; i < 12; i++)
    if (recordTM[i] != previousTM.m[i]) chg = 1;
  addParam(plugin, new TUtils::DefPluginParam("material", top, nullptr, 0));

  MSTR buffer;
  node->GetUserPropBuffer(buffer);
  TUtils::CharString userText("");
  filterUserProperties(buffer.data(), userText);
  if (NodeTranslators::userAttributes) NodeTranslators::userAttributes(node, userText);
  // Empty text is written only when an unchanged node is re-exported with replace requested, to
  // clear attributes left from before.
  if (!userText.empty() || (needTM && unchanged))
    addParam(plugin, new TUtils::DefStringParam("user_attributes", userText.ptr(), 0));

  // The registration holds only while geometry, transform and visibility all do. With intervals 0
  // to 100, 50 to 200 and FOREVER, it is valid from 50 to 100.
  Interval registered = nodeValidity & tmValidity & visValidity;
  factory.registerPlugin(node, plugin, kCategoryGeometryNode, registered.Start(), registered.End(), 0, 0,
                         registrationFlag);

  NodeRecord* record = nodeRecordForWriting(node);
  record->mtl = node->GetMtl();
  record->visibility = v;
  std::copy(recordTM, recordTM + 12, record->tm);
  record->node = node;
  record->nodePlugin = plugin;
  // The base is recorded only when wrappers hide it or the displacement asked to keep it;
  // otherwise it equals the top material and null is stored.
  record->baseMtlPlugin = base != top || keepBase ? base : nullptr;
  // Transform and visibility are left out of this interval. It is what the displacement test and
  // the instancer's nsamples choice read on later exports.
  record->validity = nodeValidity;
  record->primaryVisibility = primary;

  if (plugin != existing) chg = 1;
  guard.finish();
  return plugin;
}
