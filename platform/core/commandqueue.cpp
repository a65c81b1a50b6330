// Recording, committing and flushing scene commands.
#include "platform/core/commandqueue.h"

#include <cstdio>
#include <iterator>

#include "platform/core/teskplugin.h"

namespace TUtils {

SceneCommand& CommandQueue::log(SceneCommand::Kind kind, const char* plugin, const char* detail, double time) {
  // Built in place: the texts are copied once, straight into the buffer.
  SceneCommand& c = buffer_.emplace_back();
  c.kind = kind;
  if (plugin) c.plugin.assign(plugin);
  if (detail) c.detail.assign(detail);
  c.time = time;
  if (kind == SceneCommand::kCommit) {
    lastCommit_ = static_cast<int>(buffer_.size()) - 1;
    uncommitted_ = 0;
  } else {
    uncommitted_++;
  }
  return c;
}

void CommandQueue::logCreatePlugin(const char* name, const char* type) {
  log(SceneCommand::kCreatePlugin, name, type, 0.0);
}

void CommandQueue::logDeletePlugin(const char* name, uint64_t pluginID) {
  log(SceneCommand::kDeletePlugin, name, nullptr, 0.0).pluginID = pluginID;
}

void CommandQueue::logParamChange(TeskPlugin* plugin, TeskPluginParameter* param, double time) {
  logSetParam(plugin ? plugin->getPluginName() : nullptr, param ? param->getName() : nullptr, time);
}

void CommandQueue::logSetParam(const char* plugin, const char* param, double time) {
  log(SceneCommand::kSetParam, plugin, param, time);
}

void CommandQueue::logRescanPlugin(const char* name) { log(SceneCommand::kRescanPlugin, name, nullptr, 0.0); }

void CommandQueue::logCommit() { log(SceneCommand::kCommit, nullptr, nullptr, 0.0); }

int CommandQueue::flushCommit() { return flushCommit(reader_); }

int CommandQueue::flushCommit(CommandQueueReader* reader) {
  if (lastCommit_ < 0) return 0;
  int n = lastCommit_ + 1;
  if (reader) {
    reader->readCommands(buffer_.data(), n);
  } else if (keepDelivered_) {
    delivered_.insert(delivered_.end(), std::make_move_iterator(buffer_.begin()),
                      std::make_move_iterator(buffer_.begin() + n));
  }
  if (n == static_cast<int>(buffer_.size())) {
    // A whole scene's commands give their memory back rather than wait for the next scene.
    buffer_.clear();
    buffer_.shrink_to_fit();
  } else {
    buffer_.erase(buffer_.begin(), buffer_.begin() + n);
  }
  lastCommit_ = -1;
  flushes_++;
  return n;
}

void CommandQueue::clearBuffer() {
  buffer_.clear();
  buffer_.shrink_to_fit();
  lastCommit_ = -1;
  uncommitted_ = 0;
}

std::string CommandQueue::format(const SceneCommand& c) {
  switch (c.kind) {
    case SceneCommand::kCreatePlugin: return "create " + c.plugin + " " + c.detail;
    case SceneCommand::kDeletePlugin: return "delete " + c.plugin;
    case SceneCommand::kSetParam: {
      std::string s = "set " + c.plugin + " " + c.detail;
      if (c.time != 0.0) {
        char t[40];
        std::snprintf(t, sizeof t, " %.17g", c.time);
        s += t;
      }
      return s;
    }
    case SceneCommand::kRescanPlugin: return "rescan " + c.plugin;
    case SceneCommand::kCommit: return "commit";
  }
  return "?";
}

}  // namespace TUtils
