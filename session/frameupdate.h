// The per-frame update of the plugin scene in a production render: before a frame at a new
// time every plugin that takes per-frame updates runs its per-frame operations with the core
// renderer, while the frame record holds the frame's time.
#pragma once

#include "platform/maxsdk/maxtypes.h"
#include "plugins/contract/plugindesc.h"

class PluginManager;

namespace TUtils {
class TeskFrameData;
}

// Visits plugins for the frame at time (ticks): a plugin that answers the per-frame marker
// runs, each only where it answers the interface, the set-up of its own frame interface, the
// set-up and then the update of its parameter list, the update of its own frame interface,
// and the set-up and then the update of its second frame interface. frame (may be null)
// holds time in frames while a plugin is visited. Always goes on.
class UpdateTeskScenePluginsForFrame : public EnumPluginCallback {
 public:
  UpdateTeskScenePluginsForFrame(PluginBase* renderer, TUtils::TeskFrameData* frame, TimeValue time)
      : renderer_(renderer), frame_(frame), time_(time) {}
  int process(Plugin* plugin) override;
  int updated() const { return updated_; }

 private:
  PluginBase* renderer_;
  TUtils::TeskFrameData* frame_;
  TimeValue time_;
  int updated_ = 0;
};

// Every plugin of manager updated for time; answers the number of plugins that took the update.
int updateTeskScenePluginsForTime(PluginManager* manager, PluginBase* renderer, TUtils::TeskFrameData* frame,
                                  TimeValue time);
