// Render elements (the base the production render-element manager holds) and atmospheric effects.
#pragma once

#include <vector>

#include "platform/maxsdk/hostobject.h"
#include "platform/maxsdk/node.h"

class PBBitmap;

class IRenderElement : public ReferenceTarget {
 public:
  SClass_ID SuperClassID() override { return RENDER_ELEMENT_CLASS_ID; }
  virtual void SetEnabled(BOOL on) { enabled = on; }
  virtual BOOL IsEnabled() const { return enabled; }
  virtual void SetFilterEnabled(BOOL on) { filterEnabled = on; }
  virtual BOOL IsFilterEnabled() const { return filterEnabled; }
  virtual void SetElementName(const MCHAR* name) { elementName = MSTR(name); }
  virtual const MCHAR* ElementName() const { return elementName.data(); }
  virtual void SetPBitmap(PBBitmap* bm) { bitmap = bm; }
  virtual void GetPBitmap(PBBitmap*& bm) const { bm = bitmap; }

 private:
  BOOL enabled = TRUE, filterEnabled = TRUE;
  MSTR elementName;
  PBBitmap* bitmap = nullptr;
};

// A stand-in element of any class: its settings are blocks.
class HostRenderElement : public HostObject<IRenderElement> {
 public:
  explicit HostRenderElement(Class_ID cid, const MCHAR* className = u"Render Element")
      : HostObject<IRenderElement>(RENDER_ELEMENT_CLASS_ID, cid, className) {}

 protected:
  HostObject<IRenderElement>* NewInstance() override;
};

// Atmospheric effect: a name, an active switch, gizmo nodes (held by handle, so a deleted node
// reads as null) and blocks.
class Atmospheric : public ReferenceTarget {
 public:
  SClass_ID SuperClassID() override { return ATMOSPHERIC_CLASS_ID; }
  virtual BOOL Active(TimeValue /*t*/) { return active; }
  void SetActive(BOOL on) { active = on; }
  virtual void Update(TimeValue t, Interval& valid);
  virtual int NumGizmos() { return int(gizmos.size()); }
  virtual INode* GetGizmo(int i) {
    return i >= 0 && i < NumGizmos() ? INode::FindByHandle(gizmos[size_t(i)]) : nullptr;
  }
  virtual void AppendGizmo(INode* node) {
    if (node) gizmos.push_back(node->GetHandle());
  }
  virtual void DeleteGizmo(int i) {
    if (i >= 0 && i < NumGizmos()) gizmos.erase(gizmos.begin() + i);
  }
  // The nodes the effect leaves out (the toon outline's exclusion list, its groups
  // unresolved); a deleted node reads as null. None by default.
  virtual void GetExclusionNodes(INodeTab& nodes) { nodes.SetCount(0); }
  MSTR name;

 private:
  BOOL active = TRUE;
  std::vector<ULONG> gizmos;
};

class HostAtmospheric : public HostObject<Atmospheric> {
 public:
  explicit HostAtmospheric(Class_ID cid, const MCHAR* className = u"Atmospheric")
      : HostObject<Atmospheric>(ATMOSPHERIC_CLASS_ID, cid, className) {}
  // The toon outline's: its include or exclude node table, as its include switch chooses.
  void GetExclusionNodes(INodeTab& nodes) override;

 protected:
  HostObject<Atmospheric>* NewInstance() override;
};
