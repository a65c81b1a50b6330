// The interactive session as the plugin model sees it: the process-wide objects the session
// owns, the calls the wrapper list and the plugin factory make into it, and the order in
// which the session frees its plugin scene. The session sets the pointers while its objects
// exist; until then they are null and the calls do nothing.
#pragma once

#include <functional>

#include "platform/core/jxrenderer.h"
#include "platform/maxsdk/reference.h"

class INode;
class ParamRegistry;
class PluginManager;
class PluginManagerUtilsBase;
class TeskJxWrapperList;

// What the wrapper list and the plugin factory call on the session's renderer object.
class JxSessionRenderer {
 public:
  // The renderer's handler of host reference messages; the wrapper list passes every
  // message it gets on to it.
  virtual RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                                     RefMessage message) = 0;
  // Re-exports one scene node into the live plugin scene at host time t.
  virtual void reexportNode(INode* node, TimeValue t, int isNew) = 0;
  // The renderer's "inproc_rendering" value.
  virtual int getInProcRendering() = 0;

 protected:
  ~JxSessionRenderer() = default;
};

// The session's renderer object while it exists, else null.
extern JxSessionRenderer* currentJxRenderer;
// The wrapper list instance, null when there is none; its DeleteThis clears it.
extern TeskJxWrapperList* wrapperList;
// Raised by the session while it handles host changes, and by the wrapper list around its
// calls into the session.
extern int sessionChangeDepth;
// The session's core renderer object while it exists, else null.
extern TUtils::TeskJxPluginRenderer* jxPluginRenderer;

// The session's pending-change collector, which queues or applies the change of a host
// object by its record; null while there is no session.
typedef void (*ObjectChangedHook)(void* ignored, ReferenceTarget* object);
extern ObjectChangedHook objectChangedHook;
// Hands object to the pending-change collector (nothing without one).
void notifyObjectChanged(void* ignored, ReferenceTarget* object);

// Raises sessionChangeDepth for its life, so that the depth is lowered again when a call
// into the session throws.
class SessionChangeScope {
 public:
  SessionChangeScope() { sessionChangeDepth++; }
  ~SessionChangeScope() { sessionChangeDepth--; }
  SessionChangeScope(const SessionChangeScope&) = delete;
  SessionChangeScope& operator=(const SessionChangeScope&) = delete;
};

// What the session frees when it ends; a null or empty member skips its step.
struct PluginSceneTeardown {
  TeskJxWrapperList* wrapperList = nullptr;          // clearReferences
  std::function<void()> endSceneExport;              // the end of the scene export
  TUtils::TeskJxPluginRenderer* renderer = nullptr;  // its camera plugin is cleared
  PluginManagerUtilsBase* factory = nullptr;         // freeMem of the core's scene
  PluginManager* pluginManager = nullptr;            // deletes every plugin
  ParamRegistry* registry = nullptr;                 // deletes every parameter
};

// Frees the plugin scene in this order: the wrapper list's references (and with them the
// factory's records), the end of the scene export, the renderer's camera plugin, the core's
// scene, every plugin, every parameter; so parameters outlive the plugins that refer to
// them. Each step is guarded: an exception in one is traced and the next still runs.
// Answers the number of steps that threw.
int freeSessionPluginScene(const PluginSceneTeardown& teardown);
