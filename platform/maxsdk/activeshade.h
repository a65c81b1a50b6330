// The host's side of an ActiveShade session: makes the renderer the ActiveShade renderer,
// gives its interactive face the window, render manager, bitmap, scene, view, region, default
// lights and progress callback in the host's order, and begins and ends the session.
#pragma once

#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/render.h"

class INode;

class ActiveShadeHost {
 public:
  ActiveShadeHost() = default;
  ~ActiveShadeHost();
  ActiveShadeHost(const ActiveShadeHost&) = delete;
  ActiveShadeHost& operator=(const ActiveShadeHost&) = delete;

  // Starts a session of renderer: the face is asked through GetInterface(I_RENDER_ID); false
  // when the renderer has none. viewNode null renders the active viewport. The bitmap has the
  // host's render output size, the storage type asked for (16-bit RGBA, or the float type for
  // an output that keeps the engine's range) and the window handle the host's ActiveShade window.
  bool Start(Renderer* renderer, INode* viewNode = nullptr, DefaultLight* lights = nullptr, int numLights = 0,
             int bitmapType = BMM_TRUE_64);
  // Ends the session (EndSession) and closes the window; the bitmap is released.
  void Stop();
  bool running() const { return face_ != nullptr; }

  IInteractiveRender* face() { return face_; }
  IIRenderMgr& renderManager() { return mgr_; }
  Bitmap* bitmap() { return bitmap_; }
  // Hands the bitmap over to the caller, who deletes it (after Stop, to keep the final image).
  Bitmap* ReleaseBitmap() {
    Bitmap* b = bitmap_;
    released_ = true;
    return b;
  }
  RecordingRendProgress& progress() { return progress_; }

 private:
  Renderer* renderer_ = nullptr;
  IInteractiveRender* face_ = nullptr;
  IIRenderMgr mgr_;
  Bitmap* bitmap_ = nullptr;
  bool released_ = false;
  RecordingRendProgress progress_;
};
