// Per-frame updates of scene plugins in a production render: before each new frame the
// session visits every plugin that answers FrameUpdatableInterface and runs the per-frame
// operations of the interfaces it offers, each with the core renderer as argument. The
// declaration order of the operations is part of the interface (the core calls through it).
#pragma once

#include "plugins/contract/paraminterfaces.h"

namespace TUtils {

// The marker of a plugin that takes per-frame updates.
class FrameUpdatableInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(2016033016u, "EXT_FRAME_UPDATABLE")
};

// The two per-frame operations, in slot order: the update, and the set-up that runs before it.
class FrameOperations {
 public:
  virtual void frameUpdate(PluginBase* renderer) { (void)renderer; }
  virtual void frameSetup(PluginBase* renderer) { (void)renderer; }

 protected:
  ~FrameOperations() = default;
};

// The per-frame operations of a plugin's own data (its set-up runs before the parameter
// list's, its update after).
class PluginFrameInterface : public PluginInterface, public FrameOperations {
 public:
  TK_INTERFACE_IDENTITY(2004418561u, "EXT_PLUGIN_FRAME")
};

// The per-frame operations of a plugin's parameter list, offered by a parameter-list class that
// derives from it as well (the session finds them beside the list's interface).
class ParameterListFrameOperations {
 public:
  virtual ~ParameterListFrameOperations() = default;
  virtual void listFrameUpdate(PluginBase* renderer) { (void)renderer; }
  virtual void listFrameSetup(PluginBase* renderer) { (void)renderer; }
};

// The per-frame operations that run last, after the plugin's own update.
class PluginFrameInterface2 : public PluginInterface, public FrameOperations {
 public:
  TK_INTERFACE_IDENTITY(2009100803u, "EXT_PLUGIN_FRAME2")
};

}  // namespace TUtils
