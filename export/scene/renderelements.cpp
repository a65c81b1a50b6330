// Render elements: the class table, the two colour-channel builders and the light-select lists.
#include "export/scene/renderelements.h"

#include "export/scene/exportertables.h"
#include "export/scene/plainparamwriters.h"
#include "export/scene/samplerinfo.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/bakeproperties.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/rendererelements.h"
#include "platform/maxsdk/renderelements.h"
#include "plugins/pluginmanagerutils.h"

using plainparams::add;
using plainparams::addFloat;
using plainparams::addInt;
using plainparams::addPlugin;
using TUtils::TeskPlugin;

namespace RenderElementTranslators {
// Hook that exports a texture map for the extra-texture element. While it is null, that element
// still writes its "texmap" parameter, with a null plugin.
TexmapExportFn texmap = nullptr;
}

namespace {

constexpr const char* kColorChannel = "RenderChannelColor";
constexpr const char* kNameSuffix = "@RE";

// A null block counts as lacking the parameter, so callers may ask before they have checked the
// block.
bool hasParam(IParamBlock2* pb, ParamID id) { return pb && pb->IDtoIndex(id) >= 0; }

// The element's name in UTF-8, null when it has none.
TUtils::CharString elementName(IRenderElement* element) {
  const MCHAR* name = element->ElementName();
  return name && *name ? TUtils::CharString(name) : TUtils::CharString();
}

// The alias the element's class reports through its render-channel face, 0 without one.
int channelAlias(IRenderElement* element) {
  auto* face = static_cast<IRenderElementChannel*>(element->GetInterface(ULONG(IRENDERELEMENT_CHANNEL_INTERFACE_ID)));
  return face ? face->GetRenderChannelID() : 0;
}

void addName(TeskPlugin* p, IRenderElement* element) {
  const TUtils::CharString name = elementName(element);
  add(p, new TUtils::DefStringParam("name", name.ptr(), 0));
}

void addFiltering(TeskPlugin* p, IRenderElement* element) {
  addInt(p, "filtering", element->IsFilterEnabled() ? 1 : 0);
}

PluginManagerUtils::Switches switchesOf(const NodeUpdateFlags& flags) {
  // Only the replace bit of the flags matters here. Logging and keeping stay off;
  // exportLightSelect passes its own switches because it needs the opposite.
  return {.replace = (flags.nodeFlags & NodeUpdateFlags::kReplace) != 0, .logNow = false, .keep = false};
}

// A new colour channel of type with the element's name, alias and filtering, or null when it
// existed.
TeskPlugin* newColorChannel(IRenderElement* element, const NodeUpdateFlags& flags, const char* pluginName,
                            const char* type) {
  bool existed = false;
  TeskPlugin* p = PluginManagerUtils::global().newPlugin(pluginName, type, existed, switchesOf(flags));
  // Null tells the caller to write nothing more, so a plugin that existed keeps the parameters it
  // has.
  if (!p || existed) return nullptr;
  addName(p, element);
  addInt(p, "alias", channelAlias(element));
  addFiltering(p, element);
  return p;
}

// What one element's row needs besides its class.
struct ElementExport {
  // Lives for one pass of the loop in exportRenderElements. It holds flags by reference and name
  // as a bare pointer into that pass's string, so it must not be stored beyond it.
  IRenderElement* element;
  // Never null here: the loop skips elements without a block, and i() and f() rely on that.
  IParamBlock2* pb;
  const NodeUpdateFlags& flags;
  const char* name;  // the plugin name
  TimeValue t;
  bool hasDeep;
  // Means something only when hasDeep is set; otherwise it is 0 and addDeep writes nothing.
  int deep;

  // Reads at the export time t. Rows that need a value at time 0 go to pb directly.
  int i(ParamID id) const { return pb->GetInt(id, t); }
  float f(ParamID id) const { return pb->GetFloat(id, t); }
  void addDeep(TeskPlugin* p) const {
    if (hasDeep) addInt(p, "enableDeepOutput", deep);
  }
  // The row's channel: new (parameters to be written) or null when it existed.
  TeskPlugin* make(const char* type) const {
    // Writes no parameters itself, for rows that need their own order from the first parameter on.
    // The others start with begin().
    bool existed = false;
    TeskPlugin* p = PluginManagerUtils::global().newPlugin(name, type, existed, switchesOf(flags));
    return p && !existed ? p : nullptr;
  }
  // A new channel with the element's name and deep-output switch written first, or null.
  TeskPlugin* begin(const char* type) const {
    TeskPlugin* p = make(type);
    if (p) {
      addName(p, element);
      addDeep(p);
    }
    return p;
  }
};

// Serves the rows with no parameters of their own. The two ID channels pass false and so get no
// "filtering" parameter at all, rather than a zero.
TeskPlugin* exportNormalsLike(const ElementExport& e, const char* type, bool filtering) {
  TeskPlugin* p = e.begin(type);
  if (!p) return nullptr;
  if (filtering) addFiltering(p, e.element);
  return p;
}

TeskPlugin* exportZDepth(const ElementExport& e) {
  namespace Z = TkZDepthElement;
  TeskPlugin* p = e.begin("RenderChannelZDepth");
  if (!p) return nullptr;
  addInt(p, "depth_from_camera", e.i(Z::from_camera));
  // Inverting swaps the two ends instead of writing a switch. With a minimum of 10 and a maximum
  // of 200, black is 10 and white 200; inverted, black is 200 and white 10.
  const bool invert = e.i(Z::invert) != 0;
  addFloat(p, "depth_black", e.f(invert ? Z::zdepth_max : Z::zdepth_min));
  addFloat(p, "depth_white", e.f(invert ? Z::zdepth_min : Z::zdepth_max));
  addInt(p, "depth_clamp", e.i(Z::clamp));
  addFiltering(p, e.element);
  return p;
}

// Differs from newColorChannel in writing the deep-output switch and leaving out "filtering".
TeskPlugin* exportColorWithAlias(const ElementExport& e) {
  TeskPlugin* p = e.begin(kColorChannel);
  if (!p) return nullptr;
  addInt(p, "alias", channelAlias(e.element));
  return p;
}

TeskPlugin* exportVelocity(const ElementExport& e) {
  namespace V = TkVelocityElement;
  TeskPlugin* p = e.begin("RenderChannelVelocity");
  if (!p) return nullptr;
  addInt(p, "clamp_velocity", e.i(V::clamp));
  addFloat(p, "max_velocity", e.f(V::max_velocity));
  addFloat(p, "max_velocity_last_frame", e.f(V::max_velocity_last_frame));
  addInt(p, "ignore_z", e.i(V::ignore_z));
  addFiltering(p, e.element);
  return p;
}

// Makes no plugin: it only records which element selects the material, for whoever reads the map
// during this export session. An element with no material set adds nothing.
void selectMaterial(const ElementExport& e) {
  Mtl* mtl = e.pb->GetMtl(TkMtlSelectElement::material, e.t);
  if (mtl) materialSelectMap().emplace(mtl, e.element);
}

TeskPlugin* exportExtraTexture(const ElementExport& e) {
  namespace X = TkExtraTexElement;
  TeskPlugin* p = e.begin("RenderChannelExtraTex");
  if (!p) return nullptr;
  addFiltering(p, e.element);
  addInt(p, "consider_for_aa", e.i(X::consider_for_aa));
  addInt(p, "affect_matte_objects", e.i(X::affect_matte_objects));
  // Without a map in the slot the "texmap" parameter is not written, which differs from a map
  // whose export gave null: that one is written as a null plugin.
  if (Texmap* map = e.pb->GetTexmap(X::texmap, e.t)) {
    const NodeUpdateFlags copy = e.flags;
    TeskPlugin* tex = RenderElementTranslators::texmap ? RenderElementTranslators::texmap(e.t, map, copy) : nullptr;
    addPlugin(p, "texmap", tex);
  }
  return p;
}

TeskPlugin* exportDRBucket(const ElementExport& e) {
  TeskPlugin* p = e.begin("RenderChannelDRBucket");
  if (!p) return nullptr;
  addInt(p, "text_alignment", e.i(TkDRBucketElement::text_alignment));
  return p;
}

// The light-select channel keeps an existing plugin (no replace) and fills the light list for
// it too; the new plugin comes back for the rescan.
TeskPlugin* exportLightSelect(const ElementExport& e) {
  namespace L = TkLightSelectElement;
  bool existed = false;
  TeskPlugin* p = PluginManagerUtils::global().newPlugin(e.name, kColorChannel, existed,
                                                         {.replace = false, .logNow = false, .keep = true});
  // Only a new plugin gets parameters, but the light list below is filled in both cases, since the
  // map is cleared with each export session while the plugin may outlive it.
  if (p && !existed) {
    addName(p, e.element);
    e.addDeep(p);
    addInt(p, "color_mapping", e.i(TkElement::color_mapping));
  }
  // The mode is read at time 0, the light nodes at the export time. The iterator stores the same
  // mode and channel with every light it accepts.
  LightSelectGroupIter lights(lightSelectMap(), p, e.pb->GetInt(L::mode, 0));
  for (int i = 0; i < e.pb->Count(L::lights); i++) lights.iterate(e.pb->GetINode(L::lights, e.t, i));
  return p && !existed ? p : nullptr;
}

TeskPlugin* exportMultiMatte(const ElementExport& e) {
  namespace M = TkMultiMatteElement;
  TeskPlugin* p = e.begin("RenderChannelMultiMatte");
  if (!p) return nullptr;
  // An ID is written only when its colour is on. With red on at ID 3 and green off, the channel
  // gets red_id 3 and no green_id, which leaves green at the plugin's own default.
  if (e.i(M::red_on)) addInt(p, "red_id", e.i(M::red_id));
  if (e.i(M::green_on)) addInt(p, "green_id", e.i(M::green_id));
  if (e.i(M::blue_on)) addInt(p, "blue_id", e.i(M::blue_id));
  addInt(p, "use_mtl_id", e.i(M::use_mtl_id));
  addInt(p, "affect_matte_objects", e.i(M::affect_matte_objects));
  return p;
}

TeskPlugin* exportDenoiser(const ElementExport& e) {
  namespace D = TkDenoiserElement;
  // Uses make() instead of begin() because "enabled" goes between the name and the deep-output
  // switch.
  TeskPlugin* p = e.make("RenderChannelDenoiser");
  if (!p) return nullptr;
  addName(p, e.element);
  addInt(p, "enabled", e.i(D::enabled));
  e.addDeep(p);
  addInt(p, "mode", e.i(D::mode));
  // Type, preset and use_gpu are read at time 0 and so do not follow animation; the remaining
  // values are read at the export time.
  addInt(p, "type", e.pb->GetInt(D::type, 0));
  addInt(p, "preset", e.pb->GetInt(D::preset, 0));
  addFloat(p, "radius", e.f(D::radius));
  addFloat(p, "strength", e.f(D::strength));
  addInt(p, "use_gpu", e.pb->GetInt(D::use_gpu, 0));
  addInt(p, "progressive_update", e.i(D::progressive_update));
  return p;
}

TeskPlugin* exportToon(const ElementExport& e) {
  // The shared builder writes the common parameters. It returns null for a channel that existed,
  // and then the inversion is not written either.
  TeskPlugin* p = exportMappedColorChannel(e.element, e.flags, e.name, "RenderChannelToon", e.t);
  if (p) addInt(p, "invert_color", e.i(TkToonElement::invert_color));
  return p;
}

// The row of the element's class; null for a class the table does not list or a row that
// makes no plugin.
TeskPlugin* exportElement(const ElementExport& e, const RendererElementClass& row) {
  using K = RendererElementKind;
  // There is no default case: a kind without a row leaves the switch and returns null, as
  // kMaterialSelect does after filling its map. The caller takes null as nothing to rescan.
  switch (row.kind) {
    case K::kNormals: return exportNormalsLike(e, "RenderChannelNormals", true);
    case K::kZDepth: return exportZDepth(e);
    case K::kBumpNormals: return exportNormalsLike(e, "RenderChannelBumpNormals", true);
    case K::kRenderID: return exportNormalsLike(e, "RenderChannelRenderID", false);
    case K::kColor: return exportColorWithAlias(e);
    case K::kNodeID: return exportNormalsLike(e, "RenderChannelNodeID", false);
    case K::kVelocity: return exportVelocity(e);
    case K::kMaterialSelect: selectMaterial(e); return nullptr;
    case K::kExtraTexture: return exportExtraTexture(e);
    case K::kDRBucket: return exportDRBucket(e);
    case K::kLightSelect: return exportLightSelect(e);
    case K::kMultiMatte: return exportMultiMatte(e);
    case K::kDenoiser: return exportDenoiser(e);
    case K::kSamplerInfo: return exportSamplerInfoChannel(e.element, e.flags, e.name, e.t);
    case K::kToon: return exportToon(e);
    case K::kMappedColor: return exportMappedColorChannel(e.element, e.flags, e.name, kColorChannel, e.t);
    case K::kPlainColor: return exportElementColorChannel(e.element, e.flags, e.name);
  }
  return nullptr;
}

void clearMaterialSelect() { materialSelectMap().clear(); }

}  // namespace

MaterialSelectMap& materialSelectMap() {
  // Built on first use and shared by the whole process. exportRenderElements registers the step
  // that empties it.
  static MaterialSelectMap map;
  return map;
}

TUtils::CharString getRenderElementPluginName(IRenderElement* element) {
  // The key joins the element's name and the suffix with the element itself, so an element called
  // Depth asks for "Depth@RE" and two elements of that name still have different keys. The
  // registry decides the final text.
  UniqueNameKey key;
  key.baseName = elementName(element);
  key.baseName.append(kNameSuffix);
  key.objects.append(element);
  return TUtils::CharString(UniqueNameRegistry::getName(UniqueNameRegistry::global(), key));
}

TeskPlugin* exportElementColorChannel(IRenderElement* element, const NodeUpdateFlags& flags, const char* pluginName) {
  return newColorChannel(element, flags, pluginName, kColorChannel);
}

// A null type falls back to the plain colour channel. Both colour mapping and deep output come
// from the element's first block, and an element without one gets colour mapping 0.
TeskPlugin* exportMappedColorChannel(IRenderElement* element, NodeUpdateFlags flags, const char* pluginName,
                                     const char* type, TimeValue t) {
  IParamBlock2* pb = element->GetParamBlock(0);
  const int colorMapping = pb ? pb->GetInt(TkElement::color_mapping, t) : 0;
  const bool hasDeep = hasParam(pb, TkElement::deep_output);
  TeskPlugin* p = newColorChannel(element, flags, pluginName, type ? type : kColorChannel);
  if (!p) return nullptr;
  addInt(p, "color_mapping", colorMapping);
  // hasDeep is false for a null block, so pb needs no check of its own. The switch is read at time
  // 0, unlike the colour mapping above.
  if (hasDeep) addInt(p, "enableDeepOutput", pb->GetInt(TkElement::deep_output, 0));
  return p;
}

void LightSelectGroupIter::processNode(INode* node) {
  Object* object = node->GetObjectRef();
  // The base object lies beneath any modifiers, so a light with modifiers on it is still
  // recognised. Nodes without an object and nodes that are not lights are passed over.
  Object* base = object ? object->FindBaseObject() : nullptr;
  if (!base || base->SuperClassID() != LIGHT_CLASS_ID) return;
  // upper_bound keeps the node's earlier entries ahead of this one.
  map.insert(map.upper_bound(node), {node, LightSelectEntry{mode, channel}});
}

void exportRenderElements(INode* bakeNode, NodeUpdateFlags flags) {
  // Both maps go with the export session, also when no light or material is exported.
  setSceneExportClearStep(kClearMaterialSelect, clearMaterialSelect);
  setSceneExportClearStep(kClearLightSelect, [] { lightSelectMap().clear(); });
  Interface* ip = GetCOREInterface();
  const TimeValue t = ip->GetTime();
  IRenderElementMgr* mgr = ip->GetRenderElementMgr(RS_Production);
  int count = mgr ? mgr->NumRenderElements() : 0;
  INodeBakeProperties* bake = nullptr;
  // A bake node with bake properties supplies its own element list and count. If it has none, bake
  // stays null and the manager's list is used, with the count taken above.
  if (bakeNode)
    if ((bake = static_cast<INodeBakeProperties*>(bakeNode->GetInterface(NODE_BAKE_PROPERTIES_INTERFACE))))
      count = bake->GetNBakeElements();
  // The manager's active switch governs ordinary renders only; a bake goes on regardless of it, as
  // long as there are elements to export.
  if ((!bakeNode && (!mgr || !mgr->GetElementsActive())) || count <= 0) return;

  PluginManagerUtils& factory = PluginManagerUtils::global();
  for (int i = 0; i < count; i++) {
    IRenderElement* element = bake ? bake->GetBakeElement(i) : mgr ? mgr->GetRenderElement(i) : nullptr;
    if (!element) continue;
    // The name is requested before the on switch is tested, so elements that are switched off pass
    // through the registry too.
    const TUtils::CharString name = getRenderElementPluginName(element);
    IParamBlock2* pb = element->GetParamBlock(0);
    // An element whose block lacks the on parameter counts as switched on.
    if (hasParam(pb, TkElement::on) && pb->GetInt(TkElement::on, t) == 0) continue;
    const RendererElementClass* row = FindRendererElementClass(element->ClassID());
    // Past this point pb is non-null, which ElementExport and all the rows depend on.
    if (!row || !pb) continue;
    const bool hasDeep = hasParam(pb, TkElement::deep_output);
    const ElementExport e{
        element, pb, flags, name.ptr(), t, hasDeep, hasDeep ? pb->GetInt(TkElement::deep_output, t) : 0};
    // The rescan comes after the row has written its parameters, and only for a newly made plugin:
    // the rows return null for one that existed.
    if (TeskPlugin* made = exportElement(e, *row)) factory.rescanPlugin(made, false);
  }
}
