// The process's stereo display: it takes the rendered rows of a stereo session as float
// RGBA, converts them into two 8-bit eye buffers and shows them in one or two plain windows
// (eyes side by side, interlaced rows, a checkerboard, anaglyphs, a duplicated mono view), in
// a quad-buffered OpenGL window, or on an OpenVR or Oculus headset through its upload and
// draw threads, and installs the headset modes' render mask into the renderer core.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/locks.h"
#include "foundation/matrix.h"
#include "foundation/progress.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/win32/gdi.h"
#include "platform/win32/window.h"

namespace TUtils {
class TeskSequenceData;
class TeskFrameData;
}  // namespace TUtils

class VRViewBase;
class VRViewRenderMask;
typedef struct HGLRC__* HGLRC;

// One of the display's windows and what it remembers between sessions.
struct StereoWindowRecord {
  HWND hwnd = nullptr;
  const char16_t* titles[2] = {u"", u""};  // normal and swapped eyes
  const char16_t* title = u"";
  int clientWidth = 0, clientHeight = 0;
  int fittedWidth = 0, fittedHeight = 0;
  int offsetX = 0, offsetY = 0;
  POINT clientOrigin{0, 0};  // screen position of the client area's first pixel
  bool fullScreen = false;
  RECT savedRect{};
  LONG_PTR savedStyle = 0, savedExStyle = 0;
  bool placementSaved = false;
  WINDOWPLACEMENT placement{};
  LONG_PTR closedStyle = 0, closedExStyle = 0;
};

class StereoDisplay {
 public:
  enum Layout { kMono = 0, kSideBySide = 1, kOverUnder = 2 };
  enum WindowIndex { kLeftWindow = 0, kRightWindow, kCombinedWindow, kOpenVRWindow, kOculusWindow, kWindowCount };
  // The camera option of a cube (six faces per eye).
  static constexpr int kCubeOption = 10;
  // Posted by the draw thread to the Oculus window when a controller changed.
  static constexpr UINT kMsgControllers = 0xB250;
  static constexpr int kTextureCount = 24;
  // The upload thread pauses when more pixels than this would go up since its last pause.
  static constexpr int kUploadPausePixels = 5000000;
  static constexpr const char16_t* kWindowClass = u"gdiStereoClass";

  static bool isHeadsetMode(int mode) { return mode >= 8 && mode <= 11; }
  static bool isOculusMode(int mode) { return mode == 10 || mode == 11; }
  // Two images (one per eye) in the headset code's sense.
  static bool isStereoMode(int mode) { return (mode >= 1 && mode <= 6) || mode == 9 || mode == 11; }

  // What the render mask reads of the headset: per eye the pose matrix (3 x 3, rows padded
  // to four floats) and the field-of-view bounds, and the bounds of both eyes together.
  struct MaskView {
    float pose[2][12];
    float eyeBounds[2][4];
    float activeBounds[4];
  };

  StereoDisplay();
  ~StereoDisplay();
  StereoDisplay(const StereoDisplay&) = delete;
  StereoDisplay& operator=(const StereoDisplay&) = delete;

  // Starts showing a session's image of width x height in mode (0 to 11) and layout; false
  // when nothing is shown (mode 0, an unknown mode, a window or headset that failed).
  bool start(TUtils::ProgressCallback* renderer, int mode, int layout, int cameraOption, int width, int height);
  void stop();
  void setSwapEyes(bool swap);
  // One rendered row (x is not used; only a whole row of the image width is taken).
  void putPixels(int x, int y, int count, const BMM_Color_fl* pixels);
  void imageUpdated(int x0, int y0, int x1, int y1);

  // The headset modes' render mask, from frame begin to frame end of the render thread.
  void installRenderMask(TUtils::TeskSequenceData* sequence, TUtils::TeskFrameData* frame);
  void removeRenderMask();
  void setRenderMaskDisabled(bool disabled);
  // Whether a quad-buffered stereo pixel format can be set on a window.
  bool testGLStereo();

  LRESULT windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  // Uses these views instead of making them on first use (the display owns them).
  void adoptHeadsetViews(std::unique_ptr<VRViewBase> openVR, std::unique_ptr<VRViewBase> oculus);

  // What the display holds.
  int mode() const { return mode_.load(); }
  int layout() const { return layout_; }
  bool swapEyes() const { return swap_.load(); }
  int imageWidth() const { return imageWidth_; }
  int imageHeight() const { return imageHeight_; }
  int eyeWidth() const { return eyeWidth_; }
  int eyeHeight() const { return eyeHeight_; }
  float gammaExponent() const { return gamma_; }
  const uint32_t* leftBuffer() const { return left_; }
  const uint32_t* rightBuffer() const { return right_; }
  const StereoWindowRecord& window(int index) const { return windows_[index]; }
  VRViewBase* activeView() const { return activeView_.load(); }
  VRViewRenderMask* renderMask() const { return mask_.load(); }
  MaskView maskView() const;
  // Writes the parts of the mask view given (null: kept): eye bounds [2][4], active bounds
  // [4], poses [2][12]. The headset start and the draw thread write it.
  void setMaskView(const float* eyeBounds, const float* activeBounds, const float* poses);
  int uploadCount() const { return uploadCounter_.load(std::memory_order_acquire); }
  int drawnFrames() const { return drawnFrames_.load(); }
  bool headsetRunning() const { return running_.load(); }
  int texturesPerSet() const;
  const unsigned* textures() const { return textures_; }

 private:
  friend class VRViewRenderMask;

  bool createDisplayWindow(int index);
  void updateViewport(int index);
  void updateClientOrigin(int index);
  void updateWindowTitles();
  int windowIndexOf(HWND hwnd) const;
  void paintGdi(int index);
  void paintGL(int index);
  void toggleFullScreen(int index);
  void freeBuffers();
  void destroyHeadsetWindows();

  bool initGLStereoContext(HWND hwnd, bool testOnly);
  void releaseGLContext(HWND hwnd);
  bool startHeadsetView();
  void stopHeadsetView();
  void startThreads();
  static DWORD WINAPI uploadThreadProc(LPVOID self);
  static DWORD WINAPI drawThreadProc(LPVOID self);
  void uploadTextures();
  void drawHeadsetFrames();
  // The Locked form of setMaskView, under maskWriteLock_.
  void setMaskViewLocked(const float* eyeBounds, const float* activeBounds, const float* poses);

  HPEN nullPen_ = nullptr;
  TUtils::CriticalSection lock_;
  // Guards the eye buffers' pixels between the row conversion and the upload thread's copy;
  // taken after lock_ (never the other way round), and alone by the upload thread.
  std::mutex bufferLock_;

  // The headset side.
  std::atomic<TUtils::TeskFrameData*> frameData_{nullptr};
  float eyeProjection_[2][16] = {};
  int eyeTextureWidth_[2] = {0, 0}, eyeTextureHeight_[2] = {0, 0};
  float eyeBounds_[2][4] = {};
  float activeBounds_[4] = {};
  std::unique_ptr<VRViewBase> oculusView_;
  std::unique_ptr<VRViewBase> openVRView_;
  std::atomic<VRViewBase*> activeView_{nullptr};
  // The mask view: written by the UI and draw threads (under maskWriteLock_), read by the
  // core's render threads without waiting: each value is atomic and a sequence count tells
  // a reader that a write overlapped its copy.
  mutable std::atomic<uint32_t> maskSequence_{0};
  std::atomic<float> maskValues_[sizeof(MaskView) / sizeof(float)];
  std::mutex maskWriteLock_;
  TUtils::Matrix frameRotation_;  // the frame's camera rotation (under maskWriteLock_)
  bool frameRotationKnown_ = false;
  std::atomic<VRViewRenderMask*> mask_{nullptr};
  unsigned textures_[kTextureCount] = {};
  HANDLE uploadEvent_ = nullptr;
  std::atomic<bool> running_{false};
  std::atomic<int> uploadCounter_{0};
  std::atomic<int> drawnFrames_{0};
  HANDLE drawThread_ = nullptr, uploadThread_ = nullptr;
  std::mutex threadLock_;  // thread creation against the stop
  // The texture set the draw thread is drawing (-1: none); the upload thread waits rather
  // than fill it.
  std::mutex setLock_;
  std::condition_variable setFree_;
  int drawingSet_ = -1;

  TUtils::ProgressCallback* renderer_ = nullptr;
  int imageWidth_ = 0, imageHeight_ = 0, eyeWidth_ = 0, eyeHeight_ = 0;
  std::atomic<int> mode_{0};
  int layout_ = kMono, cameraOption_ = 0;
  std::atomic<bool> swap_{false};
  uint32_t* buffer_ = nullptr;  // both eyes: (width x height + 1) pixels
  uint32_t* left_ = nullptr;
  uint32_t* right_ = nullptr;
  std::vector<uint32_t> staging_;
  float gamma_ = 1.0f;
  StereoWindowRecord windows_[kWindowCount];
  BITMAPINFO dib_{};

  // The quad-buffered stereo window (mode 6).
  HDC glDC_ = nullptr;
  HGLRC glContext_ = nullptr;
  unsigned glTexture_ = 0;
};

// The window procedure of the class "gdiStereoClass": the display is in the window's extra
// bytes.
LRESULT CALLBACK stereoWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
