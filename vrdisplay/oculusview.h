// The headset view of the Oculus runtime (LibOVR through its loader shim): a session on the
// headset's adapter, one swap chain per eye in an eye-field-of-view layer, the eye poses of
// each frame, the frame submit and the mirror texture.
#pragma once

#include "platform/headsets/libovr.h"
#include "vrdisplay/vrviewbase.h"

class OculusView : public VRViewBase {
 public:
  // The runtime's minor version the view asks for.
  static constexpr uint32_t kRequestedMinorVersion = 7;

  ~OculusView() override;
  int detect(int* a, int* b, int timeoutMs) override;
  bool initRuntime(bool debug) override;
  void releaseRuntime() override;
  bool init(HWND window, bool glDebug) override { return createSession(window, glDebug); }
  void* getHandle() override { return session_; }
  void shutdown() override;
  bool start(bool highQuality, int eyeWidths[2], int eyeHeights[2], float eyeBounds[2][4], float nearZ, float farZ,
             float eyeProjections[2][16], int mirrorMode, int mirrorWidth, int mirrorHeight) override;
  void stop() override;
  void beginEye(int eye) override;
  void endEye(int eye) override;
  bool beginFrame(float views[2][16], bool withPosition) override;
  void endFrame() override;

  bool createSession(HWND window, bool glDebug);
  bool notRenderable() const { return notRenderable_; }
  const ovrLayerEyeFov& layer() const { return layer_; }
  // The runtime's log messages as the view's logger takes them.
  static void ovrLogCallback(uintptr_t userData, int level, const char* message);

 private:
  bool runtimeInitialized_ = false;
  ovrSession session_ = nullptr;
  ovrHmdDesc hmd_{};
  ovrLayerEyeFov layer_{};
  GLuint framebuffers_[2] = {0, 0};
  GLuint depthTextures_[2] = {0, 0};
  ovrMirrorTexture mirror_ = nullptr;
  GLuint mirrorFramebuffer_ = 0;
  int mirrorWidth_ = 0, mirrorHeight_ = 0;
  bool notRenderable_ = true;
};
