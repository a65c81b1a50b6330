// A headset view: the stereo display's connection to one VR runtime. It owns a logger (its
// base) and the GL platform of the headset window. The display initialises it with its
// window, starts it once per session and drives frames from its draw thread: beginFrame,
// then per eye beginEye, drawing into the bound framebuffer, endEye, and endFrame. The
// declaration order of the operations is part of the interface.
#pragma once

#include "vrdisplay/vrplatformgl.h"
#include "vrdisplay/vrviewlogger.h"

class VRViewBase : public VRViewLogger {
 public:
  VRViewBase() : gl_(this) {}
  virtual ~VRViewBase() = default;
  VRViewBase(const VRViewBase&) = delete;
  VRViewBase& operator=(const VRViewBase&) = delete;

  // Whether the runtime is there (a) and a headset connected (b), waiting at most timeoutMs.
  virtual int detect(int* a, int* b, int timeoutMs) = 0;
  virtual bool initRuntime(bool debug) = 0;
  virtual void releaseRuntime() = 0;
  virtual bool init(HWND window, bool glDebug) = 0;
  // The runtime handle; null until the view is initialised.
  virtual void* getHandle() = 0;
  virtual void shutdown() = 0;
  // Eye bounds: x minimum, x maximum, y maximum, y minimum (tangents). Projections are
  // column-major 4 x 4 matrices.
  virtual bool start(bool highQuality, int eyeWidths[2], int eyeHeights[2], float eyeBounds[2][4], float nearZ,
                     float farZ, float eyeProjections[2][16], int mirrorMode, int mirrorWidth, int mirrorHeight) = 0;
  virtual void stop() = 0;
  virtual void beginEye(int eye) = 0;
  virtual void endEye(int eye) = 0;
  // The two eyes' view matrices (column-major); false when no frame is to be drawn.
  virtual bool beginFrame(float views[2][16], bool withPosition) = 0;
  virtual void endFrame() = 0;

  VRPlatformGL& platform() { return gl_; }

 protected:
  VRPlatformGL gl_;
};
