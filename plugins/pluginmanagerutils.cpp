// The exporters' plugin factory and its records of host objects; the process-wide
// parameter registry, factory and command queue.
#include "plugins/pluginmanagerutils.h"

#include <iterator>

#include "platform/maxsdk/node.h"
#include "plugins/paramregistry.h"
#include "plugins/sessionhooks.h"

// Built in this order when the module loads, destroyed in the reverse order when it unloads.
namespace {
ParamRegistry theParamRegistry;
PluginManagerUtils thePluginManagerUtils;
TUtils::CommandQueue theCommandQueue;
}  // namespace

ParamRegistry& ParamRegistry::global() { return theParamRegistry; }
PluginManagerUtils& PluginManagerUtils::global() { return thePluginManagerUtils; }
TUtils::CommandQueue& globalCommandQueue() { return theCommandQueue; }

void (*pluginDeletedHook)(TUtils::TeskPlugin* plugin) = nullptr;

PluginManagerUtils::~PluginManagerUtils() { clear(); }

TUtils::TeskPlugin* PluginManagerUtils::newPlugin(const char* name, const char* type, bool& existed, bool replace,
                                                  bool logNow, bool keep) {
  bool keepExisting = liveSession && !distributedRendering;
  TUtils::TeskPlugin* p = PluginManagerUtilsBase::newPlugin(name, type, existed, keepExisting ? false : replace,
                                                            inProcessRendering ? false : logNow, keep);
  if (keepExisting && replace) existed = false;
  if (progress)
    progress->debug("Plugin \"%s\" of type %s %s", name ? name : "", type ? type : "",
                    !p        ? "not made"
                    : existed ? "found"
                              : "made");
  return p;
}

TUtils::TeskPlugin* PluginManagerUtils::newBitmapPlugin(const char* fileName, int filterType, int reserved3,
                                                        int reserved4, float blur, bool& existed, bool reload,
                                                        int colorSpace, float gamma, const char* layerName,
                                                        const char* layerMode, int startFrame, int endCondition,
                                                        float playbackRate) {
  return PluginManagerUtilsBase::newBitmapPlugin(fileName, filterType, reserved3, reserved4, 0, blur, 0, existed,
                                                 reload, colorSpace, gamma, layerName, layerMode, startFrame,
                                                 endCondition, playbackRate, nullptr);
}

void PluginManagerUtils::deletePlugin(TUtils::TeskPlugin* plugin) {
  if (!plugin) return;
  if (pluginDeletedHook) pluginDeletedHook(plugin);
  auto range = hostsByPlugin.equal_range(plugin->id);
  for (auto it = range.first; it != range.second; ++it) {
    auto rec = records.find(it->second);
    // A record of the same object that names a later plugin stays.
    if (rec != records.end() && rec->second->plugin == plugin) {
      delete rec->second;
      records.erase(rec);
    }
  }
  hostsByPlugin.erase(range.first, range.second);
  if ((!currentJxRenderer || currentJxRenderer->getInProcRendering() == 0) && jxPluginRenderer &&
      jxPluginRenderer->getCameraPlugin() == plugin)
    jxPluginRenderer->setCameraPlugin(nullptr);
  PluginManagerUtilsBase::deletePlugin(plugin);
}

void PluginManagerUtils::registerPlugin(ReferenceTarget* object, TUtils::TeskPlugin* plugin, int category,
                                        int validStart, int validEnd, uint64_t extra, int extraA, int extraB) {
  uint64_t key = hostKey(object);
  uint64_t id = plugin ? plugin->id : 0;
  // Objects are mostly registered in the order they were made, at rising addresses: a key
  // above every recorded one goes at the end without a search.
  auto it = records.empty() || key > records.rbegin()->first ? records.end() : records.lower_bound(key);
  if (it != records.end() && it->first == key) {
    // An object registered again with the plugin its record names (a material shared by many
    // nodes) has its plugin-to-host pair already.
    const bool samePlugin = it->second->plugin == plugin;
    *it->second = PluginRecord{plugin, category, validStart, validEnd, 0, extra, 0, extraA, extraB};
    if (!samePlugin) hostsByPlugin.emplace_hint(hostsByPlugin.end(), id, key);
    return;
  }
  auto* rec = new PluginRecord{plugin, category, validStart, validEnd, 0, extra, 0, extraA, extraB};
  records.emplace_hint(it, key, rec);
  hostsByPlugin.emplace_hint(hostsByPlugin.end(), id, key);
  addToWrapperList(object);
}

void PluginManagerUtils::registerDefaultLightPlugin(const void* key, TUtils::TeskPlugin* plugin) {
  uint64_t k = hostKey(key);
  auto* rec = new PluginRecord{plugin, kCategoryDefaultLight, 0, 0, 0, 0, 0, 0, 0};
  auto it = records.find(k);
  if (it != records.end()) {
    delete it->second;
    it->second = rec;
  } else {
    records.emplace(k, rec);
  }
  hostsByPlugin.emplace_hint(hostsByPlugin.end(), plugin ? plugin->id : 0, k);
}

PluginRecord* PluginManagerUtils::getRecord(const void* key) {
  auto it = records.find(hostKey(key));
  return it == records.end() ? nullptr : it->second;
}

Animatable* PluginManagerUtils::getNodeForPlugin(uint64_t pluginID) {
  auto it = hostsByPlugin.lower_bound(pluginID);  // the first pair stored under the id
  if (it == hostsByPlugin.end() || it->first != pluginID || it->second == 0) return nullptr;
  // Only recorded objects are asked: a key whose record went with a later plugin may name
  // an object the host has deleted since, and a default light's key is no host object.
  auto rec = records.find(it->second);
  if (rec == records.end() || rec->second->category == kCategoryDefaultLight) return nullptr;
  // Keys of registered objects are the addresses of reference targets.
  auto* object = reinterpret_cast<ReferenceTarget*>(static_cast<uintptr_t>(it->second));
  return object->GetInterface(INODE_INTERFACE_ID) ? object : nullptr;
}

void PluginManagerUtils::deleteObjectPlugin(const void* key) {
  if (PluginRecord* rec = getRecord(key)) deletePluginAndParams(rec->plugin, true);
}

void PluginManagerUtils::dropRecord(const void* key) {
  auto it = records.find(hostKey(key));
  if (it == records.end()) return;
  const uint64_t k = it->first;
  if (TUtils::TeskPlugin* plugin = it->second->plugin) {
    auto range = hostsByPlugin.equal_range(plugin->id);
    for (auto h = range.first; h != range.second;) h = h->second == k ? hostsByPlugin.erase(h) : std::next(h);
  }
  delete it->second;
  records.erase(it);
}

void PluginManagerUtils::clear() {
  for (auto& [key, rec] : records) delete rec;
  records.clear();
  hostsByPlugin.clear();
}
