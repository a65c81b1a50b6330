// The core's renderer object of the interactive engine, as far as the plugin scene uses it:
// the camera plugin it renders through.
#pragma once

#include "platform/core/teskplugin.h"

namespace TUtils {

class TeskJxPluginRenderer : public Plugin {
 public:
  // The plugin of the camera the renderer looks through; null when none is set.
  virtual TeskPlugin* getCameraPlugin() { return camera_; }
  virtual void setCameraPlugin(TeskPlugin* camera) { camera_ = camera; }

 private:
  TeskPlugin* camera_ = nullptr;
};

}  // namespace TUtils
