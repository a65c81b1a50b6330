// Popup menu base: flags, drags and wheel steps.
#include "platform/prodrender/popupmenu.h"

IPRMaxPopupMenu::IPRMaxPopupMenu() = default;

IPRMaxPopupMenu::~IPRMaxPopupMenu() = default;

void IPRMaxPopupMenu::init(HWND ownerWnd, TUtils::ZoomRect* zoomRect, TUtils::ProgressCallback* progress) {
  owner_ = ownerWnd;
  zoom_ = zoomRect;
  progress_ = progress;
  endDrag();
}

void IPRMaxPopupMenu::addToTFB(TUtils::TeskTFB* tfb) { tfb_ = tfb; }

void IPRMaxPopupMenu::remove() {
  tfb_ = nullptr;
  endDrag();
}

void IPRMaxPopupMenu::endDrag() {
  capture_ = false;
  busy = false;
  dragButton_ = -1;
}

void IPRMaxPopupMenu::onPopupButtonDown(int button, int x, int y, int flags) {
  // The right button opens the menu; the others start what they start in the window.
  if (button == kButtonRight)
    ++menus_;
  else
    onButtonDown(button, x, y, flags);
}

int IPRMaxPopupMenu::onPopupWheel(int delta, int x, int y) { return onMouseWheel(delta, x, y); }

void IPRMaxPopupMenu::onFocusLost() {
  alt_ = false;
  endDrag();
}

void IPRMaxPopupMenu::onKeyDown(int key) {
  if (key == kKeyAlt) alt_ = true;
}

void IPRMaxPopupMenu::onKeyUp(int key) {
  if (key == kKeyAlt) alt_ = false;
}

int IPRMaxPopupMenu::onMouseMove(int x, int y, int) {
  if (!capture_) return 1;
  const int dx = x - last_[0], dy = y - last_[1];
  last_[0] = x;
  last_[1] = y;
  int* target = dragButton_ == kButtonMiddle ? pan_ : orbit_;
  target[0] += dx;
  target[1] += dy;
  return 0;
}

int IPRMaxPopupMenu::onLButtonDblClk(int, int, int) {
  // With real zoom, a double click goes back to 1:1.
  if (!realZoom) return 1;
  zoomSteps_ = 0;
  wheelRest_ = 0;
  return 0;
}

int IPRMaxPopupMenu::onMButtonDown(int x, int y, int flags) {
  if (!viewNavigation) return 1;
  onButtonDown(kButtonMiddle, x, y, flags);
  return 0;
}

int IPRMaxPopupMenu::onMButtonUp(int x, int y, int flags) {
  if (!viewNavigation && !capture_) return 1;
  onButtonUp(kButtonMiddle, x, y, flags);
  return 0;
}

void IPRMaxPopupMenu::onButtonDown(int button, int x, int y, int) {
  last_[0] = x;
  last_[1] = y;
  // Navigation drags need the view-navigation mode; orbiting also needs Alt held.
  if (!viewNavigation || button == kButtonRight) return;
  if (button == kButtonLeft && !alt_) return;
  dragButton_ = button;
  capture_ = true;
  busy = true;
}

void IPRMaxPopupMenu::onButtonUp(int button, int x, int y, int flags) {
  if (capture_ && button == dragButton_) {
    onMouseMove(x, y, flags);
    endDrag();
  }
}

int IPRMaxPopupMenu::onMouseWheel(int delta, int, int) {
  if (!realZoom && !viewNavigation) return 1;
  // Whole notches only; a rest below one notch waits for the next event.
  wheelRest_ += delta;
  const int steps = wheelRest_ / kWheelStep;
  wheelRest_ -= steps * kWheelStep;
  if (realZoom)
    zoomSteps_ += steps;
  else
    dollySteps_ += steps;
  return 0;
}
