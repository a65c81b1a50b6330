// The scene export's process-wide tables, the start and end of a translation, and the
// guard of in-place plugin updates.
#include "export/scene/exportertables.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "export/scene/exportrenderer.h"
#include "export/scene/pendingchanges.h"
#include "export/scene/renderbeginend.h"
#include "platform/core/commandqueue.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/lights.h"
#include "platform/maxsdk/node.h"
#include "platform/win32/crt.h"
#include "plugins/pluginmanagerutils.h"

namespace {

// Keeps the state that one scene translation shares: a record per exported node, further plugins
// per node, lists waiting for other nodes' plugins, and unique names. The start sets the session
// switches and the end empties the tables; other modules hook into the clear and fill steps.
// Exporters write records and queue entries during the scene pass, and the deferred fill
// afterwards completes the queued plugins and announces them. The change guard does a similar
// announcement for one plugin updated in place. A one-entry cache sits in front of the record map,
// so whatever erases records must drop it too.
std::map<ULONG, NodeRecord>& nodeRecords() {
  static std::map<ULONG, NodeRecord> records;  // ordered: readers hand nodes out by handle
  return records;
}

// The record asked for last: a node's export asks for its record several times in a row.
// Records stay in place until erased.
ULONG lastRecordHandle = 0;
// Decides whether the cache is filled: lookups test it before the handle, so the handle of 0 left
// by a reset can't match by accident.
NodeRecord* lastRecord = nullptr;

void forgetLastRecord() {
  lastRecordHandle = 0;
  lastRecord = nullptr;
}

// Indexed by step and empty at the start. The order in which they run is set by endSceneExport,
// not by the index.
SceneExportClearFn clearSteps[kSceneExportClearStepCount] = {};
// Run in index order by fillDeferredNodeLists; empty slots are skipped.
DeferredFillFn fillSteps[kDeferredFillStepCount] = {};

void runClearStep(SceneExportClearStep step) {
  if (clearSteps[step]) clearSteps[step]();
}

// A production render or a scene-file export tells the scene objects when it begins and ends.
bool tellsRenderBeginEnd() { return SceneExportState::forProduction || SceneExportState::useProductionSettings; }

// The walks take a table of nodes, so the root is wrapped in one of its own. Without a core
// interface the time is 0.
void runOverSceneRoot(void (*walk)(const TUtils::Table<INode*>&, TimeValue)) {
  TUtils::Table<INode*> roots;
  roots.append(SceneExportState::sceneRoot);
  Interface* ip = GetCOREInterface();
  walk(roots, ip ? ip->GetTime() : 0);
}

// An entry without an owner matches whatever plugin is asked for, so a sweep for one plugin also
// clears out ownerless entries.
template <class Entry>
bool namesPlugin(const Entry& e, TUtils::TeskPlugin* plugin) {
  return e.plugin == plugin || !e.owner;
}

// Removes entry i by moving the last entry into its place.
template <class Entry>
void removeAt(TUtils::Table<Entry>& table, int i) {
  // i must be a valid index. With four entries, removing index 1 moves entry 3 there and leaves
  // three, so the order of a table isn't kept.
  int last = table.count() - 1;
  if (i != last) table[i] = table[last];
  table.setCount(last);
}

// For entries p, q, p and plugin p, the last p moves to index 0 and is tested again, then q moves
// there and stays, leaving one entry.
template <class Entry>
void removeEveryEntryOf(TUtils::Table<Entry>& table, TUtils::TeskPlugin* plugin) {
  for (int i = 0; i < table.count();) {
    if (namesPlugin(table[i], plugin))
      removeAt(table, i);  // the moved-in entry is tested next
    else
      i++;
  }
}

// Either key is enough for a match, a null key is left out of the test, and two null keys remove
// nothing. It stops at the first hit, so an owner with several entries loses just one per call.
template <class Entry>
void removeFirstMatch(TUtils::Table<Entry>& table, Animatable* owner, TUtils::TeskPlugin* plugin) {
  if (!owner && !plugin) return;
  for (int i = 0; i < table.count(); i++) {
    const Entry& e = table[i];
    if ((plugin && e.plugin == plugin) || (owner && e.owner == owner)) {
      removeAt(table, i);
      return;
    }
  }
}

// The pointer as the Windows C runtime prints "%p": sixteen upper-case hexadecimal digits.
void appendPointerText(TUtils::CharString& text, const void* p) {
  static const char kDigits[] = "0123456789ABCDEF";
  // Filled from the back, lowest four bits first, with leading zeros kept: 0x1A2B becomes
  // 0000000000001A2B. The fixed width keeps pointers written one after another from being read in
  // two ways.
  uint64_t v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
  char buf[17];
  for (int i = 15; i >= 0; i--, v >>= 4) buf[i] = kDigits[v & 0xf];
  buf[16] = 0;
  text.append(buf);
}

}  // namespace

// ---- Session ----

void setSceneExportClearStep(SceneExportClearStep step, SceneExportClearFn fn) {
  // A later call for the same step replaces the function, a null one switches the step off, and a
  // step out of range is ignored.
  if (step >= 0 && step < kSceneExportClearStepCount) clearSteps[step] = fn;
}

void beginSceneExport(int exportProxies, int exportParticles, int motionBlur, int stripPaths, int forProduction,
                      INode* sceneRoot, int useProductionSettings) {
  using namespace SceneExportState;
  PendingSceneChanges::global().active = 0;
  uvwgenOverride = nullptr;
  sunNode = nullptr;
  // The parameters hide the session variables of the same names, so the qualified name is needed;
  // without it each line would assign a parameter to itself.
  SceneExportState::exportProxies = exportProxies;
  SceneExportState::exportParticles = exportParticles;
  SceneExportState::motionBlur = motionBlur;
  SceneExportState::stripPaths = stripPaths;
  SceneExportState::forProduction = forProduction;
  SceneExportState::sceneRoot = sceneRoot;
  // The scattering plug-ins' render interfaces are not reached here: their version
  // exchange is only a courtesy call whose answer the start ignores.
  SceneExportState::useProductionSettings = useProductionSettings;
  // True only when both are off: a scene-file export, with useProductionSettings set, isn't
  // interactive even if forProduction is 0.
  interactiveSession = !forProduction && !useProductionSettings;
  // Has to come last, since the test and the walk read the production switches and the scene root
  // stored above.
  if (tellsRenderBeginEnd()) runOverSceneRoot(renderBeginScene);
}

void endSceneExport() {
  PendingSceneChanges& pending = PendingSceneChanges::global();
  // The pending changes are emptied before the pointers to the view, factory and renderer are
  // dropped, so nothing queued is left to refer to them.
  pending.clear();
  pending.view = nullptr;
  pending.pluginManager = nullptr;
  pending.renderer = nullptr;
  pending.sessionLinkA = pending.sessionLinkB = nullptr;
  pending.imageSamplerPlugin = nullptr;
  pending.active = 0;

  runClearStep(kClearMaterialNames);
  runClearStep(kClearBrdfNames);
  runClearStep(kClearColorTextureNames);
  runClearStep(kClearMaterialSelect);
  runClearStep(kClearLightSelect);
  runClearStep(kClearMonoTextureNames);
  runClearStep(kClearTimeDependentTexmaps);
  nodeRecords().clear();
  // The map has just freed its records, so the cached pointer would dangle without this.
  forgetLastRecord();
  runClearStep(kClearHiddenLights);
  runClearStep(kClearGeometryUseCounts);
  SceneExportState::sunNode = nullptr;
  runClearStep(kClearNodeSizes);
  DeferredLists::lights.setCount(0);
  DeferredLists::dirtFirst.setCount(0);
  DeferredLists::dirtSecond.setCount(0);
  // The session switches aren't reset in this function, so this gives the same answer as at the
  // start unless they were changed in between. The node records and light lists are already empty
  // when the scene objects are told, while the clipper table and names still exist.
  if (tellsRenderBeginEnd()) runOverSceneRoot(renderEndScene);
  DeferredLists::clippers.setCount(0);
  // Frees the per-node tables, not the plugins listed in them.
  NodePluginsMap::global().clear();
  DeferredLists::distanceTextures.setCount(0);
  DeferredLists::stereoscopic.setCount(0);
  runClearStep(kClearStereoHelperNode);
  runClearStep(kClearRenderMask);
  runClearStep(kClearGizmoMeshes);
  UniqueNameRegistry::global().clear();
  runClearStep(kClearGeometryCache);
  runClearStep(kClearMeshHashes);
  DeferredLists::reflectionExcludes.setCount(0);
  DeferredLists::refractionExcludes.setCount(0);
  DeferredLists::toon.setCount(0);
}

// ---- Exported nodes ----

NodeRecord* nodeRecordForWriting(INode* node) {
  if (!node) return nullptr;
  const ULONG handle = node->GetHandle();
  if (lastRecord && lastRecordHandle == handle) return lastRecord;
  // With handles 3 and 7 present, 9 is placed at the end through the hint without a search, while
  // 5 or 7 goes through try_emplace, which returns an existing record unchanged or adds a default
  // one.
  std::map<ULONG, NodeRecord>& records = nodeRecords();
  // Nodes are mostly met in the order they were made: a new handle goes at the end.
  auto it = !records.empty() && handle > records.rbegin()->first
                ? records.emplace_hint(records.end(), handle, NodeRecord())
                : records.try_emplace(handle).first;
  lastRecordHandle = handle;
  lastRecord = &it->second;
  return lastRecord;
}

// Never creates a record. A miss leaves the cache on the record found before, so testing an
// unexported node doesn't cost the next lookup its shortcut.
const NodeRecord* findNodeRecord(INode* node) {
  if (!node) return nullptr;
  const ULONG handle = node->GetHandle();
  if (lastRecord && lastRecordHandle == handle) return lastRecord;
  std::map<ULONG, NodeRecord>& records = nodeRecords();
  // A node met for the first time mostly has the highest handle yet: no search for it.
  if (records.empty() || handle > records.rbegin()->first) return nullptr;
  auto it = records.find(handle);
  if (it == records.end()) return nullptr;
  lastRecordHandle = handle;
  lastRecord = &it->second;
  return lastRecord;
}

void eraseNodeRecord(INode* node) {
  if (node) eraseNodeRecord(node->GetHandle());
}

void eraseNodeRecord(ULONG handle) {
  // Before the erase, because the cached pointer would otherwise outlive its record.
  if (lastRecordHandle == handle) forgetLastRecord();
  nodeRecords().erase(handle);
}

// Keeps the record and its data reachable by handle, but the collecting functions below skip it
// because its node is null. The cache needs no reset, as it points at this same record.
void detachNodeRecord(ULONG handle) {
  auto it = nodeRecords().find(handle);
  if (it != nodeRecords().end()) it->second.node = nullptr;
}

int nodeRecordCount() { return static_cast<int>(nodeRecords().size()); }

Mtl* getExportedNodeMtl(INode* node) {
  const NodeRecord* r = findNodeRecord(node);
  return r ? r->mtl : nullptr;
}

// A node without a record gets the value of a freshly made one, so callers needn't tell the two
// cases apart.
float getNodeRecordVisibility(INode* node) {
  const NodeRecord* r = findNodeRecord(node);
  return r ? r->visibility : NodeRecord().visibility;
}

int getNodeRecordPrimaryVisibility(INode* node) {
  const NodeRecord* r = findNodeRecord(node);
  return r ? r->primaryVisibility : NodeRecord().primaryVisibility;
}

NodeRecordTM getNodeRecordTM(INode* node) {
  const NodeRecord* r = findNodeRecord(node);
  const NodeRecord defaults;
  NodeRecordTM tm;
  // Copies the twelve values out, so the result stays good after the record changes or is erased.
  std::memcpy(tm.m, r ? r->tm : defaults.tm, sizeof tm.m);
  return tm;
}

// A node without a record sets no limit, so intersecting with the result changes nothing.
Interval getNodeRecordValidity(INode* node) {
  const NodeRecord* r = findNodeRecord(node);
  return r ? r->validity : FOREVER;
}

TUtils::TeskPlugin* getNodeListPlugin(INode* node) {
  const NodeRecord* r = findNodeRecord(node);
  return r ? r->nodePlugin : nullptr;
}

void collectNodesUsingMtlPlugin(TUtils::TeskPlugin* plugin, NodeTable& nodes) {
  // Without this a null plugin would match every record that has no base material plugin.
  if (!plugin) return;
  // Appends to what the caller already has in the table, unlike collectAllExportedNodes, which
  // empties it first. Nodes come in ascending handle order.
  for (const auto& [handle, record] : nodeRecords())
    if (record.baseMtlPlugin == plugin && record.node) nodes.append(record.node);
}

void collectAllExportedNodes(NodeTable& nodes) {
  nodes.setCount(0);
  for (const auto& [handle, record] : nodeRecords())
    if (record.node) nodes.append(record.node);
}

// ---- Further plugins of a node ----

NodePluginsMap& NodePluginsMap::global() {
  static NodePluginsMap map;
  return map;
}

void NodePluginsMap::add(INode* node, TUtils::TeskPlugin* plugin) {
  if (!node || !plugin) return;
  // A reference to the map's slot, so the table made on the next line is stored in the map, which
  // owns it until erase or clear. Adding the same plugin twice lists it twice.
  PluginTable*& table = *map_[node];
  if (!table) table = new PluginTable();
  table->append(plugin);
}

const PluginTable* NodePluginsMap::find(INode* node) const {
  PluginTable* const* table = map_.findValue(node);
  return table ? *table : nullptr;
}

void NodePluginsMap::erase(INode* node) {
  if (PluginTable** table = map_.findValue(node)) {
    // The table must be deleted before its slot goes, since the slot holds the only pointer the
    // map keeps to it.
    delete *table;
    map_.erase(node);
  }
}

void NodePluginsMap::clear() {
  // freeMem is called only after this loop, because the tables are reached through the map.
  for (auto it = map_.begin(); it != map_.end(); ++it) delete *it.value();
  map_.freeMem();
}

// ---- Deferred node lists ----

namespace DeferredLists {
// Each of these nine tables is swept in removePluginFromDeferredLists and emptied in
// endSceneExport; a new one has to be added to both.
DeferredTriples lights;
DeferredTriples dirtFirst;
DeferredTriples dirtSecond;
DeferredTriples clippers;
DeferredTriples distanceTextures;
DeferredTriples stereoscopic;
DeferredPairs reflectionExcludes;
DeferredPairs refractionExcludes;
DeferredPairs toon;
}  // namespace DeferredLists

void addDeferredLightList(LightObject* light, TUtils::TeskPlugin* plugin) {
  if (!light) return;
  ExclList& list = light->GetExclusionList();
  // The entry keeps the address of the light's list, not a copy, so the light must stay alive
  // until the fill. An empty exclude list isn't queued; an empty include list is.
  if (list.Count() > 0 || list.GetInclude()) DeferredLists::lights.append({light, plugin, &list});
}

namespace {

// The factory tells the deferred tables of every plugin it deletes: an entry never outlives
// its plugin, whose memory a later plugin may take.
[[maybe_unused]] const bool deletionFollowed = [] {
  // Set while static objects are initialised, so the hook is in place before an export runs; the
  // bool exists just to have something to initialise.
  pluginDeletedHook = removePluginFromDeferredLists;
  return true;
}();

}  // namespace

void removePluginFromDeferredLists(TUtils::TeskPlugin* plugin) {
  // A null plugin would otherwise match entries whose plugin is null.
  if (!plugin) return;
  using namespace DeferredLists;
  for (DeferredTriples* t : {&lights, &dirtFirst, &dirtSecond, &clippers, &distanceTextures, &stereoscopic})
    removeEveryEntryOf(*t, plugin);
  for (DeferredPairs* t : {&reflectionExcludes, &refractionExcludes, &toon}) removeEveryEntryOf(*t, plugin);
}

void removeFromDeferredTriples(DeferredTriples& table, Animatable* owner, TUtils::TeskPlugin* plugin) {
  removeFirstMatch(table, owner, plugin);
}

void removeFromDeferredPairs(DeferredPairs& table, Animatable* owner, TUtils::TeskPlugin* plugin) {
  removeFirstMatch(table, owner, plugin);
}

void setDeferredFillStep(DeferredFillStep step, DeferredFillFn fn) {
  if (step >= 0 && step < kDeferredFillStepCount) fillSteps[step] = fn;
}

void fillDeferredNodeLists() {
  // Shared by all fills. A plugin reported by two of them appears twice; clearing its mark again
  // does no harm, and it is rescanned for each appearance.
  PluginTable changed;
  for (DeferredFillFn fill : fillSteps)
    if (fill) fill(changed);
  PluginManagerUtils& factory = PluginManagerUtils::global();
  // All marks are cleared in a loop of their own before the first rescan, so no rescan starts
  // while another changed plugin is still marked pending.
  for (TUtils::TeskPlugin* p : changed)
    if (PluginInfo* info = factory.getPluginInfo(p)) info->flags &= ~PluginInfo::kPending;
  for (TUtils::TeskPlugin* p : changed) factory.rescanPlugin(p, false);
}

// ---- Shared plugin names ----

UniqueNameRegistry& UniqueNameRegistry::global() {
  static UniqueNameRegistry registry;
  return registry;
}

TUtils::CharString UniqueNameRegistry::keyText(const UniqueNameKey& key) {
  TUtils::CharString text(key.baseName);
  text.unshare();
  // Base "wood" with two objects gives "wood" plus 32 digits; with five it gives "wood#", the
  // hash, ":" and 80 digits. The order of the objects counts: the same set in another order is
  // another key.
  const int n = key.objects.count();
  if (n >= 5) {
    // Large sets lead with the hash of the pointer table; the pointers follow so that two
    // sets with the same hash still get names of their own.
    text.append("#");
    text.appendNumber(TUtils::hashlittle(key.objects.data(), sizeof(const void*) * static_cast<size_t>(n), 0));
    text.append(":");
  }
  for (const void* p : key.objects) appendPointerText(text, p);
  return text;
}

const char* UniqueNameRegistry::getName(const UniqueNameKey& key) {
  TUtils::CharString text = keyText(key);
  const char* k = text.ptr() ? text.ptr() : "";
  // An equal key gets the name it had before, which is how users of the same objects come to share
  // one plugin name.
  if (TUtils::CharString* known = names_.findValue(k)) return known->ptr();
  TUtils::CharString name(key.baseName);
  name.unshare();
  name.append("_");
  // One counter serves all base names, so the third new key, with base "wood", becomes "wood_2"
  // whatever the first two were called. It only moves on for new keys.
  name.appendNumber(static_cast<unsigned>(count_));
  count_++;
  // The text belongs to the registry; a caller that needs it beyond clear() must copy it.
  return names_.insert(k, name).value()->ptr();
}

void UniqueNameRegistry::clear() {
  names_.freeMem();
  // Starts over together with the names, so keys asked for in the same order get the same numbers
  // in the next export.
  count_ = 0;
}

// ---- In-place updates ----

PluginChangeGuard::PluginChangeGuard()
    : PluginChangeGuard(SceneExportState::currentRenderer, PluginManagerUtils::global().getCommandQueue(),
                        &PluginManagerUtils::global()) {}

PluginChangeGuard::PluginChangeGuard(JxExportRenderer* r, TUtils::CommandQueue* queue, PluginManagerUtils* pm)
    : renderer(r), commandQueue(queue), pluginManager(pm) {}

PluginChangeGuard::~PluginChangeGuard() {
  try {
    finish();
  } catch (...) {
    // A destructor must not throw; the update itself is in place, only its announcement is lost.
  }
}

void PluginChangeGuard::finish() {
  // Only a plugin that already existed needs announcing. The done mark makes an explicit finish()
  // followed by the destructor announce once; the other early returns leave it unset, so a later
  // call tries again.
  if (done || !existed) return;
  if (renderer && renderer->isDistributedRendering()) return;
  if (!plugin) return;
  if (pluginManager)
    if (PluginInfo* info = pluginManager->getPluginInfo(plugin)) info->flags &= ~PluginInfo::kPending;
  TUtils::TeskPluginParameter* first = nullptr;
  // Parameter slots can be null, so this looks for the first real one; logging that single
  // parameter stands for the update as a whole. With none, nothing is logged, yet the guard still
  // counts as done.
  for (int i = 0, n = plugin->getNumParams(); i < n && !first; i++) first = plugin->getParam(i);
  if (first && commandQueue) commandQueue->logParamChange(plugin, first);
  done = 1;
}

// ---- Small helpers ----

void stripPathFromFileName(char* fileName) {
  if (!fileName) return;
  const char* slash = std::strrchr(fileName, '/');
  const char* back = std::strrchr(fileName, '\\');
  // The later separator wins, so mixed paths work: "a/b\c.png" is cut at the backslash and leaves
  // "c.png".
  const char* cut = slash > back ? slash : back;
  // The ranges overlap, hence memmove; the extra 1 carries the terminator along. A path ending in
  // a separator becomes an empty string.
  if (cut) std::memmove(fileName, cut + 1, std::strlen(cut + 1) + 1);
}

bool canKeepPlugin(TUtils::TeskPlugin* plugin, const void*, const NodeUpdateFlags& flags) {
  return plugin && flags.level() == 0;
}

// Level 0 keeps the plugin and level 2 rebuilds it without a look at the file; for other levels
// the stored name decides.
bool canKeepFilePlugin(TUtils::TeskPlugin* plugin, const WCHAR* fileName, const NodeUpdateFlags& flags) {
  if (!plugin) return false;
  if (flags.level() == 0) return true;
  if (flags.level() == 2) return false;
  TUtils::TeskPluginParameter* param = plugin->getParam("file");
  const char* current = param ? param->getString(0, 0.0) : nullptr;
  // Two missing names count as equal and keep the plugin; one missing name doesn't.
  if (!current || !fileName) return !current && !fileName;
  TUtils::CharString wanted(fileName);
  // An exact comparison, so names that differ only in letter case or slash direction count as
  // different files.
  return std::strcmp(current, wanted.ptr() ? wanted.ptr() : "") == 0;
}
