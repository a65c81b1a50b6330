// Node events: the host queues what happened to which nodes and delivers it to each
// registered INodeEventCallback in a cycle (CallbackBegin, one handler per kind with the
// nodes' keys, CallbackEnd), when its delay has passed or when asked to (TriggerMessages).
#pragma once

#include "platform/maxsdk/tab.h"
#include "platform/win32/win32types.h"

#include <vector>

class INode;

typedef ULONG_PTR AnimHandle;
namespace NodeEventNamespace {
typedef AnimHandle NodeKey;
// A node's key is its handle; null when no live node has it.
INode* GetNodeByKey(NodeKey key);
NodeKey GetKeyByNode(INode* node);
}  // namespace NodeEventNamespace
typedef Tab<NodeEventNamespace::NodeKey> NodeKeyTab;

class INodeEventCallback {
 public:
  virtual ~INodeEventCallback() = default;
  // Hierarchy
  virtual void Added(NodeKeyTab&) {}
  virtual void Deleted(NodeKeyTab&) {}
  virtual void LinkChanged(NodeKeyTab&) {}
  virtual void LayerChanged(NodeKeyTab&) {}
  virtual void GroupChanged(NodeKeyTab&) {}
  virtual void HierarchyOtherEvent(NodeKeyTab&) {}
  // Model
  virtual void ModelStructured(NodeKeyTab&) {}
  virtual void GeometryChanged(NodeKeyTab&) {}
  virtual void TopologyChanged(NodeKeyTab&) {}
  virtual void MappingChanged(NodeKeyTab&) {}
  virtual void ExtentionChannelChanged(NodeKeyTab&) {}
  virtual void ModelOtherEvent(NodeKeyTab&) {}
  // Material
  virtual void MaterialStructured(NodeKeyTab&) {}
  virtual void MaterialOtherEvent(NodeKeyTab&) {}
  // Controller
  virtual void ControllerStructured(NodeKeyTab&) {}
  virtual void ControllerOtherEvent(NodeKeyTab&) {}
  // Properties
  virtual void NameChanged(NodeKeyTab&) {}
  virtual void WireColorChanged(NodeKeyTab&) {}
  virtual void RenderPropertiesChanged(NodeKeyTab&) {}
  virtual void DisplayPropertiesChanged(NodeKeyTab&) {}
  virtual void UserPropertiesChanged(NodeKeyTab&) {}
  virtual void PropertiesOtherEvent(NodeKeyTab&) {}
  // Display and selection
  virtual void SubobjectSelectionChanged(NodeKeyTab&) {}
  virtual void SelectionChanged(NodeKeyTab&) {}
  virtual void HideChanged(NodeKeyTab&) {}
  virtual void FreezeChanged(NodeKeyTab&) {}
  virtual void DisplayOtherEvent(NodeKeyTab&) {}
  // Whether Deleted receives the keys of nodes deleted and created in the same cycle.
  virtual BOOL VerboseDeleted() { return FALSE; }
  // The cycle.
  virtual void CallbackBegin() {}
  virtual void CallbackEnd() {}
};

// Event kinds, in the order a cycle delivers them.
enum NodeEventType : int {
  NODE_EVENT_ADDED,
  NODE_EVENT_DELETED,
  NODE_EVENT_LINK_CHANGED,
  NODE_EVENT_LAYER_CHANGED,
  NODE_EVENT_GROUP_CHANGED,
  NODE_EVENT_HIERARCHY_OTHER,
  NODE_EVENT_MODEL_STRUCTURED,
  NODE_EVENT_GEOMETRY_CHANGED,
  NODE_EVENT_TOPOLOGY_CHANGED,
  NODE_EVENT_MAPPING_CHANGED,
  NODE_EVENT_EXTENSION_CHANNEL_CHANGED,
  NODE_EVENT_MODEL_OTHER,
  NODE_EVENT_MATERIAL_STRUCTURED,
  NODE_EVENT_MATERIAL_OTHER,
  NODE_EVENT_CONTROLLER_STRUCTURED,
  NODE_EVENT_CONTROLLER_OTHER,
  NODE_EVENT_NAME_CHANGED,
  NODE_EVENT_WIRE_COLOR_CHANGED,
  NODE_EVENT_RENDER_PROPERTIES_CHANGED,
  NODE_EVENT_DISPLAY_PROPERTIES_CHANGED,
  NODE_EVENT_USER_PROPERTIES_CHANGED,
  NODE_EVENT_PROPERTIES_OTHER,
  NODE_EVENT_SUBOBJECT_SELECTION_CHANGED,
  NODE_EVENT_SELECTION_CHANGED,
  NODE_EVENT_HIDE_CHANGED,
  NODE_EVENT_FREEZE_CHANGED,
  NODE_EVENT_DISPLAY_OTHER,
  NODE_EVENT_COUNT
};

typedef UINT_PTR CallbackKey;

class ISceneEventManager {
 public:
  // polling: messages wait for TriggerMessages; delayMilliseconds: they wait at least that
  // long (MaxNodeEvents::deliverDue with a clock); checkExistence: keys of nodes that no longer
  // exist are left out (except from Deleted). Returns the key (never 0).
  virtual CallbackKey RegisterCallback(INodeEventCallback* callback, BOOL polling = FALSE, DWORD delayMilliseconds = 0,
                                       BOOL checkExistence = FALSE);
  virtual void UnRegisterCallback(CallbackKey key);
  // Delivers the callback's queued messages now (one cycle; nothing when none are queued).
  virtual void TriggerMessages(CallbackKey key);
  virtual ~ISceneEventManager() = default;
};

ISceneEventManager* GetISceneEventManager();

// The host side: events happen, cycles are delivered, and a recorder of both.
namespace MaxNodeEvents {
// Queues an event for every registered callback.
void post(NodeEventType type, INode* node);
void postKey(NodeEventType type, NodeEventNamespace::NodeKey key);
// Delivers every callback's queue whose delay has passed at nowMs (the stand-in's clock, in
// milliseconds; events posted are stamped with it through setClock). Non-polling callbacks only.
void deliverDue();
// Delivers every non-polling callback's queue at once, whatever its delay.
void deliverAll();
void setClockMs(unsigned long long nowMs);
unsigned long long clockMs();
int registeredCount();
bool isRegistered(CallbackKey key);
int pendingCount(CallbackKey key);  // queued events of a callback
// Whether a non-polling callback has events waiting for delivery.
bool anyPending();
// The host's own hook into its cycles: called in every cycle right after the callback's
// CallbackBegin, once the callback has begun to take the cycle's events in (a host that waits
// for its edits to reach a plug-in listens here). Null removes it.
using CycleListener = void (*)(void* context);
void setCycleListener(CycleListener listener, void* context);

struct Delivery {
  CallbackKey key;
  NodeEventType type;
  std::vector<NodeEventNamespace::NodeKey> keys;
};
// Every handler call of every cycle, in order (CallbackBegin/End are counted in cycles()).
const std::vector<Delivery>& deliveries();
int cycles();
void reset();
}  // namespace MaxNodeEvents
