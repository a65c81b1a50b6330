// MultiScatter and CarbonScatter.
#include "export/scene/instancer_scatter.h"

#include <cstring>
#include <string>
#include <vector>

#include "export/scene/exportrenderer.h"
#include "export/scene/instancer.h"
#include "export/scene/node_export.h"
#include "foundation/charstring.h"
#include "foundation/hashmap.h"
#include "platform/maxsdk/classdesc.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/multiscatter.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/renderlog.h"
#include "platform/win32/modules.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"
#include "plugins/transformparams.h"

using TUtils::TeskPlugin;

namespace {

// Entry points of the MultiScatter plug-in file. The pointers stay null until
// loadMultiScatterFunctions finds them; exportMultiScatter does nothing unless complete() holds,
// because it needs all four in one pass.
struct MultiScatterFunctions {
  // Tells "not searched yet" from "searched and not found", so a missing plug-in costs one search
  // and not one per export.
  bool lookedUp = false;
  CalculateScatterProxyFn calculate = nullptr;
  GetScatterProxyCountFn count = nullptr;
  GetScatterProxyFn items = nullptr;
  FreeScatterProxyFn free = nullptr;
  bool complete() const { return calculate && count && items && free; }
};

// The one instance of the process, built at the first call. It is handed out by reference so that
// the loader and forgetMultiScatterFunctions change the same table the exporter reads.
MultiScatterFunctions& multiScatter() {
  static MultiScatterFunctions f;
  return f;
}

// Registers the parameter before attaching it and returns it with its own type. The plugin is
// dereferenced unchecked, so callers test it first.
template <class P>
P* addParam(TeskPlugin* plugin, P* param) {
  plugin->setParameter(ParamRegistry::add(param));
  return param;
}

// Compares a UTF-16 name with a narrow one, ignoring the case of A to Z only: "MULTISCATTER.DLO"
// equals "MultiScatter.dlo". A null name matches nothing.
bool sameFileName(const MCHAR* a, const char* b) {
  if (!a) return false;
  for (; *a && *b; a++, b++) {
    const int x = (*a >= u'A' && *a <= u'Z') ? *a - u'A' + u'a' : *a;
    const int y = (*b >= 'A' && *b <= 'Z') ? *b - 'A' + 'a' : *b;
    if (x != y) return false;
  }
  // The loop ends with the shorter name, so both must be at their end here; otherwise
  // "MultiScatter.dl" would pass as a match.
  return *a == 0 && *b == 0;
}

// Asks the base object and not the object itself, so a node whose object has modifiers on it is
// still recognised. A null node, object or base object gives Class_ID(0, 0).
Class_ID baseClassOf(INode* node) {
  Object* o = node ? node->GetObjectRef() : nullptr;
  Object* base = o ? o->FindBaseObject() : nullptr;
  return base ? base->ClassID() : Class_ID(0, 0);
}

// The plugin may be null, as after a MultiScatter export without items; the node may not. The
// registration holds for the object's validity around t, or for all time when the node has no
// object.
void registerWithNode(INode* node, TeskPlugin* plugin, TimeValue t) {
  Object* o = node->GetObjectRef();
  const Interval valid = o ? o->ObjectValidity(t) : FOREVER;
  PluginManagerUtils::global().registerPlugin(node, plugin, 1, valid.Start(), valid.End(), 0, 0, 0);
}

void warnNode(const char16_t* format, INode* node) {
  TheLog()->LogEntry(SYSLOG_WARN, FALSE, u"Tesk Jx", format, node && node->GetName() ? node->GetName() : u"");
}

// Reads a plugin-valued parameter; a null plugin or a missing parameter gives null. The
// CarbonScatter export uses it to get from an earlier source node to its geometry.
TeskPlugin* pluginParam(TeskPlugin* plugin, const char* name) {
  TUtils::TeskPluginParameter* p = plugin ? plugin->getParam(name) : nullptr;
  return p ? TUtils::asTeskPlugin(p->getObject(0, 0.0, nullptr)) : nullptr;
}

// Sets took only when the class matches. A null result with took set therefore means that the node
// belongs here but gave no plugin, while an untouched took means it is some other object.
TeskPlugin* translateMultiScatter(INode* node, Object*, const char*, View* view, TimeValue t, TeskPlugin* existing,
                                  NodeUpdateFlags flags, int* took) {
  if (baseClassOf(node) != MULTISCATTER_CLASS_ID) return nullptr;
  *took = 1;
  return exportMultiScatter(node, view, t, existing, flags);
}

TeskPlugin* translateCarbonScatter(INode* node, Object*, const char*, View*, TimeValue t, TeskPlugin* existing,
                                   NodeUpdateFlags flags, int* took) {
  if (baseClassOf(node) != CARBONSCATTER_CLASS_ID) return nullptr;
  *took = 1;
  return exportCarbonScatter(node, t, existing, flags);
}

}  // namespace

// Walks the host's list of loaded plug-in files and stops at the first with the right name.
// Nothing is loaded here, so the file must already be in that list.
void loadMultiScatterFunctions() {
  MultiScatterFunctions& f = multiScatter();
  if (f.lookedUp) return;
  // Set before the search, so that each early return below also counts as looked up.
  f.lookedUp = true;
  DllDir& dir = GetCOREInterface()->GetDllDir();
  for (int i = 0; i < dir.Count(); i++) {
    if (!sameFileName(dir[i].GetFileName(), "MultiScatter.dlo")) continue;
    HMODULE h = reinterpret_cast<HMODULE>(dir[i].GetHandle());
    // An entry without a module handle leaves all four pointers null, and complete() then stays
    // false.
    if (!h) return;
    // GetProcAddress gives null for a name the module does not export, so one missing function is
    // enough to turn the MultiScatter export off.
    f.calculate = reinterpret_cast<CalculateScatterProxyFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(h, "calculateScatterProxy")));
    f.count = reinterpret_cast<GetScatterProxyCountFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(h, "getScatterProxyCount")));
    f.items = reinterpret_cast<GetScatterProxyFn>(reinterpret_cast<void (*)()>(GetProcAddress(h, "getScatterProxy")));
    f.free = reinterpret_cast<FreeScatterProxyFn>(reinterpret_cast<void (*)()>(GetProcAddress(h, "freeScatterProxy")));
    return;
  }
}

// Overwrites the whole table, which clears the pointers together with lookedUp. The module itself
// is left alone.
void forgetMultiScatterFunctions() { multiScatter() = MultiScatterFunctions(); }

// Uses its own stack instead of recursion, so the depth of the node tree does not load the call
// stack. A null root adds nothing.
void collectNodesByClassID(INode* root, const Class_ID& cid, INodeTab& out) {
  std::vector<INode*> stack;
  if (root) stack.push_back(root);
  while (!stack.empty()) {
    INode* n = stack.back();
    stack.pop_back();
    // The search in out also covers nodes the caller had put there before the call, so the result
    // is appended without repeats.
    if (baseClassOf(n) == cid && out.IndexOf(n) < 0) out.Append(1, &n);
    // Pushed first to last, so the last child is visited first.
    for (int i = 0; i < n->NumberOfChildren(); i++)
      if (INode* c = n->GetChildNode(i)) stack.push_back(c);
  }
}

// Pushes children in the same order as collectNodesByClassID; the two loops must stay alike for
// this to return the node the other one would list first.
INode* findNodeByClassID(INode* root, const Class_ID& cid) {
  std::vector<INode*> stack;
  if (root) stack.push_back(root);
  while (!stack.empty()) {
    INode* n = stack.back();
    stack.pop_back();
    if (baseClassOf(n) == cid) return n;
    for (int i = 0; i < n->NumberOfChildren(); i++)
      if (INode* c = n->GetChildNode(i)) stack.push_back(c);
  }
  return nullptr;
}

// Reads the items of all MultiScatter objects in one go, so node only supplies the override
// material and the name in the warning. The item bytes are hashed, and the hash is compared with
// that of the previous instances to decide whether the data is unchanged. Each valid item then
// becomes one record of the shared Instancer.
TeskPlugin* exportMultiScatter(INode* node, View* view, TimeValue time, TeskPlugin* previous,
                               const NodeUpdateFlags& flags) {
  loadMultiScatterFunctions();
  const MultiScatterFunctions& f = multiScatter();
  if (!f.complete()) return nullptr;
  TeskPlugin* plugin = nullptr;
  {
    // Frees the plug-in's item buffer on every way out of the block. The items pointer must not be
    // used after the block, which is why registration, needing only the plugin, comes later.
    struct FreeProxy {
      const MultiScatterFunctions& f;
      ~FreeProxy() { f.free(); }
    };
    // The calculation has to come first: count and items are read from its result. The guard is
    // created only after it.
    f.calculate(int(time));
    FreeProxy freeProxy{f};
    const int count = f.count();
    const auto* items = static_cast<const unsigned char*>(f.items());
    // Checked before count is multiplied into a byte size, since a negative count would turn into
    // a huge size_t. The plugin stays null and the nodes are registered with that null.
    if (count < 0 || count > kMaxScatterItems) {
      warnNode(u"Tesk Jx: MultiScatter reports an impossible item count; node \"%s\" is not exported", node);
    } else if (items && count >= 1) {
      // The hash runs over the raw item bytes, transforms and source pointers alike, so moving one
      // item or giving it another source changes it.
      const uint32_t hash = TUtils::hashlittle(items, size_t(count) * kMultiScatterItemSize, 0);
      TUtils::InstancesParam* before = previousInstances(previous);
      const bool unchanged = before && before->getDataHash() == hash;
      InstancerBuild build("node_UID0MultiScatter_0", unchanged, flags);
      plugin = build.plugin();
      if (build.fills()) {
        TUtils::InstancesParam* list = build.attachInstances(0, hash, count, 0);
        Mtl* override = instancerOverrideMtl(node);
        InstanceSourceMap sources;
        SceneNodeSet scene;
        for (int i = 0; i < count; i++) {
          const unsigned char* item = items + size_t(i) * kMultiScatterItemSize;
          INode* source;
          // Copied bytewise, because the item is a plain byte block with no promise of alignment
          // for a pointer.
          std::memcpy(&source, item + kItemSourceOffset, sizeof source);
          // The pointer comes from another plug-in, so it is looked up in the set of scene nodes
          // before it is dereferenced. An item that fails is skipped; the ids of the others still
          // follow their item index.
          if (!source || !scene.contains(source)) continue;
          Mtl* mtl = source->GetMtl();
          // Items with the same source and material share one source plugin: 1000 items over 3
          // sources lead to 3 exports. The override needs no place in the key, as it is the same
          // for the whole pass.
          const Key16 key = Key16::of(source, mtl);
          TeskPlugin* sourcePlugin;
          // A null result is stored as well, so a source that could not be exported is not tried
          // again for each of its items.
          if (TeskPlugin** found = sources.findValue(key)) {
            sourcePlugin = *found;
          } else {
            TeskPlugin* prev = unchanged ? TUtils::asTeskPlugin(before->getInstanceNode(i)) : nullptr;
            sourcePlugin = exportInstanceSource(source, view, time, override ? override : mtl, flags, prev, {});
            sources.insert(key, sourcePlugin);
          }
          float rows[12];
          // The item starts with its transform, 12 floats as four rows of three.
          std::memcpy(rows, item, sizeof rows);
          TUtils::CharString none;
          list->addInstance(unsigned(i), transformFromRows(rows), zeroTransform(), sourcePlugin, 0, none);
        }
        build.finish();
      }
    }
  }
  // The Instancer stands for all MultiScatter objects, so it is registered with each of their
  // nodes and not just the one being exported. This runs with a null plugin too.
  INodeTab nodes;
  collectNodesByClassID(GetCOREInterface()->GetRootNode(), MULTISCATTER_CLASS_ID, nodes);
  for (int i = 0; i < nodes.Count(); i++) registerWithNode(nodes[i], plugin, time);
  return plugin;
}

// Geometry and node names are built from the path hash. The earlier geometry is kept when
// canKeepFilePlugin agrees; otherwise the factory is asked for one, and parameters are written
// only if it did not exist and the path is not empty.
TeskPlugin* exportCarbonScatterProxy(TimeValue time, const WCHAR* path, unsigned pathHash, Mtl* material,
                                     INode* scatterNode, int animOffset, int animType, TeskPlugin* previousSourceNode,
                                     NodeUpdateFlags& flags) {
  PluginManagerUtils& factory = PluginManagerUtils::global();
  const std::string hash = std::to_string(pathHash);
  TeskPlugin* previousGeometry = pluginParam(previousSourceNode, "geometry");
  TeskPlugin* geometry = nullptr;
  if (previousGeometry && canKeepFilePlugin(previousGeometry, path, flags)) {
    geometry = previousGeometry;
  } else {
    bool existed = false;
    geometry = factory.newPlugin(("proxy_UIDCarbonScatter_" + hash).c_str(), "GeomMeshFile", existed,
                                 {.replace = (flags.nodeFlags & NodeUpdateFlags::kReplace) != 0});
    if (geometry && !existed && path && *path) {
      TUtils::CharString file(path);
      std::string text = file.ptr() ? file.ptr() : "";
      if (SceneExportState::stripPaths) {
        // Accepts both kinds of slash: "C:\trees\oak.msh" becomes "oak.msh". A path without one
        // stays whole.
        const size_t slash = text.find_last_of("/\\");
        if (slash != std::string::npos) text = text.substr(slash + 1);
      }
      addParam(geometry, new TUtils::DefStringParam("file", text.c_str(), 0));
      addParam(geometry, new TUtils::DefIntParam("anim_type", animType, 0));
      // Integer division of the host's current time: with 160 ticks per frame, tick 1650 gives
      // frame 10.
      const int frame = GetCOREInterface()->GetTime() / GetTicksPerFrame();
      // Type 3 takes the offset as it is; other types add the current frame, so offset 5 at frame
      // 10 is written as 15.
      addParam(geometry,
               new TUtils::DefFloatParam("anim_offset", float(animType == 3 ? animOffset : animOffset + frame), 0));
    }
  }
  // The flag before the last argument says that the geometry is the earlier one. The null test
  // keeps two null pointers from counting as a kept geometry.
  return makeInstanceSourceNode(("node_instance_UIDCarbonScatter_" + hash).c_str(), time, material, scatterNode,
                                geometry, geometry && geometry == previousGeometry, flags);
}

// Finds the scene's CarbonScatter data object, looks up the index under which it lists node, and
// reads path, material and transforms by that index. Returns null when there is no data object,
// when it lacks the interface, or when node is not listed.
TeskPlugin* exportCarbonScatter(INode* node, TimeValue time, TeskPlugin* previous, const NodeUpdateFlags& flags) {
  INode* dataNode = findNodeByClassID(GetCOREInterface()->GetRootNode(), CARBONSCATTER_DATA_CLASS_ID);
  Object* dataObject = dataNode && dataNode->GetObjectRef() ? dataNode->GetObjectRef()->FindBaseObject() : nullptr;
  auto* cs =
      dataObject ? static_cast<CarbonScatterInterface*>(dataObject->GetInterface(CARBONSCATTER_INTERFACE_ID)) : nullptr;
  if (!cs) return nullptr;
  // Pairs prepare with endUse on each return after it, including the one for an unlisted node. The
  // guard lives to the end of the function because the interface is still used for the
  // registration.
  struct EndUse {
    CarbonScatterInterface* cs;
    ~EndUse() { cs->endUse(); }
  };
  TimeValue t = time;
  cs->prepare(&t, 0);
  EndUse endUse{cs};
  const int n = cs->count();
  int index = -1;
  // Stops at the first entry that names this node; index stays -1 when none does, also for a count
  // of zero.
  for (int k = 0; k < n && index < 0; k++)
    if (cs->node(&k) == node) index = k;
  if (index < 0) return nullptr;

  WStr path;
  cs->path(&path, &index);
  // The length counts UTF-16 units of two bytes, so a path of 10 units is hashed over 20 bytes.
  const unsigned pathHash = TUtils::hashlittle(path.data(), size_t(path.Length()) * 2, 0);
  // Contains the index, so two scatter objects with the same path still get Instancers of their
  // own.
  const std::string name = "node_UID" + std::to_string(index) + "CarbonScatter_" + std::to_string(pathHash);
  TUtils::InstancesParam* before = previousInstances(previous);
  const bool unchanged = before && before->getDataHash() == pathHash;
  Mtl* override = instancerOverrideMtl(node);
  InstancerBuild build(name.c_str(), unchanged, flags);
  TeskPlugin* plugin = build.plugin();
  if (build.fills()) {
    TUtils::InstancesParam* list = build.attachInstances(0, pathHash, 0, 0);
    int count = cs->instanceCount(&index);
    if (count < 0 || count > kMaxScatterItems) {
      warnNode(u"Tesk Jx: CarbonScatter reports an impossible instance count for node \"%s\"", node);
      // Unlike MultiScatter, a bad count here still finishes an Instancer, one with no records.
      count = 0;
    }
    const int offset = cs->animOffset(&index);
    const int type = cs->animType(&index);
    Mtl* mtl = cs->material(&index);
    INode* scatterNode = cs->node(&index);
    InstanceSourceMap sources;
    // The proxy export takes the flags by non-const reference. The copy keeps the caller's flags
    // untouched.
    NodeUpdateFlags copy = flags;
    for (int j = 0; j < count; j++) {
      int zero = 0;
      const uint64_t proxy = cs->proxyKey(&index, &zero);
      const Key16 key{proxy, reinterpret_cast<uint64_t>(mtl)};
      TeskPlugin* source;
      if (TeskPlugin** found = sources.findValue(key)) {
        source = *found;
      } else {
        TeskPlugin* prev = unchanged ? TUtils::asTeskPlugin(before->getInstanceNode(j)) : nullptr;
        source = exportCarbonScatterProxy(time, path.data(), pathHash, override ? override : mtl, scatterNode, offset,
                                          type, prev, copy);
        sources.insert(key, source);
      }
      Matrix3 m;
      // The interface takes its arguments by address, so it gets a copy and not the loop counter.
      int instance = j;
      cs->instanceTM(&index, &instance, &m);
      float rows[12];
      for (int r = 0; r < 4; r++)
        for (int c = 0; c < 3; c++) rows[r * 3 + c] = m[r][c];
      TUtils::CharString none;
      list->addInstance(unsigned(j), transformFromRows(rows), zeroTransform(), source, 0, none);
    }
    build.finish();
  }
  if (INode* scatterNode = cs->node(&index)) registerWithNode(scatterNode, plugin, time);
  return plugin;
}

// The slot numbers are the places of these two kinds in the translator table. A repeated call
// writes the same values.
void registerScatterTranslators() {
  NodeTranslators::objectTranslators[2] = translateMultiScatter;
  NodeTranslators::objectTranslators[3] = translateCarbonScatter;
}
