// The plugin scene of the renderer core and its factory: plugins made by type name through
// the program's plugin manager and kept by name, with the core's record of each (change
// flags and reference count), deletion with or without the plugins they refer to, and the
// commit that turns the changes since the last one into commands of the command queue.
// The declaration order of the virtual operations is part of the interface (the program
// derives its plugin factory from this class).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/core/commandqueue.h"
#include "platform/core/paramfactory.h"
#include "platform/core/teskplugin.h"
#include "plugins/contract/pluginmanager.h"

// The core's record of one plugin of the scene.
struct PluginInfo {
  static constexpr uint32_t kNew = 1;      // made since the last commit (the engine does not know it yet)
  static constexpr uint32_t kPending = 2;  // has changes the last commit did not take
  static constexpr uint32_t kOrphan = 4;   // the plugins that referred to it were deleted

  uint32_t flags = 0;
  // Holds of the plugin's users; a plugin with holds is never deleted with the plugins that
  // refer to it. New plugins start with none.
  int refCount = 0;
};

class PluginManagerUtilsBase {
 public:
  PluginManagerUtilsBase();
  PluginManagerUtilsBase(const PluginManagerUtilsBase&) = delete;
  PluginManagerUtilsBase& operator=(const PluginManagerUtilsBase&) = delete;
  // Forgets the scene; plugins are not deleted.
  virtual ~PluginManagerUtilsBase();

  // Forgets the whole scene without deleting a plugin (the plugin manager deletes them
  // next); the configuration stays.
  virtual void freeMem();
  // The plugin manager plugins are made through, the maker of the parameters of the core's
  // own plugins, and the queue the changes go to. Any may be null: without a manager no
  // plugin is made, without a queue changes are only counted.
  virtual void configure(PluginManager* pm, TUtils::TeskParamFactory* paramFactory, TUtils::CommandQueue* queue);
  virtual TUtils::TeskPlugin* getPlugin(const char* name);
  // The switches of the next form as bits: 1 replace, 2 logNow, 4 keep.
  virtual TUtils::TeskPlugin* newPlugin(const char* name, const char* type, bool& existed, int flags);
  // The plugin of that name. A plugin of that name and type is handed back with existed
  // true unless replace is set; otherwise (replace, or another type) it is deleted and a
  // new one of the type made under the name, existed false. A null type finds only. Null
  // when the name is null or no plugin of the type can be made.
  // logNow: the creation goes to the command queue at once instead of with the next commit.
  // keep: the new plugin starts with one hold, so that deleting the plugins that refer to
  // it never takes it along.
  virtual TUtils::TeskPlugin* newPlugin(const char* name, const char* type, bool& existed, bool replace, bool logNow,
                                        bool keep);
  // A "BitmapBuffer" plugin for an image file read with these settings, shared by every
  // user of the same file and settings (existed as for newPlugin; reload makes it anew).
  // Its parameters come from the parameter maker; without one it has none. pluginName
  // names it; null gives a name made of the file name and the settings. The three ints
  // marked reserved take part in the name only.
  virtual TUtils::TeskPlugin* newBitmapPlugin(const char* fileName, int filterType, int reserved3, int reserved4,
                                              int reserved5, float blur, int reserved7, bool& existed, bool reload,
                                              int colorSpace, float gamma, const char* layerName, const char* layerMode,
                                              int startFrame, int endCondition, float playbackRate,
                                              const char* pluginName);
  // Puts newPlugin in oldPlugin's place: with updateReferences every parameter of another
  // plugin of the scene that refers to oldPlugin refers to newPlugin instead (output names
  // kept), also when oldPlugin has left the scene already; with deleteOld oldPlugin is then
  // deleted (deletePlugin). Nothing when both are the same.
  virtual void replacePlugin(TUtils::TeskPlugin* oldPlugin, TUtils::TeskPlugin* newPlugin, bool updateReferences,
                             bool deleteOld);
  // The record of a plugin of the scene, or null.
  virtual PluginInfo* getPluginInfo(TUtils::TeskPlugin* plugin);
  virtual void setReferenceCount(TUtils::TeskPlugin* plugin, int count);
  // Every plugin is taken up again by the engine at the next commit.
  virtual void scanScene();
  // Deletes every orphan that has no hold and that no plugin of the scene refers to.
  virtual void deleteUnreferencedPlugins();
  // The engine takes the plugin up again at the next commit; recursive: the plugins it
  // refers to (and theirs) as well.
  virtual void rescanPlugin(TUtils::TeskPlugin* plugin, bool recursive);
  // Deletes the plugin; recursive: then every plugin it referred to that has no hold and
  // that no remaining plugin refers to, and so on down (while auto-deletion is suspended
  // those only become orphans). Parameters are never deleted: whoever made them owns them.
  virtual void deletePluginAndParams(TUtils::TeskPlugin* plugin, bool recursive);
  virtual void deletePluginAndParamsNonRecursive(TUtils::TeskPlugin* plugin);
  // Removes the plugin from the scene and, unless switched off, deletes it through the
  // plugin manager. Nothing for a plugin the scene does not hold.
  virtual void deletePlugin(TUtils::TeskPlugin* plugin);
  // Turns the changes since the last commit into commands (deletions first, then the new
  // and changed plugins in the order they were made) followed by a commit. 1 when anything changed since
  // the last commit (changes logged straight into the queue included), else 0.
  virtual int commitChanges();
  // The whole scene as commands: every plugin with all its parameters in the order the
  // plugins were made, then a commit.
  virtual void logScene();
  // Attaches param to the plugin in place of its parameter of the same name and records the
  // change at that time.
  virtual void replaceParam(TUtils::TeskPlugin* plugin, TUtils::TeskPluginParameter* param, double time);
  // Nesting; while suspended, recursive deletion leaves orphans, which the outermost
  // resume deletes.
  virtual void suspendAutoDelete();
  virtual void resumeAutoDelete();
  // The factory that holds the plugin: this one, or null.
  virtual PluginManagerUtilsBase* getFactory(TUtils::TeskPlugin* plugin);

  // Whether deletePlugin also deletes the plugin through the plugin manager (on at first).
  // Off while an engine in this process may still read deleted plugins; the manager
  // deletes them with all the others when the session ends.
  void setDeleteFromPluginManagerAndFactory(bool on) { deleteFromManager_ = on; }

  PluginManager* getPluginManager() const { return pm_; }
  TUtils::TeskParamFactory* getParamFactory() const { return paramFactory_; }
  TUtils::CommandQueue* getCommandQueue() const { return queue_; }
  int getPluginCount() const { return static_cast<int>(entries_.size()); }
  // Makes room for about count more plugins, so that a large export does not grow the name
  // and entry tables step by step (each growth rehashes every plugin made so far).
  void reservePlugins(size_t count);
  // The plugins of the scene in name order.
  std::vector<TUtils::TeskPlugin*> getPluginsByName() const;
  // The plugins of the scene in no particular order (no sort: a scan at every restart).
  std::vector<TUtils::TeskPlugin*> getPlugins() const;
  // The scene name of p, or null when p is not a plugin of the scene.
  const char* getSceneName(const PluginBase* p) const;
  bool isAutoDeleteSuspended() const { return suspendDepth_ > 0; }

  // Parameters attached to plugins of the scene that their type does not declare
  // ("Type.param"), or whose value type the declaration does not take ("Type.param: float,
  // declared color"), each once in the order met; each is also logged on stderr. Types
  // without declarations take any parameter. freeMem empties the list.
  const std::vector<std::string>& getParamReports() const { return paramReports_; }
  void clearParamReports() {
    paramReports_.clear();
    reported_.clear();
  }

 private:
  struct ParamChange {
    std::string name;
    double time;
  };
  struct Entry {
    TUtils::TeskPlugin* plugin;
    uint64_t seq;             // order of making
    const std::string* name;  // the key of byName_
    PluginInfo info;
    bool rescan = false;
    bool queued = false;               // in dirty_
    std::vector<ParamChange> changed;  // of a plugin the engine knows
  };
  // Hears the parameter lists of the scene's plugins.
  class Observer : public TUtils::TeskPluginObserver {
   public:
    explicit Observer(PluginManagerUtilsBase* owner) : owner_(owner) {}
    void paramAttached(TUtils::TeskPlugin* plugin, TUtils::TeskPluginParameter* param,
                       TUtils::TeskPluginParameter* replaced) override;
    void paramRemoved(TUtils::TeskPlugin* plugin, TUtils::TeskPluginParameter* param) override;

   private:
    PluginManagerUtilsBase* owner_;
  };

  // A plugin of the scene by name, with its type name beside it, so that asking for an
  // existing plugin does not have to visit the plugin and its descriptor.
  struct Named {
    TUtils::TeskPlugin* plugin;
    const char* type;
  };

  // The entry of p, or null. The last entry found is remembered: the parameters of a plugin
  // are attached one after the other, each telling the observer.
  Entry* find(const PluginBase* p);
  void markDirty(Entry& e);
  void markParamChanged(Entry& e, const char* param, double time);
  void markRescan(Entry& e);
  // The scene's plugins that p's parameters refer to, each once, p itself left out.
  std::vector<TUtils::TeskPlugin*> referencesOf(TUtils::TeskPlugin* p);
  // Those of candidates that some plugin of the scene other than themselves refers to.
  std::unordered_set<const PluginBase*> referencedAmong(const std::vector<TUtils::TeskPlugin*>& candidates);
  // Deletes the candidates nobody holds or refers to (or marks them orphans while suspended).
  void collectOrphans(const std::vector<TUtils::TeskPlugin*>& candidates);
  void logCreateWithParams(Entry& e);
  // Reports param when plugin's type does not declare it (or not with its value type).
  void checkParam(TUtils::TeskPlugin* plugin, TUtils::TeskPluginParameter* param);
  // Entries in the order they were made.
  static void sortByMaking(std::vector<Entry*>& entries);

  PluginManager* pm_ = nullptr;
  TUtils::TeskParamFactory* paramFactory_ = nullptr;
  TUtils::CommandQueue* queue_ = nullptr;
  std::unordered_map<std::string, Named> byName_;
  std::unordered_map<const PluginBase*, Entry> entries_;  // elements stay in place until erased
  const PluginBase* lastFound_ = nullptr;
  Entry* lastEntry_ = nullptr;
  // New or changed since the last commit, each once while queued; a deleted plugin's entry
  // stays until the commit, which skips it.
  std::vector<const PluginBase*> dirty_;
  // Plugins the engine knew, by name and instance id.
  struct Deleted {
    std::string name;
    uint64_t id;
  };
  std::vector<Deleted> deletedSinceCommit_;
  int changes_ = 0;    // changes since the last commit
  uint64_t made_ = 0;  // plugins made so far
  int suspendDepth_ = 0;
  bool deleteFromManager_ = true;
  std::vector<std::string> paramReports_;
  std::unordered_set<std::string> reported_;
  Observer observer_;
};
