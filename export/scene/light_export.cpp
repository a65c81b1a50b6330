// Light nodes into light plugins: dispatch by class, naming, and the work common to every
// light after its type's parameters are written.
#include "export/scene/light_export.h"

#include "export/scene/exportertables.h"
#include "export/scene/exportrenderer.h"
#include "export/scene/light_std.h"
#include "export/scene/light_transform.h"
#include "export/scene/pendingchanges.h"
#include "export/scene/rendersettings.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/lights.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/paramblock.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/listparams.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"

using TUtils::TeskPlugin;

// Indexed by LightPluginKind, so the order must follow that enum. A null entry makes exportLight
// register the node without a plugin and return null.
LightParamWriter LightTranslators::writers[kLightPluginKindCount] = {
    nullptr,              // kLightAmbientMax
    nullptr,              // kSunLight
    nullptr,              // kLightRectangle
    nullptr,              // kLightSphere
    nullptr,              // kLightDome
    nullptr,              // kLightMesh
    writeLightOmniMax,    // kLightOmniMax
    writeLightDirectMax,  // kLightDirectMax
    writeLightSpotMax,    // kLightSpotMax
    nullptr,              // kLightIESMax
    writeLightIES,        // kLightIES
};

namespace {

const Class_ID kAmbientLightClass(0x75d0068b, 0x1bc60ebe);
const Class_ID kSunLightClass(0x732c0383, 0x7d993776);
const Class_ID kAreaLightClass(0x3c5575a1, 0x5fd602df);
const Class_ID kIESLightClass(0x2eaf2f07, 0x7ec44f31);
constexpr ParamID kAreaLightType = 1;

void clearHiddenLights() { hiddenLightSet().clear(); }
void clearLightSelect() { lightSelectMap().clear(); }

// The tables go with the export session: every export makes sure their clearing steps are in.
void installClearSteps() {
  // Setting the same steps again changes nothing, so each export can do it without checking. Both
  // tables hold node pointers, which must not outlive the session.
  setSceneExportClearStep(kClearHiddenLights, clearHiddenLights);
  setSceneExportClearStep(kClearLightSelect, clearLightSelect);
}

// The light-select channel lists of node, attached in mode order.
void addLightSelectChannels(TeskPlugin* plugin, INode* node) {
  static const char* const kNames[5] = {"channels", "channels_raw", "channels_diffuse", "channels_specular",
                                        "channels_full"};
  // A list is created when its mode first occurs, so a light without entries gets no channel
  // parameter at all.
  TUtils::DefPluginListParam* lists[5] = {};
  auto range = lightSelectMap().equal_range(node);
  for (auto it = range.first; it != range.second; ++it) {
    int mode = it->second.mode;
    // A mode outside 0 to 4 goes into the general "channels" list.
    if (mode < 0 || mode > 4) mode = 0;
    if (!lists[mode]) {
      lists[mode] = new TUtils::DefPluginListParam(kNames[mode], 0);
      ParamRegistry::add(lists[mode]);
    }
    lists[mode]->setObjectWithOutput(it->second.channel, nullptr, -1, 0.0);
  }
  // Attaching after the loop makes the order follow the modes and not the order of entries in the
  // map.
  for (TUtils::DefPluginListParam* list : lists)
    if (list) plugin->setParameter(list);
}

// The sun's daylight parent: its parent node when that has no object or a helper object.
INode* daylightParent(INode* node) {
  INode* parent = node->GetParentNode();
  if (!parent) return nullptr;
  Object* object = parent->GetObjectRef();
  // A parent holding any other kind of object is ordinary scene geometry or the like, not a
  // daylight system, and gives null.
  return !object || object->SuperClassID() == HELPER_CLASS_ID ? parent : nullptr;
}

}  // namespace

// A function-local static, built at first use. exportLight adds a node while it is hidden and
// removes it when it is exported visible again.
std::set<INode*>& hiddenLightSet() {
  static std::set<INode*> set;
  return set;
}

// One node can have several entries, which is why readers go through equal_range.
LightSelectMap& lightSelectMap() {
  static LightSelectMap map;
  return map;
}

// The names stand in enum order, like the writers table; a value out of range gives null.
const char* lightPluginType(LightPluginKind kind) {
  static const char* const kTypes[kLightPluginKindCount] = {
      "LightAmbientMax", "SunLight",       "LightRectangle", "LightSphere", "LightDome", "LightMesh",
      "LightOmniMax",    "LightDirectMax", "LightSpotMax",   "LightIESMax", "LightIES"};
  return kind >= 0 && kind < kLightPluginKindCount ? kTypes[kind] : nullptr;
}

// Exact class ids come first, then the host's own lights, whose second id part is 0, and last the
// interface test, which is the broadest. On false, kind is left unwritten, so callers must not
// read it then.
bool lightPluginKind(Object* object, LightPluginKind* kind) {
  if (!object) return false;
  const Class_ID cid = object->ClassID();
  if (cid == kAmbientLightClass) {
    *kind = kLightAmbientMax;
  } else if (cid == kSunLightClass) {
    *kind = kSunLight;
  } else if (cid == kAreaLightClass) {
    IParamBlock2* block = object->GetParamBlock(0);
    // A missing block counts as type -1 and is refused like an unknown type. Types 0 and 4 both
    // become rectangles.
    switch (block ? block->GetInt(kAreaLightType, GetCOREInterface()->GetTime()) : -1) {
      case 0:
      case 4: *kind = kLightRectangle; break;
      case 1: *kind = kLightDome; break;
      case 2: *kind = kLightSphere; break;
      case 3: *kind = kLightMesh; break;
      default: return false;
    }
  } else if (cid.PartB() == 0 && cid.PartA() == OMNI_LIGHT_CLASS_ID) {
    *kind = kLightOmniMax;
  } else if (cid.PartB() == 0 && (cid.PartA() == DIR_LIGHT_CLASS_ID || cid.PartA() == TDIR_LIGHT_CLASS_ID)) {
    *kind = kLightDirectMax;
  } else if (cid.PartB() == 0 && (cid.PartA() == SPOT_LIGHT_CLASS_ID || cid.PartA() == FSPOT_LIGHT_CLASS_ID)) {
    *kind = kLightSpotMax;
  } else if (cid == kIESLightClass) {
    *kind = kLightIESMax;
  } else if (object->GetInterface(LIGHTSCAPE_LIGHT_INTERFACE)) {
    *kind = kLightIES;
  } else {
    return false;
  }
  return true;
}

// A node "Key" with handle 12 gives "Key@light_12"; the handle keeps nodes of the same name apart.
TUtils::CharString lightPluginName(INode* node) {
  TUtils::CharString name(node && node->GetName() ? node->GetName() : u"");
  if (name.ptr() == nullptr) name = "";
  name.append("@light_");
  if (node) name.appendNumber(node->GetHandle());
  return name;
}

// Checks that the node really is a light, settles the hidden and switched-off cases, then gets the
// plugin and lets the kind's writer fill it. Light-select channels, object id and registration
// follow for new and existing plugins alike.
TeskPlugin* exportLight(INode* node, const NodeUpdateFlags& callerFlags, View* view, TeskPlugin* existing) {
  if (!node) return nullptr;
  PendingSceneChanges& pending = PendingSceneChanges::global();
  // While changes are being collected, the node is only queued and the caller keeps the plugin it
  // had.
  if (pending.active) {
    pending.addNode(node, 1, &callerFlags, existing);
    return existing;
  }
  installClearSteps();
  // Counted only without an existing plugin, so an update does not count the same light twice.
  if (!existing && SceneExportState::currentRenderer) SceneExportState::currentRenderer->sceneLightCount++;
  NodeUpdateFlags flags = callerFlags;
  // Cleared in the local copy only, which is what the writer gets to see.
  flags.nodeFlags &= static_cast<uint8_t>(~NodeUpdateFlags::kRegister);

  const TimeValue t = GetCOREInterface()->GetTime();
  TUtils::CharString name = lightPluginName(node);
  Object* object = node->EvalWorldState(t, TRUE).obj;
  Interval transformValidity = FOREVER;
  const Matrix3 lightTM = node->GetObjTMAfterWSM(t, &transformValidity);
  // Starts from the transform's interval; the writer can narrow it through the context.
  Interval lightValidity = transformValidity;
  Interval textureValidity = FOREVER;
  auto* light = dynamic_cast<LightObject*>(object);
  // A null object fails the cast, so the class test after it is not reached with a null pointer.
  if (!light || object->SuperClassID() != LIGHT_CLASS_ID) return nullptr;

  int hiddenOff = 0;
  if (!node->IsNodeHidden(FALSE)) {
    hiddenLightSet().erase(node);
  } else {
    hiddenLightSet().insert(node);
    // 1 only when the node is hidden and the hidden-lights option is off. The set above records
    // hidden nodes whatever the option says.
    hiddenOff = getHiddenLightsOption() ? 0 : 1;
  }
  if (existing) removeFromDeferredTriples(DeferredLists::lights, nullptr, existing);

  PluginManagerUtils& factory = PluginManagerUtils::global();
  // The sun node skips this test, as does any light when switched-off lights are asked for; these
  // go on even when off or hidden.
  if (!(flags.partFlags & NodeUpdateFlags::kSwitchedOffLights) && node != getSunNode()) {
    Interval stateValidity = FOREVER;
    LightState state;
    light->EvalLightState(t, stateValidity, &state);
    if (!state.on || hiddenOff) {
      // Registers the node with no plugin and for all time, so the result "no light" is recorded
      // as well.
      factory.registerPlugin(node, nullptr, kCategoryLightNode, FOREVER.Start(), FOREVER.End(), 0, hiddenOff, 0);
      return nullptr;
    }
  }

  LightPluginKind kind;
  LightParamWriter writer = nullptr;
  // kind has a value only if the call succeeds; otherwise writer stays null and the function
  // returns before kind is used.
  if (lightPluginKind(object, &kind)) writer = LightTranslators::writers[kind];
  if (!writer) {
    factory.registerPlugin(node, nullptr, kCategoryLightNode, FOREVER.Start(), FOREVER.End(), 0, 0, 0);
    return nullptr;
  }

  bool existed = false;
  TeskPlugin* plugin = factory.newPlugin(name.ptr(), lightPluginType(kind), existed,
                                         {.replace = (flags.nodeFlags & NodeUpdateFlags::kReplace) != 0,
                                          .keep = (flags.nodeFlags & NodeUpdateFlags::kKeep) != 0});
  if (!plugin) return nullptr;
  // An existing plugin keeps the parameters it has; the writer runs for new ones only.
  if (!existed) {
    LightWriteContext ctx{};
    ctx.plugin = plugin;
    ctx.node = node;
    ctx.object = object;
    ctx.block = object->GetParamBlock(0);
    // Only these three kinds look for the old-style parameter block and the shadow generator. The
    // class test on reference 0 has to precede the static_cast.
    if (kind == kLightOmniMax || kind == kLightDirectMax || kind == kLightSpotMax) {
      ReferenceTarget* ref = object->GetReference(0);
      if (ref && ref->SuperClassID() == PARAMETER_BLOCK_CLASS_ID) ctx.oldBlock = static_cast<IParamBlock*>(ref);
      if (auto* gen = dynamic_cast<GenLight*>(object)) {
        ctx.shadows = gen->GetShadow();
        ctx.enabled = gen->GetUseLight();
      }
    }
    ctx.t = t;
    ctx.lightTM = lightTM;
    ctx.lightTransform = lightPreciseTransform(lightTM);
    ctx.flags = flags;
    ctx.view = view;
    ctx.lightValidity = &lightValidity;
    ctx.textureValidity = &textureValidity;
    ctx.hiddenOff = hiddenOff;
    writer(ctx);
  }

  addLightSelectChannels(plugin, node);
  if (!existed) addDeferredLightList(light, plugin);
  plugin->setParameter(ParamRegistry::add(new TUtils::DefIntParam("objectID", int(node->GetGBufID()), 0)));

  // Valid only where all three intervals overlap: 0 to 100 and 50 to 200 leave 50 to 100.
  const Interval valid = transformValidity & lightValidity & textureValidity;
  factory.registerPlugin(node, plugin, kCategoryLightNode, valid.Start(), valid.End(), 0, hiddenOff, 0);
  // A sun is also registered with its daylight parent, with the sun node's key to tell which child
  // the entry came from.
  if (kind == kSunLight)
    if (INode* parent = daylightParent(node))
      factory.registerPlugin(parent, plugin, kCategoryLightObject, valid.Start(), valid.End(), hostKey(node), hiddenOff,
                             0);
  return plugin;
}
