// The headset view of the OpenVR runtime: eye render targets of the runtime's recommended
// size, the head pose from the compositor, the eye textures submitted to it and mirrored into
// the headset window.
#pragma once

#include "platform/headsets/openvr.h"
#include "vrdisplay/vrviewbase.h"

class OpenVRView : public VRViewBase {
 public:
  // Mirror modes: eye 0, eye 1, or both side by side in the headset window.
  enum MirrorMode { kMirrorNone = 0, kMirrorLeft = 1, kMirrorRight = 2, kMirrorBoth = 3 };

  ~OpenVRView() override;
  int detect(int* a, int* b, int timeoutMs) override;
  bool initRuntime(bool debug) override;
  void releaseRuntime() override;
  bool init(HWND window, bool glDebug) override;
  void* getHandle() override { return system_; }
  void shutdown() override;
  bool start(bool highQuality, int eyeWidths[2], int eyeHeights[2], float eyeBounds[2][4], float nearZ, float farZ,
             float eyeProjections[2][16], int mirrorMode, int mirrorWidth, int mirrorHeight) override;
  void stop() override;
  void beginEye(int eye) override;
  void endEye(int eye) override;
  bool beginFrame(float views[2][16], bool withPosition) override;
  void endFrame() override;

  GLuint colorTexture(int eye) const { return eye == 0 || eye == 1 ? colorTextures_[eye] : 0; }
  int eyeTextureWidth() const { return eyeWidth_; }
  int eyeTextureHeight() const { return eyeHeight_; }

 private:
  vr::IVRSystem* system_ = nullptr;
  GLuint framebuffers_[2] = {0, 0};
  GLuint colorTextures_[2] = {0, 0};
  GLuint depthTextures_[2] = {0, 0};
  int eyeWidth_ = 0, eyeHeight_ = 0;
  int mirrorMode_ = kMirrorNone, mirrorWidth_ = 0, mirrorHeight_ = 0;
};
