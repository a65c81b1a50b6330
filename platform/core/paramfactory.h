// The maker of the parameters the core attaches to plugins of its own making (bitmap
// buffers). The program supplies it, so that those parameters are owned and freed like
// every parameter the exporters make.
#pragma once

#include "plugins/contract/paraminterfaces.h"

namespace TUtils {

class TeskParamFactory {
 public:
  // name is a literal of the core and is not copied; text is copied.
  virtual TeskPluginParameter* newIntParam(const char* name, int value) = 0;
  virtual TeskPluginParameter* newFloatParam(const char* name, float value) = 0;
  virtual TeskPluginParameter* newStringParam(const char* name, const char* text) = 0;

 protected:
  ~TeskParamFactory() = default;
};

}  // namespace TUtils
