// The render-element manager: the element list of a render setting with its switches. The
// elements themselves (IRenderElement) are host objects of the object model.
#pragma once

#include "platform/maxsdk/renderelement.h"

#include <vector>

// The render-channel face a render element may answer through GetInterface(ULONG).
#define IRENDERELEMENT_CHANNEL_INTERFACE_ID 0x42DB2D43u

// The render-channel face of a host render element (GetInterface(0x42DB2D43)): the render
// channel the element shows.
class IRenderElementChannel {
 public:
  virtual int GetRenderChannelID() = 0;

 protected:
  ~IRenderElementChannel() = default;
};

// The elements of one render setting. Elements are referred to, not owned.
class IRenderElementMgr {
 public:
  virtual ~IRenderElementMgr() = default;
  // Refuses null and an element already listed.
  virtual BOOL AppendMergedRenderElement(IRenderElement* element);
  virtual BOOL RemoveRenderElement(IRenderElement* element);
  virtual void RemoveAllRenderElements() { elements_.clear(); }
  virtual int NumRenderElements() { return static_cast<int>(elements_.size()); }
  virtual IRenderElement* GetRenderElement(int index);
  virtual void SetElementsActive(BOOL active) { active_ = active; }
  virtual BOOL GetElementsActive() { return active_; }
  virtual void SetDisplayElements(BOOL display) { display_ = display; }
  virtual BOOL GetDisplayElements() { return display_; }

 private:
  std::vector<IRenderElement*> elements_;
  BOOL active_ = TRUE;
  BOOL display_ = TRUE;
};
