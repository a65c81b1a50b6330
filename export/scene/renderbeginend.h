// Tells every reference maker of the scene that a render begins or has ended, as the host
// does before and after a production render.
#pragma once

#include "foundation/table.h"
#include "platform/maxsdk/maxtypes.h"
#include "platform/maxsdk/reference.h"

class INode;

// The animatable flag that marks a maker as told already.
constexpr DWORD kRenderWorkFlag = 0x10000000;

class RenderBeginEnumProc : public RefEnumProc {
 public:
  RenderBeginEnumProc(TimeValue t, ULONG flags) : time_(t), flags_(flags) {}
  // RenderBegin with the time and flags; the walk goes on.
  int proc(ReferenceMaker* rm) override;

 private:
  TimeValue time_;
  ULONG flags_;
};

class RenderEndEnumProc : public RefEnumProc {
 public:
  explicit RenderEndEnumProc(TimeValue t) : time_(t) {}
  // RenderEnd once per maker: makers carrying the work flag are skipped, the others get it.
  int proc(ReferenceMaker* rm) override;

 private:
  TimeValue time_;
};

// Clears the work flag in the reference hierarchy of node and of all its descendants.
void clearWorkFlagInHierarchy(INode* node);
// The reference hierarchy of node (custom attributes, indirect and non-persistent references
// included), then its children depth first.
void enumRenderBeginInHierarchy(INode* node, RenderBeginEnumProc& proc);
// The same over direct, persistent references and custom attributes.
void enumRenderEndInHierarchy(INode* node, RenderEndEnumProc& proc);

// Over every non-null root: clear the work flags, then RenderBegin with flags 0.
void renderBeginScene(const TUtils::Table<INode*>& roots, TimeValue t);
// Over every non-null root: RenderEnd, once per maker.
void renderEndScene(const TUtils::Table<INode*>& roots, TimeValue t);
