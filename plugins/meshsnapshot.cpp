// Mesh snapshot cache: one node evaluation and one triangle conversion per host time.
#include "plugins/meshsnapshot.h"

#include <climits>

#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/hold.h"
#include "platform/win32/thread.h"

void OwnedTriObject::convertFrom(Object* obj, TimeValue t) {
  release();
  if (obj && obj->ClassID() == MESH_SNAPSHOT_WRAPPER_CLASS_ID) {
    Object* inner = obj->NumSubs() > 3 ? dynamic_cast<Object*>(obj->SubAnim(3)) : nullptr;
    obj = inner ? inner->Eval(t).obj : nullptr;
  }
  if (!obj || !obj->CanConvertToType(triObjectClassID)) return;
  Object* converted = obj->ConvertToType(t, triObjectClassID);
  if (!converted) return;
  object = converted;
  owned = converted != obj ? 1 : 0;
}

void OwnedTriObject::release() {
  if (object && owned) {
    // Deleting a host object must not leave an undo record behind.
    SuspendAll suspend(TRUE);
    object->DeleteMe();
  }
  object = nullptr;
  owned = 0;
}

Mesh* OwnedTriObject::mesh() const {
  TriObject* tri = dynamic_cast<TriObject*>(object);
  return tri ? &tri->GetMesh() : nullptr;
}

void OwnedRenderMesh::release() {
  if (mesh && owned) delete mesh;
  mesh = nullptr;
  owned = 0;
}

MeshSnapshot::MeshSnapshot(INode* node, View* view)
    : node(node), mesh(nullptr), view(view), infoReady(0), cachedTime(INT_MIN), validity(NEVER), ownerThread(0) {
  reset();
  ownerThread = GetCurrentThreadId();
}

MeshSnapshot::~MeshSnapshot() {
  info.freeMem();
  reset();
}

void MeshSnapshot::reset() {
  triObject.release();
  renderMesh.release();
  mesh = nullptr;
  cachedTime = INT_MIN;
  infoReady = 0;
  validity = NEVER;
}

Mesh* MeshSnapshot::getMesh() {
  const TimeValue t = GetCOREInterface()->GetTime();
  if (t == cachedTime) return mesh;
  if (GetCurrentThreadId() != ownerThread) return nullptr;
  info.freeMem();
  reset();
  if (!node) return nullptr;
  Object* obj = node->EvalWorldState(t, TRUE).obj;
  // Without an object the cache stays empty, so the next call evaluates again.
  if (!obj) return nullptr;
  validity = obj->ObjectValidity(t);
  triObject.convertFrom(obj, t);
  mesh = triObject.mesh();
  if (!mesh && view) {
    if (GeomObject* geom = dynamic_cast<GeomObject*>(obj)) {
      BOOL needDelete = FALSE;
      renderMesh.mesh = geom->GetRenderMesh(t, node, *view, needDelete);
      renderMesh.owned = renderMesh.mesh && needDelete ? 1 : 0;
      mesh = renderMesh.mesh;
    }
  }
  cachedTime = t;
  return mesh;
}

Interval MeshSnapshot::getValidity() {
  getMesh();
  return validity;
}

StaticMeshInfo& MeshSnapshot::getStaticMeshInfo() {
  // Without a mesh nothing is built, so that a call on another thread at a new time neither
  // changes the cache nor marks the information of the cached mesh ready.
  Mesh* m = getMesh();
  if (!infoReady && m) {
    info.init();
    info.update(*m);
    infoReady = 1;
  }
  return info;
}
