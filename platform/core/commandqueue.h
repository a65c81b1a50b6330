// The command queue of the plugin scene: every change of the scene is logged as a command,
// commits mark the batches the engine may take, and a flush hands the committed commands
// over to the engine. Commands are kept compact (their texts in one block, a plugin's name
// once for a run of its commands) and made into SceneCommand records only for a reader:
// a session's first commit logs the whole scene.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TUtils {

class TeskPlugin;
class TeskPluginParameter;

// One change of the plugin scene, named by plugins and parameters rather than pointers so
// that it outlives them.
struct SceneCommand {
  enum Kind { kCreatePlugin, kDeletePlugin, kSetParam, kRescanPlugin, kCommit };
  Kind kind;
  std::string plugin;  // the plugin's name (empty for a commit)
  std::string detail;  // create: the type; set: the parameter
  double time;         // set: the time of the change
  // delete: the instance id of the plugin that went, so that a reader finds what it made of
  // it without the name (0 when the logger did not give it).
  uint64_t pluginID = 0;

  bool operator==(const SceneCommand&) const = default;
};

// Takes the commands of a flush (the engine).
class CommandQueueReader {
 public:
  virtual void readCommands(const SceneCommand* commands, int count) = 0;

 protected:
  ~CommandQueueReader() = default;
};

class CommandQueue {
 public:
  CommandQueue() = default;
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;

  void logCreatePlugin(const char* name, const char* type);
  void logDeletePlugin(const char* name, uint64_t pluginID = 0);
  // A change of one parameter of a plugin, so that the engine reads the plugin again.
  void logParamChange(TeskPlugin* plugin, TeskPluginParameter* param, double time = 0.0);
  void logSetParam(const char* plugin, const char* param, double time);
  void logRescanPlugin(const char* name);
  // Ends a batch: the commands before it may be flushed.
  void logCommit();

  // Commands logged since the last commit.
  bool hasUncommittedChanges() const { return uncommitted_ > 0; }
  // The buffer holds committed commands that no flush has handed over yet.
  bool hasPendingChanges() const { return lastCommit_ >= 0; }
  // Hands the commands up to the last commit to the reader (without one: to the delivered
  // log when it is kept, else nowhere) and removes them from the buffer; later commands
  // stay. Answers how many were handed over, the commit markers included.
  int flushCommit();
  // The same, to this reader (the engine takes its changes so; null: as without a reader).
  int flushCommit(CommandQueueReader* reader);
  // Removes the commands up to the last commit without handing them to anyone: a reader
  // that has just read the whole scene has no use for them.
  int dropCommitted();
  // Forgets every command not yet flushed.
  void clearBuffer();

  void setReader(CommandQueueReader* reader) { reader_ = reader; }
  // The commands not yet flushed, oldest first.
  std::vector<SceneCommand> buffer() const { return commands(0, entries_.size()); }
  size_t bufferCount() const { return entries_.size(); }
  // The memory the unflushed commands take.
  size_t bufferBytes() const { return entries_.capacity() * sizeof(Entry) + text_.capacity(); }
  // What flushes handed over while no reader was set, oldest first, kept only while asked
  // for (tests read it): otherwise every session would leave its whole scene in it.
  const std::vector<SceneCommand>& delivered() const { return delivered_; }
  void clearDelivered() {
    delivered_.clear();
    delivered_.shrink_to_fit();
  }
  void setKeepDelivered(bool keep) { keepDelivered_ = keep; }
  bool keepsDelivered() const { return keepDelivered_; }
  int flushCount() const { return flushes_; }

  // One line per command: "create NAME TYPE", "delete NAME", "set NAME PARAM [TIME]",
  // "rescan NAME", "commit".
  static std::string format(const SceneCommand& c);

 private:
  static constexpr uint32_t kNoText = ~0u;
  // A command as kept: its texts as offsets into text_ (kNoText for none).
  struct Entry {
    SceneCommand::Kind kind;
    uint32_t plugin, detail;
    double time;
    uint64_t pluginID;
  };
  Entry& log(SceneCommand::Kind kind, const char* plugin, const char* detail, double time);
  uint32_t addText(const char* text);
  std::vector<SceneCommand> commands(size_t begin, size_t end) const;
  // Removes the first n entries and the texts only they used.
  void removeFirst(size_t n);

  std::vector<Entry> entries_;
  std::vector<char> text_;         // the entries' texts, each with its terminator
  uint32_t lastPlugin_ = kNoText;  // the plugin name of the last entry that had one
  std::vector<SceneCommand> delivered_;
  CommandQueueReader* reader_ = nullptr;
  bool keepDelivered_ = false;
  int lastCommit_ = -1;  // index of the last commit in entries_
  int uncommitted_ = 0;  // commands after it
  int flushes_ = 0;
};

}  // namespace TUtils
