// Shared host queries of scene nodes.
#include "export/scene/node_queries.h"

#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/reference.h"

namespace {
// Answers questions about a node straight from the host's attributes, modifier stack and node
// lists, keeping no state between calls. A null node finds no attribute block and no modifier.
const Class_ID kObjectPropertiesCA(0x383332bb, 0x47181f4e);
const Class_ID kDisplacementModifier(0x765f3fe6, 0x15716c20);
}  // namespace

IParamBlock2* findObjectPropertiesCA(INode* node) {
  ICustAttribContainer* cc = node ? node->GetCustAttribContainer() : nullptr;
  if (!cc) return nullptr;
  for (int i = 0; i < cc->GetNumCustAttribs(); i++) {
    CustAttrib* ca = cc->GetCustAttrib(i);
    if (ca && ca->ClassID() == kObjectPropertiesCA) return ca->GetParamBlock(0);
  }
  return nullptr;
}

Modifier* findDisplacementModifier(INode* node) {
  Object* object = node ? node->GetObjectRef() : nullptr;
  while (object && object->SuperClassID() == GEN_DERIVOB_CLASS_ID) {
    auto* derived = static_cast<IDerivedObject*>(object);
    for (int i = 0; i < derived->NumModifiers(); i++) {
      Modifier* m = derived->GetModifier(i);
      // Disabled modifiers are passed over, so an enabled one deeper in the stack can still be
      // returned.
      if (m && !m->TestAFlag(A_MOD_DISABLED) && m->ClassID() == kDisplacementModifier) return m;
    }
    object = derived->GetObjRef();
  }
  return nullptr;
}

int isNodeInExclList(INode* node, const ExclList* list) {
  if (!list) return 1;
  bool found = list->FindNode(node) >= 0;
  // Group members answer for their group: the heads above are looked up in turn.
  for (INode* n = node; !found && n && n->IsGroupMember();) {
    n = n->GetParentNode();
    found = n && list->FindNode(n) >= 0;
  }
  // With a group head listed, its members get 1 from an include list and 0 from an exclude list.
  // An empty exclude list gives 1 for a node, an empty include list 0.
  return list->GetInclude() ? found : !found;
}
