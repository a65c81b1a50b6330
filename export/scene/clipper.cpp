// The clipper plugin, its clip mesh and the deferred fill of its lists.
#include "export/scene/clipper.h"

#include "export/scene/geom_dispatch.h"
#include "export/scene/node_export.h"
#include "export/scene/node_iterators.h"
#include "platform/maxsdk/clipperobject.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/renderlog.h"
#include "plugins/listparams.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"

using TUtils::TeskPlugin;

// Exports a clipper object during the scene pass and completes afterwards what depends on other
// nodes. The object translator checks the class and passes on to the export, which writes the
// switches and node parameters, makes a clip mesh from the clipper's own mesh object, and records
// the node. A clipper with an exclusion list or a mesh from another node is queued in the deferred
// table and raises this flag. The fill walks that table only while the flag is up, adds the lists
// and meshes, and lowers it. The installer must have run before the exporter's tables can reach
// either half.
int clipperPending = 0;

namespace {

using C = ClipperObject;

// The block's switches as the plugin's parameters, in the plugin's order.
struct ClipperSwitch {
  const char* param;
  ParamID id;
};
// Each row is read as an integer at the export time and written in table order, so only integer
// parameters of the block fit here.
constexpr ClipperSwitch kSwitches[] = {
    {"enabled", C::enabled},
    {"affect_light", C::affect_light},
    {"only_camera_rays", C::only_camera_rays},
    {"clip_lights", C::clip_lights},
    {"fill_cavities", C::fill_cavities},
    {"use_obj_mtl", C::use_obj_mtl},
    {"set_material_id", C::set_material_id},
    {"material_id", C::material_id},
    {"invert_inside", C::invert_inside},
};

// The parameters this file creates pass through here, so they go through the registry before the
// plugin gets them.
template <class P>
void addParam(TeskPlugin* plugin, P* param) {
  plugin->setParameter(ParamRegistry::add(param));
}

void warn(const char16_t* format, const char16_t* nodeName) {
  TheLog()->LogEntry(SYSLOG_WARN, FALSE, u"Tesk Jx", format, nodeName ? nodeName : u"");
}

// Null when the object doesn't offer the interface. The pointer is stored in the deferred entry
// and read again by the fill, so the list has to live until then.
ExclList* exclusionList(Object* object) {
  auto* face = static_cast<IClipperExclusion*>(object->GetInterface(CLIPPER_EXCLUSION_INTERFACE_ID));
  return face ? face->GetExclusionList() : nullptr;
}

// Keeps a clipper that was already queued for its exclusion list from getting a second entry for
// its mesh.
bool isRecorded(TeskPlugin* plugin) {
  for (const DeferredListEntry& e : DeferredLists::clippers)
    if (e.plugin == plugin) return true;
  return false;
}

// "Clip01" with "_clipMesh" gives "Clip01_clipMesh"; a null name leaves just the suffix.
TUtils::CharString suffixed(const char* name, const char* suffix) {
  TUtils::CharString s(name ? name : "");
  if (!s.ptr()) s = "";
  s.append(suffix);
  return s;
}

// The clip mesh made of the clipper's own mesh object: a Node with the clipper node's
// transform, visibility and material.
TeskPlugin* exportClipMesh(INode* node, Object* mesh, const char* name, View* view, TimeValue t,
                           const NodeUpdateFlags& flags, TeskPlugin* material) {
  const bool replace = (flags.nodeFlags & NodeUpdateFlags::kReplace) != 0;
  const TUtils::CharString meshName = suffixed(name, "_clipMesh");
  bool existed = false;
  TeskPlugin* clip = PluginManagerUtils::global().newPlugin(meshName.ptr(), "Node", existed, {.replace = replace});
  // A clip mesh that already exists is handed back as it is; only a new one gets its parameters
  // and geometry.
  if (!clip || existed) return clip;
  Interval validity = mesh->ObjectValidity(t);
  Interval tmValidity = FOREVER, visValidity = FOREVER;
  exportNodePluginParams(node, node, clip, name, 0, nullptr, &validity, replace ? 1 : 0, 0, &tmValidity, &visValidity,
                         nullptr, nullptr, 0);
  addParam(clip, new TUtils::DefPluginParam("material", material, nullptr, 0));
  const TUtils::CharString geomName = suffixed(name, "_clipMeshGeom");
  // exportGeometry takes the flags through a pointer that isn't const, so it works on a copy and
  // the clipper's flags stay as they were.
  NodeUpdateFlags copy = flags;
  TeskPlugin* geometry = exportGeometry(node, mesh, geomName.ptr(), view, t, nullptr, &copy, nullptr, 0, 1, nullptr);
  addParam(clip, new TUtils::DefPluginParam("geometry", geometry, nullptr, 0));
  return clip;
}

// Declines an object of another class by leaving took untouched. For a clipper took is set before
// the export, so a null result with took set means that the clipper was claimed but gave no
// plugin.
TeskPlugin* clipperSlot(INode* node, Object* object, const char* name, View* view, TimeValue t, TeskPlugin* existing,
                        NodeUpdateFlags flags, int* took) {
  if (!object || object->ClassID() != CLIPPER_CLASS_ID) return nullptr;
  *took = 1;
  return exportClipper(node, object, name, view, t, &flags, existing);
}

}  // namespace

TeskPlugin* exportClipper(INode* node, Object* object, const char* name, View* view, TimeValue t,
                          NodeUpdateFlags* flags, TeskPlugin* existing) {
  if (!node || !object) return nullptr;
  NodeUpdateFlags none;
  const NodeUpdateFlags& fl = flags ? *flags : none;
  const bool replace = (fl.nodeFlags & NodeUpdateFlags::kReplace) != 0;
  IParamBlock2* pb = object->GetParamBlock(0);
  // Matches by plugin alone: the removal takes an entry when either owner or plugin fits, so
  // passing the object could drop the entry of another node that shares it. One removal is enough
  // because a clipper is queued once.
  if (replace && existing) removeFromDeferredTriples(DeferredLists::clippers, nullptr, existing);
  if (!pb) return nullptr;

  PluginManagerUtils& factory = PluginManagerUtils::global();
  bool existed = false;
  TeskPlugin* plugin = factory.newPlugin(name, "TeskClipper", existed, {.replace = replace, .keep = true});
  // An existing plugin is returned as it stands: nothing is queued, registered or recorded again.
  if (!plugin || existed) return plugin;

  for (const ClipperSwitch& s : kSwitches) addParam(plugin, new TUtils::DefIntParam(s.param, pb->GetInt(s.id, t), 0));

  Interval validity = object->ObjectValidity(t);
  Interval tmValidity = FOREVER, visValidity = FOREVER;
  Matrix3 tm;
  TeskPlugin* material = nullptr;
  exportNodePluginParams(node, node, plugin, name, 1, getNodeRenderMtl(node), &validity, replace ? 1 : 0, 0,
                         &tmValidity, &visValidity, &tm, &material, 0);

  // An empty exclude list changes nothing and is skipped, but an empty include list still counts,
  // since it lets no node in. Include is written as exclusion_mode 0, exclude as 1.
  if (ExclList* list = exclusionList(object); list && (list->Count() > 0 || list->GetInclude())) {
    DeferredLists::clippers.append({object, plugin, list});
    clipperPending = 1;
    addParam(plugin, new TUtils::DefIntParam("exclusion_mode", list->GetInclude() ? 0 : 1, 0));
  }

  if (pb->GetInt(C::mesh_mode, t)) {
    // The clipper's own mesh object goes first and can be exported at once; only without it is
    // another node's plugin needed, which may not exist yet.
    auto* mesh = static_cast<Object*>(object->GetReference(C::kMeshObjectRef));
    if (mesh) {
      TeskPlugin* clip = exportClipMesh(node, mesh, name, view, t, fl, material);
      if (clip) addParam(plugin, new TUtils::DefPluginParam("clip_mesh", clip, nullptr, 0));
    } else {
      if (!pb->GetINode(C::mesh_node, t))
        warn(u"Tesk Jx: clipper \"%s\" is in mesh mode but has no clip mesh; it is exported without one",
             node->GetName());
      // Every clipper whose clip mesh comes from another node is filled after the scene pass.
      if (!isRecorded(plugin)) DeferredLists::clippers.append({object, plugin, nullptr});
      clipperPending = 1;
    }
  }

  // The plugin is good only while the object, its transform and its visibility all are; the latter
  // two ranges come from exportNodePluginParams.
  const Interval registered = validity & tmValidity & visValidity;
  factory.registerPlugin(node, plugin, kCategoryGeometryNode, registered.Start(), registered.End(), 0, 0, 0);

  NodeRecord* record = nodeRecordForWriting(node);
  record->mtl = node->GetMtl();
  // Flattens four rows of three into twelve floats, the translation row last: row 3, column 1
  // lands at index 10.
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 3; c++) record->tm[r * 3 + c] = tm[r][c];
  record->node = node;
  record->nodePlugin = plugin;
  record->baseMtlPlugin = material;
  return plugin;
}

// Runs after the scene pass because it looks up plugins that other nodes' exports have put into
// their records.
void fillClipperLists(PluginTable& changed) {
  if (!clipperPending) return;
  TimeValue t = GetCOREInterface()->GetTime();
  for (const DeferredListEntry& e : DeferredLists::clippers) {
    if (!e.plugin) continue;
    if (e.list) {
      // The list parameter is attached while still empty and then filled through this pointer, one
      // walk per node of the exclusion list.
      auto* list = new TUtils::DefPluginListParam("exclusion_nodes", 0);
      addParam(e.plugin, list);
      NodesToPlugListIterator walk(list, 0);
      for (int i = 0; i < e.list->Count(); i++) walk.iterate((*e.list)[i]);
    }
    auto* object = static_cast<Object*>(e.owner);
    // Both places that queue a clipper store the Object as owner, which is what makes this cast
    // back valid.
    IParamBlock2* pb = object ? object->GetParamBlock(0) : nullptr;
    INode* meshNode = pb && pb->GetInt(C::mesh_mode, t) ? pb->GetINode(C::mesh_node, t) : nullptr;
    // A node never exported has no record, and none is made for it.
    if (const NodeRecord* record = meshNode ? findNodeRecord(meshNode) : nullptr; record && record->nodePlugin)
      addParam(e.plugin, new TUtils::DefPluginParam("clip_mesh", record->nodePlugin, nullptr, 0));
    // Reported even if no mesh was found, so that the caller also clears the pending mark of this
    // clipper.
    changed.append(e.plugin);
  }
  // Only the flag is lowered. The entries stay until the plugin is deleted or replaced or the
  // export ends, so raising the flag again makes the fill go over all of them.
  clipperPending = 0;
}

void installClipperExport() {
  // The slot index is fixed; whatever else is written to slot 8 would displace the clipper.
  NodeTranslators::objectTranslators[8] = clipperSlot;
  setDeferredFillStep(kFillClippers, fillClipperLists);
}
