// The renderer's fur.
#include "export/scene/geom_fur.h"

#include "export/scene/exportertables.h"
#include "export/scene/geom_dispatch.h"
#include "export/scene/geom_displaced.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/mesh.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "plugins/listparams.h"
#include "plugins/meshsnapshot.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"

using TUtils::TeskPlugin;

namespace {

// The settings of block 0, in the order they are attached.
enum class Kind { kFloat, kInt };
struct Setting {
  const char* name;
  // Selects both the block getter and the parameter class in exportFur, so it has to match the
  // type the block stores under id.
  Kind kind;
  ParamID id;
};
// The settings are split into two tables so that gravity_vector, a constant with no id in the
// block, can be attached between them.
const Setting kSettingsBeforeGravity[] = {
    {"length_base", Kind::kFloat, 5},    {"length_var", Kind::kFloat, 6},   {"thickness_base", Kind::kFloat, 3},
    {"thickness_var", Kind::kFloat, 10}, {"gravity_base", Kind::kFloat, 4}, {"gravity_var", Kind::kFloat, 11},
};
const Setting kSettingsAfterGravity[] = {
    {"dir_var", Kind::kFloat, 12},
    {"bend", Kind::kFloat, 25},
    {"taper", Kind::kFloat, 38},
    {"hair_sides", Kind::kInt, 1},
    {"hair_knots", Kind::kInt, 2},
    {"lod_enabled", Kind::kInt, 40},
    {"lod_startDistance", Kind::kFloat, 41},
    {"lod_rate", Kind::kFloat, 42},
    {"distribution", Kind::kInt, 7},
    {"perFace", Kind::kInt, 8},
    {"perArea", Kind::kFloat, 9},
    {"flat_normals", Kind::kInt, 18},
    {"map_channel", Kind::kInt, 17},
    {"placement", Kind::kInt, 13},
    {"mtlID", Kind::kInt, 14},
    {"generate_w_coord", Kind::kInt, 16},
    {"curl_radius_var", Kind::kFloat, 48},
    {"curl_angle", Kind::kFloat, 47},
    {"curl_radius", Kind::kFloat, 46},
    {"curl_enabled", Kind::kInt, 45},
    {"override_mtlID_on", Kind::kInt, 43},
    {"override_mtlID", Kind::kInt, 44},
};
constexpr ParamID kBaseNode = 0, kPlacement = 13;
constexpr int kPlacementSelectedFaces = 1;

// Maps of block 1: the two direction maps, then the six that scale a property.
struct MapSlot {
  const char* param;
  ParamID map, on;
};
const MapSlot kDirectionMaps[] = {{"initial_direction_tex", 37, 36}, {"bend_direction_tex", 22, 21}};
struct ScaledMap {
  // Appended to the fur's plugin name, so a fur named "Fur" gets the sub-plugin "Fur_texlength".
  // Two rows with the same suffix would ask for the same plugin.
  const char* suffix;
  ParamID map, on;
  const char* param;
  const char* output;  // null: the default output
};
const ScaledMap kScaledMaps[] = {
    {"_texlength", 20, 19, "length_tex", "intensity"},       {"_texbend", 24, 23, "bend_tex", "intensity"},
    {"_texthickness", 32, 31, "thickness_tex", "intensity"}, {"_texgravity", 27, 26, "gravity_tex", "intensity"},
    {"_texdensity", 30, 29, "density_tex", "intensity"},     {"_texcurl", 50, 49, "curl_tex", nullptr},
};
constexpr int kScaledMapCount = int(sizeof kScaledMaps / sizeof kScaledMaps[0]);

void attach(TeskPlugin* plugin, TUtils::TeskPluginParameter* param) { plugin->setParameter(ParamRegistry::add(param)); }

// Gives null for a missing map and also when no texture exporter is installed, so callers have to
// cope with a null plugin.
TeskPlugin* exportMap(TimeValue t, Texmap* map, const NodeUpdateFlags& flags) {
  return map && GeometryTranslators::texmap ? GeometryTranslators::texmap(t, map, flags) : nullptr;
}

// The map counts only while its switch is on at t. A missing block, a switch that is off and an
// empty map slot all give null, which callers treat alike as "no texture".
Texmap* switchedMap(IParamBlock2* block, ParamID on, ParamID map, TimeValue t) {
  return block && block->GetInt(on, t) ? block->GetTexmap(map, t) : nullptr;
}

}  // namespace

// Converts the object to a triangle mesh at t and walks its face selection. With faces 2 and 5
// selected the list receives 2, then 5.
void exportSelectedFaces(Object* object, TUtils::DefIntListParam* list, TimeValue t) {
  if (!object || !list) return;
  OwnedTriObject tri;
  tri.convertFrom(object, t);
  Mesh* mesh = tri.mesh();
  if (!mesh) return;
  // The selection bits and the face array are sized separately, so the shorter one bounds the loop
  // and neither is read past its end.
  const int n = std::min(mesh->getNumFaces(), mesh->faceSel.GetSize());
  for (int i = 0; i < n; i++)
    if (mesh->faceSel[i]) list->setInt(i, -1, 0.0);
}

// Works from the leaves up: base mesh, face list and texture sub-plugins come first, then the
// "GeomHair" plugin that refers to them. The existing plugin is used only to find the mesh it
// held; the fur's own plugin is looked up by pluginName.
TeskPlugin* exportFur(INode* /*furNode*/, Object* fur, const char* pluginName, View* view, TimeValue t,
                      TeskPlugin* existing, const NodeUpdateFlags* flags) {
  IParamBlock2* settings = fur ? fur->GetParamBlock(0) : nullptr;
  if (!settings) return nullptr;
  IParamBlock2* maps = fur->GetParamBlock(1);
  INode* baseNode = settings->GetINode(kBaseNode, t);
  if (!baseNode) return nullptr;
  const NodeUpdateFlags update = flags ? *flags : NodeUpdateFlags();
  const bool replace = (update.nodeFlags & NodeUpdateFlags::kReplace) != 0;

  // The base mesh, shared like any mesh. Its existing plugin is the one the fur held before,
  // never the fur's own plugin, which would make the fur its own base.
  const ObjectState& os = baseNode->EvalWorldState(t, TRUE);
  // May be null when the base node evaluates to nothing. The fur is then still exported, with a
  // null "mesh" and, for selected-face placement, an empty face list.
  Object* baseObject = os.obj;
  TeskPlugin* previousBase = nullptr;
  if (existing)
    if (TUtils::TeskPluginParameter* p = existing->getParam("mesh")) {
      const char* output = nullptr;
      previousBase = TUtils::asTeskPlugin(p->getObject(0, 0.0, &output));
    }
  TeskPlugin* baseMesh = nullptr;
  if (baseObject) {
    UniqueNameKey key;
    key.baseName = "mesh";
    // The key holds the evaluated object and not the node, so furs whose base nodes evaluate to
    // the same object ask for the same mesh name.
    key.objects.append(baseObject);
    const char* meshName = UniqueNameRegistry::global().getName(key);
    baseMesh = exportGeometry(baseNode, baseObject, meshName, view, t, previousBase, &update, nullptr, 0, 0, nullptr);
  }

  TUtils::DefIntListParam* faceList = nullptr;
  if (settings->GetInt(kPlacement, t) == kPlacementSelectedFaces) {
    // Owned by this function until it is attached near the end, so a return before that point has
    // to delete it.
    faceList = new TUtils::DefIntListParam("faceList", 0);
    exportSelectedFaces(baseObject, faceList, t);
  }

  // Maps: made on every export, so that their sub-plugins follow the maps.
  TeskPlugin* direction[2] = {nullptr, nullptr};
  TeskPlugin* scaled[kScaledMapCount] = {};
  PluginManagerUtils& factory = PluginManagerUtils::global();
  if (maps) {
    for (int i = 0; i < 2; i++)
      direction[i] = exportMap(t, switchedMap(maps, kDirectionMaps[i].on, kDirectionMaps[i].map, t), update);
    for (int i = 0; i < kScaledMapCount; i++) {
      Texmap* map = switchedMap(maps, kScaledMaps[i].on, kScaledMaps[i].map, t);
      if (!map) continue;
      TUtils::CharString name(pluginName ? pluginName : "");
      name.append(kScaledMaps[i].suffix);
      bool existed = false;
      // Whether the sub-plugin already existed is deliberately not tested below: color_a is set
      // either way, which lets a kept fur pick up a changed map.
      TeskPlugin* op = factory.newPlugin(name.ptr(), "TexAColorOp", existed, {.replace = replace});
      if (!op) continue;
      attach(op, new TUtils::DefPluginParam("color_a", exportMap(t, map, update), nullptr, 0));
      scaled[i] = op;
    }
  }

  bool existed = false;
  TeskPlugin* plugin = factory.newPlugin(pluginName, "GeomHair", existed, {.replace = replace});
  // A kept plugin is returned before any parameter is set on it. The face list built above has no
  // owner in that case and is freed here; deleting null is harmless when placement needs no list.
  if (!plugin || existed) {
    delete faceList;
    return plugin;
  }
  attach(plugin, new TUtils::DefPluginParam("mesh", baseMesh, nullptr, 0));
  auto attachSetting = [&](const Setting& s) {
    // The value is sampled once, at t, so an animated setting is written as its value at that
    // moment.
    if (s.kind == Kind::kFloat)
      attach(plugin, new TUtils::DefFloatParam(s.name, settings->GetFloat(s.id, t), 0));
    else
      attach(plugin, new TUtils::DefIntParam(s.name, settings->GetInt(s.id, t), 0));
  };
  for (const Setting& s : kSettingsBeforeGravity) attachSetting(s);
  // Only the direction is fixed, along positive Z; the amount comes from gravity_base and
  // gravity_var in the first table.
  attach(plugin, new TUtils::DefVectorParam("gravity_vector", TUtils::Vector(0.0f, 0.0f, 1.0f), 0));
  for (const Setting& s : kSettingsAfterGravity) attachSetting(s);
  if (faceList) attach(plugin, faceList);
  for (int i = 0; i < 2; i++)
    if (direction[i]) attach(plugin, new TUtils::DefPluginParam(kDirectionMaps[i].param, direction[i], nullptr, 0));
  // Slots whose map was off or missing stay null and leave their parameter unset. A null output,
  // as for curl_tex, connects to the default output instead of "intensity".
  for (int i = 0; i < kScaledMapCount; i++)
    if (scaled[i])
      attach(plugin, new TUtils::DefPluginParam(kScaledMaps[i].param, scaled[i], kScaledMaps[i].output, 0));
  return plugin;
}

void installFurExport() {
  // The dispatch hands the flags over by value, so their address is valid just for the duration of
  // this call; exportFur copies them and does not keep the pointer.
  setFurExporter([](INode* node, Object* object, const char* name, View* view, TimeValue t, TeskPlugin* existing,
                    NodeUpdateFlags flags) { return exportFur(node, object, name, view, t, existing, &flags); });
}
