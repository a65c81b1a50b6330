// The interactive frame buffer's popup menu and mouse handler, the base an interactive
// renderer derives its menu from: real zoom, view navigation and pause flags, and the mouse
// and key state of the window it listens to (drags that navigate the view, wheel zoom).
#pragma once

#include "platform/prodrender/tkrenderapi.h"
#include "platform/win32/win32types.h"

namespace KW_GUI {

// The popup face a frame-buffer window calls.
class CustomPopupMenuCallback {
 public:
  virtual ~CustomPopupMenuCallback() = default;
  virtual void onPopupButtonDown(int button, int x, int y, int flags) = 0;
  virtual int onPopupWheel(int delta, int x, int y) = 0;
};

// Input of the window the menu listens to. Handlers that answer int: non-zero lets the
// window's own procedure have the event too, zero consumes it.
class InputEventsListener {
 public:
  virtual ~InputEventsListener() = default;
  virtual void onFocusLost() = 0;
  virtual void onKeyDown(int key) = 0;
  virtual void onKeyUp(int key) = 0;
  virtual int onMouseMove(int x, int y, int flags) = 0;
  virtual int onLButtonDblClk(int x, int y, int flags) = 0;
  virtual int onMButtonDown(int x, int y, int flags) = 0;
  virtual int onMButtonUp(int x, int y, int flags) = 0;
  virtual void onButtonDown(int button, int x, int y, int flags) = 0;
  virtual void onButtonUp(int button, int x, int y, int flags) = 0;
  virtual int onMouseWheel(int delta, int x, int y) = 0;
  virtual bool hasMouseCapture() = 0;
};

}  // namespace KW_GUI

class TK_PRODRENDER_API IPRMaxPopupMenu : public KW_GUI::CustomPopupMenuCallback, public KW_GUI::InputEventsListener {
 public:
  enum { kButtonLeft = 0, kButtonRight = 1, kButtonMiddle = 2 };
  static constexpr int kKeyAlt = 307;  // the Alt key as the window hands it on
  static constexpr int kWheelStep = 120;

  IPRMaxPopupMenu();
  ~IPRMaxPopupMenu() override;

  // Popup face.
  void onPopupButtonDown(int button, int x, int y, int flags) override;
  int onPopupWheel(int delta, int x, int y) override;
  // Input.
  void onFocusLost() override;
  void onKeyDown(int key) override;
  void onKeyUp(int key) override;
  int onMouseMove(int x, int y, int flags) override;
  int onLButtonDblClk(int x, int y, int flags) override;
  int onMButtonDown(int x, int y, int flags) override;
  int onMButtonUp(int x, int y, int flags) override;
  void onButtonDown(int button, int x, int y, int flags) override;
  void onButtonUp(int button, int x, int y, int flags) override;
  int onMouseWheel(int delta, int x, int y) override;
  bool hasMouseCapture() override { return capture_; }

  void init(HWND ownerWnd, TUtils::ZoomRect* zoomRect, TUtils::ProgressCallback* progress);
  // Listens to the frame buffer's window; remove detaches (and ends a drag).
  void addToTFB(TUtils::TeskTFB* tfb);
  void remove();
  void setRealZoom(bool on) { realZoom = on; }
  void setViewNavigation(bool on) { viewNavigation = on; }

  // The flags, in this order.
  bool realZoom = false;
  bool viewNavigation = false;
  bool paused = false;
  bool busy = false;  // a navigation drag is in progress

  HWND getOwnerWnd() const { return owner_; }
  TUtils::ZoomRect* getZoomRect() const { return zoom_; }
  TUtils::ProgressCallback* getProgress() const { return progress_; }
  TUtils::TeskTFB* getTFB() const { return tfb_; }
  // What the input did: the navigation drag so far (orbit with the left button, pan with
  // the middle one), the wheel steps (zoom with real zoom, dolly with navigation), and how
  // often the menu was opened.
  int orbitX() const { return orbit_[0]; }
  int orbitY() const { return orbit_[1]; }
  int panX() const { return pan_[0]; }
  int panY() const { return pan_[1]; }
  int zoomSteps() const { return zoomSteps_; }
  int dollySteps() const { return dollySteps_; }
  int menuOpened() const { return menus_; }
  bool altDown() const { return alt_; }

 private:
  void endDrag();

  HWND owner_ = nullptr;
  TUtils::ZoomRect* zoom_ = nullptr;
  TUtils::ProgressCallback* progress_ = nullptr;
  TUtils::TeskTFB* tfb_ = nullptr;
  bool capture_ = false;
  bool alt_ = false;
  int dragButton_ = -1;
  int last_[2] = {0, 0};
  int orbit_[2] = {0, 0};
  int pan_[2] = {0, 0};
  int zoomSteps_ = 0;
  int dollySteps_ = 0;
  int wheelRest_ = 0;
  int menus_ = 0;
};
