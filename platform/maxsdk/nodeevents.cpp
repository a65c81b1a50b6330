// Node-event queues and cycles of the host stand-in.
#include "platform/maxsdk/nodeevents.h"

#include "platform/maxsdk/node.h"

#include <algorithm>
#include <map>

namespace NodeEventNamespace {
INode* GetNodeByKey(NodeKey key) {
  // Zero stands for no node. Larger keys are refused before the cast: with a 32-bit ULONG,
  // 0x100000005 would shrink to 5 and find an unrelated node.
  if (key == 0 || key > 0xFFFFFFFFu) return nullptr;
  return INode::FindByHandle(static_cast<ULONG>(key));
}
NodeKey GetKeyByNode(INode* node) { return node ? static_cast<NodeKey>(node->GetHandle()) : 0; }
}  // namespace NodeEventNamespace

namespace {

struct Registration {
  INodeEventCallback* cb;
  bool polling;
  DWORD delay;
  bool checkExistence;
  // Queued keys per event kind, in order, without repeats.
  std::vector<NodeEventNamespace::NodeKey> queue[NODE_EVENT_COUNT];
  // Clock reading at the first post since the queues were last taken; the delay counts from here,
  // so later posts do not put delivery off.
  unsigned long long firstPostMs = 0;
  bool pending = false;
  // Set while the callback's handlers run, so that a nested deliver for the same key returns at
  // once.
  bool delivering = false;
};

struct State {
  std::map<CallbackKey, Registration> regs;
  // Starts at 1 because RegisterCallback returns 0 for a null callback.
  CallbackKey next = 1;
  unsigned long long nowMs = 0;
  std::vector<MaxNodeEvents::Delivery> deliveries;
  int cycles = 0;
  MaxNodeEvents::CycleListener listener = nullptr;
  void* listenerContext = nullptr;
};

State& state() {
  static State s;
  return s;
}

typedef void (INodeEventCallback::*Handler)(NodeKeyTab&);
// Indexed by NodeEventType, so the entries must stay in the order of that enum; a swapped pair
// would send events to the wrong handler.
const Handler kHandlers[NODE_EVENT_COUNT] = {
    &INodeEventCallback::Added,
    &INodeEventCallback::Deleted,
    &INodeEventCallback::LinkChanged,
    &INodeEventCallback::LayerChanged,
    &INodeEventCallback::GroupChanged,
    &INodeEventCallback::HierarchyOtherEvent,
    &INodeEventCallback::ModelStructured,
    &INodeEventCallback::GeometryChanged,
    &INodeEventCallback::TopologyChanged,
    &INodeEventCallback::MappingChanged,
    &INodeEventCallback::ExtentionChannelChanged,
    &INodeEventCallback::ModelOtherEvent,
    &INodeEventCallback::MaterialStructured,
    &INodeEventCallback::MaterialOtherEvent,
    &INodeEventCallback::ControllerStructured,
    &INodeEventCallback::ControllerOtherEvent,
    &INodeEventCallback::NameChanged,
    &INodeEventCallback::WireColorChanged,
    &INodeEventCallback::RenderPropertiesChanged,
    &INodeEventCallback::DisplayPropertiesChanged,
    &INodeEventCallback::UserPropertiesChanged,
    &INodeEventCallback::PropertiesOtherEvent,
    &INodeEventCallback::SubobjectSelectionChanged,
    &INodeEventCallback::SelectionChanged,
    &INodeEventCallback::HideChanged,
    &INodeEventCallback::FreezeChanged,
    &INodeEventCallback::DisplayOtherEvent,
};

// One cycle for a registration: the queue is taken first, so that events posted by the
// handlers wait for the next cycle.
void deliver(CallbackKey key) {
  State& s = state();
  auto it = s.regs.find(key);
  if (it == s.regs.end() || !it->second.pending || it->second.delivering) return;
  Registration& r = it->second;
  std::vector<NodeEventNamespace::NodeKey> queue[NODE_EVENT_COUNT];
  for (int k = 0; k < NODE_EVENT_COUNT; ++k) queue[k].swap(r.queue[k]);
  r.pending = false;
  r.delivering = true;
  // Copied out because a handler may unregister this key, which erases the map entry and leaves r
  // dangling. Nothing below may use r.
  INodeEventCallback* cb = r.cb;
  const bool check = r.checkExistence;
  ++s.cycles;
  struct Guard {
    CallbackKey key;
    // Runs on every exit, early returns included, and looks the key up again since the
    // registration may be gone by then.
    ~Guard() {
      auto g = state().regs.find(key);
      if (g != state().regs.end()) g->second.delivering = false;
    }
  } guard{key};
  cb->CallbackBegin();
  if (s.listener) s.listener(s.listenerContext);
  if (!MaxNodeEvents::isRegistered(key)) return;  // the listener unregistered the callback
  for (int k = 0; k < NODE_EVENT_COUNT; ++k) {
    std::vector<NodeEventNamespace::NodeKey> keys = queue[k];
    // Keys of deleted nodes no longer resolve, so filtering that kind would drop its events. Other
    // kinds are checked just before their own handler, which also drops nodes deleted by an
    // earlier handler in this cycle.
    if (check && k != NODE_EVENT_DELETED)
      keys.erase(std::remove_if(
                     keys.begin(), keys.end(),
                     [](NodeEventNamespace::NodeKey nk) { return NodeEventNamespace::GetNodeByKey(nk) == nullptr; }),
                 keys.end());
    if (keys.empty()) continue;
    NodeKeyTab tab;
    tab.Append(static_cast<int>(keys.size()), keys.data());
    s.deliveries.push_back({key, static_cast<NodeEventType>(k), keys});
    (cb->*kHandlers[k])(tab);
    // Leaving here skips the remaining kinds and CallbackEnd, so an unregistered callback is not
    // called again.
    if (!MaxNodeEvents::isRegistered(key)) return;  // the handler unregistered the callback
  }
  cb->CallbackEnd();
}

}  // namespace

CallbackKey ISceneEventManager::RegisterCallback(INodeEventCallback* callback, BOOL polling, DWORD delayMilliseconds,
                                                 BOOL checkExistence) {
  if (!callback) return 0;
  State& s = state();
  CallbackKey key = s.next++;
  Registration r;
  r.cb = callback;
  r.polling = polling != 0;
  r.delay = delayMilliseconds;
  r.checkExistence = checkExistence != 0;
  s.regs.emplace(key, std::move(r));
  return key;
}

void ISceneEventManager::UnRegisterCallback(CallbackKey key) { state().regs.erase(key); }

// Ignores both the delay and the polling flag; this is how a polling registration gets its events,
// as deliverWhere passes it over.
void ISceneEventManager::TriggerMessages(CallbackKey key) { deliver(key); }

ISceneEventManager* GetISceneEventManager() {
  static ISceneEventManager manager;
  return &manager;
}

namespace MaxNodeEvents {

// Queues the key for every registration, polling or not. A key already queued for this kind keeps
// its first place: posting 7, 9, 7 leaves 7, 9.
void postKey(NodeEventType type, NodeEventNamespace::NodeKey key) {
  if (type < 0 || type >= NODE_EVENT_COUNT || key == 0) return;
  State& s = state();
  for (auto& [k, r] : s.regs) {
    auto& q = r.queue[type];
    if (std::find(q.begin(), q.end(), key) == q.end()) q.push_back(key);
    if (!r.pending) r.firstPostMs = s.nowMs;
    r.pending = true;
  }
}

void post(NodeEventType type, INode* node) { postKey(type, NodeEventNamespace::GetKeyByNode(node)); }

// With a first post at 100 and a delay of 50, delivery is due from 150 on. Keys are collected
// before delivering because handlers may change the map; deliver skips a key that has been
// unregistered meanwhile.
static void deliverWhere(bool dueOnly) {
  State& s = state();
  std::vector<CallbackKey> keys;
  for (auto& [k, r] : s.regs)
    if (!r.polling && r.pending && (!dueOnly || s.nowMs >= r.firstPostMs + r.delay)) keys.push_back(k);
  for (CallbackKey k : keys) deliver(k);
}

void deliverDue() { deliverWhere(true); }
void deliverAll() { deliverWhere(false); }
void setClockMs(unsigned long long nowMs) { state().nowMs = nowMs; }
unsigned long long clockMs() { return state().nowMs; }
int registeredCount() { return static_cast<int>(state().regs.size()); }
bool isRegistered(CallbackKey key) { return state().regs.count(key) != 0; }

// Sums over the kinds, so a node queued under two kinds counts twice. Keys already taken by a
// running cycle are not included.
int pendingCount(CallbackKey key) {
  auto it = state().regs.find(key);
  if (it == state().regs.end()) return 0;
  int n = 0;
  for (const auto& q : it->second.queue) n += static_cast<int>(q.size());
  return n;
}

void setCycleListener(CycleListener listener, void* context) {
  state().listener = listener;
  state().listenerContext = context;
}

// True even when the delay has not yet run out.
bool anyPending() {
  for (const auto& [k, r] : state().regs)
    if (!r.polling && r.pending) return true;
  return false;
}

const std::vector<Delivery>& deliveries() { return state().deliveries; }
int cycles() { return state().cycles; }

// The key counter is left running, so a key from before the reset cannot match a later
// registration.
void reset() {
  State& s = state();
  s.listener = nullptr;
  s.listenerContext = nullptr;
  s.regs.clear();
  s.deliveries.clear();
  s.cycles = 0;
  s.nowMs = 0;
}

}  // namespace MaxNodeEvents
