// What the scene export reads of the interactive renderer object of a running session. The
// session's renderer implements it; SceneExportState::currentRenderer points at it.
#pragma once

#include "platform/maxsdk/maxtypes.h"

class JxExportRenderer {
 public:
  // On when the session renders distributed (or not in process); in-place plugin updates
  // then go through the distributed engine instead of the local command queue.
  virtual int isDistributedRendering() = 0;
  // The renderer's in-process rendering switch as far as the session may render in process.
  virtual int isInProcessRendering() = 0;

  // The motion-blur interval around time, in ticks; without one, time itself.
  virtual void getMotionBlurInterval(TimeValue time, TimeValue& start, TimeValue& end) { start = end = time; }

  // Raised by the light export for every light exported without a previous plugin; the
  // session exports the host's default lights only while it is 0.
  int sceneLightCount = 0;

 protected:
  ~JxExportRenderer() = default;
};
