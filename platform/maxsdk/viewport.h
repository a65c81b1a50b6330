// Viewports: the 2D box and point types, the view parameters and View handed to objects, the
// viewport (ViewExp) with its camera, view type and transform, and the mouse manager's state.
#pragma once

#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/maxtypes.h"

class INode;
class ReferenceTarget;

// Integer point of a window or image.
class IPoint2 {
 public:
  int x = 0, y = 0;
  IPoint2() = default;
  IPoint2(int X, int Y) : x(X), y(Y) {}
  bool operator==(const IPoint2& p) const { return x == p.x && y == p.y; }
};

// A pixel rectangle with inclusive bounds; empty when left > right or top > bottom.
class Box2 {
 public:
  LONG left = 0, top = 0, right = -1, bottom = -1;
  Box2() = default;
  Box2(const IPoint2& a, const IPoint2& b) : left(a.x), top(a.y), right(b.x), bottom(b.y) {}
  void SetEmpty() {
    left = top = 0;
    right = bottom = -1;
  }
  BOOL IsEmpty() const { return left > right || top > bottom ? TRUE : FALSE; }
  void Rectify() {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
  }
  int w() const { return right - left + 1; }
  int h() const { return bottom - top + 1; }
  BOOL Contains(const IPoint2& p) const {
    return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom ? TRUE : FALSE;
  }
  Box2& operator+=(const IPoint2& p) {
    if (IsEmpty()) {
      left = right = p.x;
      top = bottom = p.y;
    } else {
      left = std::min<LONG>(left, p.x);
      right = std::max<LONG>(right, p.x);
      top = std::min<LONG>(top, p.y);
      bottom = std::max<LONG>(bottom, p.y);
    }
    return *this;
  }
};

#define PROJ_PERSPECTIVE 0
#define PROJ_PARALLEL 1

// The view of a render: its transform, projection, clipping and field of view (radians).
class ViewParams {
 public:
  Matrix3 prevAffineTM;
  Matrix3 affineTM;  // world to view
  int projType = PROJ_PERSPECTIVE;
  float hither = 0.1f, yon = 1e30f;
  float distance = 0.0f;
  float zoom = 1.0f;
  float fov = 0.7853982f;
  float nearRange = 0.0f, farRange = 500.0f;
};

// The view an object is evaluated for (its render mesh): the stand-in passes it through.
class View {
 public:
  virtual ~View() = default;
  virtual Point2 ViewToScreen(Point3 p) = 0;
  virtual BOOL CheckForRenderAbort() { return FALSE; }
  virtual int Execute(int /*cmd*/, void* /*arg1*/ = nullptr, void* /*arg2*/ = nullptr, void* /*arg3*/ = nullptr) {
    return 0;
  }
  float screenW = 640.0f, screenH = 480.0f;
  Matrix3 worldToView;
  int projType = PROJ_PERSPECTIVE;
  float fov = 0.7853982f;
  float pixelSize = 1.0f;
  Matrix3 affineTM;
  DWORD flags = 0;
};

// View types of a viewport.
#define VIEW_LEFT 0
#define VIEW_RIGHT 1
#define VIEW_TOP 2
#define VIEW_BOTTOM 3
#define VIEW_FRONT 4
#define VIEW_BACK 5
#define VIEW_ISO_USER 6
#define VIEW_PERSP_USER 7
#define VIEW_CAMERA 8
#define VIEW_GRID 9
#define VIEW_NONE 10
#define VIEW_TRACK 11
#define VIEW_SPOT 12
#define VIEW_SHAPE 13
#define VIEW_SCHEMATIC 14
#define VIEW_RENDER 15
#define VIEW_SCENEEXPLORER 16
#define VIEW_OTHER 17

// A viewport. The host (or a test) sets its state; the plug-in reads it. A camera or spot view
// reads its transform from the node at the host's current time.
class ViewExp {
 public:
  ViewExp() = default;
  virtual ~ViewExp() = default;
  virtual bool IsAlive() { return alive_; }
  virtual int GetViewType() { return viewType_; }
  virtual INode* GetViewCamera() { return viewType_ == VIEW_CAMERA ? camera_ : nullptr; }
  virtual INode* GetViewSpot() { return viewType_ == VIEW_SPOT ? camera_ : nullptr; }
  // World to view.
  virtual void GetAffineTM(Matrix3& tm);
  virtual float GetFOV() { return fov_; }
  virtual BOOL IsPerspView() { return perspective_ ? TRUE : FALSE; }
  // World units per pixel at a point (orthographic views: the same everywhere).
  virtual float GetScreenScaleFactor(const Point3& worldPoint);
  virtual float GetVPWorldWidth(const Point3& worldPoint);
  virtual float GetFocalDist() { return focalDist_; }
  virtual Box2 GetRegionRect() { return region_; }
  virtual Box2 GetBlowupRect() { return blowup_; }
  // Whether the render output keeps its aspect in this viewport (safe frame).
  virtual BOOL GetKeepAspect() { return keepAspect_ ? TRUE : FALSE; }
  virtual int GetWidth() { return width_; }
  virtual int GetHeight() { return height_; }

  // Host side: the user moves the view, switches it to a camera, and so on.
  void SetAlive(bool alive) { alive_ = alive; }
  void SetViewType(int type) { viewType_ = type; }
  void SetViewCamera(INode* node);
  void SetAffineTM(const Matrix3& tm) { tm_ = tm; }
  void SetFOV(float fov) { fov_ = fov; }
  void SetPerspective(bool on) { perspective_ = on; }
  void SetScale(float worldUnitsPerPixel) { scale_ = worldUnitsPerPixel; }
  void SetFocalDist(float d) { focalDist_ = d; }
  void SetRegionRect(const Box2& b) { region_ = b; }
  void SetBlowupRect(const Box2& b) { blowup_ = b; }
  void SetKeepAspect(bool on) { keepAspect_ = on; }
  void SetSize(int w, int h) {
    width_ = w;
    height_ = h;
  }

 private:
  bool alive_ = true;
  int viewType_ = VIEW_PERSP_USER;
  INode* camera_ = nullptr;
  Matrix3 tm_;
  float fov_ = 0.7853982f;
  bool perspective_ = true;
  float scale_ = 0.01f;
  float focalDist_ = 100.0f;
  Box2 region_;
  Box2 blowup_;
  bool keepAspect_ = false;
  int width_ = 640, height_ = 480;
};

// The mouse as the host's mouse manager reports it (a drag in progress, its buttons).
class MouseManager {
 public:
  int GetMouseMode() const { return mode_; }
  int GetMouseState() const { return state_; }
  DWORD ButtonFlags() const { return buttons_; }
  void SetMouseState(int mode, int state, DWORD buttons) {
    mode_ = mode;
    state_ = state;
    buttons_ = buttons;
  }

 private:
  int mode_ = 0;
  int state_ = 0;
  DWORD buttons_ = 0;
};

// What a window's mouse handler receives.
class MouseCallBack {
 public:
  virtual ~MouseCallBack() = default;
  virtual int proc(HWND /*hwnd*/, int /*msg*/, int /*point*/, int /*flags*/, IPoint2 /*m*/) { return 0; }
};

// Drag and drop of host objects onto a window (a material onto a button).
#define OWNER_MEDIT_SAMPLE 0
#define OWNER_NODE 1
#define OWNER_MTL_TEX 2
#define OWNER_SCENE 3
class DADMgr {
 public:
  virtual ~DADMgr() = default;
  virtual SClass_ID GetDragType(HWND /*hwnd*/, IPoint2 /*p*/) { return 0; }
  virtual int IsNew(HWND /*hwnd*/, IPoint2 /*p*/, SClass_ID /*type*/) { return 0; }
  virtual BOOL OkToDrop(ReferenceTarget* /*dropThis*/, HWND /*hfrom*/, HWND /*hto*/, IPoint2 /*p*/, SClass_ID /*type*/,
                        BOOL /*isNew*/ = FALSE) {
    return FALSE;
  }
  virtual ReferenceTarget* GetInstance(HWND /*hwnd*/, IPoint2 /*p*/, SClass_ID /*type*/) { return nullptr; }
  virtual void Drop(ReferenceTarget* /*dropThis*/, HWND /*hwnd*/, IPoint2 /*p*/, SClass_ID /*type*/,
                    DADMgr* /*srcMgr*/ = nullptr, BOOL /*srcClone*/ = FALSE) {}
  virtual int SlotOwner() { return OWNER_MTL_TEX; }
};
