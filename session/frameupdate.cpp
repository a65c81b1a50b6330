// The per-frame update of the plugin scene in a production render.
#include "session/frameupdate.h"

#include "platform/core/sequencedata.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/maxtime.h"
#include "plugins/contract/frameupdate.h"
#include "plugins/contract/pluginmanager.h"

namespace {

// The interface of plugin with id I, or null (the answer is handed back at the end of the step).
template <class I>
I* answer(Plugin* plugin) {
  return static_cast<I*>(plugin->newInterface(I::kInterfaceID));
}

void release(PluginInterface* i) {
  if (i) i->release();
}

}  // namespace

int UpdateTeskScenePluginsForFrame::process(Plugin* plugin) {
  PluginInterface* marker = plugin ? plugin->newInterface(TUtils::FrameUpdatableInterface::kInterfaceID) : nullptr;
  if (!marker) return 1;
  // The plugin reads the frame's time from the frame record while it updates.
  const double saved = frame_ ? frame_->frameStart : 0.0;
  if (frame_) frame_->frameStart = double(time_) / double(GetTicksPerFrame());
  auto* own = answer<TUtils::PluginFrameInterface>(plugin);
  auto* list = answer<TUtils::TeskParameterList>(plugin);
  auto* listOps = dynamic_cast<TUtils::ParameterListFrameOperations*>(list);
  auto* last = answer<TUtils::PluginFrameInterface2>(plugin);
  if (own) own->frameSetup(renderer_);
  if (listOps) {
    listOps->listFrameSetup(renderer_);
    listOps->listFrameUpdate(renderer_);
  }
  if (own) own->frameUpdate(renderer_);
  if (last) {
    last->frameSetup(renderer_);
    last->frameUpdate(renderer_);
  }
  release(last);
  release(list);
  release(own);
  release(marker);
  if (frame_) frame_->frameStart = saved;
  updated_++;
  return 1;
}

int updateTeskScenePluginsForTime(PluginManager* manager, PluginBase* renderer, TUtils::TeskFrameData* frame,
                                  TimeValue time) {
  if (!manager) return 0;
  UpdateTeskScenePluginsForFrame visitor(renderer, frame, time);
  manager->enumPlugins(&visitor);
  return visitor.updated();
}
