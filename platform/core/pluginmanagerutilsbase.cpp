// The core's plugin scene: creation, lookup, replacement, deletion and commits.
#include "platform/core/pluginmanagerutilsbase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/core/corecalllog.h"
#include "platform/core/paramdecl.h"

using TUtils::TeskPlugin;
using TUtils::TeskPluginParameter;

namespace {

// Lists of lists are two levels deep; the bound only guards against a parameter whose
// cursor never bottoms out.
constexpr int kMaxListDepth = 8;

// Calls visit(param, index) for every plugin value of param at its current list depth,
// descending into lists of lists through the list-index cursor.
template <class Visit>
void forEachPluginSlot(TeskPluginParameter* param, Visit& visit, int depth = 0) {
  int n = param->getCount(0.0);
  TUtils::TeskParameterType t = param->getType(0, 0.0);
  // A negative count marks a single value, read at index 0. A count of zero is an empty list, for
  // which the loops below do nothing.
  if (n < 0) {
    if (t == TUtils::kParamPlugin) visit(param, 0);
    return;
  }
  if (t == TUtils::kParamList) {
    if (depth >= kMaxListDepth) return;
    for (int i = 0; i < n; i++) {
      // While the index is pushed, getCount and getType answer for the inner list, and visit must
      // read its slot before the pop. A push without its pop would leave the cursor shifted for
      // the next reader.
      param->pushListIndex(i);
      forEachPluginSlot(param, visit, depth + 1);
      param->popListIndex();
    }
    return;
  }
  // The type of the first element stands for the whole list.
  if (t == TUtils::kParamPlugin)
    for (int i = 0; i < n; i++) visit(param, i);
}

// Calls f(value) for every plugin value of every parameter of p.
template <class F>
void forEachReference(TeskPlugin* p, F&& f) {
  // The value handed to f may be null, since a plugin parameter can refer to nothing.
  auto visit = [&](TeskPluginParameter* param, int index) { f(param->getObject(index, 0.0, nullptr)); };
  int n = p->getNumParams();
  for (int i = 0; i < n; i++)
    if (TeskPluginParameter* param = p->getParam(i)) forEachPluginSlot(param, visit);
}

// Points every plugin value of param that is from at to instead; true when one changed.
bool retarget(TeskPluginParameter* param, PluginBase* from, PluginBase* to) {
  auto* settable = TUtils::queryInterface<TUtils::TeskSettableParamInterface>(param);
  // A parameter that cannot be written keeps its old reference and counts as unchanged.
  if (!settable) return false;
  bool changed = false;
  auto visit = [&](TeskPluginParameter* q, int index) {
    const char* out = nullptr;
    // from is compared by address and not dereferenced, so it may name a plugin that is already
    // gone.
    if (q->getObject(index, 0.0, &out) != from) return;
    // The output name as the parameter holds it: lists keep the pointer they were given,
    // single values copy the text (their own included).
    settable->setObjectWithOutput(to, out, index, 0.0);
    changed = true;
  };
  forEachPluginSlot(param, visit);
  return changed;
}

// A plugin as the core-call record names it: by its name in the scene, found by address (a
// plugin that has left the scene may be gone).
std::string callName(const PluginManagerUtilsBase& scene, const TeskPlugin* p) {
  if (!p) return "null";
  const char* name = scene.getSceneName(p);
  return name ? name : "(not in the scene)";
}

// The record of one newPlugin call, written when the call returns its plugin (the request's
// texts are taken at once: a replaced plugin may take its name along).
class NewPluginCall {
 public:
  // existed is held by reference and read in the destructor, so the record shows the value
  // newPlugin left in it, not the one at the start.
  NewPluginCall(const char* name, const char* type, const bool& existed, bool replace, bool keep) : existed_(existed) {
    if (call_.recorded())
      request_ = std::string("newPlugin ") + (name ? name : "null") + " " + (type ? type : "null") +
                 (replace ? " replace" : "") + (keep ? " keep" : "") + " -> ";
  }
  NewPluginCall(const NewPluginCall&) = delete;
  NewPluginCall& operator=(const NewPluginCall&) = delete;
  ~NewPluginCall() {
    if (call_.recorded()) call_.add(request_ + (!result_ ? "null" : existed_ ? "existed" : "made"));
  }
  // Each return of newPlugin after this object is made goes through here; a plain return would be
  // recorded as "null".
  TeskPlugin* done(TeskPlugin* p) { return result_ = p; }

 private:
  TUtils::CoreCall call_;
  const bool& existed_;
  std::string request_;
  TeskPlugin* result_ = nullptr;
};

}  // namespace

void PluginManagerUtilsBase::Observer::paramAttached(TeskPlugin* plugin, TeskPluginParameter* param,
                                                     TeskPluginParameter*) {
  // The change is noted at time 0. A plugin outside the scene has no entry to mark, but its
  // parameter is still checked.
  if (Entry* e = owner_->find(plugin)) owner_->markParamChanged(*e, param->getName(), 0.0);
  owner_->checkParam(plugin, param);
}

void PluginManagerUtilsBase::Observer::paramRemoved(TeskPlugin* plugin, TeskPluginParameter* param) {
  // A removal is noted just as an attach is, so the commit logs the name of a parameter that the
  // plugin may no longer hold.
  if (Entry* e = owner_->find(plugin)) owner_->markParamChanged(*e, param->getName(), 0.0);
}

PluginManagerUtilsBase::PluginManagerUtilsBase() : observer_(this) {}

PluginManagerUtilsBase::~PluginManagerUtilsBase() { freeMem(); }

void PluginManagerUtilsBase::freeMem() {
  // The plugins are not deleted here, so they have to be detached first: one that outlives the
  // scene would otherwise call an observer that is gone. They must still be alive at this point.
  for (auto& [key, e] : entries_) e.plugin->setObserver(nullptr);
  entries_.clear();
  byName_.clear();
  lastFound_ = nullptr;
  lastEntry_ = nullptr;
  dirty_.clear();
  deletedSinceCommit_.clear();
  changes_ = 0;
  // Open suspensions are forgotten; a resumeAutoDelete that arrives later finds depth 0 and does
  // nothing.
  suspendDepth_ = 0;
  clearParamReports();
}

// This only reports: the parameter stays attached whatever the outcome. The report's key leaves
// out the plugin's name, so many plugins of one type with the same mismatch give one message. A
// string in a float parameter "gamma" of type "T" gives the key "T.gamma: string, declared float".
void PluginManagerUtilsBase::checkParam(TeskPlugin* plugin, TeskPluginParameter* param) {
  TUtils::ParamCheck check = TUtils::checkDeclaredParam(plugin, param);
  if (check == TUtils::ParamCheck::kFits) return;
  const char* type = TUtils::pluginTypeName(plugin);
  std::string report = std::string(type ? type : "?") + "." + param->getName();
  const char* given = TUtils::paramTypeName(param->getType(0, 0.0));
  if (!given) given = "unknown";
  const char* declared = nullptr;
  if (check == TUtils::ParamCheck::kWrongType) {
    // kWrongType is returned only after both the description and the declaration were found, so
    // this chain needs no null tests.
    declared = TUtils::paramValueName(TUtils::getParameterListDesc(plugin)->findParamDef(param->getName())->value);
    report = report + ": " + given + ", declared " + declared;
  }
  if (!reported_.insert(report).second) return;
  paramReports_.push_back(report);
  const char* name = plugin->getPluginName();
  // declared is still null when the type does not declare the parameter, which selects the second
  // message.
  if (declared)
    std::fprintf(stderr, "tesk: parameter \"%s\" of plugin \"%s\" holds a %s; type %s declares a %s\n",
                 param->getName(), name ? name : "", given, type ? type : "?", declared);
  else
    std::fprintf(stderr, "tesk: parameter \"%s\" of plugin \"%s\" is not declared by type %s\n", param->getName(),
                 name ? name : "", type ? type : "?");
}

void PluginManagerUtilsBase::configure(PluginManager* pm, TUtils::TeskParamFactory* paramFactory,
                                       TUtils::CommandQueue* queue) {
  pm_ = pm;
  paramFactory_ = paramFactory;
  queue_ = queue;
}

TeskPlugin* PluginManagerUtilsBase::getPlugin(const char* name) {
  if (!name) return nullptr;
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second.plugin;
}

TeskPlugin* PluginManagerUtilsBase::newPlugin(const char* name, const char* type, bool& existed, int flags) {
  // Bit 1 is replace, bit 2 logNow and bit 4 keep; flags of 5 thus ask for replace and keep.
  return newPlugin(name, type, existed, (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0);
}

// Claims the name in byName_ first, then makes the plugin and fills the claim, or withdraws it on
// failure. A plugin already there with the same type is returned as it stands, without regard to
// logNow or keep; one of another type is deleted and made anew even without replace.
TeskPlugin* PluginManagerUtilsBase::newPlugin(const char* name, const char* type, bool& existed, bool replace,
                                              bool logNow, bool keep) {
  NewPluginCall call(name, type, existed, replace, keep);
  existed = false;
  if (!name) return call.done(nullptr);
  auto slot = byName_.try_emplace(name, Named{nullptr, nullptr});
  if (!slot.second) {
    TeskPlugin* old = slot.first->second.plugin;
    const char* oldType = slot.first->second.type;
    // A null type matches whatever is there, but cannot make a plugin. Equal pointers settle the
    // test without comparing the texts.
    bool sameType = !type || (oldType && (oldType == type || std::strcmp(oldType, type) == 0));
    if (sameType && !replace) {
      existed = true;
      return call.done(old);
    }
    deletePlugin(old);
    // deletePlugin removed the map entry that slot pointed at, so the name has to be claimed again
    // before slot is used.
    slot = byName_.try_emplace(name, Named{nullptr, nullptr});
    // A factory that keeps plugins it is asked to delete leaves the name taken.
    if (!slot.second) return call.done(nullptr);
  }
  TeskPlugin* p = nullptr;
  if (type && pm_) {
    if (Plugin* made = pm_->newPlugin(type, nullptr, 0)) {
      p = TUtils::asTeskPlugin(made);
      // Not a core plugin: it has no parameter list to hold the exporters' values.
      if (!p) pm_->deletePlugin(made);
    }
  }
  if (!p) {
    // Without this the name would stay taken by a null plugin, and the next request for it would
    // find that as the existing one.
    byName_.erase(slot.first);
    return call.done(nullptr);
  }
  // The type text comes from the plugin made, not from the request, whose text need not outlive
  // the call.
  slot.first->second = Named{p, TUtils::pluginTypeName(p)};
  p->setPluginName(name);
  Entry& e = entries_[p];
  lastFound_ = p;
  lastEntry_ = &e;
  e.plugin = p;
  e.seq = made_++;
  // The entry points at the key stored in byName_, so the name's map entry must stay as long as
  // this one does; deletePlugin removes the two in that order.
  e.name = &slot.first->first;
  e.info.flags = PluginInfo::kNew | PluginInfo::kPending;
  // A count above zero keeps collectOrphans from deleting the plugin when nothing refers to it.
  if (keep) e.info.refCount = 1;
  // The observer is set only once the entry exists, so that its callbacks can find it. Parameters
  // the factory attached earlier go unnoticed, which does no harm while kNew is set, as the commit
  // then sends the plugin whole.
  p->setObserver(&observer_);
  markDirty(e);
  if (logNow && queue_) {
    // A plugin of this name replaced since the last commit must leave the engine before the
    // new one arrives; logged at the commit, its deletion would remove the new plugin.
    auto gone = std::find_if(deletedSinceCommit_.begin(), deletedSinceCommit_.end(),
                             [&](const Deleted& d) { return d.name == name; });
    if (gone != deletedSinceCommit_.end()) {
      queue_->logDeletePlugin(name, gone->id);
      // Taken off the list so that the commit does not log this deletion a second time.
      deletedSinceCommit_.erase(gone);
    }
    queue_->logCreatePlugin(name, type);
    // The creation is in the queue without parameters. With kNew cleared, the commit does not
    // create the plugin again, and markParamChanged records each parameter attached from here on.
    e.info.flags &= ~PluginInfo::kNew;
  }
  return call.done(p);
}

TeskPlugin* PluginManagerUtilsBase::newBitmapPlugin(const char* fileName, int filterType, int reserved3, int reserved4,
                                                    int reserved5, float blur, int reserved7, bool& existed,
                                                    bool reload, int colorSpace, float gamma, const char* layerName,
                                                    const char* layerMode, int startFrame, int endCondition,
                                                    float playbackRate, const char* pluginName) {
  TUtils::CoreCall call;
  existed = false;
  if (!fileName) return nullptr;
  std::string name;
  if (pluginName) {
    // A name given by the caller stands alone: the settings take no part in it, so a second
    // request under it gets the first buffer unless reload is set.
    name = pluginName;
  } else {
    // Every setting that changes the pixels takes part, so that equal requests share one buffer.
    char settings[256];
    // Nine significant digits tell any two floats apart. At most there are eight ints of 11
    // characters, three floats of 15 and 11 bars, 144 in all, which fits the buffer.
    std::snprintf(settings, sizeof settings, "|%d|%d|%d|%d|%.9g|%d|%d|%.9g|%d|%d|%.9g", filterType, reserved3,
                  reserved4, reserved5, blur, reserved7, colorSpace, gamma, startFrame, endCondition, playbackRate);
    name = std::string("bitmap@") + fileName + settings + "|" + (layerName ? layerName : "") + "|" +
           (layerMode ? layerMode : "");
  }
  TeskPlugin* p = newPlugin(name.c_str(), "BitmapBuffer", existed, reload, false, false);
  if (call.recorded()) call.add("newBitmapPlugin " + name + " -> " + (!p ? "null" : existed ? "existed" : "made"));
  // A shared buffer already has its parameters and is returned untouched. Without a parameter
  // factory a new one comes back bare.
  if (!p || existed || !paramFactory_) return p;
  TUtils::TeskParamFactory& f = *paramFactory_;
  p->setParameter(f.newStringParam("file", fileName));
  p->setParameter(f.newIntParam("filter_type", filterType));
  p->setParameter(f.newFloatParam("filter_blur", blur));
  p->setParameter(f.newIntParam("color_space", colorSpace));
  p->setParameter(f.newFloatParam("gamma", gamma));
  if (layerName) p->setParameter(f.newStringParam("layer_name", layerName));
  if (layerMode) p->setParameter(f.newStringParam("layer_mode", layerMode));
  p->setParameter(f.newIntParam("frame_start", startFrame));
  p->setParameter(f.newIntParam("frame_end_condition", endCondition));
  p->setParameter(f.newFloatParam("frame_rate", playbackRate));
  return p;
}

// Moves the references first and deletes last, so that no slot already moved is left pointing at a
// freed plugin. A null newPlugin is let through and is then what the slots are set to.
void PluginManagerUtilsBase::replacePlugin(TeskPlugin* oldPlugin, TeskPlugin* newPlugin, bool updateReferences,
                                           bool deleteOld) {
  TUtils::CoreCall call;
  if (call.recorded())
    call.add("replacePlugin " + callName(*this, oldPlugin) + " " + callName(*this, newPlugin) +
             (updateReferences ? " references" : "") + (deleteOld ? " deleteOld" : ""));
  if (!oldPlugin || oldPlugin == newPlugin) return;
  // The references are compared by address only, so they follow also when oldPlugin has
  // left the scene already (a plugin made anew under its name deletes its predecessor).
  if (updateReferences) {
    for (auto& [key, e] : entries_) {
      // The old plugin's own parameters are left alone, so a reference it holds to itself stays.
      if (e.plugin == oldPlugin) continue;
      int n = e.plugin->getNumParams();
      for (int i = 0; i < n; i++) {
        TeskPluginParameter* param = e.plugin->getParam(i);
        // retarget changes a value inside a parameter that stays attached, so the change is
        // recorded here rather than through an attach.
        if (param && retarget(param, oldPlugin, newPlugin)) markParamChanged(e, param->getName(), 0.0);
      }
    }
  }
  if (deleteOld) deletePlugin(oldPlugin);
}

PluginInfo* PluginManagerUtilsBase::getPluginInfo(TeskPlugin* plugin) {
  Entry* e = find(plugin);
  // The pointer leads into the scene's own entry and is good only until the plugin is deleted or
  // the scene is freed.
  return e ? &e->info : nullptr;
}

void PluginManagerUtilsBase::setReferenceCount(TeskPlugin* plugin, int count) {
  TUtils::CoreCall call;
  if (call.recorded()) call.add("setReferenceCount " + callName(*this, plugin) + " " + std::to_string(count));
  // Negative counts become 0. Reaching 0 neither deletes the plugin nor marks it as an orphan; the
  // count is read when collectOrphans next judges the plugin.
  if (Entry* e = find(plugin)) e->info.refCount = count < 0 ? 0 : count;
}

void PluginManagerUtilsBase::scanScene() {
  TUtils::CoreCall call;
  if (call.recorded()) call.add("scanScene");
  // This only marks; the rescans are logged at the next commit, where plugins still new are sent
  // whole instead.
  for (auto& [key, e] : entries_) markRescan(e);
}

// Judges only the plugins that collectOrphans marked while deletion was suspended. One that was
// never a candidate stays, even if nothing refers to it.
void PluginManagerUtilsBase::deleteUnreferencedPlugins() {
  TUtils::CoreCall call;
  if (call.recorded()) call.add("deleteUnreferencedPlugins");
  std::vector<Entry*> marked;
  for (auto& [key, e] : entries_)
    if (e.info.flags & PluginInfo::kOrphan) marked.push_back(&e);
  sortByMaking(marked);  // deletions in a fixed order
  // Plugin addresses are passed on rather than entries, because the deletions below erase entries
  // and would leave such pointers dangling.
  std::vector<TeskPlugin*> orphans;
  for (Entry* e : marked) orphans.push_back(e->plugin);
  int depth = suspendDepth_;
  // At any other depth collectOrphans would only mark the plugins again, so the suspension is
  // lifted for this one pass and put back after it.
  suspendDepth_ = 0;
  collectOrphans(orphans);
  suspendDepth_ = depth;
}

void PluginManagerUtilsBase::rescanPlugin(TeskPlugin* plugin, bool recursive) {
  TUtils::CoreCall call;
  if (call.recorded()) call.add("rescanPlugin " + callName(*this, plugin) + (recursive ? " recursive" : ""));
  Entry* e = find(plugin);
  if (!e) return;
  markRescan(*e);
  if (!recursive) return;
  // Starting with the plugin itself ends cycles: if A refers to B and B to A, A is marked above, B
  // in the loop, and the second A is dropped.
  std::unordered_set<const PluginBase*> seen{plugin};
  std::vector<TeskPlugin*> todo = referencesOf(plugin);
  while (!todo.empty()) {
    TeskPlugin* q = todo.back();
    todo.pop_back();
    if (!seen.insert(q).second) continue;
    // find cannot fail here: referencesOf returns only plugins of the scene, and marking removes
    // none.
    markRescan(*find(q));
    for (TeskPlugin* r : referencesOf(q)) todo.push_back(r);
  }
}

void PluginManagerUtilsBase::deletePluginAndParams(TeskPlugin* plugin, bool recursive) {
  TUtils::CoreCall call;
  if (call.recorded()) call.add("deletePluginAndParams " + callName(*this, plugin) + (recursive ? " recursive" : ""));
  if (!find(plugin)) return;
  std::vector<TeskPlugin*> referred;
  // The references are read while the plugin still exists, as its parameters may go with it.
  if (recursive) referred = referencesOf(plugin);
  deletePlugin(plugin);
  // Those still referred to elsewhere, or held by a count, survive. The others are deleted the
  // same way, so the deletion works its way down the references.
  if (recursive) collectOrphans(referred);
}

void PluginManagerUtilsBase::deletePluginAndParamsNonRecursive(TeskPlugin* plugin) {
  TUtils::CoreCall call;
  if (call.recorded()) call.add("deletePluginAndParamsNonRecursive " + callName(*this, plugin));
  deletePluginAndParams(plugin, false);
}

void PluginManagerUtilsBase::deletePlugin(TeskPlugin* plugin) {
  TUtils::CoreCall call;
  if (call.recorded()) call.add("deletePlugin " + callName(*this, plugin));
  Entry* e = find(plugin);
  if (!e) return;
  std::string name = *e->name;  // the key goes with the map entry
  // A plugin made since the last commit never reached the engine.
  if (!(e->info.flags & PluginInfo::kNew)) deletedSinceCommit_.push_back({name, plugin->id});
  changes_++;
  // Detached first, so that parameters removed while the plugin is destroyed do not call back into
  // a scene that is dropping it.
  plugin->setObserver(nullptr);
  // The address may remain in dirty_; commitChanges looks each one up again and passes over those
  // without an entry.
  entries_.erase(plugin);
  // find trusts this cached pair without looking in the map, so it must not outlive the entry.
  if (lastFound_ == plugin) {
    lastFound_ = nullptr;
    lastEntry_ = nullptr;
  }
  byName_.erase(name);
  // Last, because the plugin is used above. With deleteFromManager_ off it leaves the scene but is
  // not destroyed here.
  if (deleteFromManager_ && pm_) pm_->deletePlugin(plugin);
}

void PluginManagerUtilsBase::reservePlugins(size_t count) {
  // count is added to what is held: with 200 plugins, a call with 1000 makes room for 1200.
  byName_.reserve(byName_.size() + count);
  entries_.reserve(entries_.size() + count);
}

int PluginManagerUtilsBase::commitChanges() {
  TUtils::CoreCall call;
  // Settled before anything is logged or reset, since the steps below change both terms. The queue
  // is asked too, because commands such as logNow creations go straight into it.
  bool any = changes_ > 0 || (queue_ && queue_->hasUncommittedChanges());
  if (queue_)
    for (const Deleted& d : deletedSinceCommit_) queue_->logDeletePlugin(d.name.c_str(), d.id);
  deletedSinceCommit_.clear();

  std::vector<Entry*> changed;
  for (const PluginBase* p : dirty_) {
    Entry* e = find(p);
    if (!e || !e->queued) continue;  // deleted since, or listed twice
    // If a new plugin gets the address of a deleted one, that address can stand in dirty_ twice;
    // clearing the flag at the first visit makes the second one drop out.
    e->queued = false;
    changed.push_back(e);
  }
  sortByMaking(changed);
  for (Entry* e : changed) {
    if (queue_) {
      // A new plugin is sent with its parameters as they are now, so single changes are logged
      // only for plugins sent before.
      if (e->info.flags & PluginInfo::kNew) {
        logCreateWithParams(*e);
      } else if (e->info.flags & PluginInfo::kPending) {
        // A translator that cleared the pending bit has logged its change itself.
        if (e->rescan) queue_->logRescanPlugin(e->name->c_str());
        for (const ParamChange& c : e->changed) queue_->logSetParam(e->name->c_str(), c.name.c_str(), c.time);
      }
    }
    // The marks are cleared without a queue as well, so changes made then are not logged to a
    // queue configured later.
    e->info.flags &= ~(PluginInfo::kNew | PluginInfo::kPending);
    e->rescan = false;
    e->changed.clear();
  }
  dirty_.clear();
  changes_ = 0;
  if (any && queue_) queue_->logCommit();
  if (call.recorded()) {
    call.add(std::string("commitChanges -> ") + (any ? "1" : "0"));
    // The batch the commit closed (the commands after the commit before it, those logged
    // straight into the queue included), as the engine will read it.
    if (any && queue_) {
      const std::vector<TUtils::SceneCommand> commands = queue_->buffer();
      // Starts at the commit just logged and walks back to the one before it. For create, commit,
      // set, commit it goes from 3 to 2 and stops there; the loop below then records only the set
      // and leaves out the closing commit.
      size_t first = commands.empty() ? 0 : commands.size() - 1;
      while (first > 0 && commands[first - 1].kind != TUtils::SceneCommand::kCommit) first--;
      for (size_t i = first; i + 1 < commands.size(); i++)
        TUtils::CoreCallLog::add("  " + TUtils::CommandQueue::format(commands[i]));
    }
  }
  return any ? 1 : 0;
}

// Logs each plugin as a creation whether or not it was sent before, in the order of making, then a
// commit even for an empty scene. Waiting deletions are dropped, since the commands describe the
// scene from scratch.
void PluginManagerUtilsBase::logScene() {
  TUtils::CoreCall call;
  if (call.recorded()) call.add("logScene");
  std::vector<Entry*> all;
  all.reserve(entries_.size());
  for (auto& entry : entries_) all.push_back(&entry.second);
  sortByMaking(all);
  for (Entry* p : all) {
    Entry& e = *p;
    if (queue_) logCreateWithParams(e);
    e.info.flags &= ~(PluginInfo::kNew | PluginInfo::kPending);
    e.rescan = false;
    // Cleared together with dirty_ below; a flag left set would keep markDirty from listing the
    // plugin again.
    e.queued = false;
    e.changed.clear();
  }
  dirty_.clear();
  deletedSinceCommit_.clear();
  changes_ = 0;
  if (queue_) queue_->logCommit();
}

void PluginManagerUtilsBase::replaceParam(TeskPlugin* plugin, TeskPluginParameter* param, double time) {
  TUtils::CoreCall call;
  if (call.recorded())
    call.add("replaceParam " + callName(*this, plugin) + " " + (param && param->getName() ? param->getName() : "null"));
  Entry* e = find(plugin);
  if (!e || !param) return;
  plugin->setParameter(param);
  // The attach was recorded at time 0; the change belongs to the time given.
  markParamChanged(*e, param->getName(), time);
}

void PluginManagerUtilsBase::suspendAutoDelete() {
  TUtils::CoreCall call;
  if (call.recorded()) call.add("suspendAutoDelete");
  // Suspensions nest, and each needs its own resume.
  suspendDepth_++;
}

void PluginManagerUtilsBase::resumeAutoDelete() {
  TUtils::CoreCall call;
  if (call.recorded()) call.add("resumeAutoDelete");
  // A resume without a suspension is ignored, which keeps the depth from going below zero.
  if (suspendDepth_ == 0) return;
  // Only the outermost resume deletes: from depth 2 the first call just leaves 1, and the second
  // reaches 0 and clears the marked orphans.
  if (--suspendDepth_ == 0) deleteUnreferencedPlugins();
}

PluginManagerUtilsBase* PluginManagerUtilsBase::getFactory(TeskPlugin* plugin) { return find(plugin) ? this : nullptr; }

std::vector<TeskPlugin*> PluginManagerUtilsBase::getPluginsByName() const {
  std::vector<const Entry*> sorted;
  sorted.reserve(entries_.size());
  for (const auto& [key, e] : entries_) sorted.push_back(&e);
  // No two plugins share a name in byName_, so this order is the same whenever the names are.
  std::sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) { return *a->name < *b->name; });
  std::vector<TeskPlugin*> out;
  out.reserve(sorted.size());
  for (const Entry* e : sorted) out.push_back(e->plugin);
  return out;
}

std::vector<TeskPlugin*> PluginManagerUtilsBase::getPlugins() const {
  std::vector<TeskPlugin*> out;
  out.reserve(entries_.size());
  // The order is that of a map keyed by address and may differ from run to run; use
  // getPluginsByName where the order matters.
  for (const auto& [key, e] : entries_) out.push_back(e.plugin);
  return out;
}

const char* PluginManagerUtilsBase::getSceneName(const PluginBase* p) const {
  // Only the address is looked up, so p may already be freed. The text returned belongs to byName_
  // and goes with the plugin's deletion.
  auto it = entries_.find(p);
  return it == entries_.end() ? nullptr : it->second.name->c_str();
}

PluginManagerUtilsBase::Entry* PluginManagerUtilsBase::find(const PluginBase* p) {
  if (!p) return nullptr;
  // Remembers the last hit, so repeated calls for one plugin skip the map. Whatever erases an
  // entry must clear this pair too, as deletePlugin and freeMem do.
  if (p == lastFound_) return lastEntry_;
  auto it = entries_.find(p);
  if (it == entries_.end()) return nullptr;
  lastFound_ = p;
  lastEntry_ = &it->second;
  return lastEntry_;
}

void PluginManagerUtilsBase::markDirty(Entry& e) {
  e.info.flags |= PluginInfo::kPending;
  // A plugin is listed once however often it changes, while changes_ counts each call. The list
  // holds the address, not the entry, so that a deletion leaves no dangling entry behind.
  if (!e.queued) {
    e.queued = true;
    dirty_.push_back(e.plugin);
  }
  changes_++;
}

void PluginManagerUtilsBase::markParamChanged(Entry& e, const char* param, double time) {
  markDirty(e);
  // A new plugin goes to the engine whole at the next commit.
  if (e.info.flags & PluginInfo::kNew) return;
  std::string name = param ? param : "";
  // One record is kept for each parameter and the latest time wins: "gamma" changed at 0 and then
  // at 5 is logged once, at 5.
  for (ParamChange& c : e.changed) {
    if (c.name == name) {
      c.time = time;
      return;
    }
  }
  e.changed.push_back({name, time});
}

void PluginManagerUtilsBase::markRescan(Entry& e) {
  markDirty(e);
  // A new plugin needs no rescan, as its creation already sends its parameters.
  if (!(e.info.flags & PluginInfo::kNew)) e.rescan = true;
}

std::vector<TeskPlugin*> PluginManagerUtilsBase::referencesOf(TeskPlugin* p) {
  std::vector<TeskPlugin*> out;
  // Holding p from the start leaves out references to itself; each other plugin is returned once,
  // in parameter order, and values outside the scene are dropped.
  std::unordered_set<const PluginBase*> seen{p};
  forEachReference(p, [&](PluginBase* v) {
    if (Entry* e = find(v))
      if (seen.insert(v).second) out.push_back(e->plugin);
  });
  return out;
}

// Walks the whole scene once for all candidates together, instead of once for each.
std::unordered_set<const PluginBase*> PluginManagerUtilsBase::referencedAmong(
    const std::vector<TeskPlugin*>& candidates) {
  std::unordered_set<const PluginBase*> wanted(candidates.begin(), candidates.end());
  std::unordered_set<const PluginBase*> found;
  for (auto& entry : entries_) {
    TeskPlugin* owner = entry.second.plugin;
    forEachReference(owner, [&](PluginBase* v) {
      // A plugin that refers to itself is not kept alive by that.
      if (v != owner && wanted.count(v)) found.insert(v);
    });
  }
  return found;
}

void PluginManagerUtilsBase::collectOrphans(const std::vector<TeskPlugin*>& candidates) {
  std::vector<TeskPlugin*> alive;
  // Candidates may have been deleted since they were listed; find only compares addresses, so
  // asking about them is allowed.
  for (TeskPlugin* q : candidates)
    if (find(q)) alive.push_back(q);
  // Taken once, before any deletion. If A refers to B and both are candidates, B counts as
  // referenced here, but deleting A judges B again in a nested call, which removes it if nothing
  // else holds it. Either order of the two gives the same result.
  std::unordered_set<const PluginBase*> referenced = referencedAmong(alive);
  for (TeskPlugin* q : alive) {
    Entry* e = find(q);
    if (!e) continue;  // gone with an orphan deleted before it
    if (e->info.refCount > 0 || referenced.count(q)) {
      // A plugin that is in use again loses its earlier mark, or the next resume would take it up
      // once more.
      e->info.flags &= ~PluginInfo::kOrphan;
      continue;
    }
    if (suspendDepth_ > 0) {
      e->info.flags |= PluginInfo::kOrphan;
      continue;
    }
    deletePluginAndParams(q, true);
  }
}

void PluginManagerUtilsBase::sortByMaking(std::vector<Entry*>& entries) {
  // The keys side by side, so that the sort does not chase every entry.
  std::vector<std::pair<uint64_t, Entry*>> keyed;
  keyed.reserve(entries.size());
  for (Entry* e : entries) keyed.emplace_back(e->seq, e);
  auto bySeq = [](const std::pair<uint64_t, Entry*>& a, const std::pair<uint64_t, Entry*>& b) {
    return a.first < b.first;
  };
  // The changes of an export are mostly new plugins, listed as they were made.
  if (std::is_sorted(keyed.begin(), keyed.end(), bySeq)) return;
  // Each seq is given out once, so there are no ties and the result does not depend on the sort
  // being stable.
  std::sort(keyed.begin(), keyed.end(), bySeq);
  for (size_t i = 0; i < keyed.size(); i++) entries[i] = keyed[i].second;
}

void PluginManagerUtilsBase::logCreateWithParams(Entry& e) {
  const char* type = TUtils::pluginTypeName(e.plugin);
  // queue_ must be set: both callers test it first. The creation goes ahead of the parameters,
  // which refer to the plugin by name.
  queue_->logCreatePlugin(e.name->c_str(), type ? type : "");
  int n = e.plugin->getNumParams();
  for (int i = 0; i < n; i++)
    if (TeskPluginParameter* param = e.plugin->getParam(i)) queue_->logSetParam(e.name->c_str(), param->getName(), 0.0);
}
