// Recording, committing and flushing scene commands.
#include "platform/core/commandqueue.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/core/teskplugin.h"

namespace TUtils {

// Logs scene changes as compact entries whose texts are offsets into one character block, and
// expands them to SceneCommand records when they are read. The logging calls go through log(),
// which tracks the last commit and counts the commands after it. A flush expands everything up to
// that commit, passes it to the reader or the delivered log, then removes it and rebuilds the text
// block for what stays.
uint32_t CommandQueue::addText(const char* text) {
  const size_t at = text_.size();
  text_.insert(text_.end(), text, text + std::strlen(text) + 1);
  return static_cast<uint32_t>(at);
}

// The returned entry lives in entries_, so the reference holds only until the next command is
// logged; logDeletePlugin uses it at once to set the id.
CommandQueue::Entry& CommandQueue::log(SceneCommand::Kind kind, const char* plugin, const char* detail, double time) {
  Entry& c = entries_.emplace_back();
  c.kind = kind;
  c.plugin = c.detail = kNoText;
  if (plugin) {
    // A plugin's commands come in runs (its creation, then each parameter): its name is kept once.
    if (lastPlugin_ == kNoText || std::strcmp(text_.data() + lastPlugin_, plugin) != 0) lastPlugin_ = addText(plugin);
    // Only the latest name is compared: commands for a, a, b, a store three names, not two.
    c.plugin = lastPlugin_;
  }
  if (detail) c.detail = addText(detail);
  c.time = time;
  c.pluginID = 0;
  if (kind == SceneCommand::kCommit) {
    // A later commit replaces an earlier unflushed one, so a single flush then takes both batches.
    lastCommit_ = static_cast<int>(entries_.size()) - 1;
    uncommitted_ = 0;
  } else {
    uncommitted_++;
  }
  return c;
}

std::vector<SceneCommand> CommandQueue::commands(size_t begin, size_t end) const {
  std::vector<SceneCommand> out;
  out.reserve(end - begin);
  for (size_t i = begin; i < end; i++) {
    const Entry& e = entries_[i];
    SceneCommand& c = out.emplace_back();
    c.kind = e.kind;
    if (e.plugin != kNoText) c.plugin = text_.data() + e.plugin;
    if (e.detail != kNoText) c.detail = text_.data() + e.detail;
    c.time = e.time;
    c.pluginID = e.pluginID;
  }
  return out;
}

// Leaves lastCommit_ and uncommitted_ to the callers. After a flush uncommitted_ is still right,
// because it counts just the entries that stay.
void CommandQueue::removeFirst(size_t n) {
  if (n >= entries_.size()) {
    // A whole scene's commands give their memory back rather than wait for the next scene.
    std::vector<Entry>().swap(entries_);
    std::vector<char>().swap(text_);
    lastPlugin_ = kNoText;
    return;
  }
  // The few commands after the last commit keep their texts in a new block.
  std::vector<Entry> rest(entries_.begin() + static_cast<long>(n), entries_.end());
  std::vector<char> oldText;
  // The old block has to stay alive during the loop, which copies names out of it while addText
  // appends to the now empty text_.
  oldText.swap(text_);
  // The old offset means nothing in the new block; comparing through it would read the wrong
  // bytes.
  lastPlugin_ = kNoText;
  for (Entry& e : rest) {
    if (e.plugin != kNoText) {
      const char* name = oldText.data() + e.plugin;
      if (lastPlugin_ == kNoText || std::strcmp(text_.data() + lastPlugin_, name) != 0) lastPlugin_ = addText(name);
      e.plugin = lastPlugin_;
    }
    if (e.detail != kNoText) e.detail = addText(oldText.data() + e.detail);
  }
  entries_.swap(rest);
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
  // With the entries set, commit, set, lastCommit_ is 1, so n is 2 and the last set stays.
  const int n = lastCommit_ + 1;
  if (reader) {
    const std::vector<SceneCommand> flushed = commands(0, static_cast<size_t>(n));
    reader->readCommands(flushed.data(), n);
  } else if (keepDelivered_) {
    std::vector<SceneCommand> flushed = commands(0, static_cast<size_t>(n));
    delivered_.insert(delivered_.end(), std::make_move_iterator(flushed.begin()),
                      std::make_move_iterator(flushed.end()));
  }
  removeFirst(static_cast<size_t>(n));
  lastCommit_ = -1;
  flushes_++;
  return n;
}

int CommandQueue::dropCommitted() {
  if (lastCommit_ < 0) return 0;
  const int n = lastCommit_ + 1;
  removeFirst(static_cast<size_t>(n));
  lastCommit_ = -1;
  return n;
}

void CommandQueue::clearBuffer() {
  removeFirst(entries_.size());
  lastCommit_ = -1;
  // Unlike a flush, this also drops the entries after the last commit, so their count goes too.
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
        // Seventeen significant digits give back the same double when parsed; the longest output,
        // about 25 characters, fits in the 40 bytes.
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
