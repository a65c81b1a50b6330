// Hair geometry export.
#include "export/scene/hair_export.h"

#include <cmath>
#include <cstdio>

#include "export/scene/exportertables.h"
#include "export/scene/geom_dispatch.h"
#include "export/scene/hair_storages.h"
#include "export/scene/node_export.h"
#include "export/scene/node_iterators.h"
#include "export/scene/objectproperties.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "plugins/hairlistparams.h"
#include "plugins/mapchannelparams.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"

using TUtils::TeskPlugin;

namespace {

// Map channels a material may ask for (bits 0-99 of its requirement sets).
constexpr int kMappingBits = 100;

// The parameter is set through the pointer the registry hands back, so callers fill param
// completely before calling.
void attach(TeskPlugin* plugin, TUtils::TeskPluginParameter* param) { plugin->setParameter(ParamRegistry::add(param)); }

template <class List>
List* sampled(List* list, INode* node) {
  // The sample count is asked of the node only when motion blur is on. The list is returned so
  // that the call can be nested inside attach, which then gets it with these settings made.
  if (SceneExportState::motionBlur) {
    list->setAnimated(true);
    list->numSamples = getNodeGeomSamples(node);
  } else {
    list->setAnimated(false);
  }
  return list;
}

// An empty array leaves the parameter off the plugin altogether. The colours are copied, so unlike
// the vertex lists they stay as read at the export time, even under motion blur.
void attachColors(TeskPlugin* plugin, const char* name, const TUtils::PtrArray<TUtils::Color>& colors) {
  if (colors.count() == 0) return;
  auto* list = new TUtils::DefColorListParam(name, 0);
  list->setCount(colors.count(), 0.0);
  for (int i = 0; i < colors.count(); i++) list->getValues().data()[i] = colors[i];
  attach(plugin, list);
}

void attachMapChannels(TeskPlugin* plugin, HairDataCommonStorage& storage, INode* node) {
  const TUtils::PtrArray<TUtils::PtrArray<TUtils::Vector>>& channels = storage.data.mapChannels;
  if (channels.count() == 0) return;
  auto* param = new TUtils::DefHairMapChannelsParam("map_channels", 0);
  TUtils::DefHairMapChannelsParam::ChannelSet* set = param->findChannelSet(0.0, false);
  if (!set || std::fabs(set->time) > 1e-6f) set = param->findChannelSet(0.0, true);
  Mtl* mtl = getNodeRenderMtl(node);
  BitArray mapping(kMappingBits), bump(kMappingBits);
  if (mtl) mtl->LocalMappingsRequired(-1, mapping, bump);
  const TUtils::PtrArray<int>& counts = storage.data.strands.vertexCounts;
  for (int c = 1; c <= channels.count(); c++) {
    // Channel numbers start at 1, the array at 0. The first two are written regardless, later ones
    // only if the material asks for them or there is no material to ask. With five channels and a
    // material needing only 4, channels 1, 2 and 4 go out, the last with index 4 and name
    // UVWChannel_3, read from channels[3]. The test against kMappingBits comes first because the
    // bit arrays end at bit 99.
    if (c > 2 && mtl && !(c < kMappingBits && (mapping[c] || bump[c]))) continue;
    TUtils::DefHairMapChannelsParam::HairMapChannel record;
    record.index = c;
    char name[32];
    std::snprintf(name, sizeof name, "UVWChannel_%d", c - 1);
    record.name = TUtils::CharString(name);
    // Each record repeats the strand vertex counts, since its values are one flat run over all
    // strands: counts 3, 0, 2 split five values into 0-2 and 3-4.
    record.ints.setCount(counts.count());
    for (int i = 0; i < counts.count(); i++) record.ints.data()[i] = counts[i];
    const TUtils::PtrArray<TUtils::Vector>& uvw = channels[c - 1];
    record.values.setCount(uvw.count());
    for (int i = 0; i < uvw.count(); i++) record.values.data()[i] = uvw[i];
    set->channels.append(record);
  }
  attach(plugin, param);
}

}  // namespace

TeskPlugin* exportHairGeometry(HairStoragePtr storage, TimeValue t, INode* node, const char* pluginName,
                               const NodeUpdateFlags* flags) {
  if (!storage) return nullptr;
  // The read has to come first: the settings and copied arrays below are taken straight from the
  // storage's data.
  storage->refresh(t);
  bool existed = false;
  const bool replace = flags && (flags->nodeFlags & NodeUpdateFlags::kReplace);
  TeskPlugin* plugin =
      PluginManagerUtils::global().newPlugin(pluginName, "GeomMayaHair", existed, {.replace = replace});
  if (!plugin || existed) return plugin;

  HairStorageData& data = storage->data;
  attach(plugin, new TUtils::DefIntParam("geom_splines", data.splineMode, 0));
  attach(plugin, new TUtils::DefIntParam("use_global_hair_tree", data.useGlobalHairTree, 0));
  attach(plugin, new TUtils::DefFloatParam("geom_tesselation_mult", data.tesselationMultiplier, 0));
  attach(plugin, new TUtils::DefIntParam("generate_w_coord", data.generateWCoord, 0));
  // The three lists are given the same storage, so their counts, positions and widths describe the
  // same strands at a sample time.
  attach(plugin, sampled(new AnimatedNumVertsListParam("num_hair_vertices", storage), node));
  attach(plugin, sampled(new AnimatedHairVertexListParam("hair_vertices", storage), node));
  attach(plugin, sampled(new AnimatedWidthsListParam("widths", storage), node));
  attachColors(plugin, "colors", data.strands.colors);
  attachColors(plugin, "incandescence", data.strands.incandescence);
  attachColors(plugin, "transparency", data.strands.transparency);
  attachMapChannels(plugin, *storage, node);
  if (data.strands.strandUvw.count() > 0) {
    auto* list = new TUtils::DefVectorListParam("strand_uvw", 0);
    list->setCount(data.strands.strandUvw.count(), 0.0);
    for (int i = 0; i < data.strands.strandUvw.count(); i++) list->getValues().data()[i] = data.strands.strandUvw[i];
    attach(plugin, list);
  }
  return plugin;
}

TeskPlugin* exportOrnatrixHair(INode* node, Object* /*object*/, const char* pluginName, TimeValue t,
                               const NodeUpdateFlags* flags) {
  // The storage is given the node alone and evaluates it again for each time it reads, so the
  // object passed in is not needed.
  HairStoragePtr storage(new OrnaHairStorage(node));
  NodeUpdateFlags copy = flags ? *flags : NodeUpdateFlags();
  return exportHairGeometry(storage, t, node, pluginName, &copy);
}

TeskPlugin* exportHairFarmHair(INode* node, Object* object, TimeValue t, int hairSet, const NodeUpdateFlags* flags) {
  HairStoragePtr storage(new HairFarmHairStorage(node, hairSet));
  char base[32];
  std::snprintf(base, sizeof base, "mesh_%d", hairSet);
  // The key holds the set number and the object, not the node: set 2 gives the base mesh_2. Nodes
  // sharing one object therefore get one name, and unless it is being replaced, a later node
  // receives the plugin that still reads the first node's storage.
  UniqueNameKey key;
  key.baseName = base;
  key.objects.append(object);
  const char* name = UniqueNameRegistry::global().getName(key);
  NodeUpdateFlags copy = flags ? *flags : NodeUpdateFlags();
  return exportHairGeometry(storage, t, node, name, &copy);
}

TeskPlugin* exportHairFarmNodes(INode* node, TimeValue t, NodeUpdateFlags* flags, int* changed) {
  if (changed) *changed = 0;
  if (!node || !flags) return nullptr;
  const bool replace = (flags->nodeFlags & NodeUpdateFlags::kReplace) != 0;
  if (replace) deleteNodePlugins(node);
  const ObjectState& os = node->EvalWorldState(t, TRUE);
  Object* object = os.obj;
  if (!object) return nullptr;
  Tab<Mtl*> sets;
  const int count = getSubObjectList(object, &sets);
  if (count <= 0) return nullptr;
  Mtl* own = node->GetMtl();
  Mtl* render = getNodeRenderMtl(node);
  const TUtils::CharString nodeName = nodePluginName(node);

  // Old entries go before the loop, which adds one per hair set; otherwise those of an earlier
  // export would remain beside the new ones.
  NodePluginsMap::global().erase(node);
  TeskPlugin* last = nullptr;
  for (int i = 0; i < count; i++) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%u", unsigned(i));
    TUtils::CharString name(nodeName);
    name.append(suffix);
    bool existed = false;
    TeskPlugin* plugin =
        PluginManagerUtils::global().newPlugin(name.ptr(), "Node", existed, {.replace = replace, .keep = true});
    last = plugin;
    if (!plugin) continue;
    // A render material that differs from the node's own wins for every set; when the two are
    // equal, each set gets the material its hair set supplied.
    Mtl* mtl = render != own ? render : sets[i];
    Interval validity = FOREVER, tmValidity = FOREVER, visValidity = FOREVER;
    Matrix3 tm;
    exportNodePluginParams(node, node, plugin, name.ptr(), 1, mtl, &validity, replace ? 1 : 0, 0, &tmValidity,
                           &visValidity, &tm, nullptr, 0);
    TeskPlugin* geometry = exportHairFarmHair(node, object, t, i, flags);
    attach(plugin, new TUtils::DefPluginParam("geometry", geometry, nullptr, 0));
    if (changed) *changed = 1;
    NodePluginsMap::global().add(node, plugin);
    PluginManagerUtils::global().rescanPlugin(plugin, false);
  }
  return last;
}

void installHairExport() {
  NodeTranslators::hairNodes = [](INode* node, TimeValue t, NodeUpdateFlags flags, int* changed) {
    if (!hasHairFarmModifier(node)) return;
    // exportHairFarmNodes zeroes its result on entry, so it gets a local one. The caller's changed
    // is only ever raised here, which keeps a 1 that was already there.
    int chg = 0;
    exportHairFarmNodes(node, t, &flags, &chg);
    if (chg && changed) *changed = 1;
  };
  NodeTranslators::hasStrandModifier = hasOrnatrixModifier;
  NodeTranslators::strandGeometry = [](INode* node, Object* object, const char* name, TimeValue t,
                                       NodeUpdateFlags* flags) {
    return exportOrnatrixHair(node, object, name, t, flags);
  };
}
