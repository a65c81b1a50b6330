// The headset views' OpenGL platform: two WGL contexts on the headset window, the drawing
// context (1) for the display's draw thread and the upload context (2) that shares its
// objects, for the texture-upload thread; and the adapter LUID through DXGI.
#pragma once

#include "platform/gpu/dxgi.h"
#include "platform/gpu/glew.h"
#include "platform/gpu/wgl.h"

class VRViewLogger;

class VRPlatformGL {
 public:
  enum ContextSelector { kNoContext = 0, kDrawContext = 1, kUploadContext = 2 };

  explicit VRPlatformGL(VRViewLogger* logger) : logger_(logger) {}
  ~VRPlatformGL() { freeMem(); }
  VRPlatformGL(const VRPlatformGL&) = delete;
  VRPlatformGL& operator=(const VRPlatformGL&) = delete;

  // Sets up both contexts on window (drawing context current afterwards); with a debug
  // callback the contexts are debug contexts whose messages go to it.
  bool init(HWND window, GLDEBUGPROCARB debugCallback);
  // Makes the selected context current on the calling thread (kNoContext: none).
  bool acquireThreadContext(int selector);
  bool getAdapterLuid(int adapter, LUID* luid);
  void freeMem();
  void swapBuffers();
  void getClientSize(int* width, int* height);

  HWND window() const { return window_; }
  HDC deviceContext() const { return dc_; }

 private:
  VRViewLogger* logger_;
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC context1_ = nullptr;  // drawing
  HGLRC context2_ = nullptr;  // upload; context 1 shares its objects
};
