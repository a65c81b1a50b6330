// Following the render channels through the command queue.
#include "platform/core/engine/renderchanneltracker.h"

#include "platform/core/pluginmanagerutilsbase.h"
#include "platform/core/teskplugin.h"

namespace TUtils {

void EngineRenderChannelTracker::readCommands(const SceneCommand* commands, int count) {
  for (int i = 0; i < count && !readAll_; i++) {
    const SceneCommand& c = commands[i];
    if (c.kind == SceneCommand::kCommit) continue;
    // The settings are found by name; a channel plugin by the names of the last read, or by
    // its type when it is made.
    if (c.plugin == kEngineSettingsName || sources_.channelPlugins.count(c.plugin) ||
        (c.kind == SceneCommand::kCreatePlugin &&
         (isRenderChannelType(c.detail.c_str()) || c.detail == kEngineSettingsType))) {
      readAll_ = true;
      break;
    }
    // Without channels no id is kept; channels that appear come with a whole read.
    if (channels_->empty()) continue;
    switch (c.kind) {
      case SceneCommand::kDeletePlugin:
        // A deletion without a name may have taken a channel.
        if (c.plugin.empty()) readAll_ = true;
        nodesToRead_.insert(c.plugin);
        break;
      case SceneCommand::kSetParam:
        if (c.detail == "objectID") nodesToRead_.insert(c.plugin);
        break;
      default: nodesToRead_.insert(c.plugin); break;  // made or rescanned
    }
  }
}

void EngineRenderChannelTracker::update(PluginManager* pm, PluginManagerUtilsBase* scene, bool delta) {
  if (!delta || readAll_ || !scene) {
    channels_ = std::make_shared<EngineRenderChannels>(readEngineRenderChannels(pm, scene, &sources_));
    nodesToRead_.clear();
    readAll_ = false;
    fullReads_++;
    return;
  }
  if (nodesToRead_.empty()) return;
  // The channels handed on stay as they are: the ids change in a copy.
  auto next = std::make_shared<EngineRenderChannels>(*channels_);
  // What was kept under each name goes first: a deleted node's pointer may be reused by a new
  // node under another name.
  for (const std::string& name : nodesToRead_) {
    if (auto old = sources_.nodes.find(name); old != sources_.nodes.end()) {
      next->objectIds.erase(old->second);
      sources_.nodes.erase(old);
    }
  }
  for (const std::string& name : nodesToRead_) {
    TeskPlugin* p = scene->getPlugin(name.c_str());
    const int id = engineNodeObjectId(p);
    if (id == 0) continue;
    next->objectIds[p] = id;
    sources_.nodes[name] = p;
  }
  nodesToRead_.clear();
  channels_ = std::move(next);
}

}  // namespace TUtils
