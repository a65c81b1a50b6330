// What the renderer core reads of a time-sampled parameter's key frames: how many there are
// and their times (frames); the values come through the parameter's typed getters at a time.
#pragma once

#include "plugins/contract/paraminterfaces.h"

namespace TUtils {

class MyInterpolatingInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(0xbabaded00001ull, "EXT_INTERPOLATING")
  virtual int getNumKeyFrames() = 0;
  // index below getNumKeyFrames; an index outside throws ExceptionMsg.
  virtual double getKeyFrameTime(int index) = 0;
  virtual int isInterpolating() { return 1; }
};

}  // namespace TUtils
