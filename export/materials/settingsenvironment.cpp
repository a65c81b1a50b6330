// Environment, colour mapping and light linker settings.
#include "export/materials/settingsenvironment.h"

#include "export/materials/atmospherics.h"
#include "export/materials/settingsframe.h"
#include "export/scene/exportertables.h"
#include "export/scene/node_iterators.h"
#include "export/textures/texexport.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/renderelement.h"
#include "platform/maxsdk/lights.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/scenesetup.h"
#include "plugins/listparams.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"

using TUtils::TeskPlugin;

// Builds three settings plugins from the host's global state and the production renderer's blocks,
// with a SettingsExport carrying each call from creation to the returned plugin. Parameters are
// written only when create() answers true; otherwise the plugin that exists is handed back as it
// stands. The environment and the colour mapping first ask deferred(), which postpones them in a
// live session, and record their sources so that a later edit finds the plugin. The light linker
// instead works from the lists waiting in DeferredLists::lights, so the lights must have been
// exported before it runs.
const EnvironmentSlot kEnvironmentSlots[kEnvironmentSlotCount] = {
    {"bg_color", "bg_tex"},
    {"gi_color", "gi_tex"},
    {"reflect_color", "reflect_tex"},
    {"refract_color", "refract_tex"},
    {"secondary_matte_color", "secondary_matte_tex"},
};

namespace {

// The type must be one that settingsPluginRows() lists: the lookup answers null for others and the
// result is dereferenced unchecked.
const SettingsPluginRow& row(const char* type) { return *findSettingsPluginRow(type); }

// ---- Environment ----

enum EnvironmentSlotIndex { kSlotBackground, kSlotGI, kSlotReflect, kSlotRefract, kSlotSecondaryMatte };

// An override group of block 7: its switch, colour, multiplier, map and map switch, and
// whether the switch and map switch are read at the export time (else at 0).
struct OverrideGroup {
  // The group's switch, colour and multiplier are read at the time given to readOverride; only the
  // map switch depends on mapOnAtExportTime, and the map itself is fetched at time 0.
  ParamID on, color, multiplier, map, mapOn;
  bool mapOnAtExportTime;
};
const OverrideGroup kOverrides[] = {
    {60, 61, 62, 63, 64, true},        // global illumination
    {143, 144, 145, 146, 147, false},  // reflection
    {249, 250, 251, 252, 253, false},  // refraction
    {340, 341, 342, 343, 344, false},  // secondary matte
};
// Runs parallel to kOverrides: group i fills slot kOverrideSlots[i]. Reflection must stay ahead of
// refraction, because a refraction slot without its own override copies the finished reflection
// slot.
constexpr int kOverrideSlots[] = {kSlotGI, kSlotReflect, kSlotRefract, kSlotSecondaryMatte};

struct SlotValue {
  Color color{0.0f, 0.0f, 0.0f};
  TeskPlugin* texture = nullptr;
};

struct OverrideValue {
  bool on = false;
  SlotValue value;
};

// Without the block the override stays off, black and without a texture. The colour is filled in
// even when the switch is off, so callers must test on before using the value. Multiplier and
// colour are combined here: (0.5, 0.25, 0) with a multiplier of 2 gives (1, 0.5, 0). The
// multiplier does not touch the texture.
OverrideValue readOverride(IParamBlock2* block, const OverrideGroup& g, TimeValue t, const NodeUpdateFlags& flags) {
  OverrideValue o;
  if (!block) return o;
  o.on = block->GetInt(g.on, t) != 0;
  const Color c = block->GetColor(g.color, t);
  const float k = block->GetFloat(g.multiplier, t);
  o.value.color = Color(c.r * k, c.g * k, c.b * k);
  const int mapOn = block->GetInt(g.mapOn, g.mapOnAtExportTime ? t : 0);
  Texmap* map = block->GetTexmap(g.map, 0);
  // Translated on every call, so that the maps are current whether the plugin is new or not.
  if (mapOn && o.on && map) o.value.texture = exportTexmap(t, map, flags);
  return o;
}

}  // namespace

// The overrides are read before create(), so their maps are translated even when the environment
// plugin already exists and its parameters are left alone. When the session postpones the call,
// nothing is read at all.
TeskPlugin* exportSettingsEnvironment(TimeValue time, ReferenceTarget* environment, View* view, TeskPlugin* current,
                                      const NodeUpdateFlags& flags) {
  SettingsExport e(row("SettingsEnvironment"), flags, current);
  if (e.deferred()) return e.result();
  // The result is not needed: without a renderer or block 7 the overrides are null, the four
  // groups stay off and each slot falls back to the background.
  e.findSources();
  IParamBlock2* overrides = e.block(7);
  OverrideValue groups[4];
  for (int i = 0; i < 4; i++) groups[i] = readOverride(overrides, kOverrides[i], time, flags);
  // The refraction override needs the reflection override on as well.
  groups[2].on = groups[2].on && groups[1].on;

  // Both start unlimited and are intersected for the environment's record, so the shorter validity
  // decides. They stay FOREVER when create() answers false, since no map is updated then.
  Interval mapValid = FOREVER, atmosValid = FOREVER;
  if (e.create()) {
    Interface* ip = GetCOREInterface();
    Interval ignored = FOREVER;
    SlotValue slots[kEnvironmentSlotCount];
    const Point3 bg = ip->GetBackGround(time, ignored);
    slots[kSlotBackground].color = Color(bg.x, bg.y, bg.z);
    Texmap* envMap = nullptr;
    // envMap is assigned only if the host's use switch is on, so a map that is set but switched
    // off stays null and the plain background colour is used. Update comes before the translation
    // and brings mapValid to the map's validity at this time.
    if (ip->GetUseEnvironmentMap() && (envMap = ip->GetEnvironmentMap())) envMap->Update(time, mapValid);
    if (envMap) {
      if (TeskPlugin* tex = exportTexmap(time, envMap, flags)) {
        // The colour goes black only once a texture exists; a map that could not be translated
        // leaves the background colour in place.
        slots[kSlotBackground].texture = tex;
        slots[kSlotBackground].color = Color(0.0f, 0.0f, 0.0f);
      }
    }
    const Point3 tint = ip->GetLightTint(time, ignored);
    const float level = ip->GetLightLevel(time, ignored);
    // Tint and level go out as one colour: a tint of (1, 0.5, 0) at level 2 becomes (2, 1, 0).
    e.addColor("global_light_level", TUtils::Color(tint.x * level, tint.y * level, tint.z * level));

    // Resolves each slot to its own override or to a fallback. With only the reflection override
    // on, refraction takes the reflection's colour and texture, while global illumination and
    // secondary matte take the background's. With reflection off, refraction ends at the
    // background too, through the reflection slot.
    for (int i = 0; i < 4; i++) {
      const int s = kOverrideSlots[i];
      if (groups[i].on)
        slots[s] = groups[i].value;
      else
        slots[s] = s == kSlotRefract ? slots[kSlotReflect] : slots[kSlotBackground];
    }
    // Both parameters of a slot are written in either case. Without a texture the texture
    // parameter holds the slot's colour with alpha 1, so colour and texture parameter agree.
    for (int s = 0; s < kEnvironmentSlotCount; s++) {
      const Color& c = slots[s].color;
      e.addColor(kEnvironmentSlots[s].color, TUtils::Color(c.r, c.g, c.b));
      if (slots[s].texture)
        e.addPlugin(kEnvironmentSlots[s].texture, slots[s].texture);
      else
        e.addAColor(kEnvironmentSlots[s].texture, TUtils::AColor(c.r, c.g, c.b, 1.0f));
    }
    // Needs the plugin that create() just made, as the atmospherics are attached to it, and must
    // run before the records below, which use atmosValid.
    exportAtmospherics(atmosValid, view, e.plugin(), flags);
  }
  // Sources are recorded for an existing plugin as well as for a new one. The override block gets
  // only the maps' validity, the environment object also that of the atmospherics.
  if (e.plugin()) {
    const Interval both = mapValid & atmosValid;
    if (environment) e.record(environment, kSettingsCategoryEnvironment, both.Start(), both.End());
    if (overrides) e.record(overrides, kSettingsCategoryEnvironment, mapValid.Start(), mapValid.End());
    // An edit of an effect leads back to the environment that holds it.
    Interface* ip = GetCOREInterface();
    for (int i = 0; i < ip->NumAtmospheric(); i++)
      if (Atmospheric* a = ip->GetAtmospheric(i)) e.record(a, kSettingsCategoryEnvironment);
  }
  return e.finish();
}

// ---- Colour mapping ----

namespace {

constexpr ParamID kSubpixelMapping = 258;

// kNoBlock stands for the row's main block, here block 9, and the closing true has each value read
// at the export time instead of at 0.
const SettingsParamRow kColorMapping[] = {
    {"type", kNoBlock, 108, kSettingsInt, true},
    {"dark_mult", kNoBlock, 109, kSettingsFloat, true},
    {"bright_mult", kNoBlock, 110, kSettingsFloat, true},
    {"gamma", kNoBlock, 265, kSettingsFloat, true},
    {"subpixel_mapping", kNoBlock, kSubpixelMapping, kSettingsInt, true},
    {"clamp_output", kNoBlock, 241, kSettingsInt, true},
    {"clamp_level", kNoBlock, 287, kSettingsFloat, true},
    {"adaptation_only", kNoBlock, 273, kSettingsInt, true},
    {"linearWorkflow", kNoBlock, 290, kSettingsInt, true},
    {"affect_background", kNoBlock, 178, kSettingsInt, true},
};

}  // namespace

// Answers null without the renderer's block 9, in which case no plugin is made. The exposure
// control is optional and adds one colour to the table's parameters.
TeskPlugin* exportSettingsColorMapping(TeskPlugin* physicalCamera, TeskPlugin* current, const NodeUpdateFlags& flags) {
  SettingsExport e(row("SettingsColorMapping"), flags, current);
  if (e.deferred()) return e.result();
  if (!e.findSources()) return nullptr;
  const TimeValue t = settingsExportTime();
  auto* face = static_cast<ToneOperatorInterface*>(GetCOREInterface(TONE_OPERATOR_INTERFACE_ID));
  ToneOperator* exposure = face ? face->GetToneOperator() : nullptr;
  // Only an active control is dropped in favour of the camera. An inactive one is kept, so that it
  // is still recorded below and switching it on later leads back to this plugin.
  if (exposure && exposure->Active(t) && physicalCamera) exposure = nullptr;
  const bool created = e.create();
  if (created) {
    // The warning does not suppress the parameter: the table still exports the value.
    if (settingsInt(e.mainBlock(), kSubpixelMapping, t)) warnUnsupported("Sub-pixel color mapping");
    addSettingsParams(e, kColorMapping);
    if (exposure && exposure->Active(t)) {
      Interval valid = FOREVER;
      // The control is brought to time t before it is used. White then passes through its physical
      // scaling and its mapping to RGB, in that order, and the result is what the plugin gets as
      // its exposure.
      exposure->Update(t, valid);
      Color white(1.0f, 1.0f, 1.0f);
      exposure->ScalePhysical(white);
      exposure->ScaledToRGB(white);
      e.addColor("exposure", TUtils::Color(white.r, white.g, white.b));
    }
  }
  if (e.plugin()) {
    e.record(e.mainBlock(), kSettingsCategoryColorMapping);
    if (exposure) e.record(exposure, kSettingsCategoryColorMapping);
  }
  return e.finish();
}

// ---- Light linker ----

namespace {

// Add-to-list: the light's sub-list is made on its first object, holding the light first.
void addToList(TUtils::DefListOfListPluginParam* param, TUtils::Table<PluginBase*>*& current, TeskPlugin* light,
               TeskPlugin* p) {
  // A light whose objects yield no plugins gets no sub-list. For a light L with the plugins A and
  // B the sub-list becomes L, A, B; current keeps it between calls, so the caller must reset it to
  // null for the next light.
  if (!p) return;
  if (!current) {
    current = param->addList();
    current->append(static_cast<Plugin*>(light));
  }
  current->append(static_cast<Plugin*>(p));
}

}  // namespace

// Walks one light's list, putting each object's plugins into the light's sub-lists.
class LightNodesIterator : public GroupNodesHFIterator {
 public:
  LightNodesIterator(TUtils::DefListOfListPluginParam* lights, TUtils::DefListOfListPluginParam* shadows)
      : lightsParam(lights), shadowsParam(shadows) {}

  // Must be called before the nodes of each light are walked. Clearing both sub-list pointers is
  // what keeps one light's objects out of the previous light's sub-lists; the lists themselves
  // stay in their parameters.
  void start(TeskPlugin* light, bool illum, bool shadow) {
    lightPlugin = light;
    illumination = illum;
    shadows = shadow;
    illumList = shadowList = nullptr;
  }
  void processPlugin(INode*, TeskPlugin* p) override {
    if (illumination) addToList(lightsParam, illumList, lightPlugin, p);
    if (shadows) addToList(shadowsParam, shadowList, lightPlugin, p);
  }

  TUtils::DefListOfListPluginParam* lightsParam;
  TUtils::DefListOfListPluginParam* shadowsParam;
  TUtils::Table<PluginBase*>* illumList = nullptr;
  TUtils::Table<PluginBase*>* shadowList = nullptr;
  TeskPlugin* lightPlugin = nullptr;
  bool illumination = false, shadows = false;
};

// Answers null without making a plugin when no list waits. The waiting lists are read but not
// cleared here.
TeskPlugin* exportSettingsLightLinker(const NodeUpdateFlags& flags) {
  DeferredTriples& pending = DeferredLists::lights;
  if (pending.count() == 0) return nullptr;
  SettingsExport e(row("SettingsLightLinker"), flags);
  e.findSources();
  if (!e.create()) return e.plugin();
  auto* lights = new TUtils::DefListOfListPluginParam("ignored_lights");
  auto* shadows = new TUtils::DefListOfListPluginParam("ignored_shadow_lights");
  auto* lightFlags = new TUtils::DefIntListParam("include_exclude_light_flags", 0);
  auto* shadowFlags = new TUtils::DefIntListParam("include_exclude_shadow_flags", 0);
  // Once added, the four parameters belong to the registry and are filled in place through these
  // pointers, so they must not be deleted here.
  e.add(lights);
  e.add(shadows);
  e.add(lightFlags);
  e.add(shadowFlags);

  PluginManagerUtils& factory = PluginManagerUtils::global();
  LightNodesIterator walk(lights, shadows);
  for (int i = 0; i < pending.count(); i++) {
    const DeferredListEntry& entry = pending[i];
    TeskPlugin* light = entry.plugin;
    // A light whose plugin left the scene has nothing to link.
    if (!light || !entry.list || !factory.getPluginInfo(light)) {
      warnSettings("Light linker: an include/exclude list of a light that is no longer exported is left out");
      continue;
    }
    const ExclList& list = *entry.list;
    // The flag gives the meaning of the whole list: 1 for include, 0 for exclude. Illumination and
    // shadow casting are separate switches, so one light may add a sub-list to either parameter,
    // to both or to none.
    const bool include = list.TestFlag(NT_INCLUDE) != 0;
    walk.start(light, list.TestFlag(NT_AFFECT_ILLUM) != 0, list.TestFlag(NT_AFFECT_SHADOWCAST) != 0);
    int nodes = 0;
    for (int j = 0; j < list.Count(); j++) {
      INode* node = list[j];
      // Empty entries are skipped without being counted, so an include list that holds nothing but
      // nulls is treated like an empty one.
      if (!node) continue;
      nodes++;
      walk.iterate(node);
    }
    // An include list without objects: the light lights nothing, its sub-list holds only it.
    if (include && nodes == 0) {
      // For a light L this adds the sub-list holding just L, which gets the flag 1 below. An empty
      // exclude list needs nothing, as it leaves out no object.
      if (walk.illumination && !walk.illumList)
        (walk.illumList = lights->addList())->append(static_cast<Plugin*>(light));
      if (walk.shadows && !walk.shadowList) (walk.shadowList = shadows->addList())->append(static_cast<Plugin*>(light));
    }
    // One flag per sub-list, in the sub-lists' order, so that flag k describes sub-list k.
    if (walk.illumination && walk.illumList) lightFlags->setInt(include ? 1 : 0, -1, 0.0);
    if (walk.shadows && walk.shadowList) shadowFlags->setInt(include ? 1 : 0, -1, 0.0);
  }
  return e.finish();
}
