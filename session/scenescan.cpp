// The session's initial scene scan and the registry's reset (see the header).
#include "session/scenescan.h"

#include "export/materials/stereosettings.h"
#include "export/scene/light_export.h"
#include "export/scene/node_export.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "plugins/pluginmanagerutils.h"
#include "plugins/sessionhooks.h"
#include "plugins/wrapperlist.h"

namespace {

// The super class of the node's base object: a modifier stack keeps its object's kind.
SClass_ID objectSuperClass(INode* node) {
  Object* obj = node->GetObjectRef();
  Object* base = obj ? obj->FindBaseObject() : nullptr;
  return base ? base->SuperClassID() : 0;
}

int scanChildren(INode* parent, View* view) {
  int n = 0;
  for (int i = 0; i < parent->NumberOfChildren(); i++) {
    INode* child = parent->GetChildNode(i);
    if (!child) continue;
    const SClass_ID sc = objectSuperClass(child);
    NodeUpdateFlags flags;
    flags.nodeFlags = NodeUpdateFlags::kKeep;
    flags.setLevel(1);
    flags.partFlags = NodeUpdateFlags::kFullExportParts;
    // Geometry and shapes become Node plugins and lights light plugins; helpers (group heads,
    // dummies, points) and cameras make none of their own, and a group's members are scanned
    // as any child is.
    if (sc == LIGHT_CLASS_ID) {
      if (exportLight(child, flags, view, nullptr)) n++;
    } else if (sc == HELPER_CLASS_ID) {
      // A helper makes no plugin: a stereoscopic one is remembered for the output settings.
      rememberStereoscopicHelper(child);
    } else if ((sc == GEOMOBJECT_CLASS_ID || sc == SHAPE_CLASS_ID) && isNodeRenderable(child)) {
      int changed = 0;
      if (exportNode(child, view, nullptr, &flags, &changed)) n++;
    }
    n += scanChildren(child, view);
  }
  return n;
}

ReferenceTarget* environmentHolder = nullptr;

// The scene's environment: among the root's dependents the first object of class (0x2222, 0),
// and among its references, the last first, the first of class (0xEE448B23, 0); none is
// possible.
ReferenceTarget* findEnvironmentHolder(INode* root) {
  for (ReferenceMaker* m : root->Dependents()) {
    if (!m || !m->IsRefTarget() || m->ClassID() != Class_ID(0x2222, 0)) continue;
    for (int i = m->NumRefs() - 1; i >= 0; i--) {
      RefTargetHandle r = m->GetReference(i);
      if (r && r->ClassID() == Class_ID(0xEE448B23, 0)) return r;
    }
    return nullptr;
  }
  return nullptr;
}

}  // namespace

int scanSceneNodes(INode* root, View* view) {
  environmentHolder = root ? findEnvironmentHolder(root) : nullptr;
  // A node makes its Node plugin and, now and then, a mesh or a material of its own.
  PluginManagerUtils::global().reservePlugins(2 * size_t(countSceneNodes(root)));
  return root ? scanChildren(root, view) : 0;
}

int countSceneNodes(INode* node) {
  if (!node) return 0;
  int n = 1;
  for (int i = 0; i < node->NumberOfChildren(); i++) n += countSceneNodes(node->GetChildNode(i));
  return n;
}

ReferenceTarget* sessionEnvironmentHolder() { return environmentHolder; }

// ---- Plugin registry ----

void clearWrapperList() {
  if (wrapperList) wrapperList->clearReferences();
}
