// The frame-buffer popup menu of a renderer: the production plug-in's menu and mouse handler
// (real zoom, view navigation and pause flags, the ActiveShade window's mouse and key events)
// with the operations the menu and the menu actions call on the session: pause and resume the
// engine, re-initialise it, mark the view changed, pick a node, the camera, and show a message.
#pragma once

#include "platform/prodrender/popupmenu.h"

class INode;
class TeskJxMax;

class JxCustomPopupMenu : public IPRMaxPopupMenu {
 public:
  explicit JxCustomPopupMenu(TeskJxMax* owner) : renderer(owner) {}

  // Stores the paused flag and pauses or resumes the engine.
  virtual void setPaused(bool pause);
  // Re-initialises the engine's progressive refinement.
  virtual void reinitialize();
  // The view changed as bits say (the low three bits; the pending-change collector's view
  // bits take them).
  virtual void markChanged(int bits);
  // The scene node under the image pixel, with the hit's depth; null when nothing is hit.
  virtual INode* pickNode(int x, int y, double* depth);
  virtual INode* getCameraNode();
  // A replaceable information line of the renderer's log.
  virtual void showMessage(const char* text);

  TeskJxMax* renderer;
};
