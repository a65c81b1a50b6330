// The Oculus headset view.
#include "vrdisplay/oculusview.h"

#include <cstring>

#include "vrdisplay/vrmath.h"

// Drives a headset through the Oculus runtime with OpenGL. The runtime is initialised first, then
// a session is created with a window's GL set-up, then start makes the swap chains, depth textures
// and framebuffers of both eyes. A frame runs beginFrame for the poses, beginEye and endEye around
// the drawing of an eye, and endFrame to submit. layer_ carries the state between these steps:
// start fills in its fields of view and textures, beginFrame its poses, and endFrame hands it to
// the runtime. Teardown goes in reverse, and the destructor runs all of it.
OculusView::~OculusView() { releaseRuntime(); }

// Needs neither an initialised runtime nor a session. Either pointer may be null. The result
// repeats the headset flag, so a running service without a headset sets a to 1, b to 0 and returns
// 0.
int OculusView::detect(int* a, int* b, int timeoutMs) {
  const ovrDetectResult r = ovr_Detect(timeoutMs);
  if (a) *a = r.IsOculusServiceRunning ? 1 : 0;
  if (b) *b = r.IsOculusHMDConnected ? 1 : 0;
  return r.IsOculusHMDConnected ? 1 : 0;
}

void OculusView::ovrLogCallback(uintptr_t userData, int level, const char* message) {
  auto* view = reinterpret_cast<OculusView*>(userData);
  if (!view || !message) return;
  // Levels other than debug and info, errors included, are logged as warnings.
  int mapped = level == ovrLogLevel_Debug  ? TUtils::kLevelDebug
               : level == ovrLogLevel_Info ? TUtils::kLevelInfo
                                           : TUtils::kLevelWarning;
  // The runtime's timer complaints are no errors of the view.
  if (level == ovrLogLevel_Error &&
      (std::strstr(message, "WaitableTimer slept too long") || std::strstr(message, "WaitableTimer slept too short")))
    mapped = TUtils::kLevelInfo;
  view->log(mapped, "OculusView (OVR log message): %s", message);
}

bool OculusView::initRuntime(bool debug) {
  // debug counts only in the call that initialises the runtime; createSession passes false, so
  // debug mode has to be asked for before it.
  if (runtimeInitialized_) return true;
  ovrInitParams params{};
  params.Flags = static_cast<uint32_t>(ovrInit_RequestVersion) | (debug ? static_cast<uint32_t>(ovrInit_Debug) : 0u);
  params.RequestedMinorVersion = kRequestedMinorVersion;
  params.LogCallback = &OculusView::ovrLogCallback;
  // The callback gets the view back from this address, so the object must stay in place until
  // ovr_Shutdown.
  params.UserData = reinterpret_cast<uintptr_t>(this);
  params.ConnectionTimeoutMS = 0;
  const ovrResult r = ovr_Initialize(&params);
  if (!OVR_SUCCESS(r)) {
    warning("OculusView: ovr_Initialize() failed (%i)", r);
    return false;
  }
  runtimeInitialized_ = true;
  return true;
}

void OculusView::releaseRuntime() {
  // The session goes first, since ovr_Shutdown ends the runtime it belongs to.
  shutdown();
  if (runtimeInitialized_) ovr_Shutdown();
  runtimeInitialized_ = false;
}

bool OculusView::createSession(HWND window, bool glDebug) {
  if (!initRuntime(false)) return false;
  // An existing session is kept, and the window and glDebug arguments are then ignored.
  if (session_) return true;
  ovrGraphicsLuid luid{};
  const ovrResult r = ovr_Create(&session_, &luid);
  if (!OVR_SUCCESS(r)) {
    session_ = nullptr;
    warning("Oculus Rift not detected, ovr_Create() failed (%i)", r);
    return false;
  }
  // OpenGL renders on the default adapter only: the headset must hang on it.
  LUID adapter{};
  if (!gl_.getAdapterLuid(0, &adapter) || std::memcmp(&adapter, luid.Reserved, sizeof adapter) != 0) {
    error("%s: OpenGL supports only the default graphics adapter.", "OculusView::createSession");
    ovr_Destroy(session_);
    session_ = nullptr;
    return false;
  }
  hmd_ = ovr_GetHmdDesc(session_);
  // On failure the session is destroyed too; otherwise the next call would return early on
  // session_ without a working GL set-up. The runtime stays initialised.
  if (!gl_.init(window, glDebug ? &VRViewLogger::debugGLCallback : nullptr)) {
    ovr_Destroy(session_);
    session_ = nullptr;
    return false;
  }
  return true;
}

bool OculusView::start(bool highQuality, int eyeWidths[2], int eyeHeights[2], float eyeBounds[2][4], float nearZ,
                       float farZ, float eyeProjections[2][16], int mirrorMode, int mirrorWidth, int mirrorHeight) {
  // Frees what an earlier start made, even one that failed part-way, so start can be repeated with
  // other settings.
  stop();
  if (!session_) {
    error("%s: no HMD session created", "OculusView::start");
    return false;
  }
  layer_.Header.Type = ovrLayerType_EyeFov;
  layer_.Header.Flags = static_cast<unsigned>(ovrLayerFlag_TextureOriginAtBottomLeft) |
                        (highQuality ? static_cast<unsigned>(ovrLayerFlag_HighQuality) : 0u);
  bool ok = true;
  for (int eye = 0; eye < 2 && ok; eye++) {
    const ovrFovPort fov = hmd_.DefaultEyeFov[eye];
    layer_.Fov[eye] = fov;
    // The runtime gives the four tangents as positive magnitudes; left and down are negated to
    // make signed bounds at distance 1. LeftTan 1.2 and RightTan 0.9 become -1.2 and 0.9.
    eyeBounds[eye][0] = -fov.LeftTan;
    eyeBounds[eye][1] = fov.RightTan;
    eyeBounds[eye][2] = fov.UpTan;
    eyeBounds[eye][3] = -fov.DownTan;
    // The 1.0 asks for one texture pixel per display pixel at the centre of the view.
    const ovrSizei size = ovr_GetFovTextureSize(session_, static_cast<ovrEyeType>(eye), fov, 1.0f);
    eyeWidths[eye] = size.w;
    eyeHeights[eye] = size.h;
    layer_.Viewport[eye] = ovrRecti{{0, 0}, size};
    const ovrMatrix4f p = ovrMatrix4f_Projection(fov, nearZ, farZ, 0);
    // p.M is indexed row first, while OpenGL stores a matrix column after column: M[0][2] lands at
    // 2 * 4 + 0 = 8.
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++) eyeProjections[eye][c * 4 + r] = p.M[r][c];
    ovrTextureSwapChainDesc desc{};
    desc.Type = ovrTexture_2D;
    desc.Format = OVR_FORMAT_R8G8B8A8_UNORM;
    desc.ArraySize = 1;
    desc.Width = size.w;
    desc.Height = size.h;
    desc.MipLevels = 1;
    desc.SampleCount = 1;
    desc.StaticImage = ovrFalse;
    ovrResult r = ovr_CreateTextureSwapChainGL(session_, &desc, &layer_.ColorTexture[eye]);
    if (!OVR_SUCCESS(r)) {
      layer_.ColorTexture[eye] = nullptr;
      error("%s: ovr_CreateTextureSwapChainGL() failed (%i)", "OculusView::start", r);
      ok = false;
      break;
    }
    int length = 0;
    r = ovr_GetTextureSwapChainLength(session_, layer_.ColorTexture[eye], &length);
    if (!OVR_SUCCESS(r)) {
      error("%s: ovr_GetTextureSwapChainLength() failed (%i)", "OculusView::start", r);
      ok = false;
      break;
    }
    // A chain is a ring of separate textures, so the sampling state has to be set on each one.
    for (int i = 0; i < length; i++) {
      unsigned texture = 0;
      ovr_GetTextureSwapChainBufferGL(session_, layer_.ColorTexture[eye], i, &texture);
      glBindTexture(GL_TEXTURE_2D, texture);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  // Chains made before the failure stay in layer_ until the next stop frees them. notRenderable_
  // is still true from the stop above, so beginFrame refuses to run.
  if (!ok) return false;
  glGenFramebuffers(2, framebuffers_);
  glGenTextures(2, depthTextures_);
  for (int eye = 0; eye < 2; eye++) {
    glBindTexture(GL_TEXTURE_2D, depthTextures_[eye]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, eyeWidths[eye], eyeHeights[eye], 0, GL_DEPTH_COMPONENT,
                 GL_FLOAT, nullptr);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  // Pose heights are measured from the floor, not from the starting height of the head.
  ovr_SetTrackingOriginType(session_, ovrTrackingOrigin_FloorLevel);
  // Without this, swapping the mirror window could wait for the monitor's refresh and hold back
  // the headset's frames. The pointer is null where the extension is absent.
  if (auto swapInterval = reinterpret_cast<PFNWGLSWAPINTERVALEXTPROC>(wglGetProcAddress("wglSwapIntervalEXT")))
    swapInterval(0);
  notRenderable_ = false;
  if (mirrorMode != 0) {
    ovrMirrorTextureDesc desc{};
    desc.Format = OVR_FORMAT_R8G8B8A8_UNORM;
    desc.Width = mirrorWidth;
    desc.Height = mirrorHeight;
    // The mirror is optional: if it cannot be made, start still succeeds and endFrame skips the
    // copy.
    if (OVR_SUCCESS(ovr_CreateMirrorTextureGL(session_, &desc, &mirror_))) {
      unsigned texture = 0;
      ovr_GetMirrorTextureBufferGL(session_, mirror_, &texture);
      glGenFramebuffers(1, &mirrorFramebuffer_);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, mirrorFramebuffer_);
      glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
      glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
      mirrorWidth_ = mirrorWidth;
      mirrorHeight_ = mirrorHeight;
    } else {
      mirror_ = nullptr;
    }
  }
  return true;
}

// Each handle is tested and then zeroed, so a second call frees nothing twice. The session must
// still exist here, because the chains and the mirror texture are destroyed through it.
void OculusView::stop() {
  for (int eye = 0; eye < 2; eye++) {
    if (layer_.ColorTexture[eye]) {
      endEye(eye);
      ovr_DestroyTextureSwapChain(session_, layer_.ColorTexture[eye]);
      layer_.ColorTexture[eye] = nullptr;
    }
    if (depthTextures_[eye]) glDeleteTextures(1, &depthTextures_[eye]);
    if (framebuffers_[eye]) glDeleteFramebuffers(1, &framebuffers_[eye]);
    depthTextures_[eye] = framebuffers_[eye] = 0;
  }
  if (mirrorFramebuffer_) glDeleteFramebuffers(1, &mirrorFramebuffer_);
  mirrorFramebuffer_ = 0;
  if (mirror_) ovr_DestroyMirrorTexture(session_, mirror_);
  mirror_ = nullptr;
  notRenderable_ = true;
}

void OculusView::beginEye(int eye) {
  if ((eye != 0 && eye != 1) || !layer_.ColorTexture[eye]) return;
  int index = 0;
  unsigned texture = 0;
  // The current index moves on with each commit, so the colour texture is looked up and attached
  // anew for every frame.
  ovr_GetTextureSwapChainCurrentIndex(session_, layer_.ColorTexture[eye], &index);
  ovr_GetTextureSwapChainBufferGL(session_, layer_.ColorTexture[eye], index, &texture);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[eye]);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depthTextures_[eye], 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Detaches both textures so that the framebuffer no longer holds the chain's image when it is
// committed or destroyed. endFrame and stop call this themselves, so a repeated call does no harm.
void OculusView::endEye(int eye) {
  if ((eye != 0 && eye != 1) || !framebuffers_[eye]) return;
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[eye]);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
}

bool OculusView::beginFrame(float views[2][16], bool withPosition) {
  if (notRenderable_) return false;
  ovrVector3f offsets[2];
  for (int eye = 0; eye < 2; eye++)
    offsets[eye] = ovr_GetRenderDesc(session_, static_cast<ovrEyeType>(eye), layer_.Fov[eye]).HmdToEyeOffset;
  // Poses and sample time go straight into layer_, so the frame is submitted with the same poses
  // it was drawn with. The frame index 0 matches the one given to ovr_SubmitFrame.
  ovr_GetEyePoses(session_, 0, ovrTrue, offsets, layer_.RenderPose, &layer_.SensorSampleTime);
  for (int eye = 0; eye < 2; eye++) {
    const ovrPosef& p = layer_.RenderPose[eye];
    // The inverse orientation: the conjugate.
    vrmath::fromQuaternion(-p.Orientation.x, -p.Orientation.y, -p.Orientation.z, p.Orientation.w, views[eye]);
    if (withPosition) {
      views[eye][12] = p.Position.x;
      views[eye][13] = p.Position.y;
      views[eye][14] = p.Position.z;
    }
  }
  return true;
}

void OculusView::endFrame() {
  for (int eye = 0; eye < 2; eye++) {
    if (!layer_.ColorTexture[eye]) continue;
    endEye(eye);
    ovr_CommitTextureSwapChain(session_, layer_.ColorTexture[eye]);
  }
  const ovrLayerHeader* layers = &layer_.Header;
  // Only negative results are failures; positive ones, such as a frame that was not visible, keep
  // rendering on. After a failure beginFrame returns false until start succeeds again.
  if (session_ && ovr_SubmitFrame(session_, 0, nullptr, &layers, 1) < 0) notRenderable_ = true;
  if (mirror_ && mirrorFramebuffer_) {
    // The mirror texture's origin is at the bottom: flipped into the window.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, mirrorFramebuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The source's y range is given backwards: at height 600, source row 600 goes to window row 0
    // and row 0 to 600.
    glBlitFramebuffer(0, mirrorHeight_, mirrorWidth_, 0, 0, 0, mirrorWidth_, mirrorHeight_, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl_.swapBuffers();
  }
}

void OculusView::shutdown() {
  // GL objects and chains are freed while the GL set-up and the session still exist. The runtime
  // stays initialised, so createSession can follow directly.
  stop();
  gl_.freeMem();
  if (session_) ovr_Destroy(session_);
  session_ = nullptr;
}
