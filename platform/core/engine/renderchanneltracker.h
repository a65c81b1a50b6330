// The scene's render channels kept across the engine's restarts: the commands of each flush
// say whether the channels must be read again or only some nodes' object ids.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "platform/core/commandqueue.h"
#include "platform/core/engine/renderchannels.h"

class PluginManager;
class PluginManagerUtilsBase;

namespace TUtils {

class EngineRenderChannelTracker final : public CommandQueueReader {
 public:
  // Notes what a flush's commands change: a channel plugin or the engine settings made,
  // changed or deleted asks for a new read; a node's "objectID" for that node alone.
  void readCommands(const SceneCommand* commands, int count) override;
  // Brings the channels up to date under the scene lock: the whole read unless delta says the
  // commands since the last read were all noted, in which case only what they named.
  void update(PluginManager* pm, PluginManagerUtilsBase* scene, bool delta);
  // The channels as last brought up to date; a later update that changes them makes new ones.
  SharedRenderChannels channels() const { return channels_; }
  // Whole reads so far, for tests.
  uint64_t fullReads() const { return fullReads_; }

 private:
  std::shared_ptr<EngineRenderChannels> channels_ = std::make_shared<EngineRenderChannels>();
  EngineChannelSources sources_;
  std::unordered_set<std::string> nodesToRead_;
  bool readAll_ = true;
  uint64_t fullReads_ = 0;
};

}  // namespace TUtils
