// The stereo display's OpenGL side: the quad-buffered stereo window (mode 6), the headset
// view's start and stop, the texture-upload and draw threads of the headset modes, and the
// render mask's installation.
//
// The upload and draw threads hand over through the upload counter: the upload thread fills
// the texture set the counter's parity names (the one the draw thread did not pick last) and
// increments the counter after glFinish; the draw thread draws the set the last completed
// upload filled. The draw thread publishes the set it is drawing, and an upload that would
// fill that set (a second upload within one frame) waits for the frame's end. The upload
// copies the eye buffers under the buffer lock, as rows keep arriving while it runs.
#include <cstring>
#include <vector>

#include "platform/maxsdk/coreinterface.h"
#include "platform/win32/messages.h"
#include "platform/win32/dialogs.h"
#include "platform/win32/sync.h"
#include "platform/win32/thread.h"
#include "platform/gpu/glew.h"
#include "platform/gpu/wgl.h"
#include "vrdisplay/stereodisplay.h"
#include "vrdisplay/vrcontrollers.h"
#include "vrdisplay/vrmath.h"
#include "vrdisplay/vrrendermask.h"
#include "vrdisplay/vrviewbase.h"

namespace {

const char16_t* const kNoStereoText = u"The current display configuration does not support OpenGL stereo.";
const char* const kNoStereoTextUtf8 = "The current display configuration does not support OpenGL stereo.";
const char16_t* const kMessageCaption = u"Tesk Jx renderer";

HWND hostWindow() {
  Interface* ip = GetCOREInterface();
  return ip ? ip->GetMAXHWnd() : nullptr;
}

// Clamping to the edge, or to GL_CLAMP where the edge mode is not there, and linear filters.
void setTextureParameters() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  if (glGetError() != GL_NO_ERROR) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

void texturedQuad(float x0, float y0, float x1, float y1) {
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(x0, y0);
  glTexCoord2f(1, 0);
  glVertex2f(x1, y0);
  glTexCoord2f(1, 1);
  glVertex2f(x1, y1);
  glTexCoord2f(0, 1);
  glVertex2f(x0, y1);
  glEnd();
}

void plainQuad(float x0, float y0, float x1, float y1) {
  glBegin(GL_QUADS);
  glVertex2f(x0, y0);
  glVertex2f(x1, y0);
  glVertex2f(x1, y1);
  glVertex2f(x0, y1);
  glEnd();
}

// The cube's faces: +x, -x, +y, -y, +z, -z, four corners each (texture corners (0,0),
// (1,0), (1,1), (0,1)).
const float kCubeFaces[6][4][3] = {
    {{1, 1, 1}, {1, 1, -1}, {1, -1, -1}, {1, -1, 1}}, {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}},
    {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}}, {{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}},
    {{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}}, {{1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}},
};
const float kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
// The cube is drawn at this half-size around the eye: the headset's projection clips nearer
// than 1, which would cut into a cube of half-size 1 wherever the eye does not look straight
// at a face, and a cube seen from its centre shows the same directions at any size (its far
// corners, at 10 x sqrt(3), stay well inside the far distance of 100).
constexpr float kCubeHalfSize = 10.0f;

}  // namespace

// ---- Quad-buffered stereo ----

bool StereoDisplay::initGLStereoContext(HWND hwnd, bool testOnly) {
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_SUPPORT_OPENGL | PFD_SUPPORT_GDI | PFD_DRAW_TO_WINDOW | PFD_STEREO;
  HDC dc = GetDC(hwnd);
  HGLRC context = nullptr;
  bool ok = dc != nullptr;
  if (ok) {
    const int format = ChoosePixelFormat(dc, &pfd);
    PIXELFORMATDESCRIPTOR described{};
    ok = format && SetPixelFormat(dc, format, &pfd) && GetPixelFormat(dc) != 0 &&
         DescribePixelFormat(dc, GetPixelFormat(dc), sizeof described, &described) &&
         (described.dwFlags & PFD_STEREO) != 0;
  }
  if (ok && testOnly) {
    ReleaseDC(hwnd, dc);
    return true;
  }
  if (ok) {
    context = wglCreateContext(dc);
    ok = context && wglMakeCurrent(dc, context);
  }
  if (ok) {
    glOrtho(0, 1, 1, 0, -1, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glGenTextures(1, &glTexture_);
    glBindTexture(GL_TEXTURE_2D, glTexture_);
    setTextureParameters();
    glDC_ = dc;
    glContext_ = context;
    return true;
  }
  if (context) wglDeleteContext(context);
  if (dc) ReleaseDC(hwnd, dc);
  MessageBoxW(hostWindow(), kNoStereoText, kMessageCaption, MB_OK);
  if (renderer_) renderer_->logMessage(0, TUtils::kLevelWarning, "%s", kNoStereoTextUtf8);
  return false;
}

void StereoDisplay::releaseGLContext(HWND hwnd) {
  if (glContext_) {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(glContext_);
  }
  if (glDC_) ReleaseDC(hwnd, glDC_);
  glContext_ = nullptr;
  glDC_ = nullptr;
  glTexture_ = 0;
}

bool StereoDisplay::testGLStereo() {
  HWND hwnd = CreateWindowExW(0, kWindowClass, u"GL stereo test window", WS_OVERLAPPEDWINDOW, 0, 0, CW_USEDEFAULT,
                              CW_USEDEFAULT, hostWindow(), nullptr, nullptr, nullptr);
  if (!hwnd) return false;
  const bool ok = initGLStereoContext(hwnd, true);
  DestroyWindow(hwnd);
  return ok;
}

void StereoDisplay::paintGL(int index) {
  StereoWindowRecord& w = windows_[index];
  const float cw = static_cast<float>(w.clientWidth), ch = static_cast<float>(w.clientHeight);
  const float x0 = w.offsetX / cw, x1 = (w.offsetX + w.fittedWidth) / cw;
  const float y0 = w.offsetY / ch, y1 = (w.offsetY + w.fittedHeight) / ch;
  glDrawBuffer(GL_FRONT);
  glColor3f(0, 0, 0);
  if (w.fittedWidth != w.clientWidth) {
    plainQuad(0, 0, x0, 1);
    plainQuad(x1, 0, 1, 1);
  }
  if (w.fittedHeight != w.clientHeight) {
    plainQuad(0, 0, 1, y0);
    plainQuad(0, y1, 1, 1);
  }
  glColor3f(1, 1, 1);
  glEnable(GL_TEXTURE_2D);
  const bool swap = swap_.load();
  const uint32_t* eyes[2] = {swap ? right_ : left_, swap ? left_ : right_};
  const GLenum buffers[2] = {GL_FRONT_LEFT, GL_FRONT_RIGHT};
  for (int eye = 0; eye < 2; eye++) {
    glDrawBuffer(buffers[eye]);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, eyeWidth_, eyeHeight_, 0, GL_RGBA, GL_UNSIGNED_BYTE, eyes[eye]);
    texturedQuad(x0, y0, x1, y1);
  }
  glDisable(GL_TEXTURE_2D);
  glFlush();
  ValidateRect(w.hwnd, nullptr);
}

// ---- Headset start and stop ----

bool StereoDisplay::startHeadsetView() {
  VRViewBase* view = activeView_.load();
  if (!view) return false;
  view->setCallback(renderer_);
  view->platform().acquireThreadContext(VRPlatformGL::kDrawContext);
  const bool started =
      view->start(true, eyeTextureWidth_, eyeTextureHeight_, eyeBounds_, 1.0f, 100.0f, eyeProjection_, 1, 800, 600);
  if (isOculusMode(mode_.load())) vrControllers().runtime = view->getHandle();
  if (!started) return false;
  activeBounds_[0] = std::min(eyeBounds_[0][0], eyeBounds_[1][0]);
  activeBounds_[1] = std::max(eyeBounds_[0][1], eyeBounds_[1][1]);
  activeBounds_[2] = eyeBounds_[0][2];
  activeBounds_[3] = eyeBounds_[0][3];
  setMaskView(&eyeBounds_[0][0], activeBounds_, nullptr);
  while (glGetError() != GL_NO_ERROR) {
  }
  glEnable(GL_TEXTURE_2D);
  glGenTextures(kTextureCount, textures_);
  const bool ok = glGetError() == GL_NO_ERROR;
  view->platform().acquireThreadContext(VRPlatformGL::kNoContext);
  uploadCounter_ = 0;
  drawnFrames_ = 0;
  ResetEvent(uploadEvent_);
  running_ = true;
  return ok;
}

void StereoDisplay::stopHeadsetView() {
  HANDLE draw = nullptr, upload = nullptr;
  bool wasRunning;
  {
    std::lock_guard<std::mutex> l(threadLock_);
    wasRunning = running_.exchange(false);
    if (wasRunning) {
      SetEvent(uploadEvent_);
      draw = drawThread_;
      upload = uploadThread_;
      drawThread_ = uploadThread_ = nullptr;
    }
  }
  VRViewBase* view = activeView_.load();
  if (wasRunning) {
    { std::lock_guard<std::mutex> l(setLock_); }
    setFree_.notify_all();
    if (draw) {
      WaitForSingleObject(draw, INFINITE);
      CloseHandle(draw);
    }
    if (upload) {
      WaitForSingleObject(upload, INFINITE);
      CloseHandle(upload);
    }
    if (view) view->platform().acquireThreadContext(VRPlatformGL::kDrawContext);
    glDeleteTextures(kTextureCount, textures_);
    std::memset(textures_, 0, sizeof textures_);
  }
  if (view) {
    view->platform().acquireThreadContext(VRPlatformGL::kDrawContext);
    view->stop();
    if (isOculusMode(mode_.load())) vrControllers().runtime = nullptr;
    view->setCallback(nullptr);
  }
}

void StereoDisplay::startThreads() {
  std::lock_guard<std::mutex> l(threadLock_);
  if (!running_.load()) return;
  if (!uploadThread_) uploadThread_ = CreateThread(nullptr, 0, &StereoDisplay::uploadThreadProc, this, 0, nullptr);
  SetEvent(uploadEvent_);
  if (!drawThread_) {
    drawThread_ = CreateThread(nullptr, 0, &StereoDisplay::drawThreadProc, this, 0, nullptr);
    if (drawThread_) SetThreadPriority(drawThread_, THREAD_PRIORITY_HIGHEST);
  }
}

DWORD WINAPI StereoDisplay::uploadThreadProc(LPVOID self) {
  static_cast<StereoDisplay*>(self)->uploadTextures();
  return 0;
}

DWORD WINAPI StereoDisplay::drawThreadProc(LPVOID self) {
  static_cast<StereoDisplay*>(self)->drawHeadsetFrames();
  return 0;
}

// ---- The upload thread ----

void StereoDisplay::uploadTextures() {
  VRViewBase* view = activeView_.load();
  if (!view) return;
  view->platform().acquireThreadContext(VRPlatformGL::kUploadContext);
  const int mode = mode_.load();
  const int perSet = texturesPerSet();
  const bool cube = cameraOption_ == kCubeOption;
  std::vector<uint32_t> copy;
  while (running_.load()) {
    WaitForSingleObject(uploadEvent_, INFINITE);
    if (!running_.load()) break;
    int base;
    {
      std::unique_lock<std::mutex> l(setLock_);
      base = uploadCounter_.load(std::memory_order_acquire) % 2 == 0 ? perSet : 0;
      setFree_.wait(l, [&] { return drawingSet_ != base || !running_.load(); });
    }
    if (!running_.load()) break;
    const int eyes = isStereoMode(mode) ? 2 : 1;
    // The rows go on arriving: the eyes are taken as they are now, under the display lock, and
    // uploaded from that copy.
    const size_t eyePixels = static_cast<size_t>(eyeWidth_) * static_cast<size_t>(eyeHeight_);
    copy.resize(eyePixels * static_cast<size_t>(eyes));
    {
      // Not the display lock: a stop holds that while it waits for this thread.
      std::lock_guard<std::mutex> l(bufferLock_);
      if (!left_) break;
      std::memcpy(copy.data(), left_, eyePixels * sizeof(uint32_t));
      if (eyes == 2) std::memcpy(copy.data() + eyePixels, right_, eyePixels * sizeof(uint32_t));
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, eyeWidth_);
    int texture = base;
    int sincePause = 0;
    for (int eye = 0; eye < eyes; eye++) {
      const uint32_t* source = copy.data() + static_cast<size_t>(eye) * eyePixels;
      if (cube) {
        const int faceWidth = eyeWidth_ / 6;
        for (int face = 0; face < 6; face++) {
          // Large uploads pause now and then, so that the draw thread keeps its frame rate.
          if (sincePause + faceWidth * eyeHeight_ > kUploadPausePixels) {
            Sleep(5);
            sincePause = 0;
          }
          glBindTexture(GL_TEXTURE_2D, textures_[texture++]);
          setTextureParameters();
          glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, faceWidth, eyeHeight_, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                       source + face * faceWidth);
          sincePause += faceWidth * eyeHeight_;
        }
      } else {
        glBindTexture(GL_TEXTURE_2D, textures_[texture++]);
        setTextureParameters();
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, eyeWidth_, eyeHeight_, 0, GL_RGBA, GL_UNSIGNED_BYTE, source);
      }
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glFinish();
    {
      std::lock_guard<std::mutex> l(setLock_);
      uploadCounter_.fetch_add(1, std::memory_order_release);
    }
  }
  view->platform().acquireThreadContext(VRPlatformGL::kNoContext);
}

// ---- The draw thread ----

void StereoDisplay::drawHeadsetFrames() {
  VRViewBase* view = activeView_.load();
  if (!view) return;
  view->platform().acquireThreadContext(VRPlatformGL::kDrawContext);
  const int mode = mode_.load();
  const int perSet = texturesPerSet();
  const bool cube = cameraOption_ == kCubeOption;
  const bool stereo = isStereoMode(mode);
  HWND oculusWindow = windows_[kOculusWindow].hwnd;
  while (running_.load() && activeView_.load()) {
    int first[2];
    {
      std::lock_guard<std::mutex> l(setLock_);
      const int base = uploadCounter_.load(std::memory_order_acquire) % 2 == 1 ? perSet : 0;
      drawingSet_ = base;
      first[0] = first[1] = base;
    }
    // Without swapped eyes eye 1 shows the right buffer's textures, with them eye 0 does.
    if (stereo) first[swap_.load() ? 0 : 1] += perSet / 2;
    float views[2][16];
    if (view->beginFrame(views, false)) {
      glPushMatrix();
      for (int eye = 0; eye < 2; eye++) {
        view->beginEye(eye);
        glViewport(0, 0, eyeTextureWidth_[eye], eyeTextureHeight_[eye]);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const float* p = eyeProjection_[eye];
        if (!cube) {
          // The image stays in front of the eye, filling the projection's frame by its aspect.
          const float m[16] = {p[0], 0, 0, 0, 0, p[5], 0, 0, 0, 0, 1, 0, -p[8], -p[9], 0, 1};
          glLoadMatrixf(m);
          const float r = static_cast<float>(eyeHeight_) / static_cast<float>(eyeWidth_);
          const float a = r > 1.0f ? 1.0f / r : 1.0f, b = r > 1.0f ? 1.0f : r;
          glBindTexture(GL_TEXTURE_2D, textures_[first[eye]]);
          glBegin(GL_QUADS);
          glTexCoord2f(0, 0);
          glVertex3f(-a, b, 0);
          glTexCoord2f(1, 0);
          glVertex3f(a, b, 0);
          glTexCoord2f(1, 1);
          glVertex3f(a, -b, 0);
          glTexCoord2f(0, 1);
          glVertex3f(-a, -b, 0);
          glEnd();
        } else {
          {
            std::lock_guard<std::mutex> l(maskWriteLock_);
            if (frameRotationKnown_) {
              // The render mask's pose of the eye: the frame's camera rotation after the head's.
              float pose[2][12];
              for (int e = 0; e < 2; e++)
                for (int row = 0; row < 3; row++) {
                  for (int c = 0; c < 3; c++) {
                    float s = 0.0f;
                    for (int k = 0; k < 3; k++) s += frameRotation_.f[k][row] * views[e][c * 4 + k];
                    pose[e][row * 4 + c] = s;
                  }
                  pose[e][row * 4 + 3] = 0.0f;
                }
              setMaskViewLocked(nullptr, nullptr, &pose[0][0]);
            }
          }
          float m[16];
          vrmath::multiply(p, views[eye], m);
          glLoadMatrixf(m);
          glScalef(kCubeHalfSize, kCubeHalfSize, kCubeHalfSize);
          for (int face = 0; face < 6; face++) {
            glBindTexture(GL_TEXTURE_2D, textures_[first[eye] + face]);
            glBegin(GL_QUADS);
            for (int c = 0; c < 4; c++) {
              glTexCoord2f(kCorners[c][0], kCorners[c][1]);
              glVertex3f(kCubeFaces[face][c][0], kCubeFaces[face][c][1], kCubeFaces[face][c][2]);
            }
            glEnd();
          }
        }
        view->endEye(eye);
      }
      glPopMatrix();
    }
    view->endFrame();
    {
      std::lock_guard<std::mutex> l(setLock_);
      drawingSet_ = -1;
    }
    setFree_.notify_all();
    drawnFrames_.fetch_add(1);
    if (isOculusMode(mode) && pollVRControllers() && oculusWindow) PostMessageW(oculusWindow, kMsgControllers, 0, 0);
  }
  view->platform().acquireThreadContext(VRPlatformGL::kNoContext);
}

// ---- The render mask ----

void StereoDisplay::installRenderMask(TUtils::TeskSequenceData* sequence, TUtils::TeskFrameData* frame) {
  if (!sequence) return;
  VRViewRenderMask* m = mask_.load();
  if (!m) {
    m = new VRViewRenderMask;
    mask_ = m;
  }
  {
    // The render thread begins frames while the UI thread may still be starting the display.
    TUtils::CriticalSectionLock l(&lock_);
    m->layout = layout_;
    m->halfWidth = imageWidth_ / 2;
    m->halfHeight = imageHeight_ / 2;
  }
  m->display = this;
  m->sequence = sequence;
  m->frame = frame;
  m->previous = sequence->renderMasks;
  sequence->renderMasks = m;
  m->disabled = 1;
  m->updates = 0;
  frameData_ = frame;
  // The draw thread uses the frame's camera rotation as it is now, not the record itself.
  std::lock_guard<std::mutex> l(maskWriteLock_);
  frameRotationKnown_ = false;
  if (frame)
    if (auto* f = static_cast<TUtils::FrameDataStereoRendering*>(
            frame->newInterface(TUtils::FrameDataStereoRendering::kInterfaceID))) {
      frameRotation_ = f->cameraRotation;
      frameRotationKnown_ = true;
    }
}

void StereoDisplay::removeRenderMask() {
  VRViewRenderMask* m = mask_.load();
  if (m) {
    if (m->sequence) m->sequence->renderMasks = m->previous;
    m->previous = nullptr;
    m->sequence = nullptr;
    m->frame = nullptr;
  }
  frameData_ = nullptr;
  std::lock_guard<std::mutex> l(maskWriteLock_);
  frameRotationKnown_ = false;
}

void StereoDisplay::setRenderMaskDisabled(bool disabled) {
  if (VRViewRenderMask* m = mask_.load()) m->disabled = disabled ? 1 : 0;
}
