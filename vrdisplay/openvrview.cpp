// The OpenVR headset view.
#include "vrdisplay/openvrview.h"

#include <cstring>

#include "platform/win32/clock.h"
#include "platform/win32/thread.h"
#include "vrdisplay/openvrloader.h"
#include "vrdisplay/vrmath.h"

// Draws the two eyes into textures, hands them to the OpenVR compositor and can copy them into the
// headset window. init has to give a system pointer and start has to create the eye targets before
// frames can run. In a frame, beginFrame waits for the head pose, beginEye and endEye enclose the
// drawing of an eye, and endFrame swaps the window's buffers. A null system_ stands for a runtime
// that is not available, and the frame methods then do nothing or return false. shutdown undoes
// init and start, and the destructor reaches it through releaseRuntime.
OpenVRView::~OpenVRView() { releaseRuntime(); }

// The return value tells whether the runtime is installed; the presence of a headset comes back
// through b alone. Either pointer may be null.
int OpenVRView::detect(int* a, int* b, int timeoutMs) {
  int installed = 0, present = 0;
  if (loadOpenVRLib(this)) {
    // Presence is asked at least once, even with a timeout of 0, then about every 10 ms. The
    // unsigned difference stays right when the tick counter wraps.
    const DWORD start = GetTickCount();
    while (!(present = vrIsHmdPresent() ? 1 : 0) && GetTickCount() - start < static_cast<DWORD>(timeoutMs)) Sleep(10);
    installed = vrIsRuntimeInstalled() ? 1 : 0;
  }
  if (a) *a = installed;
  if (b) *b = present;
  return installed;
}

// Nothing to prepare: the library is loaded on demand by detect or init.
bool OpenVRView::initRuntime(bool) { return true; }

void OpenVRView::releaseRuntime() { shutdown(); }

bool OpenVRView::init(HWND window, bool glDebug) {
  // A repeated call keeps the running session.
  if (system_) return true;
  if (loadOpenVRLib(this)) {
    vr::EVRInitError error = vr::VRInitError_None;
    system_ = vrInit(&error);
    if (error != vr::VRInitError_None) {
      warning("Unable to init VR runtime: %s", vrGetInitErrorAsEnglishDescription(error));
      system_ = nullptr;
    }
  }
  if (system_) {
    vr::EVRInitError error = vr::VRInitError_None;
    // Fetched only to prove that the runtime offers render models; the pointer is not kept here.
    if (!vrGetGenericInterface(vr::IVRRenderModels_Version, &error)) {
      vrShutdown();
      warning("Unable to get render model interface: %s", vrGetInitErrorAsEnglishDescription(error));
      system_ = nullptr;
    }
  }
  // Without a GL context the eye textures can't be made, so the runtime is given up as well.
  if (system_ && !gl_.init(window, glDebug ? &VRViewLogger::debugGLCallback : nullptr)) {
    vrShutdown();
    system_ = nullptr;
  }
  // A runtime that failed shows as a null handle: the window still shows, frames never begin.
  return true;
}

bool OpenVRView::start(bool, int eyeWidths[2], int eyeHeights[2], float eyeBounds[2][4], float nearZ, float farZ,
                       float eyeProjections[2][16], int mirrorMode, int mirrorWidth, int mirrorHeight) {
  // Frees the targets of an earlier start, whose names would otherwise be overwritten below and
  // lost.
  stop();
  if (!system_) return false;
  uint32_t w = 0, h = 0;
  system_->GetRecommendedRenderTargetSize(&w, &h);
  eyeWidth_ = static_cast<int>(w);
  eyeHeight_ = static_cast<int>(h);
  for (int eye = 0; eye < 2; eye++) {
    eyeWidths[eye] = eyeWidth_;
    eyeHeights[eye] = eyeHeight_;
  }
  mirrorMode_ = mirrorMode;
  mirrorWidth_ = mirrorWidth;
  mirrorHeight_ = mirrorHeight;
  for (int eye = 0; eye < 2; eye++) {
    const vr::EVREye e = eye == 0 ? vr::Eye_Left : vr::Eye_Right;
    const vr::HmdMatrix44_t p = system_->GetProjectionMatrix(e, nearZ, farZ, vr::API_OpenGL);
    // OpenVR stores the matrix by rows and OpenGL expects columns, so the element at row 0, column
    // 2 goes to index 8.
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++) eyeProjections[eye][c * 4 + r] = p.m[r][c];
    float left, right, top, bottom;
    system_->GetProjectionRaw(e, &left, &right, &top, &bottom);
    // The order stored is left, right, bottom, top, while GetProjectionRaw delivers top before
    // bottom.
    eyeBounds[eye][0] = left;
    eyeBounds[eye][1] = right;
    eyeBounds[eye][2] = bottom;
    eyeBounds[eye][3] = top;
  }
  glGenFramebuffers(2, framebuffers_);
  for (int eye = 0; eye < 2; eye++) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[eye]);
    glGenTextures(1, &colorTextures_[eye]);
    glBindTexture(GL_TEXTURE_2D, colorTextures_[eye]);
    // Only level 0 is allocated. The default minifying filter expects mipmaps and would leave the
    // texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, eye == 0 ? GL_SRGB8_ALPHA8 : GL_RGBA8, eyeWidth_, eyeHeight_, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glGenTextures(1, &depthTextures_[eye]);
    glBindTexture(GL_TEXTURE_2D, depthTextures_[eye]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, eyeWidth_, eyeHeight_, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                 nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTextures_[eye], 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depthTextures_[eye], 0);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return true;
}

// The names are set back to 0, so a second call, or one before start, deletes nothing.
void OpenVRView::stop() {
  for (int eye = 0; eye < 2; eye++) {
    if (colorTextures_[eye]) glDeleteTextures(1, &colorTextures_[eye]);
    if (depthTextures_[eye]) glDeleteTextures(1, &depthTextures_[eye]);
    if (framebuffers_[eye]) glDeleteFramebuffers(1, &framebuffers_[eye]);
    colorTextures_[eye] = depthTextures_[eye] = framebuffers_[eye] = 0;
  }
}

void OpenVRView::beginEye(int eye) {
  if (system_ && (eye == 0 || eye == 1)) glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[eye]);
}

void OpenVRView::endEye(int eye) {
  if (!system_ || (eye != 0 && eye != 1)) return;
  const bool mirrored = mirrorMode_ == kMirrorBoth || (mirrorMode_ == kMirrorLeft && eye == 0) ||
                        (mirrorMode_ == kMirrorRight && eye == 1);
  if (mirrored) {
    // Both eyes share the window, each in its half; one eye fills it.
    const int w = mirrorMode_ == kMirrorBoth ? mirrorWidth_ / 2 : mirrorWidth_;
    // With a mirror 1280 wide and both eyes shown, w is 640: eye 0 lands on 0 to 640 and eye 1 on
    // 640 to 1280.
    const int x = mirrorMode_ == kMirrorBoth && eye == 1 ? w : 0;
    // Only the draw side moves to the window. The read side stays on the eye's framebuffer that
    // beginEye bound, which is the source of the blit.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glViewport(0, 0, mirrorWidth_ / 2, mirrorHeight_);
    // In the side-by-side mode eye 1 must not clear, or it would wipe the half that eye 0 has just
    // drawn. Eye 0 therefore has to come first.
    if (eye == 0 || mirrorMode_ != kMirrorBoth) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBlitFramebuffer(0, 0, eyeWidth_, eyeHeight_, x, 0, x + w, mirrorHeight_, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // The compositor takes an OpenGL texture as its name widened to a pointer, not as an address.
  vr::Texture_t texture{reinterpret_cast<void*>(static_cast<uintptr_t>(colorTextures_[eye])), vr::TextureType_OpenGL,
                        vr::ColorSpace_Linear};
  if (vr::IVRCompositor* c = vrCompositor())
    c->Submit(eye == 0 ? vr::Eye_Left : vr::Eye_Right, &texture, nullptr, vr::Submit_Default);
}

bool OpenVRView::beginFrame(float views[2][16], bool withPosition) {
  if (!system_) return false;
  vr::IVRCompositor* c = vrCompositor();
  vr::TrackedDevicePose_t poses[vr::k_unMaxTrackedDeviceCount];
  // WaitGetPoses blocks until the compositor wants the next frame, which paces the caller. On
  // failure views is left untouched.
  if (!c || c->WaitGetPoses(poses, vr::k_unMaxTrackedDeviceCount, nullptr, 0) != vr::VRCompositorError_None)
    return false;
  // The view is the inverse of the head's pose.
  float head[16];
  // Index 0 is the headset among the tracked devices.
  vrmath::fromRows34(poses[0].mDeviceToAbsoluteTracking.m, head);
  float view[16];
  vrmath::affineInverse(head, view);
  // Elements 12 to 14 hold the translation, so clearing them leaves the rotation alone. Both eyes
  // get this same view, without an offset between them.
  if (!withPosition) view[12] = view[13] = view[14] = 0.0f;
  std::memcpy(views[0], view, sizeof view);
  std::memcpy(views[1], view, sizeof view);
  return true;
}

void OpenVRView::endFrame() {
  if (system_) gl_.swapBuffers();
}

void OpenVRView::shutdown() {
  // The eye targets go first, while the GL context that owns them still exists; freeMem comes
  // last.
  stop();
  if (system_ && openVRLibState() == OpenVRLibState::kLoaded) vrShutdown();
  system_ = nullptr;
  gl_.freeMem();
}
