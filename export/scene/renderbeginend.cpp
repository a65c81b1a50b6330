// Render-begin and render-end walks over the scene's reference hierarchies.
#include "export/scene/renderbeginend.h"

#include "platform/maxsdk/node.h"

namespace {

// Resets the flag by which RenderEndEnumProc recognises makers it has already told.
class ClearWorkFlagProc : public RefEnumProc {
 public:
  int proc(ReferenceMaker* rm) override {
    rm->ClearAFlag(kRenderWorkFlag);
    return REF_ENUM_CONTINUE;
  }
};

void clearInNode(INode* node, ClearWorkFlagProc& proc) {
  // The last argument turns off the host's skipping of makers already visited, as clearing a flag
  // twice does no harm.
  node->EnumRefHierarchy(proc, true, true, true, false);
  for (int i = 0; i < node->NumberOfChildren(); i++)
    if (INode* child = node->GetChildNode(i)) clearInNode(child, proc);
}

}  // namespace

int RenderBeginEnumProc::proc(ReferenceMaker* rm) {
  rm->RenderBegin(time_, flags_);
  return REF_ENUM_CONTINUE;
}

int RenderEndEnumProc::proc(ReferenceMaker* rm) {
  // A maker shared by several nodes is told once. The walk leaves the flag set, so the next round
  // depends on renderBeginScene clearing it first.
  if (rm->TestAFlag(kRenderWorkFlag)) return REF_ENUM_CONTINUE;
  rm->SetAFlag(kRenderWorkFlag);
  rm->RenderEnd(time_);
  return REF_ENUM_CONTINUE;
}

void clearWorkFlagInHierarchy(INode* node) {
  if (!node) return;
  ClearWorkFlagProc proc;
  clearInNode(node, proc);
}

void enumRenderBeginInHierarchy(INode* node, RenderBeginEnumProc& proc) {
  if (!node) return;
  node->EnumRefHierarchy(proc, true, true, true, true);
  for (int i = 0; i < node->NumberOfChildren(); i++) enumRenderBeginInHierarchy(node->GetChildNode(i), proc);
}

void enumRenderEndInHierarchy(INode* node, RenderEndEnumProc& proc) {
  if (!node) return;
  node->EnumRefHierarchy(proc, true, false, false, true);
  for (int i = 0; i < node->NumberOfChildren(); i++) enumRenderEndInHierarchy(node->GetChildNode(i), proc);
}

void renderBeginScene(const TUtils::Table<INode*>& roots, TimeValue t) {
  // All roots are cleared before the first RenderBegin, because hierarchies under different roots
  // can share makers.
  for (INode* root : roots) clearWorkFlagInHierarchy(root);
  RenderBeginEnumProc proc(t, 0);
  // The begin and end calls make the walks over all roots one enumeration for the host, which can
  // then skip makers shared between nodes.
  proc.BeginEnumeration();
  for (INode* root : roots) enumRenderBeginInHierarchy(root, proc);
  proc.EndEnumeration();
}

void renderEndScene(const TUtils::Table<INode*>& roots, TimeValue t) {
  RenderEndEnumProc proc(t);
  proc.BeginEnumeration();
  for (INode* root : roots) enumRenderEndInHierarchy(root, proc);
  proc.EndEnumeration();
}
